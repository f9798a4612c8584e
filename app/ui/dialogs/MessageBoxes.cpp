/*
 * Builds Qt message boxes whose standard buttons carry Chinese captions. MakeMessageBox creates
 * and relabels a box without showing it. The Ask and Show helpers run one modally through Exec,
 * which owns the box only until exec returns. AskYesNo turns the result into a bool, and any
 * answer but Yes, including closing the box, gives false.
 */
#include "app/ui/dialogs/MessageBoxes.h"

#include <QAbstractButton>

namespace tavrin::ui {
namespace {

struct ButtonText {
    QMessageBox::StandardButton button;
    const char* text;
};
constexpr ButtonText kButtonTexts[] = {
    {QMessageBox::Yes, "是"},     {QMessageBox::No, "否"},       {QMessageBox::Ok, "确定"},
    {QMessageBox::Cancel, "取消"}, {QMessageBox::Close, "关闭"},
};

int Exec(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(parent, icon, caption, text, buttons, defaultButton);
    // exec blocks until the box is closed; the unique_ptr deletes the box as Exec returns.
    return box->exec();
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    for (const ButtonText& b : kButtonTexts) {
        // button() is null for a standard button the box does not have, so only the buttons
        // actually present are relabelled.
        if (QAbstractButton* button = box->button(b.button)) button->setText(QString::fromUtf8(b.text));
    }
    // With NoButton, Qt's own choice of default button is left in place.
    if (defaultButton != QMessageBox::NoButton) box->setDefaultButton(defaultButton);
    return box;
}

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon) {
    return Exec(parent, icon, caption, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) == QMessageBox::Yes;
}

void ShowInformation(QWidget* parent, const QString& caption, const QString& text) {
    Exec(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
    Exec(parent, QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace tavrin::ui
