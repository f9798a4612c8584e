#pragma once
// Receiving files pushed from a phone: each object is asked for (or taken
// at once from a paired phone when the setting says so), lands in the
// program folder's Received/ (obex/server/ReceiveFolder.h) and becomes a
// state-1 entry at the end of the current list, ready to be sent on. The
// hint bar says "%1 接收成功" or "%1 接收失败"; the progress bar follows an
// object while it arrives.
//
// On the stand-in stacks the objects come through the receiver at the
// radio's PushEndpoint (obex/server/ObexReceiver.h); through BlueZ, obexd
// receives them and asks our agent, whose pushes land by the same rules
// (app/phone/ObexdLanding.h). TBTReceive is the host of both. Its calls
// come on the receiver's session threads or the agent's thread: the
// question blocks such a thread (never the GUI thread) until the user
// answered or kReceiveQuestionSeconds passed; list changes are made under
// the worker lock, like every worker's.
//
// Decisions: an object that fails (too large, aborted by the phone, a lost
// link, a folder that cannot take it) says "接收失败"; the user's own "否"
// (or no answer) says nothing. A received object's hint names the file as
// it was saved ("a(1).txt" when "a.txt" was there). On the stand-in stacks a
// phone is named by its transport address and is never a paired one, so
// the automatic taking applies to phones whose pairing the stack reports.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/phone/ObexdLanding.h"
#include "obex/server/ObexReceiver.h"

namespace tavrin::model {
class TFileLists;
}
namespace tavrin::platform {
class ReentrantLock;
}

namespace tavrin::phone {

inline constexpr int kReceiveQuestionSeconds = 60;

// What receiving tells the window. Implementations queue onto the GUI
// thread, except AskReceive, which waits for the answer.
class IReceivePanel {
public:
    virtual ~IReceivePanel() = default;
    // "手机 %1 要发送文件 %2（%3），是否接收？" with 是 / 否 (the default); no
    // answer within kReceiveQuestionSeconds is 否.
    virtual bool AskReceive(const std::string& question) = 0;
    virtual void ReceiveHint(const std::string& text) = 0;
    // The progress bar: shown while an object arrives, with its percent.
    virtual void ReceiveProgress(bool shown, int percent) = 0;
};

// "another program receives the files": obexd's agent is someone else's.
inline constexpr const char* kAnotherReceiverHint = "另一个程序正在接收手机发来的文件";

struct TReceiveOptions {
    std::string folder;  // the program folder's Received/
    std::uint64_t maxObjectBytes = std::uint64_t{2048} << 20;
    bool autoAcceptPaired = false;
    // Whether the phone (as the offer names it) is paired with this PC, for
    // the stand-in path (obexd's pushes carry bluetoothd's answer).
    std::function<bool(const std::string& peer)> paired;
};

class TBTReceive : public obexserver::ReceiveHost {
public:
    TBTReceive(model::TFileLists& lists, platform::ReentrantLock& workerLock, IReceivePanel& panel,
               TReceiveOptions options);
    ~TBTReceive() override;

    // Listens where the world's radio takes pushes; false with `error` when
    // no radio does or the receiver cannot start.
    bool Start(std::string& error);
    // Offers our agent to obexd on the session bus (it registers whenever
    // obexd is there); false with `error` when there is no session bus.
    bool StartObexd(std::string& error, bool searchSystem = true);
    void Stop();
    bool Running() const { return receiver_ != nullptr; }
    bluetooth::bluez::TObexdAgent* ObexdAgent() { return obexd_ ? obexd_->Agent() : nullptr; }
    std::uint16_t Port() const { return receiver_ ? receiver_->Port() : 0; }
    void SetAutoAcceptPaired(bool on) { autoAcceptPaired_ = on; }

    // ReceiveHost, on the receiver's session threads or the agent's.
    bool Accept(const obexserver::IncomingOffer& offer) override;
    void Progress(const obexserver::IncomingOffer& offer, std::uint64_t received) override;
    void Received(const obexserver::IncomingOffer& offer, const std::string& path, std::uint64_t size) override;
    void Failed(const obexserver::IncomingOffer& offer, obexserver::ReceiveFailure failure) override;

private:
    model::TFileLists& lists_;
    platform::ReentrantLock& workerLock_;
    IReceivePanel& panel_;
    TReceiveOptions options_;
    std::atomic<bool> autoAcceptPaired_;
    std::unique_ptr<obexserver::ObexReceiver> receiver_;
    std::unique_ptr<TObexdLanding> obexd_;
};

}  // namespace tavrin::phone
