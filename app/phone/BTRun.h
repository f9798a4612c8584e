#pragma once
// BTRun: the Bluetooth scan worker. From start-up it runs one round, then
// sleeps until resumed (the scan button, Timer1), for the whole program run.
// A round detects the stacks anew, takes the first radio, runs a blocking
// discovery through it (not from the stack's cache, without services) and
// refills the device list in discovery order; the Bluetooth page shows
// "扫描中" meanwhile and "已连接" or "未连接" after.
//
// The authenticator is made by the constructor, so the thread that makes the
// worker (the GUI thread) answers the stacks' PIN requests; the worker opens
// it once per program run, after its first refresh found a radio. Every
// PIN request is answered with the PIN handed in (a setting, "4826" by
// default), asked for on that thread at each request: the program starts
// the worker before it reads its settings. What needs the user's yes (a
// BlueZ pairing's code to compare, a device asking to pair) goes to the
// prompt, and is refused without one.
//
// A discovery or stack error ends that round as if no radio had been found
// ("未连接", buttons back); the next round runs normally. A round runs only
// while the transfer gate is free: it never overlaps a send run, whose
// stack calls a refresh would pull away.
#include "app/phone/BTDevice.h"
#include "bluetooth/BFAuthenticator.h"
#include "platform/KeyStore.h"
#include "platform/SuspendableThread.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrin::phone {

class TBTRun {
public:
    // Starts the thread; its first round runs at once (the transfer gate is
    // taken for it here). `keys` holds the authentication agent's switch and
    // must outlive the worker, like `prompt` when given.
    TBTRun(TBTDevice& device, platform::KeyStore& keys, std::function<std::string()> pin,
           bluetooth::IPINPrompt* prompt = nullptr);
    TBTRun(TBTDevice& device, platform::KeyStore& keys, std::string pin, bluetooth::IPINPrompt* prompt = nullptr)
        : TBTRun(device, keys, [pin = std::move(pin)] { return pin; }, prompt) {}
    // Asks the worker to stop and waits for it (a round in progress first
    // ends its stack call). The authenticator closes.
    ~TBTRun();
    TBTRun(const TBTRun&) = delete;
    TBTRun& operator=(const TBTRun&) = delete;

    // One more round, only when the worker is suspended and the transfer
    // gate is free; false (nothing happens) otherwise.
    bool TryResume();
    bool Suspended() const;
    // Waits up to timeoutMs for the worker to finish its round and suspend.
    bool WaitUntilSuspended(int timeoutMs) const;
    // Asks the worker to stop after the round in progress (a BlueZ inquiry
    // in progress ends at once); Finished() tells when it has.
    void RequestStop();
    bool Finished() const;

private:
    void Execute(platform::SuspendableThread& self);
    bool FindRadio();
    // One round: refresh, radio, discovery, then EndRound.
    void Round();
    void EndRound(bool present, std::vector<std::string> deviceLines, bool listChanged);

    TBTDevice& device_;
    std::function<std::string()> pin_;
    std::unique_ptr<bluetooth::TBFAuthenticator> authenticator_;
    std::unique_ptr<platform::SuspendableThread> thread_;
};

}  // namespace tavrin::phone
