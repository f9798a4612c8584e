// The window speaks Chinese in Qt's own texts too: the standard buttons of
// the program's message boxes, and Qt's file and folder choosers.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/ListActions.h"
#include "app/ui/QtTranslations.h"
#include "app/ui/SetupForm.h"
#include "tests/gui/MessageBoxProbe.h"
#include "tests/gui/VeskFormFixture.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {
namespace {

using model::ListKind;

class ChineseTextsTest : public VeskFormTestBase {};

TEST_F(ChineseTextsTest, MessageBoxesHaveChineseButtons) {
    // The clear-list question as the program asks it.
    Fill(ListKind::Current, {Entry(1, "a.mp3")});
    auto seen = AnswerMessageBox([&] { form->Actions().ClearList(); }, QMessageBox::No, "confirm_box.png");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->caption, "提醒");
    EXPECT_EQ(seen->text, "确认要清空文件列表么？");
    EXPECT_EQ(seen->buttons, QStringList({"否", "是"}));
    EXPECT_EQ(lists->Count(ListKind::Current), 1u);  // "否" keeps the list
    seen = AnswerMessageBox([&] { form->Actions().ClearList(); }, QMessageBox::Yes);
    ASSERT_TRUE(seen);
    EXPECT_EQ(lists->Count(ListKind::Current), 0u);

    // An information box: the options dialog refusing a missing folder.
    testsupport::ScratchFolder folder;
    TsetupForm setup(settings, folder.path(), {});
    setup.show();
    setup.ShowPage(3);
    setup.findChild<QLineEdit*>("edt_defaultPath")->setText(QString::fromStdString(folder / "missing"));
    seen = AnswerMessageBox([&] { setup.Ok(); }, QMessageBox::Ok, "information_box.png");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->caption, "提示信息");
    EXPECT_EQ(seen->text, "默认文件路径不存在");
    EXPECT_EQ(seen->buttons, QStringList({"确定"}));
}

TEST_F(ChineseTextsTest, FileChoosersSpeakChinese) {
    ASSERT_TRUE(InstallQtTranslations(*qApp));  // again: nothing changes
    QFileDialog dialog(form.get());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.show();
    Flush();
    auto label = [&](const char* name) {
        auto* l = dialog.findChild<QLabel*>(name);
        return l ? l->text() : QString("<missing>");
    };
    EXPECT_EQ(label("lookInLabel"), "查找范围：");
    EXPECT_EQ(label("fileNameLabel"), "文件名称(&N)：");
    auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(box);
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"取消", "打开(&O)"}));
    QDir().mkpath(TAVRIN_SCREENSHOT_DIR);
    dialog.grab().save(QString(TAVRIN_SCREENSHOT_DIR) + "/file_chooser.png");
}

}  // namespace
}  // namespace tavrin::ui::testing
