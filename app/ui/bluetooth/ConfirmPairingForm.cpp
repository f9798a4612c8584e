// The pairing confirmation form and the GUI's pairing prompt.
#include "app/ui/bluetooth/ConfirmPairingForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/bluetooth/RequestPINForm.h"

namespace tavrin::ui {

// Builds the dialog as a caption with the device's address, the wrapped text, and a 是 or 确定 button
// beside 否. The window is fixed-size and stays on top.
TfmConfirmPairing::TfmConfirmPairing(Kind kind, const QString& address, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmConfirmPairing"));
    setWindowTitle(QStringLiteral("蓝牙配对"));
    setAccessibleName(windowTitle());

    auto* device = new QLabel(QStringLiteral("蓝牙设备 %1").arg(address), this);
    device->setObjectName(QStringLiteral("lbDevice"));
    device->setAccessibleName(device->text());
    auto* question = new QLabel(text, this);
    question->setObjectName(QStringLiteral("lbText"));
    question->setWordWrap(true);
    question->setAccessibleName(text);

    // A question's accepting button reads 是 and a notice's reads 确定. Both captions accept the
    // dialog.
    yes_ = new QPushButton(kind == Kind::Question ? QStringLiteral("是") : QStringLiteral("确定"), this);
    yes_->setObjectName(QStringLiteral("btYes"));
    yes_->setAccessibleName(yes_->text());
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    no_ = new QPushButton(QStringLiteral("否"), this);
    no_->setObjectName(QStringLiteral("btNo"));
    no_->setAccessibleName(no_->text());
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    if (kind == Kind::Question) {
        // Enter must not pair by accident: only a click on 是 accepts.
        yes_->setAutoDefault(false);
        no_->setDefault(true);
    } else {
        // A notice shows only 确定. Escape or closing the window still rejects it, but
        // ShowPairingCode never reads the result.
        no_->hide();
        yes_->setDefault(true);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(device);
    layout->addWidget(question);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

// Runs the PIN form modally and ignores the address. Cancel or closing the form gives nullopt,
// while OK with an empty field gives an empty string.
std::optional<std::string> TPairingPrompt::RequestPIN(const std::string&) {
    TfmRequestPIN form;
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.PIN().toStdString();
}

// Returns true only when 是 is clicked. 否, Escape and closing the window all return false. The form
// has no parent, so it opens as its own top-level window.
bool TPairingPrompt::ConfirmPairing(const std::string& address, const std::string& text) {
    TfmConfirmPairing form(TfmConfirmPairing::Kind::Question, QString::fromStdString(address),
                           QString::fromStdString(text));
    return form.exec() == QDialog::Accepted;
}

void TPairingPrompt::ShowPairingCode(const std::string& address, const std::string& text) {
    // Not modal: the pairing goes on while the user types the code on the
    // device.
    auto* form = new TfmConfirmPairing(TfmConfirmPairing::Kind::Notice, QString::fromStdString(address),
                                       QString::fromStdString(text));
    // Shown without exec, so the form frees itself when closed and this call returns at once.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
}

}  // namespace tavrin::ui
