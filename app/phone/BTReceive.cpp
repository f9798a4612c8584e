// Receiving files pushed from a phone into the current list.
#include "app/phone/BTReceive.h"

#include <algorithm>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "app/model/ReceiveTexts.h"
#include "obex/server/ObexName.h"
#include "platform/Locks.h"

namespace tavrin::phone {

TBTReceive::TBTReceive(model::TFileLists& lists, platform::ReentrantLock& workerLock, IReceivePanel& panel,
                       TReceiveOptions options)
    : lists_(lists), workerLock_(workerLock), panel_(panel), options_(std::move(options)),
      autoAcceptPaired_(options_.autoAcceptPaired) {}

TBTReceive::~TBTReceive() {
    Stop();
}

bool TBTReceive::Start(std::string& error) {
    if (receiver_) return true;
    const auto radio = obexserver::RadioPushEndpoint();
    if (!radio) {
        error = "no radio takes pushes";
        return false;
    }
    obexserver::ReceiverSettings settings;
    settings.endpoint = radio->endpoint;
    settings.folder = options_.folder;
    while (settings.folder.size() > 1 && settings.folder.back() == '/') settings.folder.pop_back();
    settings.maxObjectBytes = options_.maxObjectBytes;
    receiver_ = obexserver::ObexReceiver::Start(settings, *this, error);
    return receiver_ != nullptr;
}

bool TBTReceive::StartObexd(std::string& error, bool searchSystem) {
    if (agent_) return true;
    if (!folder_) {
        std::string folder = options_.folder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        folder_ = obexserver::ReceiveFolder::Open(folder, options_.maxObjectBytes, error);
        if (!folder_) return false;
    }
    auto agent = std::make_unique<bluetooth::bluez::TObexdAgent>(*this, searchSystem);
    if (!agent->Start(error)) return false;
    agent_ = std::move(agent);
    return true;
}

void TBTReceive::Stop() {
    if (receiver_) receiver_->Stop();
    receiver_.reset();
    agent_.reset();  // joins its thread; unfinished transfers end as failed
    std::lock_guard lock(incomingMutex_);
    incoming_.clear();
}

std::optional<std::string> TBTReceive::Authorize(const bluetooth::bluez::TObexdPush& push) {
    const std::string name = obexserver::ReceivedFileName(push.name);
    if (push.size && *push.size > options_.maxObjectBytes) {
        panel_.ReceiveHint(model::ReceiveFailedHintText(name));
        return std::nullopt;
    }
    const bool yes = (autoAcceptPaired_ && push.paired) ||
                     panel_.AskReceive(model::ReceiveQuestionText(push.address, name, push.size));
    if (!yes) return std::nullopt;
    obexserver::ReceiveFolder::Begun begun = folder_->Begin(name, push.size);
    if (!begun.file) {
        panel_.ReceiveHint(model::ReceiveFailedHintText(name));
        return std::nullopt;
    }
    const std::string path = folder_->Path() + "/" + begun.file->TempName();
    std::lock_guard lock(incomingMutex_);
    incoming_[push.transfer] = {std::move(begun.file), name};
    return path;
}

bool TBTReceive::Transferred(const bluetooth::bluez::TObexdPush& push, std::uint64_t bytes) {
    // obexd's count of what it wrote, against the size the phone declared.
    // A phone may declare less than it sends: the bound holds for the bytes.
    Progress(obexserver::IncomingOffer{push.address, push.name, push.size}, bytes);
    return bytes <= options_.maxObjectBytes;
}

void TBTReceive::Finished(const bluetooth::bluez::TObexdPush& push, bool complete) {
    std::unique_ptr<obexserver::IncomingFile> file;
    std::string name;
    {
        std::lock_guard lock(incomingMutex_);
        const auto at = incoming_.find(push.transfer);
        if (at == incoming_.end()) return;
        file = std::move(at->second.first);
        name = at->second.second;
        incoming_.erase(at);
    }
    const auto saved = complete ? file->Commit() : std::nullopt;
    file.reset();  // a failed transfer's partial file goes
    if (!saved) {
        panel_.ReceiveHint(model::ReceiveFailedHintText(name));
        return;
    }
    Received(obexserver::IncomingOffer{push.address, name, push.size}, folder_->Path() + "/" + *saved,
             push.size.value_or(0));
}

void TBTReceive::AnotherAgent() {
    panel_.ReceiveHint(kAnotherReceiverHint);
}

bool TBTReceive::Accept(const obexserver::IncomingOffer& offer) {
    if (autoAcceptPaired_ && options_.paired && options_.paired(offer.peer)) return true;
    return panel_.AskReceive(model::ReceiveQuestionText(offer.peer, offer.name, offer.length));
}

void TBTReceive::Progress(const obexserver::IncomingOffer& offer, std::uint64_t received) {
    int percent = 0;
    if (offer.length && *offer.length > 0) percent = static_cast<int>(std::min<std::uint64_t>(100, received * 100 / *offer.length));
    panel_.ReceiveProgress(true, percent);
}

void TBTReceive::Received(const obexserver::IncomingOffer&, const std::string& path, std::uint64_t) {
    {
        platform::LockGuard lock(workerLock_);
        lists_.AppendToCurrentWithRow(model::MakeLocalEntryLine(path, 1));
    }
    panel_.ReceiveProgress(false, 100);
    panel_.ReceiveHint(model::ReceivedHintText(model::FileNameOfPath(path)));
}

void TBTReceive::Failed(const obexserver::IncomingOffer& offer, obexserver::ReceiveFailure failure) {
    panel_.ReceiveProgress(false, 0);
    if (failure == obexserver::ReceiveFailure::Refused) return;
    panel_.ReceiveHint(model::ReceiveFailedHintText(offer.name));
}

}  // namespace tavrin::phone
