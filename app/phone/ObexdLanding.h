#pragma once
// Files received through obexd (BlueZ), landed like the stand-in
// receiver's: our agent (bluetooth/bluez/BFObexdAgent.h) is registered with
// obexd, and each push it is asked about goes to an obexserver::ReceiveHost
// as an offer (Accept), its byte counts (Progress) and its end (Received or
// Failed), so the program's receiving and `tavrin-cli receive` serve both
// kinds of stack with one host each.
//
// obexd writes the object itself: it gets a temporary file of the
// ReceiveFolder as the path, and the file takes its name
// (obex/server/ReceiveFolder.h: "a(1).txt" when "a.txt" is there) only when
// obexd says the transfer is complete; otherwise the partial file goes.
// The size bound and the free space are checked against the size the phone
// declares, and the bound again against obexd's count of the bytes it
// wrote: past it the transfer is cancelled and ends as TooLarge. A transfer
// that ends in obexd's "error" status (the phone aborted, the link went
// down, obexd left the bus) is LinkLost.
//
// The offer names the phone by its Bluetooth address "(AA:BB:CC:DD:EE:FF)"
// and says whether bluetoothd knows it as paired. The host's calls come on
// the agent's thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bluetooth/bluez/BFObexdAgent.h"
#include "obex/server/ObexReceiver.h"

namespace tavrin::phone {

class TObexdLanding : public bluetooth::bluez::IObexdPushHost {
public:
    // `anotherAgent` is called (on the agent's thread) when another
    // program's agent holds obexd.
    TObexdLanding(obexserver::ReceiveHost& host, std::function<void()> anotherAgent);
    ~TObexdLanding() override;
    TObexdLanding(const TObexdLanding&) = delete;
    TObexdLanding& operator=(const TObexdLanding&) = delete;

    // Opens the folder and offers our agent to obexd on the session bus
    // (it registers whenever obexd is there); false with `error` when the
    // folder cannot be opened or there is no session bus. `searchSystem`:
    // whether the pairing look-up may reach the system bus.
    bool Start(const std::string& folder, std::uint64_t maxObjectBytes, std::string& error, bool searchSystem = true);
    // Unregisters and joins the agent's thread; unfinished transfers fail.
    void Stop();
    bluetooth::bluez::TObexdAgent* Agent() { return agent_.get(); }

    std::optional<std::string> Authorize(const bluetooth::bluez::TObexdPush& push) override;
    bool Transferred(const bluetooth::bluez::TObexdPush& push, std::uint64_t bytes) override;
    void Finished(const bluetooth::bluez::TObexdPush& push, bool complete) override;
    void AnotherAgent() override;

private:
    struct Incoming {
        std::unique_ptr<obexserver::IncomingFile> file;
        obexserver::IncomingOffer offer;
        bool overBound = false;
    };

    obexserver::ReceiveHost& host_;
    std::function<void()> anotherAgent_;
    std::unique_ptr<obexserver::ReceiveFolder> folder_;
    std::mutex mutex_;
    std::map<std::string, Incoming> incoming_;  // by transfer
    std::unique_ptr<bluetooth::bluez::TObexdAgent> agent_;
};

}  // namespace tavrin::phone
