// The GUI test program's own main: one QApplication for the whole run, with
// Qt's Chinese texts as the program has them. The offscreen platform is
// chosen here when the environment does not name one, because test
// discovery runs this binary without the ctest environment.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/ui/QtTranslations.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    tavrin::ui::InstallQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
