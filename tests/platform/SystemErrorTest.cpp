#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tavrin::platform {
namespace {

TEST(SystemError, Texts) {
    EXPECT_EQ(SystemErrorText(0), "A call to an OS function failed");
    EXPECT_EQ(SystemErrorText(ENOENT), std::string("System Error.  Code: 2.\r\n") + std::strerror(ENOENT));
    // The system's own socket codes keep their numbers and get a real text.
    EXPECT_EQ(SystemErrorText(10054), std::string("System Error.  Code: 10054.\r\n") + std::strerror(ECONNRESET));
    EXPECT_EQ(SystemErrorText(1460), std::string("System Error.  Code: 1460.\r\n") + std::strerror(ETIMEDOUT));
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
