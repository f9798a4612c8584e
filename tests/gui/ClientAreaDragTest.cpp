// A press on a frameless dialog's bare client area moves the dialog, as one
// on a caption would. Where the desktop moves windows itself (a window
// manager, a Wayland compositor, which ignores a program's own moves) the
// press hands the move to it; where it does not (here: the offscreen
// platform) the dialog follows the pointer.
#include <QGuiApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "app/model/Settings.h"
#include "app/ui/dialogs/FormFileInfo.h"
#include "app/ui/downloads/NewDownForm.h"
#include "tests/gui/VeskFormFixture.h"

namespace tavrin::ui::testing {
namespace {

void Mouse(QWidget& w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(local), QPointF(w.mapToGlobal(local)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

TEST(ClientAreaDrag, FramelessDialogsFollowThePointerWhereTheDesktopDoesNotMoveThem) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "the desktop moves the windows there";
    model::TSettings settings;
    TnewDown download(settings, QStringLiteral("/prog/downloads/"), {});
    TFormFileInfo info;
    for (QWidget* dialog : {static_cast<QWidget*>(&download), static_cast<QWidget*>(&info)}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        dialog->move(100, 100);
        dialog->show();
        Flush();
        const QPoint start = dialog->pos();
        const QPoint grip(dialog->width() / 2, 4);
        Mouse(*dialog, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        Mouse(*dialog, QEvent::MouseMove, grip + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(dialog->pos(), start + QPoint(30, 20));
        Mouse(*dialog, QEvent::MouseButtonRelease, grip + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
        // A move without the button held is not a drag.
        Mouse(*dialog, QEvent::MouseMove, grip + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(dialog->pos(), start + QPoint(30, 20));
        dialog->hide();
    }
}

}  // namespace
}  // namespace tavrin::ui::testing
