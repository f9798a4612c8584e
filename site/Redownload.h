#pragma once
// The redownload action of the list views ("重新下载"): which entries it
// takes and where their file goes again.
#include <string>
#include <string_view>

namespace tavrin::site {

// An entry is downloaded again only when its download address, trimmed,
// contains "http://" or "https://"; a local file (no address) or an ftp://
// entry is left alone.
bool CanRedownload(std::string_view downUrl);

// The folder the file is written to again: the entry's path up to and
// including its last "/" ("" when it has none, which the task's folder
// rule turns into the downloads folder).
std::string RedownloadFolder(std::string_view filePath);

}  // namespace tavrin::site
