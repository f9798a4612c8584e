#pragma once
// The Bluetooth page as the workers see it, recorded: every call as one text
// line, in order ("buttons on", "status 已连接", "hint ...", "progress 40").
// Calls arrive from worker threads under the worker lock; the recorder keeps
// its own lock so the test thread can read meanwhile.
#include "app/phone/BluetoothPanel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::phone::test {

class PanelRecorder : public IBluetoothPanel {
public:
    void SetButtonsEnabled(bool enabled) override { Add(enabled ? "buttons on" : "buttons off"); }
    void ShowScanPicture(bool shown) override { Add(shown ? "picture on" : "picture off"); }
    void SetStatusCaption(const std::string& caption) override { Add("status " + caption); }
    void SetHint(const std::string& text) override { Add("hint " + text); }
    void ShowProgress(bool shown) override { Add(shown ? "progress shown" : "progress hidden"); }
    void SetProgress(int percent) override { Add("progress " + std::to_string(percent)); }
    void NoRadioFound() override { Add("no radio"); }
    void SendRunEnded() override { Add("run ended"); }
    bool HistoryViewShowing() const override { return historyShowing.load(); }

    std::atomic<bool> historyShowing{false};

    std::vector<std::string> Calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // The calls that start with `prefix`, in order.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : Calls()) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }
    bool Has(const std::string& call) const {
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    void Clear() {
        std::lock_guard guard(mutex_);
        calls_.clear();
    }

private:
    void Add(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace tavrin::phone::test
