#pragma once
// What a data-line send run tells the page and asks the user. The Qt layer
// implements it by queueing each report onto the GUI thread; tests record.
// Reports come from the run's thread while it holds the worker lock and
// must return at once. AskOverwrite is the one call that waits for an
// answer: it comes without the worker lock held.
#include <string>

namespace tavrin::dataline {

class IDataLineHost {
public:
    virtual ~IDataLineHost() = default;

    // The hint bar's caption.
    virtual void SetHint(const std::string& text) = 0;
    // The page's progress bar: shown or hidden, and its position in percent.
    virtual void ShowProgress(bool shown) = 0;
    virtual void SetProgress(int percent) = 0;
    // "提示信息" / "该文件已经存在，是否要覆盖该文件？", No the default: true
    // for Yes. `target` is the existing file. Blocks until answered; a
    // closing program answers No.
    virtual bool AskOverwrite(const std::string& target) = 0;
    // Whether the history list is the expanded panel (read from the run's
    // thread: keep it in an atomic).
    virtual bool HistoryViewShowing() const = 0;
    // The run ended: the hint bar hides 30 s later and the tree is
    // refreshed - unless a line of
    // the current list could not be read (`unreadableLine`), which leaves
    // its hint on the bar until the user closes it.
    virtual void RunEnded(bool unreadableLine) = 0;
};

}  // namespace tavrin::dataline
