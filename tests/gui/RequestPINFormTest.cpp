// The PIN prompt's texts and layout.
#include "app/ui/bluetooth/RequestPINForm.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavrin::ui {
namespace {

// Compares the prompt's window, labels and buttons with fixed texts, sizes and flags, character
// for character, then types into the PIN field and reads it back through PIN().
TEST(RequestPINFormTest, TextsButtonsAndPin) {
    TfmRequestPIN form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Bluetooth Device Authentication Request"));
    EXPECT_EQ(form.size(), QSize(393, 175));
    // The stay-on-top flag keeps the prompt above other windows while a device waits for its PIN.
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    const auto* title = form.findChild<QLabel*>(QStringLiteral("lbTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Bluetooth Device Authentication request"));
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lbText"))->text(),
              QStringLiteral("Bluetooth Device requare authentication. Please enter PIN and press OK. If you do "
                             "not want authenticate this device just press Cancel."));
    const auto* ok = form.findChild<QPushButton*>(QStringLiteral("btOK"));
    const auto* cancel = form.findChild<QPushButton*>(QStringLiteral("btCancel"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("imgLock"))->size(), QSize(24, 24));

    form.findChild<QLineEdit*>(QStringLiteral("edPIN"))->setText(QStringLiteral("1234"));
    EXPECT_EQ(form.PIN(), QStringLiteral("1234"));

    // The screenshot folder is made first, since saving a picture does not create missing folders;
    // grab paints the form without it ever being shown.
    QDir().mkpath(QStringLiteral(TAVRIN_SCREENSHOT_DIR));
    EXPECT_TRUE(form.grab().save(QStringLiteral(TAVRIN_SCREENSHOT_DIR "/pin_request.png")));
}

}  // namespace
}  // namespace tavrin::ui
