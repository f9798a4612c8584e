// Texts of failed operating-system calls.
#include "platform/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin::platform {
namespace {

// strerror_r comes in two flavours; both are thread-safe, strerror is not.
[[maybe_unused]] const char* PickMessage(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* PickMessage(const char* result, const char*) {
    return result;
}

// The system's own socket and wait codes keep their numbers; their texts are
// those of the matching errno values, so they read like every other error.
int ErrnoForSystemCode(int code) {
    switch (code) {
    case 10053: return ECONNABORTED;
    case 10054: return ECONNRESET;
    case 10060: return ETIMEDOUT;
    case 1460: return ETIMEDOUT;
    default: return code;
    }
}

std::string MessageFor(int code) {
    char buffer[256] = {};
    const char* text = PickMessage(strerror_r(ErrnoForSystemCode(code), buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') {
        std::snprintf(buffer, sizeof buffer, "Unknown error %d", code);
        text = buffer;
    }
    return text;
}

}  // namespace

std::string SystemErrorText(int code) {
    if (code == 0) return "A call to an OS function failed";
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + MessageFor(code);
}

SystemError::SystemError(int code) : std::runtime_error(SystemErrorText(code)), code_(code) {}

void RaiseLastOSError(int code) {
    throw SystemError(code);
}

void RaiseLastOSError() {
    RaiseLastOSError(errno);
}

}  // namespace tavrin::platform
