#pragma once
// The copy of one file onto a drive, so that "成功" means the bytes are on
// the device: the bytes go to a temporary name in the target folder
// (".<name>.XXXXXX.part"), are flushed with fsync, and the file is renamed
// to its name; the folder is flushed after the rename. A copy that fails
// (a full drive, a pulled cable, a stop) removes its temporary file, so no
// half file is ever left under any name.
//
// An existing target that is not a regular file (a folder, a device, a
// FIFO, a symbolic link) is never replaced. Overwriting is allowed only when
// the caller says so; without it the rename itself refuses an existing
// name (RENAME_NOREPLACE), so a file that appeared during the copy is kept.
//
// Names on a FAT drive (vfat, msdos, exfat): FAT cannot hold `:` `?` `*`
// `"` `<` `>` `|` `\` or control characters in a name, nor a name that ends
// in a dot or a space. Such a name is mapped as a phone's own file manager
// shows such files: each of those characters becomes "_", trailing dots and
// spaces are dropped (an empty result becomes "_"). Other file systems get
// the name as it is.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrin::dataline {

// The name a file gets in `folder` (see above).
std::string TargetName(const std::string& folder, std::string_view name);
// The FAT mapping alone.
std::string FatSafeName(std::string_view name);
// Whether `folder` is on a FAT-family file system.
bool OnFatFileSystem(const std::string& folder);

enum class CopyError {
    None,
    SourceUnreadable,   // the file to copy cannot be opened or read
    TargetExists,       // the name exists and overwriting was not allowed
    TargetNotRegular,   // the name is a folder, a device, a FIFO or a link
    WriteFailed,        // the drive refused the bytes (full, gone, read-only)
    Stopped,            // the program is closing
};

// Percent of the bytes copied so far (0..100), from the copying thread.
using CopyProgress = std::function<void(int percent)>;

// Copies `source` to `target` (a path in an existing folder). `stop` ends
// the copy at its next block. `error` (optional) gets errno of a failure.
CopyError CopyFileTo(const std::string& source, const std::string& target, bool overwrite,
                     const CopyProgress& progress, const std::atomic<bool>& stop, int* error = nullptr);

// Whether a regular file, or anything else, is at `path` (not following a
// final link).
enum class NameState { Free, RegularFile, Other };
NameState StateOfName(const std::string& path);

}  // namespace tavrin::dataline
