// Saving received objects.
#include "tools/vphone/Inbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vphone {

// Opens a uniquely named temporary file in the inbox and pairs it with the final path inbox/name,
// so nothing appears under the final name until Commit succeeds; null when the temporary file
// cannot be created.
std::unique_ptr<IncomingObject> IncomingObject::Begin(const std::string& inbox, std::string name) {
    std::string pattern = inbox + "/" + kTempPrefix + "XXXXXX";
    // mkostemp replaces the six X characters of `pattern` in place, so afterwards `pattern` holds
    // the real temporary path that is stored as tempPath_.
    tavrin::platform::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) return nullptr;
    std::string finalPath = inbox + "/" + name;
    return std::unique_ptr<IncomingObject>(new IncomingObject(std::move(fd), pattern, std::move(finalPath), std::move(name)));
}

IncomingObject::IncomingObject(tavrin::platform::UniqueFd fd, std::string tempPath, std::string finalPath,
                               std::string name)
    : fd_(std::move(fd)), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)), name_(std::move(name)) {}

IncomingObject::~IncomingObject() {
    fd_.reset();
    // An object that was never committed has its temporary file removed here, so a failed, refused
    // or dropped transfer leaves nothing in the inbox.
    if (!committed_) ::unlink(tempPath_.c_str());
}

bool IncomingObject::Write(const std::uint8_t* data, std::size_t size) {
    // Loops over short writes and retries after EINTR; size_ grows only by bytes actually written,
    // so after a failure Size() counts what reached the file.
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        size_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::optional<std::string> IncomingObject::Commit() {
    // Close() reports a delayed write error before the name is given.
    const bool permitted = ::fchmod(fd_.get(), 0644) == 0;
    if (fd_.Close() != 0 || !permitted) return std::nullopt;
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return std::nullopt;
    // Set only after the rename succeeds, so any earlier failure still lets the destructor delete
    // the temporary file.
    committed_ = true;
    return finalPath_;
}

}  // namespace vphone
