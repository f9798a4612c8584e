// Receiving files pushed from a phone into the current list.
#include "app/phone/BTReceive.h"

#include <algorithm>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "app/model/ReceiveTexts.h"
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
    if (obexd_) return true;
    auto obexd = std::make_unique<TObexdLanding>(*this, [this] { panel_.ReceiveHint(kAnotherReceiverHint); });
    if (!obexd->Start(options_.folder, options_.maxObjectBytes, error, searchSystem)) return false;
    obexd_ = std::move(obexd);
    return true;
}

void TBTReceive::Stop() {
    if (receiver_) receiver_->Stop();
    receiver_.reset();
    obexd_.reset();  // joins the agent's thread; unfinished transfers end as failed
}

bool TBTReceive::Accept(const obexserver::IncomingOffer& offer) {
    if (autoAcceptPaired_ && (offer.paired || (options_.paired && options_.paired(offer.peer)))) return true;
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
