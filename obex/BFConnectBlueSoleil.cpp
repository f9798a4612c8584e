// The BlueSoleil connect path: BT_ConnectSPPExService makes a virtual COM
// port for the device's service; the client then opens that port as a
// serial device. The stack's call blocks, so it runs on a helper thread
// while the opening thread keeps its messages flowing. The stack gives the
// call no limit; we stop waiting after ConnectTimeOut (a stack that never
// returns must not hang the sender) and release a connect that completes
// later before the next one starts.
#include "obex/BFCustomClient.h"

#include "obex/BFBlueSoleilConnect.h"

#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFStatus.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <cstring>
#include <thread>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

void FinishBlueSoleilConnect(const TBFAPI* api, std::unique_ptr<TBFBlueSoleilConnect>& pending) {
    if (!pending) return;
    if (pending->thread.joinable()) pending->thread.join();
    if (pending->result == kBlueSoleilSuccess && api != nullptr) {
        if (auto* disconnect = api->BlueSoleil().Get<PFN_BT_DisconnectSPPExService>(
                BlueSoleilFn::BT_DisconnectSPPExService)) {
            disconnect(pending->handle);
        }
    }
    pending.reset();
}

void TBFCustomClient::BlueSoleilOpen(const TBFBluetoothRadio& radio) {
    const TBFAPI& api = API();
    FinishBlueSoleilConnect(&api, blueSoleilConnect_);
    const TBFBluetoothClientTransport& bt = *bluetoothTransport_;

    auto job = std::make_unique<TBFBlueSoleilConnect>();
    job->device.dwSize = sizeof(TBSDeviceInfo);
    const TBFBluetoothAddress address = StringToBluetoothAddress(bt.Address());
    std::memcpy(job->device.address, address.data(), address.size());
    job->service.dwSize = sizeof(TBSSPPExConnectInfo);

    TGUID uuid = bt.ServiceUUID();
    std::uint8_t channel = 0;
    if (bt.Port() == kAnyPort) {
        channel = FindChannel();
    } else {
        TBFBluetoothServices services;
        try {
            services = EnumServices(api, bt.Address(), false, &radio);
        } catch (const std::exception&) {
            // no list: the service cannot be found
        }
        const TBFBluetoothService* found = nullptr;
        for (const TBFBluetoothService& service : services) {
            if (service.Channel == bt.Port()) {
                found = &service;
                break;
            }
        }
        if (found == nullptr) throw EBFError("Specified service not found.");
        uuid = found->UUID;
        channel = found->Channel;
    }
    const TGUIDBytes uuidBytes = GUIDToNativeBytes(uuid);
    std::memcpy(job->service.serviceClassUuid128, uuidBytes.data(), uuidBytes.size());
    job->service.ucServiceChannel = channel;

    auto* connect = api.BlueSoleil().Get<PFN_BT_ConnectSPPExService>(BlueSoleilFn::BT_ConnectSPPExService);
    if (connect == nullptr) throw EBFError(BlueSoleilStatusText(0));
    const platform::ThreadWaker waker = platform::MessageLoop::CurrentThreadWaker();
    TBFBlueSoleilConnect* state = job.get();
    job->thread = std::thread([state, connect, waker] {
        state->result = connect(&state->device, &state->service, &state->handle);
        state->done = true;
        waker.Wake();
    });
    platform::MessageLoop::RunUntil([state] { return state->done.load(); }, static_cast<int>(connectTimeOut_));
    if (!state->done) {
        blueSoleilConnect_ = std::move(job);
        platform::RaiseLastOSError(kErrTimedOut);
    }
    job->thread.join();
    if (job->result != kBlueSoleilSuccess) throw EBFError(BlueSoleilStatusText(static_cast<int>(job->result)));

    connectionHandle_ = static_cast<std::int32_t>(job->handle);
    closePath_ = ClosePath::BlueSoleil;
    try {
        OpenSerialDevice("\\\\?\\COM" + std::to_string(job->service.ucComIndex));
        SettleWait(500);
    } catch (...) {
        BlueSoleilClose();
        closePath_ = ClosePath::None;
        throw;
    }
}

void TBFCustomClient::BlueSoleilClose() {
    CloseSerialDevice();
    if (connectionHandle_ != -1) {
        if (context_.API != nullptr) {
            if (auto* disconnect = context_.API->BlueSoleil().Get<PFN_BT_DisconnectSPPExService>(
                    BlueSoleilFn::BT_DisconnectSPPExService)) {
                disconnect(static_cast<BFDword>(connectionHandle_));
            }
        }
        connectionHandle_ = -1;
    }
}

}  // namespace tavrin::obex
