// The main window on a Wayland desktop (a headless weston of the ctest
// entry's own, tests/support/on-weston.sh): it opens maximised as the
// program shows it and the compositor puts it on the screen; without a
// notification area the title buttons minimise and exit instead of hiding
// the window where nothing could bring it back. Skipped on other platforms.
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/TrayIcon.h"

#include "tests/gui/RealScreen.h"
#include "tests/gui/VeskFormFixture.h"

namespace tavrin::ui::testing {
namespace {

// The title strip's middle colour (TVeskForm::paintEvent).
const QColor kTitleBlue(0x2f, 0x70, 0xc0);

class OnWaylandTest : public VeskFormTestBase {
protected:
    void SetUp() override {
        VeskFormTestBase::SetUp();  // its TearDown runs after a skip as well
        if (!OnWayland()) GTEST_SKIP() << "needs a Wayland compositor (its own ctest entries)";
    }
    bool Exposed() const { return form->windowHandle() != nullptr && form->windowHandle()->isExposed(); }
};

TEST_F(OnWaylandTest, TheMainWindowOpensMaximisedAndIsOnTheScreen) {
    Fill(model::ListKind::Current, {Entry(1, "超级玛丽经典版.jar", "/d/mario.jar"), Entry(4, "三国演义.umd", "/d/sanguo.umd")});
    // As the program starts it.
    form->setWindowState(Qt::WindowMaximized);
    form->show();
    ASSERT_TRUE(Until([&] { return Exposed() && form->isMaximized(); }, 10000))
        << "exposed " << Exposed() << ", state " << int(form->windowState());
    // The compositor chose the size: its whole screen (it has no panel; a
    // maximum height below the screen's would have ended the program).
    const QSize screen = form->screen()->size();
    EXPECT_EQ(form->width(), screen.width());
    EXPECT_GT(form->height(), screen.height() * 8 / 10);
    EXPECT_EQ(form->Panels().Model(model::ListKind::Current).rowCount(), 2);

    // The picture the user sees holds the window's title strip as the
    // window draws it (at the screen's scale), all of it: nothing else
    // covers a maximised window. (Right after the compositor started, its
    // shell may not have shown anything yet: asked again for a while.)
    const QImage own = form->grab().toImage();
    const int drawn = PixelsLike(own, kTitleBlue, 12);
    ASSERT_GT(drawn, own.width() * 4) << "the window drew no title strip";
    QImage seen;
    const bool shown = Until([&] {
        seen = CompositorPicture();
        return !seen.isNull() && PixelsLike(seen, kTitleBlue, 12) >= drawn * 9 / 10;
    }, 20000);
    ASSERT_FALSE(seen.isNull()) << "weston-screenshooter gave no picture";
    EXPECT_TRUE(shown) << "the title strip is not on the screen: " << PixelsLike(seen, kTitleBlue, 12) << " of "
                       << drawn << " pixels";
    EXPECT_EQ(seen.width(), qRound(screen.width() * form->devicePixelRatioF()));
    seen.save(QStringLiteral(TAVRIN_SCREENSHOT_DIR "/wayland-main-window-%1.png").arg(qRound(form->devicePixelRatioF() * 100)));

    // btn_max: the designed size, and the screen again.
    auto* max = form->findChild<QToolButton*>("btn_max");
    ASSERT_NE(max, nullptr);
    max->click();
    EXPECT_TRUE(Until([&] { return !form->isMaximized() && form->size() == QSize(1016, 668); }, 10000))
        << form->width() << "x" << form->height();
    max->click();
    EXPECT_TRUE(Until([&] { return form->isMaximized() && form->width() == screen.width(); }, 10000))
        << form->width() << "x" << form->height();
}

TEST_F(OnWaylandTest, WithoutANotificationAreaMinimiseKeepsTheWindowAndCloseExits) {
    // A compositor has no tray of its own; without a StatusNotifier host
    // on the session bus (none in the test) Qt finds none.
    ASSERT_FALSE(form->TrayAvailable());
    EXPECT_FALSE(form->Tray().Visible());
    form->show();
    ASSERT_TRUE(Until([&] { return Exposed(); }, 10000));
    form->findChild<QToolButton*>("btn_min")->click();
    Flush();
    // Minimised, never hidden: the dock or task bar brings it back.
    EXPECT_FALSE(form->isHidden());
    EXPECT_EQ(host.exits, 0);
    form->findChild<QToolButton*>("btn_exit")->click();
    EXPECT_EQ(host.exits, 1);
}

}  // namespace
}  // namespace tavrin::ui::testing
