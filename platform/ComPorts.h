#pragma once
// The serial-port names of the Windows design ("COM3", "\\.\COM3",
// "\\?\COM3", any case, an optional ':' at the end) mapped to tty devices.
//
// Stand-in stacks create a pty for each virtual serial port and register it
// here under its "COMn" name; the connection code resolves the name before it
// opens the device. A name nobody registered resolves to nothing: there is
// no guessing of /dev/ttyS* or /dev/ttyUSB* devices, since a wrong guess
// would send a phone's data to whatever happens to sit on that device.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::platform {

class ComPortTable {
public:
    // The port number of a serial-port name (1 for "COM1"), nullopt when the
    // text is no such name. Numbers run from 1 to 9999 without leading zeros.
    static std::optional<int> PortNumber(std::string_view name);
    // "COMn" for a name in any of its forms, empty when it is none.
    static std::string CanonicalName(std::string_view name);

    // Maps the port to `devicePath`, replacing an earlier mapping. False when
    // the name is no serial-port name or the path is empty.
    bool Register(std::string_view name, std::string devicePath);
    // False when the port was not registered.
    bool Unregister(std::string_view name);
    std::optional<std::string> Resolve(std::string_view name) const;
    // Every registered port as ("COMn", device path), by port number.
    std::vector<std::pair<std::string, std::string>> List() const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::string> ports_;
};

// The table of this process, the one the C entry points below fill. Hand it
// to the code that opens ports; tests use tables of their own.
ComPortTable& ProcessComPorts();

}  // namespace tavrin::platform

// For stand-in stack libraries (C callers): register or remove a port in the
// process's table. A library loaded with dlopen finds these in the program,
// so a program that loads stacks is linked with its symbols exported
// (ENABLE_EXPORTS). Return 1 on success, 0 when the name is no serial-port
// name, the path is null or empty, or (for unregister) the port was unknown.
extern "C" {
int tavrin_register_com_port(const char* name, const char* path);
int tavrin_unregister_com_port(const char* name);
}
