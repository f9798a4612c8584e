// Texts of failed operating-system calls.
#include "platform/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tavrin::platform {
namespace {

// The codes of the Windows socket layer and the wait time-out that the
// system reports with their own numbers, with the texts the Windows system
// gives them. No errno value is above 4095, so the numbers cannot clash.
struct WindowsCodeText {
    int code;
    std::string_view text;
};

// MessageFor scans this in order, and the first row with a matching code wins; a code found here
// never reaches strerror_r.
constexpr WindowsCodeText kWindowsCodeTexts[] = {
    {1460, "This operation returned because the timeout period expired."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040, "A message sent on a datagram socket was larger than the internal message buffer or some other network "
            "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, "A protocol was specified in the socket function call that does not support the semantics of the "
            "socket type requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt "
            "call."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, "The support for the specified socket type does not exist in this address family."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10046, "The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure while the operation "
            "was in progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "An operation on a socket could not be performed because the system lacked sufficient buffer space "
            "or because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057, "A request to send or receive data was disallowed because the socket is not connected and (when "
            "sending on a datagram socket using a sendto call) no address was supplied."},
    {10058, "A request to send or receive data was disallowed because the socket had already been shut down in "
            "that direction with a previous shutdown call."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
            "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10091, "WSAStartup cannot function at this time because the underlying system it uses to provide network "
            "services is currently unavailable."},
    {10092, "The Windows Sockets version requested is not supported."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {10108, "No such service is known. The service cannot be found in the specified name space."},
    {10110, "No more results can be returned by the WSALookupServiceNext function."},
    {11001, "No such host is known."},
};

// strerror_r comes in two flavours; both are thread-safe, strerror is not.
[[maybe_unused]] const char* PickMessage(int result, const char* buffer) {
    // The XSI strerror_r returns 0 after filling buffer, and nonzero for a failure such as an
    // unknown code. Nonzero becomes nullptr so MessageFor falls back to its own text.
    return result == 0 ? buffer : nullptr;
}
// The GNU strerror_r returns the text pointer itself, which may be a static string instead of
// buffer. Overload resolution on strerror_r's return type picks whichever form the C library
// declares, leaving the other unused.
[[maybe_unused]] const char* PickMessage(const char* result, const char*) {
    return result;
}

// Looks in the table first, then asks the C library, then makes up a text, so the result is never
// empty.
std::string MessageFor(int code) {
    for (const WindowsCodeText& row : kWindowsCodeTexts) {
        if (row.code == code) return std::string(row.text);
    }
    // Zeroed so that a flavour which leaves the buffer untouched still reads as an empty string,
    // not garbage.
    char buffer[256] = {};
    const char* text = PickMessage(strerror_r(code, buffer, sizeof buffer), buffer);
    // Both a failed lookup and an empty text end here; code 9999 with no text becomes "Unknown
    // error 9999".
    if (text == nullptr || *text == '\0') {
        std::snprintf(buffer, sizeof buffer, "Unknown error %d", code);
        text = buffer;
    }
    // The std::string copy is made before buffer goes out of scope.
    return text;
}

}  // namespace

// For example, 10061 gives "System Error.  Code: 10061.\r\n" followed by that code's table text.
std::string SystemErrorText(int code) {
    // Code 0 has no message of its own, so this fixed text replaces the whole "System Error" form.
    if (code == 0) return "A call to an OS function failed";
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + MessageFor(code);
}

// The text is built once, here. Code() keeps the number for callers that branch on it rather than
// parse the message.
SystemError::SystemError(int code) : std::runtime_error(SystemErrorText(code)), code_(code) {}

void RaiseLastOSError(int code) {
    throw SystemError(code);
}

// Reads errno at the moment of the call, so it must come straight after the failing call, before
// anything else can overwrite errno.
void RaiseLastOSError() {
    RaiseLastOSError(errno);
}

}  // namespace tavrin::platform
