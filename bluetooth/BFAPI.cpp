// Stack detection and binding: the object, Winsock, IrDA, ActiveSync and the
// order of Load and Unload. The four stacks' probes are in BFAPIStacks.cpp.
#include "bluetooth/BFAPI.h"

#include "bluetooth/BFError.h"
#include "stackabi/BFDetectRecords.h"

#include <array>
#include <cstdlib>

namespace tavrin::bluetooth {

using namespace stackabi;

// A non-empty $TAVRIN_STACKS becomes the only folder, and searchSystem keeps its default of true.
// Otherwise the folders come from platform::Library::DefaultFolders.
TBFLibrarySearch TBFLibrarySearch::Default() {
    TBFLibrarySearch search;
    if (const char* stacks = std::getenv("TAVRIN_STACKS"); stacks != nullptr && *stacks != '\0') {
        std::string folder = stacks;
        // The check above guarantees that `folder` is not empty here, so back() is valid.
        if (folder.back() != '/') folder += '/';
        search.folders.push_back(std::move(folder));
    } else {
        search.folders = platform::Library::DefaultFolders();
    }
    return search;
}

TBFLibrarySearch TBFLibrarySearch::Only(std::string folder) {
    // An empty folder stays empty; "/" is added only to a non-empty name without one.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return TBFLibrarySearch{{std::move(folder)}, false};
}

std::unique_ptr<platform::Library> TBFLibrarySearch::Load(const std::string& name) const {
    return platform::Library::Load(name, folders, searchSystem);
}

// The tables are bound only when the library was found. Otherwise every entry stays null, and
// StartWinsock then finds no WSAStartup.
TBFWinsock::TBFWinsock(const TBFLibrarySearch& search) : library_(search.Load("ws2_32.dll")) {
    if (library_) {
        table_.BindEach(*library_);
        startup_.BindEach(*library_);
    }
}

// The members are built in their declaration order. backends_ receives *this before Load runs, and
// Load runs only after every member exists.
TBFAPI::TBFAPI(const TBFWinsock& winsock, TBFLibrarySearch search)
    : window_(&TBFAPI::WindowProc), winsock_(winsock), search_(std::move(search)),
      backends_(MakeStackBackends(*this)) {
    Load();
}

// Linear search through the backends; it returns the first one whose Kind matches.
TBFStackBackend* TBFAPI::Backend(TBFBluetoothAPI kind) const {
    for (const auto& backend : backends_) {
        if (backend->Kind() == kind) return backend.get();
    }
    return nullptr;
}

// The stacks are cleaned up while the hidden window still exists.
TBFAPI::~TBFAPI() {
    Unload();
    window_.Destroy();
}

std::intptr_t TBFAPI::WindowProc(std::uint32_t, std::uintptr_t, std::intptr_t) {
    // Messages kFirstStackMessage..kLastStackMessage have no handler on this
    // object, so they are consumed; every other message goes where a default
    // window procedure would send it, which here is nowhere. Either answer is 0.
    return 0;
}

// Shifts 28, 24, …, 0 give eight digits, with leading zeros kept: 0x1A2B gives "Tavrin00001A2B".
std::string TBFAPI::ToshibaApplicationName(std::uint32_t threadId) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name(kToshibaApplicationPrefix);
    for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(threadId >> shift) & 0xF];
    return name;
}

bool TBFAPI::AnythingLoaded() const {
    return winsockStarted_ || blueSoleil_ || toshiba_ || widcomm_ || microsoft_ || activeSync_;
}

void TBFAPI::Load() {
    // A second Load on a loaded object goes through Unload first, so the stacks' clean-up calls
    // run.
    if (AnythingLoaded()) Unload();

    // 1. Start from nothing.
    apis_.Clear();
    // COM is always present; the other transports are added only as they are found.
    transports_ = TBFAPITransports{atCOM};
    winsock22_ = false;
    winsockStarted_ = false;
    irda_ = false;

    StartWinsock();     // 2.
    ProbeIrDA();        // 3.
    LoadActiveSync();   // 4.
    // 5.-8. BlueSoleil, Widcomm, Toshiba, Microsoft: the order of the four
    // stacks is fixed; then BlueZ.
    for (const StackLibrary& stack : kStackLibraries) (this->*stack.load)();
    // Bluetooth counts as a transport only when at least one stack was found.
    if (!apis_.Empty()) transports_.Include(atBluetooth);  // 9.
    ReleaseUnused();    // 10.
}

void TBFAPI::StartWinsock() {
    // When WSAStartup is not bound, nothing is started and the IrDA probe below is skipped.
    auto* startup = winsock_.Startup().Get<PFN_WSAStartup>(WinsockStartupFn::WSAStartup);
    if (startup == nullptr) return;
    TWSAData data{};
    // Version 2.2 is tried first. Only when it fails is 1.1 tried, with the data cleared, and in
    // that case winsock22_ stays false.
    winsock22_ = startup(kWinsock22, &data) == 0;
    winsockStarted_ = winsock22_;
    if (!winsockStarted_) {
        data = TWSAData{};
        winsockStarted_ = startup(kWinsock11, &data) == 0;
    }
}

void TBFAPI::ProbeIrDA() {
    if (!winsockStarted_) return;
    const auto& table = winsock_.Table();
    auto* openSocket = table.Get<PFN_socket>(WinsockFn::socket);
    auto* getOption = table.Get<PFN_getsockopt>(WinsockFn::getsockopt);
    auto* closeSocket = table.Get<PFN_closesocket>(WinsockFn::closesocket);
    if (openSocket == nullptr || getOption == nullptr || closeSocket == nullptr) return;

    const BFSocket s = openSocket(kAfIrDA, kSockStream, 0);
    if (s == kInvalidSocket) return;
    std::array<char, kIrDADeviceListBytes> devices{};  // device count (first four bytes) = 0
    int length = kIrDADeviceListBytes;
    // IrDA counts when the enumeration call does not fail, even if it reports zero devices.
    irda_ = getOption(s, kSolIrLMP, kIrLMPEnumDevices, devices.data(), &length) != kSocketError;
    closeSocket(s);
    if (irda_) transports_.Include(atIrDA);
}

void TBFAPI::LoadActiveSync() {
    activeSync_ = search_.Load("RAPI.DLL");
    // ActiveSync is kept only when every name binds; otherwise its library is dropped.
    if (activeSync_ && !activeSyncTable_.BindAll(*activeSync_)) activeSync_.reset();
}

void TBFAPI::ReleaseUnused() {
    // Tables are zeroed before their library goes, so no pointer into an
    // unloaded library survives.
    for (const StackLibrary& stack : kStackLibraries) {
        // Stacks that were not found are released without their clean-up call. Stacks with no
        // release function are skipped.
        if (stack.release != nullptr && !apis_.Contains(stack.stack)) (this->*stack.release)(false);
    }
}

// Clean-up order is ActiveSync, then Winsock, then the found stacks with their clean-up calls.
// Stacks that were not found were already released by ReleaseUnused.
void TBFAPI::Unload() {
    if (activeSync_) {
        if (auto* uninit = activeSyncTable_.Get<PFN_CeRapiUninit>(ActiveSyncFn::CeRapiUninit)) uninit();
        activeSyncTable_.Clear();
        activeSync_.reset();
    }
    if (winsockStarted_) {
        if (auto* cleanup = winsock_.Startup().Get<PFN_WSACleanup>(WinsockStartupFn::WSACleanup)) cleanup();
        winsockStarted_ = false;
        winsock22_ = false;
    }
    for (const StackLibrary& stack : kStackLibraries) {
        if (stack.release != nullptr && apis_.Contains(stack.stack)) (this->*stack.release)(true);
    }
    // This leaves the same state Load starts from.
    apis_.Clear();
    transports_ = TBFAPITransports{atCOM};
    irda_ = false;
}

void TBFAPI::CheckTransport(TBFAPITransport transport) const {
    if (!transports_.Contains(transport)) throw EBFError(TransportNotAvailableText(transport));
}

void TBFAPI::AddReloadListener(IStackReloadListener* listener) const {
    std::lock_guard guard(listenersLock_);
    listeners_.push_back(listener);
}

void TBFAPI::RemoveReloadListener(IStackReloadListener* listener) const {
    std::lock_guard guard(listenersLock_);
    // Removes every occurrence of the listener.
    std::erase(listeners_, listener);
}

void TBFAPI::NotifyUnloading() const {
    std::lock_guard guard(listenersLock_);
    // The callbacks run while listenersLock_ is held. Because std::mutex is not recursive, a
    // listener must not call AddReloadListener or RemoveReloadListener from inside them.
    for (auto* listener : listeners_) listener->StacksUnloading();
}

void TBFAPI::NotifyLoaded() const {
    std::lock_guard guard(listenersLock_);
    for (auto* listener : listeners_) listener->StacksLoaded();
}

void TBFAPIInfo::Refresh() {
    // Listeners are told before the libraries go and again after the new ones are bound.
    api_.NotifyUnloading();
    api_.Unload();
    api_.Load();
    api_.NotifyLoaded();
}

}  // namespace tavrin::bluetooth
