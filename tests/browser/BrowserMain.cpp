// The browser suite's own main: the web engine is prepared before the one
// QApplication of the run (the page-command scheme, shared GL contexts, no
// sandbox as root), on the offscreen platform unless the environment names
// another.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/ui/browser/SanitizerDefaults.h"
#include "app/ui/browser/WebEngineSetup.h"
#include "app/ui/shell/QtTranslations.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavrin::ui::UseChineseLocale();
    tavrin::site::ui::PrepareWebEngine();
    QApplication app(argc, argv);
    tavrin::ui::InstallQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
