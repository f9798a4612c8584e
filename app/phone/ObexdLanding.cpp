// Pushes received through obexd, handed to a receive host.
#include "app/phone/ObexdLanding.h"

#include <filesystem>

#include "obex/server/ObexName.h"

namespace tavrin::phone {

using obexserver::IncomingOffer;
using obexserver::ReceiveFailure;

TObexdLanding::TObexdLanding(obexserver::ReceiveHost& host, std::function<void()> anotherAgent)
    : host_(host), anotherAgent_(std::move(anotherAgent)) {}

TObexdLanding::~TObexdLanding() {
    Stop();
}

bool TObexdLanding::Start(const std::string& folder, std::uint64_t maxObjectBytes, std::string& error,
                          bool searchSystem) {
    if (agent_) return true;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    folder_ = obexserver::ReceiveFolder::Open(path, maxObjectBytes, error);
    if (!folder_) return false;
    auto agent = std::make_unique<bluetooth::bluez::TObexdAgent>(*this, searchSystem);
    if (!agent->Start(error)) return false;
    agent_ = std::move(agent);
    return true;
}

void TObexdLanding::Stop() {
    agent_.reset();  // joins its thread; unfinished transfers end as failed
    std::lock_guard lock(mutex_);
    incoming_.clear();
}

std::optional<std::string> TObexdLanding::Authorize(const bluetooth::bluez::TObexdPush& push) {
    IncomingOffer offer{push.address, obexserver::ReceivedFileName(push.name), push.size, push.paired};
    obexserver::Admission admitted = obexserver::Admit(*folder_, host_, offer);
    if (!admitted.file) {
        host_.Failed(offer, admitted.failure);
        return std::nullopt;
    }
    const std::string path = folder_->Path() + "/" + admitted.file->TempName();
    std::lock_guard lock(mutex_);
    incoming_[push.transfer] = Incoming{std::move(admitted.file), std::move(offer)};
    return path;
}

bool TObexdLanding::Transferred(const bluetooth::bluez::TObexdPush& push, std::uint64_t bytes) {
    IncomingOffer offer;
    {
        std::lock_guard lock(mutex_);
        const auto at = incoming_.find(push.transfer);
        if (at == incoming_.end()) return true;
        // A phone may declare less than it sends: the bound holds for the
        // bytes obexd wrote.
        if (bytes > folder_->MaxObjectBytes()) {
            at->second.overBound = true;
            return false;
        }
        offer = at->second.offer;
    }
    host_.Progress(offer, bytes);
    return true;
}

void TObexdLanding::Finished(const bluetooth::bluez::TObexdPush& push, bool complete) {
    Incoming incoming;
    {
        std::lock_guard lock(mutex_);
        const auto at = incoming_.find(push.transfer);
        if (at == incoming_.end()) return;
        incoming = std::move(at->second);
        incoming_.erase(at);
    }
    const auto saved = complete && !incoming.overBound ? incoming.file->Commit() : std::nullopt;
    incoming.file.reset();  // a failed transfer's partial file goes
    if (!saved) {
        host_.Failed(incoming.offer, incoming.overBound ? ReceiveFailure::TooLarge
                                     : complete         ? ReceiveFailure::WriteError
                                                        : ReceiveFailure::LinkLost);
        return;
    }
    const std::string path = folder_->Path() + "/" + *saved;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    host_.Received(incoming.offer, path, error ? incoming.offer.length.value_or(0) : size);
}

void TObexdLanding::AnotherAgent() {
    if (anotherAgent_) anotherAgent_();
}

}  // namespace tavrin::phone
