#pragma once
// What a Bluetooth pairing asks the user beyond a PIN: a yes or no for a
// code to compare, a device asking to pair or to use a service
// (TfmConfirmPairing), and a code to type on the device (the same form with
// only an OK button). TPairingPrompt is the authenticator's prompt in the
// GUI: the PIN through TfmRequestPIN, the rest through these forms. It runs
// on the GUI thread, the authenticator's owner.
#include <QDialog>
#include <QString>

#include "bluetooth/BFAuthenticator.h"

class QLabel;
class QPushButton;

namespace tavrin::ui {

class TfmConfirmPairing : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Question, Notice };
    // `address` is the device's "(AA:BB:CC:DD:EE:FF)", `text` what to
    // decide or see. A question has 是 (accept) and 否 (refuse, the
    // default, also Escape and closing the window); a notice only 确定.
    TfmConfirmPairing(Kind kind, const QString& address, const QString& text, QWidget* parent = nullptr);

    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }

private:
    QPushButton* yes_;
    QPushButton* no_;
};

class TPairingPrompt : public bluetooth::IPINPrompt {
public:
    std::optional<std::string> RequestPIN(const std::string& address) override;
    bool ConfirmPairing(const std::string& address, const std::string& text) override;
    void ShowPairingCode(const std::string& address, const std::string& text) override;
};

}  // namespace tavrin::ui
