#pragma once
// The running application in a temporary program folder, with its download
// controller and page-command runner wired as the program wires them, and a
// second scratch folder for downloads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/downloads/DownloadController.h"
#include "app/ui/downloads/PageCommandRunner.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {

// Starts the application in `programFolder` with `controllers` wired as the
// program wires them (their hooks, then Attach), its window at the test size.
template <typename... Controllers>
std::unique_ptr<TTavrinApp> StartApp(const std::string& programFolder, Controllers&... controllers) {
    TAppHooks hooks;
    (controllers.FillHooks(hooks), ...);
    auto app = std::make_unique<TTavrinApp>(model::MakeProgramLayout(programFolder), std::move(hooks));
    (controllers.Attach(*app), ...);
    app->Start({});
    app->MainWindow().setWindowState(Qt::WindowNoState);
    app->MainWindow().resize(1016, 668);
    return app;
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TAppHooks hooks;
        downloads.FillHooks(hooks);
        commands.FillHooks(hooks);
        app = std::make_unique<TTavrinApp>(model::MakeProgramLayout(program.path()), std::move(hooks));
        downloads.Attach(*app);
        commands.Attach(*app, downloads);
        app->Start({});
        downloads.ConnectWindow();
        app->MainWindow().setWindowState(Qt::WindowNoState);
        app->MainWindow().resize(1016, 668);
    }
    void TearDown() override {
        EXPECT_TRUE(commands.Shutdown(10000));
        EXPECT_TRUE(downloads.Shutdown(10000));
        app.reset();
    }
    model::TFileInfo Entry(std::size_t i = 0, model::ListKind list = model::ListKind::Current) {
        model::TFileInfo e;
        std::string line;
        if (app->Lists().LineAt(list, i, line)) model::DecodeEntry(line, e);
        return e;
    }

    testsupport::ScratchFolder program, target;
    TDownloadController downloads;
    TPageCommandRunner commands;
    std::unique_ptr<TTavrinApp> app;
};

}  // namespace tavrin::ui::testing
