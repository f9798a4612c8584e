#pragma once
// What download tasks and text notes ask of the program around them. A task
// never touches a widget: the Qt layer implements this by queueing each call
// onto the GUI thread; tests implement it with a recorder.
#include <string>

#include "download/ProxySettings.h"

namespace tavrin::download {
class ICookieJar;
}

namespace tavrin::tasks {

class ITaskHost {
public:
    virtual ~ITaskHost() = default;

    // The question "该地址已经被下载到文件列表中，是否重新下载该文件吗？"
    // (caption "提示信息", Yes and No, No the default); true for Yes. The
    // caller waits for the answer: the Qt layer asks on the GUI thread, and
    // answers No at once when the program is closing. Never called while the
    // worker lock is held.
    virtual bool AskRedownload() = 0;
    // An information box with one OK button ("网址链接无法下载", "无法生成").
    virtual void ShowInformation(const std::string& text) = 0;
    // An error box with one OK button ("file I/O Error.").
    virtual void ShowError(const std::string& text) = 0;
    // The current view is rebuilt on the GUI thread 100 ms later (once for
    // any number of calls meanwhile).
    virtual void RebuildCurrentViewSoon() = 0;
    // A task put its entry into the current list: the "待发送" panel opens
    // when another list is shown. Called under the worker lock: returns at
    // once.
    virtual void ShowCurrentPanel() = 0;
    // AddDownloadTask settled on this folder; the new-download dialog's
    // folder box follows it.
    virtual void FolderSettled(const std::string& folder) = 0;
};


// Where tasks put things and how long they wait.
struct TTaskConfig {
    std::string downloadsFolder;  // the default folder ("downloads/"), ends in "/"
    std::string iconsFolder;      // "gameIcons/", ends in "/"
    int languageId = 2052;        // the download component's texts
    int inactivityMs = 60000;     // the component's TimerOut
    int iconTimeOutMs = 15000;    // the icon fetch, inactivity and whole
    int resolveTimeOutMs = 10000; // ResolveDownloadUrl, connect to answer
    int maxRunning = 16;          // transfers at once; later tasks wait in state 0
    // The browser's cookies, sent with every request the tasks make (the
    // file, its icon, the address check); null sends none of them. Outlives
    // the tasks.
    download::ICookieJar* cookies = nullptr;
};

}  // namespace tavrin::tasks
