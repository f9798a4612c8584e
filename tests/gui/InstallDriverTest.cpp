// "安装万能驱动" from the application object: the installer beside the
// program is started; without it the user is told.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include "app/model/ProgramLayout.h"
#include "app/ui/shell/TavrinApp.h"
#include "tests/gui/MessageBoxProbe.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {
namespace {

TEST(InstallDriver, StartsTheInstallerOrSaysTheDriverFileIsDamaged) {
    testsupport::ScratchFolder dir;
    TTavrinApp app(model::MakeProgramLayout(dir.path()));

    auto seen = AnswerMessageBox([&] { app.InstallDriver(); }, QMessageBox::Ok);
    ASSERT_TRUE(seen) << "no message without the installer";
    EXPECT_EQ(seen->caption, "提示信息");
    EXPECT_EQ(seen->text, "驱动文件遭到破坏！");
    EXPECT_EQ(seen->buttons, QStringList({"确定"}));

    // An installer that leaves a mark beside itself when it runs.
    const QString installer = QString::fromStdString(dir / "USBSetup");
    QFile script(installer);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n: > \"$(dirname \"$0\")/USBSetup.ran\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    seen = AnswerMessageBox([&] { app.InstallDriver(); }, QMessageBox::Ok);
    EXPECT_FALSE(seen);
    QElapsedTimer guard;  // a deadlock guard only
    guard.start();
    const QString mark = QString::fromStdString(dir / "USBSetup.ran");
    while (!QFileInfo::exists(mark) && guard.elapsed() < 30000) QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(mark));

    // A file that cannot be started is as good as none.
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    seen = AnswerMessageBox([&] { app.InstallDriver(); }, QMessageBox::Ok);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, "驱动文件遭到破坏！");
}

}  // namespace
}  // namespace tavrin::ui::testing
