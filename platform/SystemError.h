#pragma once
// Failed operating-system calls. The texts are the ones the Windows version
// showed, so that messages and tests stay the same on every platform:
//   "System Error.  Code: %d.\r\n%s"   (code and its system text)
//   "A call to an OS function failed"  (code 0)
// errno values keep their numbers and strerror's text. The Windows codes the
// system keeps (the socket codes 10004..10110 and 11001, the wait time-out
// 1460) keep their numbers too and read as Windows words them, for example
// 10061 "No connection could be made because the target machine actively
// refused it."; their texts are one table in SystemError.cpp.
#include <stdexcept>
#include <string>

namespace tavrin::platform {

class SystemError : public std::runtime_error {
public:
    explicit SystemError(int code);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

// Text of a failed OS call, as above.
std::string SystemErrorText(int code);

// Throws SystemError for the given code (errno when omitted).
[[noreturn]] void RaiseLastOSError(int code);
[[noreturn]] void RaiseLastOSError();

}  // namespace tavrin::platform
