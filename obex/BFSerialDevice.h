#pragma once
// Internal: serial devices. The virtual COM ports the BlueSoleil, Widcomm and
// Toshiba stacks create and a phone on a serial cable are opened here: a
// "COMn" name is resolved through the COM port table to a tty, opened
// exclusively and non-blocking. TBFDeviceStream reads and writes such a
// descriptor (or one a subclass hands over): the reader polls it and reads
// what FIONREAD reports, writes wait up to WriteTimeOut for room.
#include "obex/BFLink.h"
#include "platform/UniqueFd.h"

#include <functional>
#include <string>

namespace tavrin::platform {
class ComPortTable;
}

namespace tavrin::obex {

class TBFDeviceStream final : public TBFLinkStream {
public:
    explicit TBFDeviceStream(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    int WaitDescriptor() const override { return fd_.get(); }
    TBFLinkError WaitFailed(int code) const override;
    TBFReadStep ReadSome(bluetooth::TBFByteArray& chunk) override;
    std::optional<TBFLinkError> Write(const std::uint8_t* data, std::size_t size, std::uint32_t timeoutMs) override;
    bool LostWithAnyFailure() const override { return false; }

    int Fd() const { return fd_.get(); }
    // Closes the device now (a stack's close path releases its port first).
    void Close() { fd_.reset(); }

private:
    platform::UniqueFd fd_;
};

// A link over a serial device: a port a stack made (the handle is the
// stack's for it, -1 once released) or a serial cable. A stack's close path
// releases the device first, then what the stack made.
class TBFPortLink : public TBFLink {
public:
    TBFLinkStream& Stream() override { return device_; }
    std::int32_t Handle() const override { return handle_; }

protected:
    explicit TBFPortLink(const bluetooth::TBFAPI* api, std::int32_t handle = -1) : api_(api), handle_(handle) {}

    const bluetooth::TBFAPI* api_;
    std::int32_t handle_;
    TBFDeviceStream device_{platform::UniqueFd()};
};

// Opens "COMn" (also "\\?\COMn", "\\.\COMn") through `table` (null: the
// process's table): exclusive, non-blocking. Raises SystemError (ENOENT for
// a name the table does not know, EBUSY when another opener holds it).
platform::UniqueFd OpenSerialFile(const std::string& name, platform::ComPortTable* table);
// Drops whatever the device queued before the link was ours.
void PrepareSerialDevice(int fd);
// The serial tail of the stack paths: opens the port the stack produced,
// runs `check` on it (may raise; the device is closed then), prepares it
// and lets it settle for 500 ms.
TBFDeviceStream OpenStackPort(TBFLinkEnv& env, const std::string& name, const std::function<void()>& check = {});

}  // namespace tavrin::obex
