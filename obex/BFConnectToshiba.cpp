// The Toshiba connect path: create a virtual COM port under the first free
// "COMn" name, connect it to the device's channel and open it as a serial
// device. The connect completes asynchronously: the stack posts message 4037
// to the client's window, whose handler signals the event the wait is on.
// The stack sets no limit on that wait; we give up after ConnectTimeOut so a
// notification that never comes cannot hang the sender. The close: the
// port, BtDisconnectCOMM while connected, BtDestroyCOMM.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFStatus.h"
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"
#include "obex/BFSerialDevice.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>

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
        if (!fd_) platform::RaiseLastOSError();
        slot_ = fd_.get();
    }
    ~ConnectEvent() { slot_ = -1; }
    ConnectEvent(const ConnectEvent&) = delete;
    ConnectEvent& operator=(const ConnectEvent&) = delete;
    int Fd() const { return fd_.get(); }

private:
    std::atomic<int>& slot_;
    platform::UniqueFd fd_;
};

void DisconnectPort(const TBFAPI& api, const std::string& name) {
    BFLong ignored = 0;
    if (auto* disconnect = api.Toshiba().Get<PFN_BtDisconnectCOMM>(ToshibaFn::BtDisconnectCOMM)) {
        disconnect(name.c_str(), &ignored);
    }
}

void DestroyPort(const TBFAPI& api, const std::string& name) {
    BFLong ignored = 0;
    if (auto* destroy = api.Toshiba().Get<PFN_BtDestroyCOMM>(ToshibaFn::BtDestroyCOMM)) destroy(name.c_str(), &ignored);
}

// The port the link made, and what the stack writes about its connection
// (also after the connect call returned).
class TBFToshibaLink final : public TBFPortLink {
public:
    TBFToshibaLink(const TBFAPI& api, int number) : TBFPortLink(&api, number), name_("COM" + std::to_string(number)) {}
    ~TBFToshibaLink() override {
        device_.Close();
        if (connected_ != 0) DisconnectPort(*api_, name_);
        if (handle_ != -1) DestroyPort(*api_, name_);
    }

    // Connects the port to the device and opens it; a failure leaves the
    // port disconnected and destroyed.
    void Connect(TBFLinkEnv& env);

private:
    std::string name_;
    BFLong status_ = 0;
    std::uint16_t connected_ = 0;
};

void TBFToshibaLink::Connect(TBFLinkEnv& env) {
    try {
        TBFCustomClient& client = env.client;
        const std::uint8_t channel = client.FindChannel();
        const TBFBluetoothClientTransport& bt = client.BluetoothTransport();
        const TBFBluetoothAddress address = ReverseBluetoothAddress(StringToBluetoothAddress(bt.Address()));
        const BFDword security = bt.Encryption() ? 3 : bt.Authentication() ? 1 : 0;
        ConnectEvent event(env.linkSlots.connectNotice);
        status_ = 0;
        connected_ = 0;
        auto* connect = api_->Toshiba().Get<PFN_BtConnectCOMM2>(ToshibaFn::BtConnectCOMM2);
        if (connect == nullptr ||
            !connect(name_.c_str(), address.data(), channel, kTosConnectMode, &connected_, security, &status_,
                     client.Window(), kToshibaConnectMessage, static_cast<BFHandle>(event.Fd()))) {
            RaiseToshiba(status_);
        }
        try {
            if (platform::MessageLoop::WaitForFd(event.Fd(), POLLIN, static_cast<int>(client.ConnectTimeOut())) !=
                platform::MessageLoop::FdWait::Ready) {
                platform::RaiseLastOSError(kErrTimedOut);
            }
            if (status_ < 0) RaiseToshiba(status_);
            device_ = OpenStackPort(env, "\\\\?\\" + name_);
        } catch (...) {
            DisconnectPort(*api_, name_);
            connected_ = 0;
            throw;
        }
    } catch (...) {
        DestroyPort(*api_, name_);
        handle_ = -1;
        throw;
    }
}

}  // namespace

std::unique_ptr<TBFLink> OpenToshibaLink(TBFLinkEnv& env, const TBFBluetoothRadio&) {
    const TBFAPI& api = env.API();
    const std::set<std::string> taken = TakenComNames(api);

    auto* create = api.Toshiba().Get<PFN_BtCreateCOMM>(ToshibaFn::BtCreateCOMM);
    std::unique_ptr<TBFToshibaLink> link;
    BFLong status = 0;
    for (int n = kFirstComNumber; n <= kLastComNumber && !link; ++n) {
        const std::string candidate = "COM" + std::to_string(n);
        if (taken.count(candidate) != 0) continue;
        if (create != nullptr && create(candidate.c_str(), 0, 0, &status)) {
            link = std::make_unique<TBFToshibaLink>(api, n);
        }
    }
    if (!link) RaiseToshiba(status);
    link->Connect(env);
    return link;
}

}  // namespace tavrin::obex
