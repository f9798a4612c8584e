#pragma once
// Where received objects land: one folder, written so that a phone cannot
// reach anything outside it and a failed object leaves nothing behind.
//
// - The folder is opened once (made when missing) and must be a folder, not
//   a link to one; every file operation is relative to that descriptor.
// - An object is written to a new temporary file (kIncomingPrefix plus a
//   random part, created exclusively, never through a link) and gets its
//   name only when Commit is called after the final Put succeeded. An
//   object that is dropped (refusal, abort, a lost link, a write error) is
//   removed when its IncomingFile goes.
// - The name never replaces anything: an existing file, folder, FIFO,
//   device or link of that name makes it "name(1).ext", "name(2).ext", ...
//   (the rename itself refuses to replace, so two objects of one name
//   arriving at once get different names).
// - Size: an object larger than the bound (declared in its Length header or
//   found while writing), or one that would leave the file system without
//   room, is refused with kObexTooLarge; so is a write that finds the disk
//   full.
// Names passed in are already cleaned (ObexName.h ReceivedFileName).
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::obexserver {

class IncomingFile {
public:
    ~IncomingFile();  // removes the temporary file unless committed
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    // 0, or the response code that ends the object (kObexTooLarge past the
    // bound or on a full disk, kObexInternalError on another write error).
    // Bytes are gathered into writes of kWriteChunk (a phone's packets may be
    // far smaller), so a full disk may be met by a later Write or by Flush.
    std::uint8_t Write(const std::uint8_t* data, std::size_t size);
    // Writes what is gathered; the same codes as Write.
    std::uint8_t Flush();
    // Gives the file its name (after Flush); the name it got ("a(1).txt"
    // when "a.txt" was taken), or nullopt when writing, closing or naming
    // failed (the file is gone).
    std::optional<std::string> Commit();

    static constexpr std::size_t kWriteChunk = 64 * 1024;

    std::uint64_t Size() const { return size_; }
    // The temporary file's name in the folder, for a writer of its own
    // (obexd writes the objects it receives itself).
    const std::string& TempName() const { return tempName_; }

private:
    friend class ReceiveFolder;
    IncomingFile(int folder, platform::UniqueFd fd, std::string tempName, std::string name, std::uint64_t bound);

    int folder_;
    platform::UniqueFd fd_;
    std::string tempName_;
    std::string name_;
    std::uint64_t bound_;
    std::uint64_t size_ = 0;       // taken, written or gathered
    std::vector<std::uint8_t> gathered_;
    std::uint8_t failed_ = 0;      // the code of a failed write: the object cannot be named
    bool committed_ = false;
};

class ReceiveFolder {
public:
    // Opens `path` (made, with its parents' last level only, when missing);
    // null with `error` set when it is not a folder or cannot be opened.
    static std::unique_ptr<ReceiveFolder> Open(const std::string& path, std::uint64_t maxObjectBytes,
                                               std::string& error);

    struct Begun {
        std::unique_ptr<IncomingFile> file;  // null when refused
        std::uint8_t refusal = 0;            // the response code when refused
    };
    // Starts an object of the cleaned `name`; `declaredLength` is its Length
    // header. Safe to call from several threads at once.
    Begun Begin(const std::string& name, std::optional<std::uint64_t> declaredLength) const;

    const std::string& Path() const { return path_; }
    std::uint64_t MaxObjectBytes() const { return maxObjectBytes_; }

    // "name(n).ext" for "name.ext" (n >= 1); a leading dot does not start
    // an extension.
    static std::string NumberedName(const std::string& name, int n);

private:
    ReceiveFolder(std::string path, platform::UniqueFd fd, std::uint64_t maxObjectBytes)
        : path_(std::move(path)), fd_(std::move(fd)), maxObjectBytes_(maxObjectBytes) {}

    std::string path_;
    platform::UniqueFd fd_;
    std::uint64_t maxObjectBytes_;
};

}  // namespace tavrin::obexserver
