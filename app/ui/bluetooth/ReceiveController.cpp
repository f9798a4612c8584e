// Receiving files pushed from a phone, in the window.
#include "app/ui/bluetooth/ReceiveController.h"

#include <QProgressBar>

#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/bluetooth/ReceiveQuestionForm.h"
#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/GuiThread.h"
#include "app/ui/shell/ProgressThrottle.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"

namespace tavrin::ui {

// The worker's view of the window; every call but the question is queued
// onto the GUI thread.
class TReceiveController::Panel : public phone::IReceivePanel {
public:
    explicit Panel(TReceiveController& owner) : owner_(owner) {}

    bool AskReceive(const std::string& question) override {
        TReceiveController& owner = owner_;
        const int generation = owner.generation_.load();
        return AskOnGuiThread(
            owner,
            [&owner, generation, text = Q(question)] {
                // A receiver stopped meanwhile has dropped the question.
                if (owner.generation_ != generation) return false;
                TfmReceiveQuestion form(text, owner.questionSeconds_);
                owner.question_ = &form;
                const bool yes = form.exec() == QDialog::Accepted;
                owner.question_ = nullptr;
                return yes;
            },
            [&owner, generation] { return owner.generation_ != generation; });
    }

    void ReceiveHint(const std::string& text) override {
        PostTo(owner_, [this, caption = Q(text)] {
            if (owner_.app_ == nullptr) return;
            owner_.app_->MainWindow().ShowHint(caption);
            owner_.app_->ScheduleHintHide();
        });
    }

    void ReceiveProgress(bool shown, int percent) override {
        if (shown && !progress_.Offer(percent)) return;
        if (!shown) progress_.Offer(percent, true);
        PostTo(owner_, [this, shown] {
            const int value = progress_.Take();
            TBluetoothPage* page = owner_.page_();
            if (page == nullptr) return;
            page->Progress().setValue(value);
            page->Progress().setVisible(shown);
        });
    }

private:
    TReceiveController& owner_;
    TProgressThrottle progress_;
};

TReceiveController::TReceiveController(std::function<TBluetoothPage*()> page, QObject* parent)
    : QObject(parent), page_(std::move(page)), panel_(std::make_unique<Panel>(*this)) {}

TReceiveController::~TReceiveController() {
    Shutdown();
}

void TReceiveController::FillHooks(TAppHooks& hooks) {
    hooks.startReceiving = [this] { Apply(); };
    hooks.receiveSettingsChanged = [this] { Apply(); };
    hooks.stopWorkers.push_back([this] { Shutdown(); });
}

void TReceiveController::Attach(TTavrinApp& app) { app_ = &app; }

TfmReceiveQuestion* TReceiveController::OpenQuestion() { return question_.data(); }

void TReceiveController::Apply() {
    if (app_ == nullptr || stopping_) return;
    const model::TSettings& settings = app_->Settings();
    if (!settings.ReceiveFiles) {
        StopReceiver();
        return;
    }
    if (receive_) {
        receive_->SetAutoAcceptPaired(settings.AutoAcceptPaired);
        return;
    }
    phone::TReceiveOptions options;
    options.folder = app_->Layout().Received();
    options.maxObjectBytes = static_cast<std::uint64_t>(settings.MaxReceiveMiB) << 20;
    options.autoAcceptPaired = settings.AutoAcceptPaired;
    receive_ = std::make_unique<phone::TBTReceive>(app_->Lists(), app_->Locks().worker, *panel_, std::move(options));
    // The stand-in stacks' receiver when the world's radio takes pushes,
    // and our agent for obexd when there is a session bus. Neither is the
    // normal case on many PCs: nothing to say then.
    std::string error;
    const bool standin = receive_->Start(error);
    const bool obexd = receive_->StartObexd(error);
    if (!standin && !obexd) receive_.reset();
}

void TReceiveController::StopReceiver() {
    // The receiver's threads are joined here, on the GUI thread: a question
    // they wait for can no longer be shown, so it answers 否 at once.
    ++generation_;
    if (question_) question_->reject();
    receive_.reset();
}

void TReceiveController::Shutdown() {
    stopping_ = true;
    StopReceiver();
}

}  // namespace tavrin::ui
