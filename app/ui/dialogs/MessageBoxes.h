#pragma once
// The message boxes of the program's own texts. The window speaks Chinese
// whatever the desktop's language, so their standard buttons read "是",
// "否", "确定" and "取消" there too.
#include <QMessageBox>
#include <QString>

#include <memory>

namespace tavrin::ui {

// A box with the icon, caption, text and standard buttons given, their
// texts in Chinese; not shown yet.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A Yes/No question ("否" the default); true for "是". Most questions show
// the question mark; some show another icon.
bool AskYesNo(QWidget* parent, const QString& caption, const QString& text,
              QMessageBox::Icon icon = QMessageBox::Question);
// An information box with a "确定" button.
void ShowInformation(QWidget* parent, const QString& caption, const QString& text);
// A warning box with a "确定" button.
void ShowWarning(QWidget* parent, const QString& caption, const QString& text);

}  // namespace tavrin::ui
