#pragma once
// The virtual radio world the stand-in stack libraries act out.
//
// One INI file says which stacks are installed and whether they work, the
// local radios, the remote devices each stack can see and their services:
//
//   [Stacks]
//   BlueSoleil=ready      ; ready | installed | broken | absent
//   Widcomm=absent
//   Toshiba=absent
//   Microsoft=ready
//   ActiveSync=absent     ; present | absent
//   IrDA=0                ; 1: a virtual IrDA adapter answers the probe
//   Winsock=2.2           ; 2.2 | 1.1 | absent: the highest version WSAStartup grants
//   [Radio1]
//   Stack=Microsoft
//   Address=(00:0A:3A:11:22:33)
//   Name=Office PC
//   ClassOfDevice=0x3E010C
//   Manufacturer=10
//   SubVersion=4
//   PushEndpoint=tcp:127.0.0.1:6600  ; where this PC takes Object Push from phones
//                                    ; (the program's receiver listens there; port 0 picks one)
//   [Device1]
//   Address=(00:11:22:33:44:55)
//   Name=Phone
//   ClassOfDevice=0x5A020C
//   Stacks=Microsoft BlueSoleil   ; which stacks see it; all when missing
//   Paired=0
//   PIN=                          ; asked for on connect; empty: none
//   Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:6500
//   ConnectFails=0                ; 1: the device is seen but no link to it can be made
//
// Virtual serial ports of the Toshiba stack, in [Stacks]:
//   InquiryFails=0                ; 1: a BlueSoleil inquiry fails with a general failure
//   ToshibaPorts=COM3 COM4        ; ports that exist before any connection
//   ToshibaRefusedPorts=COM5      ; port names BtCreateCOMM refuses to create
//
// The file is outside input: it is read with fixed limits (file size, count
// of radios, devices and services, text lengths) and a line that does not
// parse is skipped rather than guessed at. Unknown keys are ignored. Lines
// starting with ';' or '#' are comments, and so is the rest of a line from a
// ';' that follows white space.
//
// The reader is self-contained (no platform/ code) because it is linked into
// every stand-in shared library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::standins {

enum class WorldStack : std::uint8_t { BlueSoleil = 0, Widcomm = 1, Toshiba = 2, Microsoft = 3 };
inline constexpr std::size_t kWorldStackCount = 4;

// ready: answers and works. installed: loads and starts but never becomes
// ready. broken: the library lacks a required name; a library that is there
// anyway (the normal build exports every name) acts as installed. absent: no
// stack; a library that is there anyway refuses to initialise.
enum class StackState : std::uint8_t { Absent, Installed, Broken, Ready };

// Highest Winsock version WSAStartup grants.
enum class WinsockLevel : std::uint8_t { Absent, V11, V22 };

// Most significant byte first, as written: (00:11:22:33:44:55) -> {0x00, ..., 0x55}.
using WorldAddress = std::array<std::uint8_t, 6>;

struct WorldService {
    std::uint16_t uuid16 = 0;
    std::string name;
    int channel = 0;        // RFCOMM channel 1..30
    std::string endpoint;   // "tcp:HOST:PORT" or empty
};

struct WorldRadio {
    WorldStack stack = WorldStack::Microsoft;
    WorldAddress address{};
    std::string name;
    std::uint32_t classOfDevice = 0;  // 24 bits
    std::uint16_t manufacturer = 0;
    std::uint16_t subVersion = 0;
    std::string pushEndpoint;  // "tcp:HOST:PORT" the PC's receiver listens on; empty: it takes no pushes
};

struct WorldDevice {
    WorldAddress address{};
    std::string name;
    std::uint32_t classOfDevice = 0;
    std::uint8_t stackMask = 0xF;  // bit n: WorldStack n sees the device
    bool paired = false;
    std::string pin;
    std::vector<WorldService> services;
    bool connectFails = false;

    bool SeenBy(WorldStack stack) const { return (stackMask >> static_cast<unsigned>(stack)) & 1u; }
};

// Limits that bound what a world file can make the libraries hold.
inline constexpr std::size_t kMaxWorldFileBytes = 256 * 1024;
inline constexpr std::size_t kMaxWorldRadios = 16;
inline constexpr std::size_t kMaxWorldDevices = 4096;
inline constexpr std::size_t kMaxWorldServices = 32;  // per device
inline constexpr std::size_t kMaxWorldNameBytes = 248;
inline constexpr std::size_t kMaxWorldEndpointBytes = 256;

struct World {
    std::array<StackState, kWorldStackCount> stacks{StackState::Absent, StackState::Absent, StackState::Absent,
                                                    StackState::Absent};
    bool activeSync = false;
    bool irda = false;
    bool inquiryFails = false;  // BlueSoleil's BT_InquireDevices answers a failure
    WinsockLevel winsock = WinsockLevel::V22;
    std::vector<int> toshibaPorts;         // numbers n of "COMn"
    std::vector<int> toshibaRefusedPorts;  // likewise
    std::vector<WorldRadio> radios;    // in the order of their section numbers
    std::vector<WorldDevice> devices;  // likewise

    StackState State(WorldStack stack) const { return stacks[static_cast<std::size_t>(stack)]; }
    // The first radio of the stack, or null.
    const WorldRadio* FirstRadio(WorldStack stack) const;

    // Parses the text of a world file. Never throws for bad content.
    static World Parse(std::string_view text);
    // Reads the file at `path`; nullopt when it cannot be read, is no regular
    // file (a FIFO, a device, a folder) or is larger than kMaxWorldFileBytes.
    static std::optional<World> ReadFile(const std::string& path);
    // The world file in effect: $TAVRIN_BT_WORLD, else the program folder's
    // ParaFile/BtWorld.ini when it exists; empty when neither. The program
    // folder follows the program's rule: $TAVRIN_HOME, else the executable's
    // folder when writable, else $XDG_DATA_HOME/tavrin/.
    static std::string FilePath();
    // The world in effect now; without a world file every stack is absent
    // (Winsock is still there: it is part of the system, not of a stack).
    static World Current();
    // The same without a copy: parsed again only when the file's text
    // changed.
    static std::shared_ptr<const World> Shared();
};

// Text to value helpers, exposed for the libraries and tests.
std::optional<WorldStack> ParseWorldStack(std::string_view text);  // case-insensitive
std::optional<WorldAddress> ParseWorldAddress(std::string_view text);

}  // namespace tavrin::standins
