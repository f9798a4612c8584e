#pragma once
// Listing the local radios of every usable stack, fetching a device's
// services, and TBFBluetoothDiscovery, the component that finds nearby
// devices through a radio's stack, blocking or in a worker thread.
//
// Every operation takes the stack-access object it works through; the
// radios and devices returned keep no stack handle.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFBase.h"
#include "bluetooth/BFDevice.h"
#include "bluetooth/BFRadio.h"
#include "bluetooth/BFService.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrin::bluetooth {

// The Toshiba stack completes its searches by posting a message and sets no
// limit on when; we wait this long at most. A fresh inquiry lasts about 13 s
// on that stack, so 60 s only cuts off a stack that has stopped answering.
inline constexpr int kDefaultToshibaWaitMs = 60000;

// A BlueZ search without the cache inquires this long (about the length of
// one classic inquiry) before it lists what it found. TAVRIN_BLUEZ_INQUIRY_MS
// (1..60000) changes it for the whole program: tests use a short one.
inline constexpr int kDefaultBlueZInquiryMs = 10000;
int DefaultBlueZInquiryMs();

// Ends every search through `api`'s stacks that can be cut short (a BlueZ
// inquiry; the other stacks' searches end in their own time) and waits
// until each has told its radio to stop (up to timeoutMs): a connect calls
// it first, as an inquiry on the same radio slows a connect down or makes
// it fail. The searches belong to the stack backends of `api`
// (BFStackBackend.h), not to the process.
void StopSearches(const TBFAPI& api, int timeoutMs = 3000);

inline constexpr std::uint32_t kDiscoveryCompleteMessage = 4032;
inline constexpr std::uint32_t kMonitoringMessage = 4024;

// The radios of every stack in api.APIs(), in the order BlueSoleil, Widcomm,
// Microsoft, Toshiba, BlueZ. Raises EBFError "Bluetooth transport not available."
// without a stack, and the stack's text when a BlueSoleil or Widcomm radio
// query fails or Toshiba answers with a known status code; then no list is
// returned even when another stack had a radio.
TBFBluetoothRadios EnumRadios(const TBFAPI& api);
// A copy of the first radio EnumRadios lists; nullopt when there is none.
// Raises what EnumRadios raises.
std::optional<TBFBluetoothRadio> FirstRadio(const TBFAPI& api);
// The services of the device at `address` through the stack of `radio`
// (the first radio when null). Raises "Radio module required" when there is
// no radio at all; a service query that fails gives a shorter or empty list.
// The Toshiba stack waits up to toshibaWaitMs for each of its completions.
TBFBluetoothServices EnumServices(const TBFAPI& api, const std::string& address, bool fromCache,
                                  const TBFBluetoothRadio* radio, int toshibaWaitMs = kDefaultToshibaWaitMs);

class TBFBluetoothDiscovery : public TBFBaseComponent {
public:
    // The handler owns the list; nullopt when the worker failed.
    using CompleteHandler = std::function<void(TBFBluetoothDiscovery& sender, std::optional<TBFBluetoothDevices>)>;

    explicit TBFBluetoothDiscovery(const TBFAPI& api);
    // Stops taking messages, then waits for a running worker (which then
    // finds the window gone and frees its result).
    ~TBFBluetoothDiscovery() override;

    int Delay = 1000;  // interval of device monitoring, which nothing starts
    CompleteHandler OnComplete;
    // Monitoring events, delivered by message 4024 (lParam 1..6). Nothing in
    // the program posts it; the handlers are there for a stack that does.
    // The device of OnDeviceFound / OnDeviceLost is the message's wParam
    // (a TBFBluetoothDevice* the poster hands over) and is freed after the
    // handler returns.
    using NotifyHandler = std::function<void(TBFBluetoothDiscovery& sender)>;
    using DeviceHandler = std::function<void(TBFBluetoothDiscovery& sender, const TBFBluetoothDevice& device)>;
    NotifyHandler OnStartMonitoring, OnStopMonitoring, OnStartSearch, OnStopSearch;
    DeviceHandler OnDeviceFound, OnDeviceLost;
    int ToshibaWaitMs = kDefaultToshibaWaitMs;
    int BlueZInquiryMs = DefaultBlueZInquiryMs();

    // Blocking: the devices the radio's stack reports (nullopt when the
    // stack gave no list). Non-blocking: starts a worker and returns nullopt
    // at once; the result comes through OnComplete when this thread handles
    // its messages. `radio` null means the first radio.
    // Raises "Bluetooth transport not available.", "Radio module required",
    // "Non blocking discovery already started." and the BlueSoleil inquiry
    // status text. A blocking Toshiba search must run on the thread that
    // created the component (it waits on the component's window).
    std::optional<TBFBluetoothDevices> Discovery(const TBFBluetoothRadio* radio, bool fromCache, bool blocking,
                                                 bool withServices);
    TBFBluetoothRadios EnumRadios() const { return bluetooth::EnumRadios(api_); }
    bool Busy() const { return busy_; }

protected:
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    struct WorkerResult;

    std::intptr_t HandleMonitoring(std::uintptr_t wParam, std::intptr_t lParam);
    std::optional<TBFBluetoothDevices> Search(const TBFBluetoothRadio& radio, bool fromCache, bool withServices);
    void JoinWorker();

    const TBFAPI& api_;
    bool busy_ = false;
    std::thread worker_;
    std::shared_ptr<WorkerResult> pending_;
};

}  // namespace tavrin::bluetooth
