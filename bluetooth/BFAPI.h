#pragma once
// Stack detection and binding: TBFAPI finds which Bluetooth stacks and
// transports this PC offers, binds each working stack's library function by
// function, and holds the result for every other part of Bluetooth access.
//
// The program creates one TBFWinsock and one TBFAPI at start-up (before any
// window) and hands them to their users; nothing here is a hidden global.
// Tests create their own, pointed at a folder of stand-in libraries.
//
// Load probes, in this fixed order: Winsock (2.2, else 1.1), IrDA, ActiveSync,
// BlueSoleil, Widcomm, Toshiba, Microsoft, then BlueZ. A stack counts only
// when every name of its library resolves and the stack answers; anything
// less leaves its flag unset and its library released. Detection never
// raises.
//
// BlueZ has no library: it counts when org.bluez has an owner on the system
// bus and one of its adapters is powered (BFStackBlueZ.cpp). Without a
// system bus the connect fails at once; a bus or daemon that does not
// answer costs at most a couple of seconds. A search that never searches
// the system (TBFLibrarySearch::Only, what tests use) reaches a system bus
// only when DBUS_SYSTEM_BUS_ADDRESS names one.
//
// IrDA here: the probe goes through the bound Winsock socket/getsockopt
// (family 26, option 16 at level 255), so it asks the Winsock stand-in, which
// answers from the virtual world or else tries the Linux IrDA family itself
// (absent on current kernels). Without a bound socket/getsockopt/closesocket
// there is no probe and no IrDA.
#include "bluetooth/BFAPITables.h"
#include "bluetooth/BFAPITypes.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFNames.h"
#include "bluetooth/BFStackBackend.h"
#include "bluetooth/BFStatus.h"
#include "platform/Library.h"
#include "platform/MessageWindow.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::bluetooth {

// Where stack libraries are looked for.
struct TBFLibrarySearch {
    std::vector<std::string> folders;  // each ending in "/"
    bool searchSystem = true;

    // $TAVRIN_STACKS (one folder) when set, else the program's stacks/
    // folders; then the system's own search.
    static TBFLibrarySearch Default();
    // Only these folders, never the system: what tests use.
    static TBFLibrarySearch Only(std::string folder);

    std::unique_ptr<platform::Library> Load(const std::string& name) const;
};

// Winsock ("ws2_32.dll"), bound once for the life of the program: each name
// on its own, a missing name stays null.
class TBFWinsock {
public:
    explicit TBFWinsock(const TBFLibrarySearch& search);

    bool Loaded() const { return library_ != nullptr; }
    const TBFEntryTable<stackabi::WinsockFn>& Table() const { return table_; }
    const TBFEntryTable<stackabi::WinsockStartupFn>& Startup() const { return startup_; }

private:
    std::unique_ptr<platform::Library> library_;
    TBFEntryTable<stackabi::WinsockFn> table_{stackabi::kWinsockNames};
    TBFEntryTable<stackabi::WinsockStartupFn> startup_{stackabi::kWinsockStartupNames};
};

// The fixed part of the Toshiba application name; the id of the thread that
// runs Load follows as eight upper-case hexadecimal digits.
inline constexpr std::string_view kToshibaApplicationPrefix = "Tavrin";

// Messages 4024..4123 belong to the stack-access and connection windows.
inline constexpr std::uint32_t kFirstStackMessage = 4024;
inline constexpr std::uint32_t kLastStackMessage = 4123;

// Told around a Refresh, so that what was registered with the old
// libraries (the authenticator's PIN callbacks) can be taken back before
// they go and made again with the new ones.
class IStackReloadListener {
public:
    virtual ~IStackReloadListener() = default;
    virtual void StacksUnloading() = 0;
    virtual void StacksLoaded() = 0;
};

class TBFAPI {
public:
    // Creates the hidden window on the calling thread and runs Load.
    TBFAPI(const TBFWinsock& winsock, TBFLibrarySearch search);
    // Unload, then the window goes.
    ~TBFAPI();
    TBFAPI(const TBFAPI&) = delete;
    TBFAPI& operator=(const TBFAPI&) = delete;

    // Detects and binds. On an object that is still loaded it first unloads,
    // so no library is dropped without its stack's clean-up call.
    void Load();
    // Releases everything Load acquired, with each stack's clean-up call.
    void Unload();

    TBFBluetoothAPIs APIs() const { return apis_; }
    TBFAPITransports Transports() const { return transports_; }
    bool ActiveSync() const { return activeSync_ != nullptr; }
    bool Winsock22() const { return winsock22_; }
    bool WinsockStarted() const { return winsockStarted_; }
    bool IrDA() const { return irda_; }
    platform::WindowHandle Window() const { return window_.Handle(); }
    // Whether the system's own places are searched (libraries, and the
    // default system bus for BlueZ).
    bool SearchesSystem() const { return search_.searchSystem; }

    // Listeners are told by TBFAPIInfo::Refresh; a listener removes itself
    // before it goes. Registration does not change what the object detects,
    // so it is allowed through a const reference.
    void AddReloadListener(IStackReloadListener* listener) const;
    void RemoveReloadListener(IStackReloadListener* listener) const;
    void NotifyUnloading() const;
    void NotifyLoaded() const;

    // Raises EBFError "<name> transport not available." unless the transport
    // was found.
    void CheckTransport(TBFAPITransport transport) const;

    // The stack backends (BFStackBackend.h), one per stack kind in listing
    // order, whether or not the stack was found; made with the object and
    // kept across Refresh. Their operations change nothing this object
    // detects, so they are reached through a const reference.
    const TBFStackBackends& Backends() const { return backends_; }
    // The backend of `kind`; null for a value that names no stack.
    TBFStackBackend* Backend(TBFBluetoothAPI kind) const;

    // The bound entry points of the stacks in APIs (zeroed for the others).
    const TBFWinsock& Winsock() const { return winsock_; }
    const TBFEntryTable<stackabi::ActiveSyncFn>& ActiveSyncTable() const { return activeSyncTable_; }
    const TBFEntryTable<stackabi::BlueSoleilFn>& BlueSoleil() const { return blueSoleilTable_; }
    const TBFEntryTable<stackabi::WidcommFn>& Widcomm() const { return widcommTable_; }
    const TBFEntryTable<stackabi::ToshibaFn>& Toshiba() const { return toshibaTable_; }
    const TBFEntryTable<stackabi::MicrosoftFn>& Microsoft() const { return microsoftTable_; }

    // The libraries held (null when released); the Microsoft one tells
    // whether irprops or bthprops was taken.
    const platform::Library* BlueSoleilLibrary() const { return blueSoleil_.get(); }
    const platform::Library* ToshibaLibrary() const { return toshiba_.get(); }
    const platform::Library* WidcommLibrary() const { return widcomm_.get(); }
    const platform::Library* MicrosoftLibrary() const { return microsoft_.get(); }
    const platform::Library* ActiveSyncLibrary() const { return activeSync_.get(); }

    // "Tavrin" + the id as eight upper-case hexadecimal digits.
    static std::string ToshibaApplicationName(std::uint32_t threadId);

    // The conversions other parts reach through the stack-access object.
    static std::string_view TransportName(TBFAPITransport t) { return bluetooth::TransportName(t); }
    static std::string BluetoothAddressToString(const TBFBluetoothAddress& a) { return bluetooth::BluetoothAddressToString(a); }
    static TBFBluetoothAddress StringToBluetoothAddress(std::string_view s) { return bluetooth::StringToBluetoothAddress(s); }
    static std::uint32_t SwapClassOfDevice(bool swap, std::uint32_t v) { return bluetooth::SwapClassOfDevice(swap, v); }
    static std::string ClassOfDeviceName(std::uint32_t c) { return bluetooth::ClassOfDeviceName(c); }
    static std::string_view UUIDToName(const TGUID& g) { return bluetooth::UUIDToName(g); }
    static TGUID NameToUUID(std::string_view n) { return bluetooth::NameToUUID(n); }
    static std::string BlueSoleilStatusText(int s) { return bluetooth::BlueSoleilStatusText(s); }
    static void CheckBlueSoleilStatus(int s) { bluetooth::CheckBlueSoleilStatus(s); }
    static void CheckToshibaStatus(int s) { bluetooth::CheckToshibaStatus(s); }

private:
    void StartWinsock();
    void ProbeIrDA();
    void LoadActiveSync();
    void LoadBlueSoleil();
    void LoadWidcomm();
    void LoadToshiba();
    void LoadMicrosoft();
    void LoadBlueZ();
    // Drops a stack's library, after its clean-up call when `cleanUp`.
    void ReleaseBlueSoleil(bool cleanUp);
    void ReleaseWidcomm(bool cleanUp);
    void ReleaseToshiba(bool cleanUp);
    void ReleaseMicrosoft(bool cleanUp);
    // The stacks' probes and releases, in their fixed order (BFAPIStacks.cpp).
    struct StackLibrary {
        TBFBluetoothAPI stack;
        void (TBFAPI::*load)();
        void (TBFAPI::*release)(bool cleanUp);  // null: the stack holds no library
    };
    static const StackLibrary kStackLibraries[5];
    void ReleaseUnused();
    bool AnythingLoaded() const;

    // The hidden window's procedure: the stack messages are consumed here.
    static std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    // The system's fields, in their order.
    TBFBluetoothAPIs apis_;
    std::unique_ptr<platform::Library> blueSoleil_;
    std::unique_ptr<platform::Library> toshiba_;
    std::unique_ptr<platform::Library> widcomm_;  // the bridge
    std::unique_ptr<platform::Library> microsoft_;
    TBFAPITransports transports_{atCOM};
    bool winsock22_ = false;
    bool winsockStarted_ = false;
    bool irda_ = false;
    platform::MessageWindow window_;
    std::unique_ptr<platform::Library> activeSync_;
    mutable std::mutex listenersLock_;
    mutable std::vector<IStackReloadListener*> listeners_;

    // What this port adds: where libraries come from, and the bound tables.
    const TBFWinsock& winsock_;
    TBFLibrarySearch search_;
    TBFEntryTable<stackabi::ActiveSyncFn> activeSyncTable_{stackabi::kActiveSyncNames};
    TBFEntryTable<stackabi::BlueSoleilFn> blueSoleilTable_{stackabi::kBlueSoleilNames};
    TBFEntryTable<stackabi::WidcommFn> widcommTable_{stackabi::kWidcommNames};
    TBFEntryTable<stackabi::ToshibaFn> toshibaTable_{stackabi::kToshibaNames};
    TBFEntryTable<stackabi::MicrosoftFn> microsoftTable_{stackabi::kMicrosoftNames};
    TBFStackBackends backends_;
};

// Publishes the detection result and lets the scan worker redo it.
class TBFAPIInfo {
public:
    explicit TBFAPIInfo(TBFAPI& api) : api_(api) {}

    bool ActiveSync() const { return api_.ActiveSync(); }
    TBFBluetoothAPIs BluetoothAPIs() const { return api_.APIs(); }
    TBFAPITransports Transports() const { return api_.Transports(); }
    // Unload, then Load. Whatever was obtained from a stack before (radio
    // handles) must not be used afterwards; registered listeners (the open
    // authenticator) take their callbacks back first and register again
    // with the new libraries.
    void Refresh();

private:
    TBFAPI& api_;
};

}  // namespace tavrin::bluetooth
