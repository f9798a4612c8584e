#pragma once
// The program around the download tasks, recorded: every call as one text
// line ("ask", "info 网址链接无法下载", "rebuild soon", "folder /x/"). The
// redownload question is answered with `answer`. Calls come from task
// threads; the recorder keeps its own lock.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/tasks/TaskHost.h"

namespace tavrin::tasks::test {

class TaskHostRecorder : public ITaskHost {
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

    std::vector<std::string> Calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    int Count(const std::string& call) const {
        const auto calls = Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

private:
    void Add(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace tavrin::tasks::test
