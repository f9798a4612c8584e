#include "obex/BFSerialDevice.h"

#include "obex/BFCustomClient.h"
#include "platform/ComPorts.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tavrin::obex {

TBFLinkError TBFDeviceStream::WaitFailed(int code) const { return TBFLinkError::System(code); }

TBFReadStep TBFDeviceStream::ReadSome(bluetooth::TBFByteArray& chunk) {
    // One read takes everything a tty holds (its queue is 4 KiB; a pipe's
    // 64 KiB), so one wake-up moves everything that arrived without asking
    // the driver how much that is first; the chunk grows once.
    constexpr std::size_t kDeviceChunk = 64 * 1024;
    if (chunk.size() < kDeviceChunk) chunk.resize(kDeviceChunk);
    const ssize_t n = ::read(fd_.get(), chunk.data(), chunk.size());
    if (n > 0) return {static_cast<std::size_t>(n), {}, false};
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return {};
    return {0, TBFLinkError::System(n == 0 ? EIO : errno), false};
}

std::optional<TBFLinkError> TBFDeviceStream::Write(const std::uint8_t* data, std::size_t size,
                                                   std::uint32_t timeoutMs) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd_.get(), data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A device that takes nothing within WriteTimeOut fails the
            // write instead of being retried for ever.
            if (!WaitWritable(fd_.get(), timeoutMs)) return TBFLinkError::Timeout();
            continue;
        }
        return TBFLinkError::System(n == 0 ? EIO : errno);
    }
    return std::nullopt;
}

platform::UniqueFd OpenSerialFile(const std::string& name, platform::ComPortTable* table) {
    platform::ComPortTable& ports = table != nullptr ? *table : platform::ProcessComPorts();
    const std::optional<std::string> path = ports.Resolve(name);
    if (!path) platform::RaiseLastOSError(ENOENT);
    platform::UniqueFd fd(::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) platform::RaiseLastOSError();
    // Exclusive, as the port is on Windows: a second opener fails.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) < 0) platform::RaiseLastOSError(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::isatty(fd.get())) ::ioctl(fd.get(), TIOCEXCL);
    return fd;
}

void PrepareSerialDevice(int fd) {
    // Driver queue sizes are the kernel's on Linux; the time-outs are ours
    // (Read waits up to ReadTimeOut, writes up to WriteTimeOut). What is
    // left is to drop whatever was queued before the link was ours.
    if (::isatty(fd) && ::tcflush(fd, TCIOFLUSH) < 0) platform::RaiseLastOSError();
}

TBFDeviceStream OpenStackPort(TBFLinkEnv& env, const std::string& name, const std::function<void()>& check) {
    platform::UniqueFd fd = OpenSerialFile(name, env.client.Context().ComPorts);
    if (check) check();
    PrepareSerialDevice(fd.get());
    TBFDeviceStream device(std::move(fd));
    SettleWait(500);
    return device;
}

}  // namespace tavrin::obex
