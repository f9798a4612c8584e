#pragma once
// A client whose link is one end of a fresh socketpair, the other end held by
// the scripted peer playing a phone: every Open makes a new pair and a new
// peer. The link is read and written like a socket (the peer's close arrives
// as message 4031/14) or like a serial device.
#include "platform/UniqueFd.h"
#include "tests/obex/support/PhoneScript.h"

#include <memory>
#include <stdexcept>
#include <sys/socket.h>

namespace tavrin::obex::testing {

enum class LinkKind { Socket, Serial };

template <class Base>
class LoopbackClient : public Base {
public:
    explicit LoopbackClient(PhoneResponder responder, LinkKind kind = LinkKind::Socket)
        : responder_(std::move(responder)), kind_(kind) {}
    // Closes while the peer is still there to hear the Disconnect.
    ~LoopbackClient() override {
        this->OnDisconnect = nullptr;
        try {
            this->Close();
        } catch (...) {
        }
    }

    ScriptedPeer& Peer() { return *peer_; }

protected:
    void OpenLink() override {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        platform::UniqueFd ours(fds[0]);
        peer_.reset();
        peer_ = std::make_unique<ScriptedPeer>(platform::UniqueFd(fds[1]), Phone(responder_));
        // The client owns its end from here on.
        if (kind_ == LinkKind::Socket) {
            this->AdoptSocket(ours.release());
        } else {
            this->AdoptSerialDevice(ours.release());
        }
    }

private:
    PhoneResponder responder_;
    LinkKind kind_;
    std::unique_ptr<ScriptedPeer> peer_;
};

}  // namespace tavrin::obex::testing
