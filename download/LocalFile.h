#pragma once
// The local file a transfer writes into.
//
// Opening (a transfer's start):
// - the file's folder is created with all missing parents (a failure there
//   shows when the file itself cannot be opened);
// - keep-position: a missing file is created, an existing one opened; a file
//   shorter than the start position is extended with zero bytes up to it;
//   writing starts at the start position;
// - otherwise: a missing file is created and writing starts at 0; an
//   existing file is appended to.
//
// Writing: a block that does not go out whole is tried once more on a
// freshly opened file at the offset where the block began; a second
// shortfall fails the block (the bytes before it stay in place).
//
// The file is written in place rather than through a temporary copy: a
// partial file is what a later transfer resumes from.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::download {

class LocalFile {
public:
    LocalFile() = default;
    ~LocalFile() { Close(); }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // False (with errno set) when the file cannot be opened or prepared.
    // A negative start position counts as 0.
    bool Open(const std::string& path, bool keepPosition, int64_t startPos);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Writes a block at the current offset by the rule above.
    bool Write(const char* data, size_t size);

    // Empties the file; the next write lands at offset 0.
    bool Truncate();

private:
    bool Reopen(int64_t offset);

    std::string path_;
    int fd_ = -1;
};

}  // namespace tavrin::download
