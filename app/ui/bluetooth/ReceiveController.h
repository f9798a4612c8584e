#pragma once
// Files pushed from a phone, in the window: the receiving worker
// (app/phone/BTReceive.h) started when "接收手机发来的文件" is on and
// stopped when it goes off; its question shown on the GUI thread
// (TfmReceiveQuestion, 60 s, then 否), its hints on the hint bar, its
// progress on the Bluetooth page's progress bar. The worker's new entries
// reach the current list's view through the lists' own view calls.
//
// Wiring: FillHooks before the application is made (start-up, the options
// dialog's switches, exit), Attach once it exists; Shutdown after its event
// loop ended (it also runs as one of the exit's worker stops).
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/phone/BTReceive.h"

namespace tavrin::ui {

class TBluetoothPage;
class TTavrinApp;
class TfmReceiveQuestion;
struct TAppHooks;

class TReceiveController : public QObject {
    Q_OBJECT
public:
    // `page` gives the Bluetooth page (null before it exists).
    explicit TReceiveController(std::function<TBluetoothPage*()> page, QObject* parent = nullptr);
    ~TReceiveController() override;

    void FillHooks(TAppHooks& hooks);
    void Attach(TTavrinApp& app);
    void Shutdown();

    // Starts or stops receiving as the settings say now.
    void Apply();

    // ---- for the tests ----
    phone::TBTReceive* Receiver() { return receive_.get(); }
    TfmReceiveQuestion* OpenQuestion();
    void SetQuestionSeconds(int seconds) { questionSeconds_ = seconds; }

private:
    class Panel;
    void StopReceiver();

    std::function<TBluetoothPage*()> page_;
    TTavrinApp* app_ = nullptr;
    std::unique_ptr<Panel> panel_;
    std::unique_ptr<phone::TBTReceive> receive_;
    QPointer<TfmReceiveQuestion> question_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> generation_{0};  // grows whenever a receiver stops
    int questionSeconds_ = phone::kReceiveQuestionSeconds;
};

}  // namespace tavrin::ui
