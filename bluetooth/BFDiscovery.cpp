// EnumRadios, FirstRadio, EnumServices and the discovery component, each
// through the stack backends (BFStackBackend.h): none of them asks which
// stack it has.
#include "bluetooth/BFDiscovery.h"

#include "bluetooth/BFError.h"
#include "bluetooth/BFStackBackend.h"
#include "bluetooth/BFStacks.h"
#include "platform/MessageWindow.h"

#include <memory>

namespace tavrin::bluetooth {

namespace {
// The same text is raised by EnumServices and Discovery when no radio exists.
constexpr const char* kRadioRequired = "Radio module required";
}  // namespace

TBFBluetoothRadios EnumRadios(const TBFAPI& api) {
    api.CheckTransport(atBluetooth);
    TBFBluetoothRadios radios;
    const TBFBluetoothAPIs apis = api.APIs();
    // Radios are appended in the order of api.Backends(), and only from backends whose kind is in
    // api.APIs().
    for (const auto& backend : api.Backends()) {
        if (apis.Contains(backend->Kind())) backend->AddRadios(radios);
    }
    return radios;
}

std::optional<TBFBluetoothRadio> FirstRadio(const TBFAPI& api) {
    TBFBluetoothRadios radios = EnumRadios(api);
    if (radios.Empty()) return std::nullopt;
    return radios[0];
}

TBFBluetoothServices EnumServices(const TBFAPI& api, const std::string& address, bool fromCache,
                                  const TBFBluetoothRadio* radio, int toshibaWaitMs) {
    // first holds the copied radio so that radio can point at it until the return.
    std::optional<TBFBluetoothRadio> first;
    if (radio == nullptr) {
        first = FirstRadio(api);
        if (!first) throw EBFError(kRadioRequired);
        radio = &*first;
    }
    TBFStackBackend* backend = api.Backend(radio->API);
    // A radio whose stack has no backend gives an empty list, not an error.
    if (backend == nullptr) return {};
    return backend->Services(TBFServiceQuery{*radio, address, fromCache, toshibaWaitMs});
}

void StopSearches(const TBFAPI& api, int timeoutMs) {
    // Every backend is asked, not only those in api.APIs().
    for (const auto& backend : api.Backends()) backend->StopSearches(timeoutMs);
}

namespace stacks {
void FetchServices(const TBFDeviceSearch& search, TBFBluetoothDevice& device) {
    if (!search.withServices) return;
    // device.Radio is the device's own copy, so the query goes through the stack that found the
    // device.
    device.Services =
        EnumServices(search.api, device.Address, search.fromCache, &device.Radio, search.toshibaTimeoutMs);
}
}  // namespace stacks

// The worker's result travels in a slot shared with the component, so a
// result whose message is never handled (the window went first) is still
// freed with the slot.
struct TBFBluetoothDiscovery::WorkerResult {
    // Guards devices between the worker that fills it and the window thread that takes it.
    std::mutex lock;
    std::optional<TBFBluetoothDevices> devices;
};

TBFBluetoothDiscovery::TBFBluetoothDiscovery(const TBFAPI& api) : api_(api) {}

TBFBluetoothDiscovery::~TBFBluetoothDiscovery() {
    DestroyWindow();
    JoinWorker();
}

void TBFBluetoothDiscovery::JoinWorker() {
    // Joins only a started, unjoined thread; join on a non-joinable std::thread throws
    // std::system_error.
    if (worker_.joinable()) worker_.join();
}

std::optional<TBFBluetoothDevices> TBFBluetoothDiscovery::Search(const TBFBluetoothRadio& radio, bool fromCache,
                                                                 bool withServices) {
    // The search carries this component's window, so a stack that waits for completions waits on
    // this component's window.
    const stacks::TBFDeviceSearch search{api_, radio, fromCache, withServices, Window(), ToshibaWaitMs, BlueZInquiryMs};
    TBFStackBackend* backend = api_.Backend(radio.API);
    if (backend == nullptr) return std::nullopt;
    return backend->Devices(search);
}

std::optional<TBFBluetoothDevices> TBFBluetoothDiscovery::Discovery(const TBFBluetoothRadio* radio, bool fromCache,
                                                                    bool blocking, bool withServices) {
    // The transport check runs even when a radio is given.
    api_.CheckTransport(atBluetooth);
    std::optional<TBFBluetoothRadio> first;
    if (radio == nullptr) {
        first = FirstRadio(api_);
        if (!first) throw EBFError(kRadioRequired);
        radio = &*first;
    }
    if (blocking) return Search(*radio, fromCache, withServices);

    if (busy_) throw EBFError("Non blocking discovery already started.");
    // Assigning a new std::thread to a joinable one calls std::terminate, so an earlier worker
    // that has already posted is joined first.
    JoinWorker();  // a finished earlier worker
    busy_ = true;
    // Both pending_ and the worker hold the slot; whichever drops it last frees the result.
    auto slot = std::make_shared<WorkerResult>();
    pending_ = slot;
    const platform::WindowHandle target = Window();
    const TBFAPI& api = api_;
    const int toshibaWait = ToshibaWaitMs;
    const int inquiryMs = BlueZInquiryMs;
    // The radio is copied because *radio may be the local first, which ends at the return. The
    // settings are copied so that later changes to the fields do not reach a running search.
    worker_ = std::thread([&api, slot, target, radioCopy = *radio, fromCache, withServices, toshibaWait, inquiryMs] {
        std::optional<TBFBluetoothDevices> result;
        try {
            // A separate blocking component owns a window made on the worker thread, so a search
            // that waits on its window runs on the thread that created it.
            TBFBluetoothDiscovery own(api);
            own.ToshibaWaitMs = toshibaWait;
            own.BlueZInquiryMs = inquiryMs;
            result = own.Discovery(&radioCopy, fromCache, true, withServices);
        } catch (...) {
            // Any exception becomes nullopt, which OnComplete receives.
            result.reset();
        }
        std::uintptr_t handle = 0;
        {
            std::lock_guard guard(slot->lock);
            slot->devices = std::move(result);
            // wParam carries the list's address, or 0 when there is none. HandleMessage takes the
            // list from pending_, not from wParam.
            if (slot->devices) handle = reinterpret_cast<std::uintptr_t>(&*slot->devices);
        }
        // If posting fails, for example once the destructor has destroyed the window, no handler
        // will take the result, so it is released here.
        if (!platform::PostMessage(target, kDiscoveryCompleteMessage, handle, 0)) {
            std::lock_guard guard(slot->lock);  // nobody will take it: free it here
            slot->devices.reset();
        }
    });
    return std::nullopt;
}

std::intptr_t TBFBluetoothDiscovery::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == kMonitoringMessage) return HandleMonitoring(wParam, lParam);
    if (msg != kDiscoveryCompleteMessage) return 0;
    std::optional<TBFBluetoothDevices> devices;
    // pending_ is null for a completion message with no started worker; devices then stays
    // nullopt.
    if (pending_) {
        std::lock_guard guard(pending_->lock);
        devices = std::move(pending_->devices);
    }
    pending_.reset();
    // busy_ is cleared and the worker joined before OnComplete, so the handler may start another
    // non-blocking discovery.
    busy_ = false;
    JoinWorker();  // it has posted; nothing is left for it to do
    if (OnComplete) OnComplete(*this, std::move(devices));
    return 0;
}

std::intptr_t TBFBluetoothDiscovery::HandleMonitoring(std::uintptr_t wParam, std::intptr_t lParam) {
    // The device is freed whatever the handler does, also when it throws.
    const std::unique_ptr<TBFBluetoothDevice> device(
        (lParam == 5 || lParam == 6) ? reinterpret_cast<TBFBluetoothDevice*>(wParam) : nullptr);
    const auto notify = [this](const NotifyHandler& handler) {
        if (handler) handler(*this);
    };
    switch (lParam) {
    case 1: notify(OnStartMonitoring); break;
    case 2: notify(OnStopMonitoring); break;
    case 3: notify(OnStartSearch); break;
    case 4: notify(OnStopSearch); break;
    case 5:
        if (device && OnDeviceFound) OnDeviceFound(*this, *device);
        break;
    case 6:
        if (device && OnDeviceLost) OnDeviceLost(*this, *device);
        break;
    default: break;
    }
    // Answers 1 for every lParam, unknown codes included.
    return 1;
}

}  // namespace tavrin::bluetooth
