#pragma once
// The application as the program runs it - main window, download tasks,
// page commands, the resource browser - in a scratch program folder whose
// Config.ini names the site under test.
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/browser/BrowserController.h"
#include "app/ui/browser/BrowserTabs.h"
#include "app/ui/downloads/DownloadController.h"
#include "app/ui/downloads/PageCommandRunner.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::site::ui::testing {

using tavrin::ui::testing::Shot;
using tavrin::ui::testing::Until;

class BrowserFixture : public ::testing::Test {
protected:
    // Starts the application on `site` ("http://127.0.0.1:port/") and waits
    // for its first tab to arm.
    void StartApp(const std::string& site, bool downloadDirectly = true) {
        testsupport::WriteFile(program / "ParaFile/Config.ini",
                               "[Download]\r\nDefaultDownFlag=" + std::string(downloadDirectly ? "1" : "0") +
                                   "\r\n[Site]\r\nAddress=" + site + "\r\n");
        tavrin::ui::TAppHooks hooks;
        downloads.FillHooks(hooks);
        commands.FillHooks(hooks);
        browser.FillHooks(hooks);
        app = std::make_unique<tavrin::ui::TTavrinApp>(model::MakeProgramLayout(program.path()), std::move(hooks));
        downloads.SetQuestionAnswer([] { return true; });
        downloads.Config().cookies = &browser.CookieJar();
        downloads.Attach(*app);
        commands.Attach(*app, downloads);
        browser.Attach(*app);
        browser.SetHooks({[this](const std::string& url) {
            tavrin::ui::TDownloadController::LinkRequest request;
            request.url = url;
            downloads.DownloadOrOpenDialog(request);
        }});
        commands.SetShowInfoWindow([this](const std::string& a) { browser.ShowInfoWindow(QString::fromStdString(a)); });
        downloads.SetCloseInfoWindow([this] { browser.CloseInfoWindow(); });
        app->Start({});
        downloads.ConnectWindow();
        app->MainWindow().setWindowState(Qt::WindowNoState);
        app->MainWindow().resize(1016, 668);
        ASSERT_TRUE(Until([this] { return Tabs() != nullptr && Tabs()->Count() == 1 && Tab(0)->State().armed; }))
            << "the start page never completed";
    }
    void TearDown() override {
        if (app) app->Exit();
        EXPECT_TRUE(browser.Shutdown(15000));
        EXPECT_TRUE(commands.Shutdown(15000));
        EXPECT_TRUE(downloads.Shutdown(15000));
        app.reset();
    }

    TBrowserTabs* Tabs() { return browser.Tabs(); }
    TTabs* Tab(int i) { return Tabs()->Tab(i); }
    // Runs `script` in the active tab's page (a click the page makes itself
    // goes through the same navigation path as a user's).
    void RunScript(const QString& script, int tab = -1) {
        TTabs* t = tab < 0 ? Tabs()->ActiveTab() : Tab(tab);
        ASSERT_NE(t, nullptr);
        t->Page().runJavaScript(script);
    }
    void Click(const QString& selector, int tab = -1) {
        RunScript(QStringLiteral("document.querySelector('%1').click()").arg(selector), tab);
    }
    std::size_t Count(model::ListKind kind) { return app->Lists().Count(kind); }
    model::TFileInfo Entry(std::size_t i = 0) {
        model::TFileInfo e;
        std::string line;
        if (app->Lists().LineAt(model::ListKind::Current, i, line)) model::DecodeEntry(line, e);
        return e;
    }
    // Waits until the current list's entry `i` reached `state`.
    bool EntryReaches(std::size_t i, int state) {
        return Until([&] { return Count(model::ListKind::Current) > i && Entry(i).State == state; }, 30000);
    }

    testsupport::ScratchFolder program;
    tavrin::ui::TDownloadController downloads;
    tavrin::ui::TPageCommandRunner commands;
    TBrowserController browser{false};
    std::unique_ptr<tavrin::ui::TTavrinApp> app;
};

}  // namespace tavrin::site::ui::testing
