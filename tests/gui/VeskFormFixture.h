/*
 * A fixture for main-window tests, built over real file lists in a scratch folder with a
 * RecordingHost that counts and keeps what the window forwards to it. SetUp builds the lists over
 * the view lock, then the form over the lists, then points the lists at the form's views. TearDown
 * undoes this in reverse order. Entry makes list entries, Fill encodes them into one list and
 * rebuilds its view, and Decoded reads a list back as entries. Flush is called after every change
 * so the views see queued updates.
 */
#pragma once
// A main window over real lists in a temporary program folder, with a host
// that records what the window forwards to it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "app/model/Settings.h"
#include "app/ui/shell/MainWindowHost.h"
#include "app/ui/shell/VeskForm.h"
#include "platform/Locks.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {

// Each call only increments a counter or appends its arguments, so a test can check how often and
// with what the window called the host.
struct RecordingHost : IMainWindowHost {
    int options = 0, exits = 0, about = 0, help = 0, feedback = 0, driver = 0, newDownloads = 0;
    std::vector<model::TFileInfo> properties;
    std::vector<int> propertiesTop;
    std::vector<std::string> infoPages;

    void ShowOptions(QWidget*) override { ++options; }
    void RequestExit() override { ++exits; }
    void ShowHelp() override { ++help; }
    void SendFeedback() override { ++feedback; }
    void ShowAbout(QWidget*) override { ++about; }
    void InstallDriver() override { ++driver; }
    void ShowFileProperties(const model::TFileInfo& e, QWidget*, int, int top) override {
        properties.push_back(e);
        propertiesTop.push_back(top);
    }
    void NewDownload() override { ++newDownloads; }
    void OpenInfoPage(const std::string& url) override { infoPages.push_back(url); }
};

// Delivers everything the lists queued for the views.
inline void Flush() {
    // Three rounds, so that events posted while earlier ones are handled also get delivered.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline model::TFileInfo Entry(int state, const std::string& title, const std::string& path = {},
                              const std::string& downUrl = {}, const std::string& infoUrl = {}) {
    model::TFileInfo e;
    e.State = state;
    e.Title = title;
    e.FilePath = path;
    // The file name comes from the path, or from the title when no path is given.
    e.FileName = model::FileNameOfPath(path.empty() ? title : path);
    e.DownUrl = downUrl;
    e.InfoUrl = infoUrl;
    e.SizeText = "12K";
    e.CreateTime = "2026-01-02 03:04:05";
    e.Marked = true;
    return e;
}

class VeskFormTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        folder = tmp.path();
        // The form needs the lists, and SetViews needs the form's views, so the order of these
        // steps is fixed.
        lists = std::make_unique<model::TFileLists>(locks.view);
        form = std::make_unique<TVeskForm>(*lists, settings, folder, host);
        form->SetWorkerLock(&locks.worker);
        form->setWindowState(Qt::WindowNoState);
        form->resize(1016, 668);
        lists->SetViews(&form->Views());
        Flush();
    }
    void TearDown() override {
        // The lists hold a pointer to the form's views, so they are detached before the form is
        // destroyed.
        lists->SetViews(nullptr);
        form.reset();
        Flush();
    }

    // A real file inside the temporary folder.
    std::string MakeFile(const QString& name, const QByteArray& bytes = "data") {
        // The name is appended to the scratch path as it is, with no separator added.
        const QString path = QString::fromStdString(tmp.path()) + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path.toStdString();
    }

    // Entries are encoded and appended only to the list that `list` names. The view of that list
    // is then rebuilt and the queued updates delivered.
    void Fill(model::ListKind list, const std::vector<model::TFileInfo>& entries) {
        for (const auto& e : entries) {
            const std::string line = model::EncodeEntry(e);
            if (list == model::ListKind::Current) lists->AppendToCurrent(line);
            if (list == model::ListKind::History) lists->AppendToHistory(line);
            if (list == model::ListKind::Recycle) lists->AppendToRecycle(line);
        }
        lists->RebuildView(list);
        Flush();
    }

    std::vector<model::TFileInfo> Decoded(model::ListKind list) const {
        std::vector<model::TFileInfo> out;
        for (const auto& line : lists->Snapshot(list)) {
            model::TFileInfo e;
            // The result of DecodeEntry is not checked; whatever it filled into e is pushed.
            model::DecodeEntry(line, e);
            out.push_back(e);
        }
        return out;
    }

    testsupport::ScratchFolder tmp;
    std::string folder;
    platform::AppLocks locks;
    model::TSettings settings;
    RecordingHost host;
    std::unique_ptr<model::TFileLists> lists;
    std::unique_ptr<TVeskForm> form;
};

}  // namespace tavrin::ui::testing
