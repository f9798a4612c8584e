#include "site/Redownload.h"

namespace tavrin::site {

bool CanRedownload(std::string_view downUrl) {
    while (!downUrl.empty() && static_cast<unsigned char>(downUrl.front()) <= ' ') downUrl.remove_prefix(1);
    while (!downUrl.empty() && static_cast<unsigned char>(downUrl.back()) <= ' ') downUrl.remove_suffix(1);
    return downUrl.find("http://") != std::string_view::npos || downUrl.find("https://") != std::string_view::npos;
}

std::string RedownloadFolder(std::string_view filePath) {
    const std::size_t slash = filePath.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(filePath.substr(0, slash + 1));
}

}  // namespace tavrin::site
