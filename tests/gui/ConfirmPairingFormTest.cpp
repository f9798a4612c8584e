// The pairing questions: the form's texts, buttons and accessible names,
// and the GUI prompt's answer for each way the user can close the form.
#include "app/ui/bluetooth/ConfirmPairingForm.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tavrin::ui {
namespace {

// The same device text is passed in every case; lbDevice shows it after its prefix.
constexpr const char* kAddress = "(00:11:22:33:44:55)";

// Hidden forms are skipped, so a form closed in an earlier case is not picked up again. Returns
// null when no form is visible.
TfmConfirmPairing* VisibleForm() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<TfmConfirmPairing*>(w); form != nullptr && form->isVisible()) return form;
    }
    return nullptr;
}

// Runs `action` (which shows the form modally) and answers the form with
// `answer` once it is up.
void Answering(const std::function<void(TfmConfirmPairing&)>& answer, const std::function<void()>& action) {
    // The timer fires inside the event loop that the modal form runs while `action` blocks, so
    // `answer` reaches the form while it is up.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (TfmConfirmPairing* form = VisibleForm()) {
            // Stopping before answering makes `answer` run once even though the form stays visible
            // until it handles the answer.
            poll.stop();
            answer(*form);
        }
    });
    poll.start();
    // The timer is started before `action`, since `action` does not return until the form is
    // closed.
    action();
}

TEST(ConfirmPairingFormTest, TextsButtonsAndAccessibleNames) {
    TfmConfirmPairing form(TfmConfirmPairing::Kind::Question, kAddress, QStringLiteral("请确认设备上显示的配对码为 004321"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("蓝牙配对"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lbDevice"))->text(), QStringLiteral("蓝牙设备 (00:11:22:33:44:55)"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lbText"))->text(), QStringLiteral("请确认设备上显示的配对码为 004321"));
    EXPECT_EQ(form.YesButton()->text(), QStringLiteral("是"));
    EXPECT_EQ(form.NoButton()->text(), QStringLiteral("否"));
    // Making No the default button means Enter is a refusal, which the second test checks through
    // the prompt.
    EXPECT_TRUE(form.NoButton()->isDefault()) << "Enter refuses";
    EXPECT_FALSE(form.YesButton()->isDefault());
    form.show();
    // Only visible widgets must carry an accessible name; hidden children are skipped.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
    QDir().mkpath(QStringLiteral(TAVRIN_SCREENSHOT_DIR));
    EXPECT_TRUE(form.grab().save(QStringLiteral(TAVRIN_SCREENSHOT_DIR "/confirm_pairing.png")));
}

// Of five ways to close the form, only a click on Yes makes ConfirmPairing return true.
TEST(ConfirmPairingFormTest, OnlyAClickOnYesAccepts) {
    struct Case {
        const char* how;
        std::function<void(TfmConfirmPairing&)> answer;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"yes", [](TfmConfirmPairing& f) { f.YesButton()->click(); }, true},
        {"no", [](TfmConfirmPairing& f) { f.NoButton()->click(); }, false},
        {"enter", [](TfmConfirmPairing& f) {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&f, &enter);
         }, false},
        {"escape", [](TfmConfirmPairing& f) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&f, &escape);
         }, false},
        {"closed", [](TfmConfirmPairing& f) { f.close(); }, false},
    };
    TPairingPrompt prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The value starts opposite to the expected answer, so the check passes only on what
        // ConfirmPairing returned.
        bool accepted = !c.accepted;
        Answering(c.answer, [&] { accepted = prompt.ConfirmPairing(kAddress, "设备请求与本机配对，是否允许？"); });
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST(ConfirmPairingFormTest, ACodeToTypeIsShownWithoutWaiting) {
    TPairingPrompt prompt;
    // ShowPairingCode returns at once, so the form can be looked up right after the call without
    // any answering timer.
    prompt.ShowPairingCode(kAddress, "请在设备上输入配对码 012345");
    TfmConfirmPairing* form = VisibleForm();
    ASSERT_NE(form, nullptr) << "shown, and the call did not wait for it";
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lbText"))->text(), QStringLiteral("请在设备上输入配对码 012345"));
    EXPECT_EQ(form->YesButton()->text(), QStringLiteral("确定"));
    EXPECT_FALSE(form->NoButton()->isVisible());
    // Clicking the button and processing events lets the form close before the test ends.
    form->YesButton()->click();
    QApplication::processEvents();
}

}  // namespace
}  // namespace tavrin::ui
