#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tavrin::platform {
namespace {

TEST(SystemError, Texts) {
    EXPECT_EQ(SystemErrorText(0), "A call to an OS function failed");
    EXPECT_EQ(SystemErrorText(ENOENT), std::string("System Error.  Code: 2.\r\n") + std::strerror(ENOENT));
    EXPECT_EQ(SystemErrorText(ECONNREFUSED), std::string("System Error.  Code: 111.\r\n") + std::strerror(ECONNREFUSED));
}

// The system's own socket and wait codes keep their numbers and read as the
// Windows system words them.
TEST(SystemError, WindowsCodesHaveTheirSystemTexts) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {10061, "No connection could be made because the target machine actively refused it."},
        {10053, "An established connection was aborted by the software in your host machine."},
        {10054, "An existing connection was forcibly closed by the remote host."},
        {10060, "A connection attempt failed because the connected party did not properly respond after a period "
                "of time, or established connection failed because connected host has failed to respond."},
        {1460, "This operation returned because the timeout period expired."},
        {10035, "A non-blocking socket operation could not be completed immediately."},
        {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
        {10065, "A socket operation was attempted to an unreachable host."},
        {10092, "The Windows Sockets version requested is not supported."},
        {11001, "No such host is known."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemErrorText(c.code), "System Error.  Code: " + std::to_string(c.code) + ".\r\n" + c.text);
    }
}

TEST(SystemError, RaiseCarriesCodeAndText) {
    errno = EACCES;
    try {
        RaiseLastOSError();
    } catch (const SystemError& e) {
        EXPECT_EQ(e.Code(), EACCES);
        EXPECT_EQ(std::string(e.what()), SystemErrorText(EACCES));
        return;
    }
    FAIL() << "nothing thrown";
}

}  // namespace
}  // namespace tavrin::platform
