#pragma once
// The program around the download tasks, recorded: every call as one text
// line ("ask", "info 网址链接无法下载", "rebuild soon", "folder /x/"). The
// redownload question is answered with `answer`. Calls come from task
// threads; the log keeps its own lock.
#include <atomic>
#include <string>

#include "app/tasks/TaskHost.h"
#include "tests/support/CallLog.h"

namespace tavrin::tasks::test {

class TaskHostRecorder : public ITaskHost, public testsupport::CallLog {
public:
    bool AskRedownload() override {
        Add("ask");
        return answer.load();
    }
    void ShowInformation(const std::string& text) override { Add("info " + text); }
    void ShowError(const std::string& text) override { Add("error " + text); }
    void RebuildCurrentViewSoon() override { Add("rebuild soon"); }
    void ShowCurrentPanel() override { Add("show current"); }
    void FolderSettled(const std::string& folder) override { Add("folder " + folder); }

    std::atomic<bool> answer{false};
};

}  // namespace tavrin::tasks::test
