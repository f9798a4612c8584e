// The BlueSoleil connect path: BT_ConnectSPPExService makes a virtual COM
// port for the device's service; the link then opens that port as a serial
// device. The stack's call blocks, so it runs on a helper thread while the
// opening thread keeps its messages flowing. The stack gives the call no
// limit; we stop waiting after ConnectTimeOut (a stack that never returns
// must not hang the sender) and release a connect that completes later
// before the next one starts. The close: the port, then
// BT_DisconnectSPPExService.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFStatus.h"
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"
#include "obex/BFSerialDevice.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <cstring>
#include <thread>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

void Disconnect(const TBFAPI* api, BFDword handle) {
    if (api == nullptr || static_cast<std::int32_t>(handle) == -1) return;
    if (auto* disconnect =
            api->BlueSoleil().Get<PFN_BT_DisconnectSPPExService>(BlueSoleilFn::BT_DisconnectSPPExService)) {
        disconnect(handle);
    }
}

// The connect call on its thread (TBSConnectThread) and the records it works
// on. One that outlives the opener's wait stays with the client; going, it
// joins the thread and releases a link made after all, since nobody uses it.
class TBFBlueSoleilConnect final : public TBFPendingConnect {
public:
    explicit TBFBlueSoleilConnect(const TBFAPI& api) : api_(api) {}
    ~TBFBlueSoleilConnect() override {
        if (!thread_.joinable()) return;
        thread_.join();
        if (result == kBlueSoleilSuccess) Disconnect(&api_, handle);  // made after all; nobody uses it
    }

    void Start(PFN_BT_ConnectSPPExService* connect) {
        const platform::ThreadWaker waker = platform::MessageLoop::CurrentThreadWaker();
        thread_ = std::thread([this, connect, waker] {
            result = connect(&device, &service, &handle);
            done = true;
            waker.Wake();
        });
    }
    // Waits up to limitMs; true when the call has returned (then joined).
    bool Finish(std::uint32_t limitMs) {
        platform::MessageLoop::RunUntil([this] { return done.load(); }, static_cast<int>(limitMs));
        if (!done) return false;
        thread_.join();
        return true;
    }

    TBSDeviceInfo device{};
    TBSSPPExConnectInfo service{};
    BFDword handle = 0;
    BFDword result = 0;

private:
    const TBFAPI& api_;
    std::atomic<bool> done{false};
    std::thread thread_;
};

class TBFBlueSoleilLink final : public TBFPortLink {
public:
    TBFBlueSoleilLink(TBFLinkEnv& env, const TBFBluetoothRadio& radio);
    ~TBFBlueSoleilLink() override;
};

// The service to connect: by ServiceUUID on the channel FindChannel gives,
// or for a fixed Port the service the device lists on that channel.
void ChooseService(TBFLinkEnv& env, const TBFBluetoothRadio& radio, TBSSPPExConnectInfo& service) {
    const TBFBluetoothClientTransport& bt = env.client.BluetoothTransport();
    TGUID uuid = bt.ServiceUUID();
    std::uint8_t channel = 0;
    if (bt.Port() == kAnyPort) {
        channel = env.client.FindChannel();
    } else {
        TBFBluetoothServices services;
        try {
            services = EnumServices(env.API(), bt.Address(), false, &radio);
        } catch (const std::exception&) {
            // no list: the service cannot be found
        }
        const TBFBluetoothService* found = nullptr;
        for (const TBFBluetoothService& listed : services) {
            if (listed.Channel == bt.Port()) {
                found = &listed;
                break;
            }
        }
        if (found == nullptr) throw EBFError("Specified service not found.");
        uuid = found->UUID;
        channel = found->Channel;
    }
    const TGUIDBytes uuidBytes = GUIDToNativeBytes(uuid);
    std::memcpy(service.serviceClassUuid128, uuidBytes.data(), uuidBytes.size());
    service.ucServiceChannel = channel;
}

TBFBlueSoleilLink::TBFBlueSoleilLink(TBFLinkEnv& env, const TBFBluetoothRadio& radio) : TBFPortLink(&env.API()) {
    const TBFAPI& api = *api_;
    env.linkSlots.pendingConnect.reset();

    auto job = std::make_unique<TBFBlueSoleilConnect>(api);
    job->device.dwSize = sizeof(TBSDeviceInfo);
    const TBFBluetoothAddress address = StringToBluetoothAddress(env.client.BluetoothTransport().Address());
    std::memcpy(job->device.address, address.data(), address.size());
    job->service.dwSize = sizeof(TBSSPPExConnectInfo);
    ChooseService(env, radio, job->service);

    auto* connect = api.BlueSoleil().Get<PFN_BT_ConnectSPPExService>(BlueSoleilFn::BT_ConnectSPPExService);
    if (connect == nullptr) throw EBFError(BlueSoleilStatusText(0));
    job->Start(connect);
    if (!job->Finish(env.client.ConnectTimeOut())) {
        env.linkSlots.pendingConnect = std::move(job);
        platform::RaiseLastOSError(kErrTimedOut);
    }
    if (job->result != kBlueSoleilSuccess) throw EBFError(BlueSoleilStatusText(static_cast<int>(job->result)));

    handle_ = static_cast<std::int32_t>(job->handle);
    try {
        device_ = OpenStackPort(env, "\\\\?\\COM" + std::to_string(job->service.ucComIndex));
    } catch (...) {
        Disconnect(api_, job->handle);
        throw;
    }
}

TBFBlueSoleilLink::~TBFBlueSoleilLink() {
    device_.Close();
    Disconnect(api_, static_cast<BFDword>(handle_));
}

}  // namespace

std::unique_ptr<TBFLink> OpenBlueSoleilLink(TBFLinkEnv& env, const TBFBluetoothRadio& radio) {
    return std::make_unique<TBFBlueSoleilLink>(env, radio);
}

}  // namespace tavrin::obex
