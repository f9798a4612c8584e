// The main window's chrome: the accordion, the hint bar, hiding to the tray
// (and never hiding where the window cannot come back), the frame zones and
// the tray menu.
#include <QAction>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QWindow>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/FrameZones.h"
#include "app/ui/shell/TrayIcon.h"
#include "tests/gui/RealScreen.h"
#include "tests/gui/VeskFormFixture.h"

namespace tavrin::ui::testing {
namespace {

class VeskFormTest : public VeskFormTestBase {};

TEST_F(VeskFormTest, AccordionGivesTheChosenPanelTheRestAndTheHintBarTwentyPixels) {
    // The window may not be taller than the screen allows; lifted here so
    // that the sizes are the test's own.
    form->setMaximumHeight(QWIDGETSIZE_MAX);
    for (const QSize size : {QSize(1016, 668), QSize(1300, 901)}) {
        SCOPED_TRACE(size.height());
        form->resize(size);
        ASSERT_EQ(form->height(), size.height());
        // Worked for the two sizes: at 668 high the column is 668 - 68 = 600 pixels; at 901 high
        // it is 833.
        const int column = size.height() - 60 - 8;  // between the title and bottom strips
        // The active panel gets the column minus a third of the window's height (integer division)
        // minus 80. At 668 high that is 600 - 222 - 80 = 298; at 901 high it is 833 - 300 - 80 =
        // 453.
        const int expected = column - size.height() / 3 - 80;
        // Each of the three panels is made active in turn. Only the active one gets the computed
        // height, and the other two stay at 20 pixels.
        for (int n = 1; n <= 3; ++n) {
            form->ShowListPanel(n);
            EXPECT_EQ(form->Panels().Active(), n);
            for (int other = 1; other <= 3; ++other)
                EXPECT_EQ(form->Panels().PanelHeight(other), other == n ? expected : 20);
        }
        // With panel 2 active, a shown hint bar takes its 20 pixels from the active panel alone
        // (298 becomes 278 at the designed size). The panel stays active.
        form->ShowListPanel(2);
        form->ShowHint("正在发送");
        EXPECT_TRUE(form->HintVisible());
        EXPECT_EQ(form->HintText(), "正在发送");
        EXPECT_EQ(form->Panels().PanelHeight(2), expected - 20);
        EXPECT_EQ(form->Panels().Active(), 2);
        // The hint bar's own close button.
        auto* close = form->findChild<QToolButton*>("RzBmpButton1");
        ASSERT_TRUE(close);
        // The button is looked up by object name, so renaming it in the form breaks this test
        // before any height check. Hiding the bar must hand the 20 pixels back to the active
        // panel.
        close->click();
        EXPECT_FALSE(form->HintVisible());
        EXPECT_EQ(form->Panels().PanelHeight(2), expected);
    }
}

// A drop is only offered to panel 1, whose files land in the Current list; with panel 2 shown the
// drag enter is not accepted.
TEST_F(VeskFormTest, FilesDroppedOnTheWindowGoToTheCurrentListOnly) {
    const std::string file = MakeFile("drop.mp3");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    const QPoint at(300, 300);

    form->ShowListPanel(2);
    // The events are sent straight to the form, so no real drag or window system takes part.
    // isAccepted reports what the form's handlers decided.
    QDragEnterEvent refused(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    form->ShowListPanel(1);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    Flush();
    // Exactly one entry: the single dropped file, added once.
    EXPECT_EQ(lists->Count(model::ListKind::Current), 1u);
    EXPECT_TRUE(form->isVisible());  // brought back to the front
}

TEST_F(VeskFormTest, RecyclePanelShowsResourcePageAndDeviceButtonsBringBackTheCurrentList) {
    // The device pane starts on the Bluetooth page. Showing panel 3 switches it to the resource
    // page.
    EXPECT_EQ(form->DevicePage(), TDevicePane::kBluetooth);
    form->ShowListPanel(3);
    EXPECT_EQ(form->DevicePage(), TDevicePane::kResource);

    form->ShowListPanel(2);
    // A device button other than the resource one switches the page and also forces panel 1
    // active, although panel 2 was shown.
    form->DevicePane().Button(TDevicePane::kDataLine).click();
    EXPECT_EQ(form->DevicePage(), TDevicePane::kDataLine);
    EXPECT_EQ(form->Panels().Active(), 1);

    form->ShowListPanel(2);
    form->DevicePane().Button(TDevicePane::kResource).click();
    EXPECT_EQ(form->Panels().Active(), 2);  // the resource page leaves the lists alone
}

// Clicking the History header makes panel 2 both active and expanded, which puts History in the
// second accordion place. Panel 1 shrinks to its 20 pixels.
TEST_F(VeskFormTest, HeaderClickExpandsItsPanel) {
    form->Panels().Header(model::ListKind::History).click();
    EXPECT_EQ(form->Panels().Active(), 2);
    EXPECT_EQ(form->Panels().Expanded(), 2);
    EXPECT_EQ(form->Panels().PanelHeight(1), 20);
}

TEST_F(VeskFormTest, Timer12HidesTheHintBar) {
    form->ShowHint("发送完成");
    // The interval is cut to 1 ms so the test does not wait the timer's normal time. Events are
    // then processed until the hint bar is gone, for at most 10 s.
    form->Timer12().setInterval(1);
    form->Timer12().start();
    QElapsedTimer guard;  // deadlock guard only
    guard.start();
    while (form->HintVisible() && guard.elapsed() < 10000) QCoreApplication::processEvents();
    EXPECT_FALSE(form->HintVisible());
}

// SetTrayProbe makes the form's check for a notification area give a fixed answer. This lets both
// branches run on any desktop.
TEST_F(VeskFormTest, CloseAndMinimiseHideToTheTrayOnlyWhenThereIsOne) {
    auto* exitButton = form->findChild<QToolButton*>("btn_exit");
    auto* minButton = form->findChild<QToolButton*>("btn_min");
    ASSERT_TRUE(exitButton && minButton);

    form->SetTrayProbe([] { return true; });
    form->show();
    // With a tray, the exit button only hides the window: host.exits stays 0. The minimise button
    // below hides it the same way.
    exitButton->click();
    EXPECT_TRUE(form->isHidden());
    EXPECT_EQ(host.exits, 0);
    form->ShowFromTray();
    EXPECT_TRUE(form->isVisible());
    minButton->click();
    EXPECT_TRUE(form->isHidden());
    form->ShowFromTray();

    // No notification area: the window must stay reachable.
    form->SetTrayProbe([] { return false; });
    // Without a tray both buttons leave the window shown. Exit is forwarded to the host once
    // instead, and the host's counter is all that changes here.
    minButton->click();
    EXPECT_FALSE(form->isHidden());
    exitButton->click();
    EXPECT_FALSE(form->isHidden());
    EXPECT_EQ(host.exits, 1);

    // A close the program asks for (the exit sequence) goes through.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(VeskFormTest, WindowNeverShrinksBelowItsMinimum) {
    // 700x400 is below the form's minimum, so the widget stays at least 900x600.
    form->resize(700, 400);
    EXPECT_GE(form->width(), 900);
    EXPECT_GE(form->height(), 600);

    // A window manager that ignores the minimum (or none at all) may make
    // the window smaller than Qt allows a program to: the window grows
    // back by itself.
    form->show();
    Flush();
    ASSERT_TRUE(form->windowHandle());
    // Resizing the native window bypasses the widget's minimum. After events are flushed, both the
    // widget and its window must be back at exactly 900x600.
    form->windowHandle()->resize(700, 400);
    Flush();
    EXPECT_EQ(form->size(), QSize(900, 600));
    EXPECT_EQ(form->windowHandle()->size(), QSize(900, 600));
}

TEST_F(VeskFormTest, OnRealScreenTheMaximiseButtonTogglesFromTheFirstClick) {
    // The test runs only on a real X screen. When a window manager is expected it must be running,
    // and whether one was is written into the test's XML properties.
    if (!OnRealScreen()) GTEST_SKIP() << "needs an X screen (its own ctest entries)";
    const bool managed = ExpectsWindowManager();
    if (managed) {
        ASSERT_TRUE(WindowManagerRuns()) << "the window manager did not come up";
    }
    RecordProperty("window_manager", managed ? "yes" : "no");
    // As the program starts it: maximised from the first show.
    form->setWindowState(Qt::WindowMaximized);
    // The state is set before the show so that the very first show is already maximised, with no
    // unmaximised frame in between.
    form->showMaximized();
    ASSERT_TRUE(Until([&] { return form->isVisible() && form->FillsWorkArea(); }));
    auto* max = form->findChild<QToolButton*>("btn_max");
    ASSERT_NE(max, nullptr);
    const QSize designed(1016, 668);
    // Starting maximised, odd clicks must restore the designed 1016x668 size and even clicks must
    // fill the work area again. Four clicks cover two full round trips.
    for (int click = 1; click <= 4; ++click) {
        SCOPED_TRACE(click);
        // A user's clicks come a moment apart: the window manager has told
        // the window its new state by then.
        QElapsedTimer pause;
        pause.start();
        // Until serves here only as a 700 ms pause: its condition becomes true once that time has
        // passed.
        Until([&] { return pause.elapsed() > 700; });
        max->click();
        if (click % 2 == 1) {
            EXPECT_TRUE(Until([&] { return form->size() == designed && !form->FillsWorkArea(); }))
                << form->width() << "x" << form->height() << " state " << int(form->windowState());
        } else {
            EXPECT_TRUE(Until([&] { return form->FillsWorkArea() && form->width() > designed.width(); }))
                << form->width() << "x" << form->height() << " state " << int(form->windowState());
        }
    }
}

TEST_F(VeskFormTest, RoundedShapeInEveryWindowState) {
    form->show();
    // Maximised is followed by a return to the normal state, so the corners must be cut again
    // after leaving maximised, not only on the first show.
    for (Qt::WindowState state : {Qt::WindowNoState, Qt::WindowMaximized, Qt::WindowNoState}) {
        SCOPED_TRACE(int(state));
        form->setWindowState(state);
        Flush();
        // 12 x 12 corner ellipses cut the corners off what is painted: the
        // corner pixels are not the title strip's or the frame's colour.
        const QImage picture = form->grab().toImage();
        // Each corner pixel, one in from both edges, is compared with the middle pixel of the same
        // row. A shaped window paints those two differently.
        const int w = picture.width(), h = picture.height();
        EXPECT_NE(picture.pixelColor(1, 1), picture.pixelColor(w / 2, 1));
        EXPECT_NE(picture.pixelColor(w - 2, 1), picture.pixelColor(w / 2, 1));
        EXPECT_NE(picture.pixelColor(1, h - 2), picture.pixelColor(w / 2, h - 2));
        EXPECT_NE(picture.pixelColor(w - 2, h - 2), picture.pixelColor(w / 2, h - 2));
    }
}

// The slide button folds the list column to 8 pixels and a second click restores 220.
TEST_F(VeskFormTest, SlideButtonFoldsTheListColumn) {
    auto* slide = form->findChild<QToolButton*>("btn_slide");
    ASSERT_TRUE(slide);
    slide->click();
    EXPECT_EQ(form->ListColumnWidth(), 8);
    slide->click();
    EXPECT_EQ(form->ListColumnWidth(), 220);
}

// FrameZoneAt takes an edge widget's kind, the press position inside it, that widget's size and
// the zone width. It returns the edges to resize from, or none when the press should move the
// window or do nothing.
TEST(FrameZones, PressZonesOfEachEdgeKind) {
    struct Case {
        FrameEdge edge;
        QPoint pos;
        QSize size;
        int zone;
        Qt::Edges expected;
    };
    const QSize title(400, 60);
    // Worked cases: the bottom strip is 8 high with a 4-pixel zone, so y = 5 lies in the lowest 4
    // rows and resizes, while y = 2 does not. The 8x8 bottom-right corner with a zone of 8 takes
    // (1, 1), but with a zone of 4 the same point is outside.
    const Case cases[] = {
        {FrameEdge::Top, {100, 3}, title, 8, Qt::TopEdge},
        {FrameEdge::Top, {100, 20}, title, 8, {}},      // below the zone: moves instead
        {FrameEdge::Top, {3, 3}, title, 8, {}},         // the corner belongs to Image1
        {FrameEdge::TopLeft, {7, 7}, {8, 8}, 8, Qt::TopEdge | Qt::LeftEdge},
        {FrameEdge::TopRight, {2, 2}, {8, 8}, 8, Qt::TopEdge | Qt::RightEdge},
        {FrameEdge::Right, {7, 30}, {8, 52}, 8, Qt::RightEdge},
        {FrameEdge::Left, {0, 4}, {8, 52}, 8, {}},      // within b of the top
        {FrameEdge::Bottom, {50, 5}, {400, 8}, 4, Qt::BottomEdge},
        {FrameEdge::Bottom, {50, 2}, {400, 8}, 4, {}},
        {FrameEdge::BottomRight, {1, 1}, {8, 8}, 8, Qt::BottomEdge | Qt::RightEdge},
        {FrameEdge::BottomRight, {1, 1}, {8, 8}, 4, {}},  // the cursor zone is narrower
        {FrameEdge::BottomLeft, {2, 6}, {8, 8}, 4, Qt::BottomEdge | Qt::LeftEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.edge) << " at " << c.pos.x() << "," << c.pos.y());
        EXPECT_EQ(FrameZoneAt(c.edge, c.pos, c.size, c.zone), c.expected);
    }
    // Only the top-side pieces move the window when pressed outside a zone. A left-edge press
    // never moves it.
    EXPECT_TRUE(FrameEdgeMovesWindow(FrameEdge::Top));
    EXPECT_TRUE(FrameEdgeMovesWindow(FrameEdge::TopRight));
    EXPECT_FALSE(FrameEdgeMovesWindow(FrameEdge::Left));
    // The top-left and bottom-right diagonal share one cursor, the other diagonal uses the other.
    // A single edge gives the horizontal or vertical cursor, and no edge gives the arrow.
    EXPECT_EQ(CursorForEdges(Qt::TopEdge | Qt::LeftEdge), Qt::SizeFDiagCursor);
    EXPECT_EQ(CursorForEdges(Qt::BottomEdge | Qt::LeftEdge), Qt::SizeBDiagCursor);
    EXPECT_EQ(CursorForEdges(Qt::RightEdge), Qt::SizeHorCursor);
    EXPECT_EQ(CursorForEdges(Qt::BottomEdge), Qt::SizeVerCursor);
    EXPECT_EQ(CursorForEdges({}), Qt::ArrowCursor);
}

TEST_F(VeskFormTest, TrayMenuItemsInOrderAndForwarded) {
    QMenu& menu = form->Tray().Menu();
    QStringList shown;
    QAction* skins = nullptr;
    // Separators are recorded as "-" so that the expected list also pins where they sit. The skin
    // action is picked out whether or not it is visible.
    for (QAction* a : menu.actions()) {
        if (a->text() == "更换皮肤") skins = a;
        if (a->isVisible()) shown << (a->isSeparator() ? "-" : a->text());
    }
    EXPECT_EQ(shown, QStringList({"打开/隐藏", "选项设置", "安装万能驱动", "-", "帮助..",
                                  "给我们提建议", "关于我们", "-", "退出"}));
    // The skin item exists in the menu but is hidden.
    ASSERT_TRUE(skins);
    EXPECT_FALSE(skins->isVisible());

    // Every visible item except open/hide is triggered once. Each must reach its own host counter
    // exactly once; open/hide toggles the window and is checked in the next test.
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && a->isVisible() && a->text() != "打开/隐藏") a->trigger();
    EXPECT_EQ(host.options, 1);
    EXPECT_EQ(host.driver, 1);
    EXPECT_EQ(host.help, 1);
    EXPECT_EQ(host.feedback, 1);
    EXPECT_EQ(host.about, 1);
    EXPECT_EQ(host.exits, 1);
}

TEST_F(VeskFormTest, OpenHideTogglesTheWindow) {
    form->SetTrayProbe([] { return true; });
    form->show();
    // The open/hide action is a toggle: the first trigger hides the shown window (a tray is
    // reported) and the second brings it back.
    form->Tray().act_min->trigger();
    EXPECT_TRUE(form->isHidden());
    form->Tray().act_min->trigger();
    EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace tavrin::ui::testing
