// The window speaks Chinese in Qt's own texts too, whatever the locale of
// the desktop (ctest also runs these cases under LANG=C and
// LANG=en_US.UTF-8): the standard buttons of the program's message boxes,
// Qt's file and folder choosers with their sizes, dates and file types, and
// the file kind of the properties dialog.
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeView>

#include <cstdlib>

#include "app/ui/dialogs/FormFileInfo.h"
#include "app/ui/dialogs/SetupForm.h"
#include "app/ui/lists/ListActions.h"
#include "app/ui/shell/QtTranslations.h"
#include "tests/gui/EventLoopWait.h"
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
    // AnswerMessageBox runs the action, answers the box it raises with No and saves a screenshot
    // under the given name. It yields nothing when no box appears, so the ASSERT below stops the
    // test before `seen` is dereferenced.
    auto seen = AnswerMessageBox([&] { form->Actions().ClearList(); }, QMessageBox::No, "confirm_box.png");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->caption, "提醒");
    EXPECT_EQ(seen->text, "确认要清空文件列表么？");
    // The expected button texts come from Qt's standard buttons, so they only match when Qt's own
    // translations are installed, whatever LANG the run uses.
    EXPECT_EQ(seen->buttons, QStringList({"否", "是"}));
    EXPECT_EQ(lists->Count(ListKind::Current), 1u);  // "否" keeps the list
    // No screenshot name this time: the Yes answer is checked only by its effect on the list.
    seen = AnswerMessageBox([&] { form->Actions().ClearList(); }, QMessageBox::Yes);
    ASSERT_TRUE(seen);
    EXPECT_EQ(lists->Count(ListKind::Current), 0u);

    // An information box: the options dialog refusing a missing folder.
    testsupport::ScratchFolder folder;
    // The setup form is built directly around the fixture's settings, with the scratch folder as
    // its path.
    TsetupForm setup(settings, folder.path(), {});
    setup.show();
    // Page 3 is opened before the default-path edit is looked up and filled.
    setup.ShowPage(3);
    // The folder never creates "missing", so this path cannot exist when Ok validates it.
    setup.findChild<QLineEdit*>("edt_defaultPath")->setText(QString::fromStdString(folder / "missing"));
    seen = AnswerMessageBox([&] { setup.Ok(); }, QMessageBox::Ok, "information_box.png");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->caption, "提示信息");
    EXPECT_EQ(seen->text, "默认文件路径不存在");
    EXPECT_EQ(seen->buttons, QStringList({"确定"}));
}

TEST_F(ChineseTextsTest, FileChoosersSpeakChinese) {
    // Installing the translations a second time must still return true; the checks below show the
    // Chinese texts survive the repeat.
    ASSERT_TRUE(InstallQtTranslations(*qApp));  // again: nothing changes
    QFileDialog dialog(form.get());
    // Forcing Qt's widget dialog makes its labels and button box real children with object names,
    // and makes Qt's translations apply to them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.show();
    Flush();
    // A missing child yields "<missing>", so the comparison fails instead of dereferencing null.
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
    // Sorting makes the check independent of the order the button box lays its buttons out in.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"取消", "打开(&O)"}));
    // The screenshot folder is created first because QPixmap::save does not create directories.
    QDir().mkpath(TAVRIN_SCREENSHOT_DIR);
    dialog.grab().save(QString(TAVRIN_SCREENSHOT_DIR) + "/file_chooser.png");
}

TEST_F(ChineseTextsTest, TheLocaleIsChineseButTheEnvironmentIsTheDesktops) {
    EXPECT_EQ(QLocale().name(), "zh_CN");
    EXPECT_EQ(QLocale::system().name(), "zh_CN");
    // What the program starts and the C library still see the desktop's
    // locale (the download engine's language follows it too).
    for (const char* variable : {"LC_ALL", "LANGUAGE"}) {
        const char* value = std::getenv(variable);
        // rfind with position 0 can only match at the start, so this is a starts-with check, and
        // an unset variable passes.
        EXPECT_TRUE(value == nullptr || std::string(value).rfind("zh", 0) != 0) << variable << "=" << value;
    }
}

TEST_F(ChineseTextsTest, FileChooserDetailsAreChinese) {
    testsupport::ScratchFolder folder;
    // At 955 bytes the size stays under 1024, so the model shows it in bytes rather than a larger
    // unit.
    testsupport::WriteFile(folder / "ring.mid", std::string(955, 'm'));
    {
        QFile big(QString::fromStdString(folder / "big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(3 * 1024 * 1024));
    }
    // The subfolder gives the third row, which has an empty size column and the folder type.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder / "songs")));

    QFileDialog dialog(form.get());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(QString::fromStdString(folder.path()));
    dialog.resize(760, 420);
    dialog.show();
    // This is the dialog's own file system model; its cells are read directly instead of through
    // the view.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_TRUE(model);
    const QModelIndex root = model->index(QString::fromStdString(folder.path()));
    auto cell = [&](const char* name, int column) {
        return model->index(QString::fromStdString(folder / name), column).data().toString();
    };
    // The model fills in the background: first the rows appear, then their details, so the wait
    // lasts until big.bin's size cell is filled too.
    ASSERT_TRUE(Until([&] { return model->rowCount(root) == 3 && !cell("big.bin", 1).isEmpty(); }));

    const QDateTime modified = QFileInfo(QString::fromStdString(folder / "ring.mid")).lastModified();
    const QString chineseDate = QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat);
    // If the Chinese short date matched the C locale's, the date column check would prove nothing,
    // so the test stops here.
    ASSERT_NE(chineseDate, QLocale::c().toString(modified, QLocale::ShortFormat));
    struct Row {
        const char* name;
        const char* size;
        const char* type;
    };
    for (const Row& row : {Row{"ring.mid", "955 字节", "MIDI 音频"}, Row{"big.bin", "3.00 MiB", "未知"},
                           Row{"songs", "", "文件夹"}}) {
        EXPECT_EQ(cell(row.name, 1), QString::fromUtf8(row.size)) << row.name;
        EXPECT_EQ(cell(row.name, 2), QString::fromUtf8(row.type)) << row.name;
        EXPECT_EQ(cell(row.name, 3), chineseDate) << row.name;
    }
    QStringList headers;
    // All four header sections are read: name, size, type and modification date.
    for (int c = 0; c < 4; ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"名称", "体积", "类型", "修改日期"}));

    // Pending events run before the grab so the screenshot shows the filled view.
    Flush();
    QDir().mkpath(TAVRIN_SCREENSHOT_DIR);
    dialog.grab().save(QString(TAVRIN_SCREENSHOT_DIR) + "/file_chooser_details.png");
}

TEST_F(ChineseTextsTest, PropertiesDialogNamesTheFileKindInChinese) {
    testsupport::ScratchFolder folder;
    struct Case {
        const char* name;
        const char* kind;
    };
    for (const Case& c : {Case{"ring.mid", "MIDI 音频"}, Case{"song.mp3", "MP3 音频"}, Case{"photo.jpg", "JPEG 图像"},
                          Case{"theme.thm", "索爱手机主题"}}) {
        // Each file holds the same single byte; only the name varies between cases.
        testsupport::WriteFile(folder / c.name, "x");
        model::TFileInfo entry;
        entry.State = model::stWaiting;
        entry.Title = c.name;
        entry.FileName = c.name;
        entry.FilePath = folder / c.name;
        TFormFileInfo info;
        // The file name is streamed into each failure so a failing case names itself.
        ASSERT_TRUE(info.ShowFileInfo(entry, 10)) << c.name;
        const auto* kind = info.findChild<QLabel*>("btn_filetype");
        ASSERT_TRUE(kind);
        // The label joins the prefix and the kind with no space between them.
        EXPECT_EQ(kind->text(), QStringLiteral("文件类型:") + QString::fromUtf8(c.kind)) << c.name;
        info.close();
    }
}

}  // namespace
}  // namespace tavrin::ui::testing
