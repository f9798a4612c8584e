// "安装万能驱动" from the application object: the installer beside the
// program is started; without it the user is told.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "app/model/ProgramLayout.h"
#include "app/ui/TavrinApp.h"
#include "tests/gui/MessageBoxProbe.h"

namespace tavrin::ui::testing {
namespace {

TEST(InstallDriver, StartsTheInstallerOrSaysTheDriverFileIsDamaged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TTavrinApp app(model::MakeProgramLayout(dir.path().toStdString()));

    auto seen = AnswerMessageBox([&] { app.InstallDriver(); }, QMessageBox::Ok);
    ASSERT_TRUE(seen) << "no message without the installer";
    EXPECT_EQ(seen->caption, "提示信息");
    EXPECT_EQ(seen->text, "驱动文件遭到破坏！");
    EXPECT_EQ(seen->buttons, QStringList({"确定"}));

    // An installer that leaves a mark beside itself when it runs.
    const QString installer = dir.filePath("USBSetup");
    QFile script(installer);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n: > \"$(dirname \"$0\")/USBSetup.ran\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    seen = AnswerMessageBox([&] { app.InstallDriver(); }, QMessageBox::Ok);
    EXPECT_FALSE(seen);
    QElapsedTimer guard;  // a deadlock guard only
    guard.start();
    while (!QFileInfo::exists(dir.filePath("USBSetup.ran")) && guard.elapsed() < 30000) QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("USBSetup.ran")));

    // A file that cannot be started is as good as none.
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    seen = AnswerMessageBox([&] { app.InstallDriver(); }, QMessageBox::Ok);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, "驱动文件遭到破坏！");
}

}  // namespace
}  // namespace tavrin::ui::testing
