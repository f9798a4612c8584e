// The question before a pushed file is taken.
#include "app/ui/bluetooth/ReceiveQuestionForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrin::ui {

// Builds the question with 是 and 否 and starts the countdown before the dialog is shown. The time
// therefore runs from construction rather than from exec.
TfmReceiveQuestion::TfmReceiveQuestion(const QString& question, int timeoutSeconds, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmReceiveQuestion"));
    setWindowTitle(QStringLiteral("接收文件"));
    setAccessibleName(windowTitle());

    auto* text = new QLabel(question, this);
    text->setObjectName(QStringLiteral("lbQuestion"));
    text->setWordWrap(true);
    text->setAccessibleName(question);

    yes_ = new QPushButton(QStringLiteral("是"), this);
    yes_->setObjectName(QStringLiteral("btYes"));
    yes_->setAccessibleName(yes_->text());
    yes_->setAutoDefault(false);  // Enter must not take a file by accident
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    no_ = new QPushButton(QStringLiteral("否"), this);
    no_->setObjectName(QStringLiteral("btNo"));
    no_->setAccessibleName(no_->text());
    no_->setDefault(true);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);

    // The timer is a child of the dialog, so it ends with it. It rejects once, after the given
    // number of seconds, for example 60 gives 60000 ms. With 0 it fires as soon as the dialog's
    // event loop runs.
    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    connect(timeout_, &QTimer::timeout, this, &QDialog::reject);
    timeout_->start(timeoutSeconds * 1000);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    setMinimumWidth(400);
    // Keyboard focus starts on the refusing button, so a stray key press does not take the file.
    no_->setFocus();
}

}  // namespace tavrin::ui
