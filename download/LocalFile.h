#pragma once
// The local file a transfer writes into.
//
// Opening (a transfer's start):
// - the file's folder is created with all missing parents (a failure there
//   shows when the file itself cannot be opened);
// - something that is not a regular file (a device, a FIFO, a terminal) is
//   opened for writing as it is: never created, emptied or replaced;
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
// partial file is what a later transfer resumes from. Only starting over
// (a resume the server cannot continue) writes a fresh copy beside it,
// "NAME.restart-XXXXXX", so the bytes the file holds are never cut or lost
// before a whole new copy is there: Commit puts the fresh copy in the
// file's place once the transfer is complete; one never committed is
// removed by the next Open or the destructor.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::download {

class LocalFile {
public:
    LocalFile() = default;
    ~LocalFile() {
        Close();
        Discard();
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // False (with errno set) when the file cannot be opened or prepared.
    // A negative start position counts as 0.
    bool Open(const std::string& path, bool keepPosition, int64_t startPos);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Writes a block at the current offset by the rule above.
    bool Write(const char* data, size_t size);

    // Starts the file over; the next write lands at offset 0. A regular file
    // that holds bytes is left as it is and a fresh copy is begun beside it
    // (see above); an empty one is written from its start.
    bool Restart();
    // The transfer is complete: a fresh copy replaces the file. True when
    // there is none or it is in place.
    bool Commit();
    // Removes a fresh copy that was not committed; the file keeps its bytes.
    void Discard();

private:
    bool Reopen(int64_t offset);
    const std::string& WritingPath() const { return fresh_.empty() ? path_ : fresh_; }

    std::string path_;
    std::string fresh_;  // the fresh copy being written, when starting over
    int fd_ = -1;
};

}  // namespace tavrin::download
