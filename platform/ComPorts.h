#pragma once
// The serial-port names of the Windows design ("COM3", "\\.\COM3",
// "\\?\COM3", any case, an optional ':' at the end) mapped to tty devices.
//
// Stand-in stacks create a pty for each virtual serial port and register it
// here under its "COMn" name; the connection code resolves the name before it
// opens the device. A name nobody registered resolves to nothing: there is
// no guessing of /dev/ttyS* or /dev/ttyUSB* devices, since a wrong guess
// would send a phone's data to whatever happens to sit on that device.
//
// The stack libraries (C callers) register and remove their ports in the
// process's table through stackabi/tavrin_comport.h, defined in ComPorts.cpp.
// A library loaded with dlopen finds those functions in the program, whose
// symbols are exported (see platform/CMakeLists.txt).
#include "stackabi/tavrin_comport.h"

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

// The table of this process, the one the C entry points fill. Hand it
// to the code that opens ports; tests use tables of their own.
ComPortTable& ProcessComPorts();

}  // namespace tavrin::platform
