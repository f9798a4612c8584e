// The GUI test program's own main: one QApplication for the whole run, with
// Qt's Chinese texts as the program has them. The offscreen platform is
// chosen here when the environment does not name one, because test
// discovery runs this binary without the ctest environment.
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/ui/shell/QtTranslations.h"

namespace {

// The program's exit ends with QCoreApplication::exit, which marks the
// thread's event loops as quitting until an application loop returns. No
// loop of the tests' runs, so after a test that exits the program every
// later dialog's exec() would return at once and its box would never show
// (ctest runs each case in a process of its own; a run of the whole binary
// does not). A short application loop after each test clears the mark.
class ClearQuitAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavrin::ui::UseChineseLocale();
    QApplication app(argc, argv);
    tavrin::ui::InstallQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearQuitAfterEachTest);
    return RUN_ALL_TESTS();
}
