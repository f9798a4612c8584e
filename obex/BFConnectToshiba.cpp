// The Toshiba connect path: create a virtual COM port under the first free
// "COMn" name, connect it to the device's channel and open it as a serial
// device. The connect completes asynchronously: the stack posts message 4037
// to the client's window, whose handler signals the event the wait is on.
// The stack sets no limit on that wait; we give up after ConnectTimeOut so a
// notification that never comes cannot hang the sender.
#include "obex/BFCustomClient.h"

#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFStatus.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

constexpr int kFirstComNumber = 2;
constexpr int kLastComNumber = 255;

// CheckToshibaStatus stays silent for codes the stack does not list; a
// failure must still fail.
[[noreturn]] void RaiseToshiba(int status) {
    CheckToshibaStatus(status);
    throw EBFError("TOSHIBA ERROR: " + std::to_string(status));
}

std::string EntryName(const TBtCOMMInfo2& entry) {
    const char* begin = entry.szComName;
    const char* end = std::find(begin, begin + sizeof entry.szComName, '\0');
    std::string name(begin, end);
    const auto notBlank = [](unsigned char c) { return c > ' '; };
    name.erase(name.begin(), std::find_if(name.begin(), name.end(), notBlank));
    name.erase(std::find_if(name.rbegin(), name.rend(), notBlank).base(), name.end());
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The names of the ports the stack already has. The list is released in
// every case.
std::set<std::string> TakenComNames(const TBFAPI& api) {
    const auto& tos = api.Toshiba();
    auto* memAlloc = tos.Get<PFN_BtMemAlloc>(ToshibaFn::BtMemAlloc);
    auto* memFree = tos.Get<PFN_BtMemFree>(ToshibaFn::BtMemFree);
    auto* getList = tos.Get<PFN_BtGetCOMMInfoList2>(ToshibaFn::BtGetCOMMInfoList2);
    void* block = memAlloc != nullptr ? memAlloc(kTosCOMListHeaderSize, 1) : nullptr;
    if (block == nullptr) throw EBFError("Memory allocation failed.");
    auto* list = static_cast<TBtCOMMInfoList2*>(block);
    struct Release {
        TBtCOMMInfoList2*& list;
        PFN_BtMemFree* memFree;
        ~Release() {
            if (memFree != nullptr && list != nullptr) memFree(list);
        }
    } release{list, memFree};

    std::memset(list, 0, kTosCOMListHeaderSize);
    list->entries[0].dwSize = kTosCOMInfoSize;
    BFLong status = 0;
    if (getList == nullptr || !getList(&list, &status)) RaiseToshiba(status);

    std::set<std::string> taken;
    if (list == nullptr) return taken;
    // Our own block holds one entry; only a block of the stack's holds more.
    const std::size_t count = list == block ? std::min<BFDword>(list->dwCount, 1) : list->dwCount;
    for (std::size_t i = 0; i < count; ++i) taken.insert(EntryName(list->entries[i]));
    return taken;
}

// The event the 4037 handler signals; closed with the wait.
class ConnectEvent {
public:
    explicit ConnectEvent(std::atomic<int>& slot) : slot_(slot), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) platform::RaiseLastOSError();
        slot_ = fd_;
    }
    ~ConnectEvent() {
        slot_ = -1;
        ::close(fd_);
    }
    int Fd() const { return fd_; }

private:
    std::atomic<int>& slot_;
    int fd_;
};

}  // namespace

void TBFCustomClient::ToshibaOpen() {
    const TBFAPI& api = API();
    const auto& tos = api.Toshiba();
    const std::set<std::string> taken = TakenComNames(api);

    auto* create = tos.Get<PFN_BtCreateCOMM>(ToshibaFn::BtCreateCOMM);
    std::string name;
    BFLong status = 0;
    for (int n = kFirstComNumber; n <= kLastComNumber && name.empty(); ++n) {
        const std::string candidate = "COM" + std::to_string(n);
        if (taken.count(candidate) != 0) continue;
        if (create != nullptr && create(candidate.c_str(), 0, 0, &status)) {
            name = candidate;
            connectionHandle_ = n;
        }
    }
    if (name.empty()) RaiseToshiba(status);

    try {
        const std::uint8_t channel = FindChannel();
        const TBFBluetoothAddress address =
            ReverseBluetoothAddress(StringToBluetoothAddress(bluetoothTransport_->Address()));
        const BFDword security = bluetoothTransport_->Encryption() ? 3 : bluetoothTransport_->Authentication() ? 1 : 0;
        ConnectEvent event(toshibaEvent_);
        toshibaStatus_ = 0;
        toshibaConnected_ = 0;
        auto* connect = tos.Get<PFN_BtConnectCOMM2>(ToshibaFn::BtConnectCOMM2);
        if (connect == nullptr ||
            !connect(name.c_str(), address.data(), channel, kTosConnectMode, &toshibaConnected_, security,
                     &toshibaStatus_, Window(), kToshibaConnectMessage, static_cast<BFHandle>(event.Fd()))) {
            RaiseToshiba(toshibaStatus_);
        }
        auto* disconnect = tos.Get<PFN_BtDisconnectCOMM>(ToshibaFn::BtDisconnectCOMM);
        try {
            if (platform::MessageLoop::WaitForFd(event.Fd(), POLLIN, static_cast<int>(connectTimeOut_)) !=
                platform::MessageLoop::FdWait::Ready) {
                platform::RaiseLastOSError(kErrTimedOut);
            }
            if (toshibaStatus_ < 0) RaiseToshiba(toshibaStatus_);
            OpenSerialDevice("\\\\?\\" + name);
            SettleWait(500);
        } catch (...) {
            BFLong ignored = 0;
            if (disconnect != nullptr) disconnect(name.c_str(), &ignored);
            toshibaConnected_ = 0;
            throw;
        }
    } catch (...) {
        BFLong ignored = 0;
        if (auto* destroy = tos.Get<PFN_BtDestroyCOMM>(ToshibaFn::BtDestroyCOMM)) destroy(name.c_str(), &ignored);
        connectionHandle_ = -1;
        throw;
    }
    closePath_ = ClosePath::Toshiba;
}

void TBFCustomClient::ToshibaClose() {
    CloseSerialDevice();
    const std::string name = "COM" + std::to_string(connectionHandle_);
    BFLong status = 0;
    const auto* api = context_.API;
    if (toshibaConnected_ != 0) {
        if (api != nullptr) {
            if (auto* disconnect = api->Toshiba().Get<PFN_BtDisconnectCOMM>(ToshibaFn::BtDisconnectCOMM)) {
                disconnect(name.c_str(), &status);
            }
        }
        toshibaConnected_ = 0;
    }
    if (connectionHandle_ != -1) {
        if (api != nullptr) {
            if (auto* destroy = api->Toshiba().Get<PFN_BtDestroyCOMM>(ToshibaFn::BtDestroyCOMM)) {
                destroy(name.c_str(), &status);
            }
        }
        connectionHandle_ = -1;
    }
}

}  // namespace tavrin::obex
