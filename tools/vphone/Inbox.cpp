// Saving received objects.
#include "tools/vphone/Inbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vphone {
namespace {

constexpr std::size_t kMaxNameBytes = 200;
constexpr const char* kTempPrefix = ".vphone-";

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string SafeFileName(const std::uint8_t* utf16be, std::size_t bytes) {
    std::string out;
    const std::size_t units = bytes / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = static_cast<char32_t>((utf16be[2 * i] << 8) | utf16be[2 * i + 1]);
        if (c == 0) break;  // the terminator (or an early one: the rest is not part of the name)
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const char32_t low = static_cast<char32_t>((utf16be[2 * i + 2] << 8) | utf16be[2 * i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = U'_';
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = U'_';
        }
        if (c < 0x20 || c == 0x7F || c == U'/' || c == U'\\') c = U'_';
        std::string piece;
        AppendUtf8(piece, c);
        if (out.size() + piece.size() > kMaxNameBytes) break;
        out += piece;
    }
    if (out.empty() || out == "." || out == "..") return "unnamed";
    if (out.rfind(kTempPrefix, 0) == 0) out.insert(out.begin(), '_');
    return out;
}

std::unique_ptr<IncomingObject> IncomingObject::Begin(const std::string& inbox, std::string name) {
    std::string pattern = inbox + "/" + kTempPrefix + "XXXXXX";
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
    if (!committed_) ::unlink(tempPath_.c_str());
}

bool IncomingObject::Write(const std::uint8_t* data, std::size_t size) {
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
    committed_ = true;
    return finalPath_;
}

}  // namespace vphone
