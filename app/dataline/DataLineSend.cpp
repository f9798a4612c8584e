#include "app/dataline/DataLineSend.h"

#include <exception>

#include "app/dataline/CopyEntry.h"
#include "app/model/FileInfo.h"
#include "platform/Paths.h"

namespace tavrin::dataline {
namespace {

using model::ListKind;

bool Sendable(int state) { return state >= 1 && state <= 3; }

}  // namespace

TDataLineSend::TDataLineSend(TDataLineRunContext context, std::string folder)
    : c_(context), folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    thread_ = std::thread([this] { Execute(); });
}

TDataLineSend::~TDataLineSend() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void TDataLineSend::Execute() {
    bool unreadable = false;
    bool end = false;
    for (std::size_t i = 0; !end && !stop_;) {
        try {
            i = CopyLine(i, end);
        } catch (const std::exception&) {
            // The entries handled so far keep their results; the line and
            // those after it stay as they are.
            unreadable = true;
            platform::LockGuard lock(c_.workerLock);
            c_.host.SetHint(kHintUnreadable);
            break;
        }
    }
    {
        platform::LockGuard lock(c_.workerLock);
        if (!c_.host.HistoryViewShowing()) c_.lists.RebuildHistoryView();
        c_.host.ShowProgress(false);
        c_.gate.End(phone::TransferKind::DataLineCopy);
    }
    c_.host.RunEnded(unreadable);
    finished_ = true;
}

std::size_t TDataLineSend::CopyLine(std::size_t i, bool& end) {
    model::TFileLists& lists = c_.lists;
    IDataLineHost& host = c_.host;
    std::string line;
    model::TFileInfo entry;
    std::string target;
    {
        platform::LockGuard lock(c_.workerLock);
        if (!lists.LineAt(ListKind::Current, i, line)) {
            end = true;
            return i;
        }
        model::DecodeEntry(line, entry);  // raises for a damaged line
        if (!Sendable(entry.State)) return i + 1;
        if (!platform::FileExists(entry.FilePath)) {
            lists.RemoveLineAt(ListKind::Current, i);
            entry.State = 6;
            lists.AppendToHistory(model::EncodeEntry(entry));
            lists.RebuildCurrentView();
            if (host.HistoryViewShowing()) lists.RebuildHistoryView();
            host.SetHint(entry.Title + kHintMissing);
            return i;  // the next line moved into position i
        }
        target = folder_ + "/" + TargetName(folder_, entry.FileName);
    }

    // Only a file can be overwritten; a folder or a device of that name
    // fails the entry without a question.
    bool overwrite = false;
    if (StateOfName(target) == NameState::RegularFile) overwrite = host.AskOverwrite(target);
    CopyError result = CopyError::Stopped;
    if (!stop_) {
        {
            platform::LockGuard lock(c_.workerLock);
            host.SetProgress(0);
            host.ShowProgress(true);
        }
        result = CopyFileTo(entry.FilePath, target, overwrite, [this](int percent) {
            platform::LockGuard lock(c_.workerLock);
            c_.host.SetProgress(percent);
        }, stop_);
    }

    platform::LockGuard lock(c_.workerLock);
    // Found again by its text: the list may have changed during the copy.
    const long index = lists.IndexOf(ListKind::Current, line);
    if (result == CopyError::None) {
        if (index >= 0) lists.RemoveLineAt(ListKind::Current, static_cast<std::size_t>(index));
        entry.State = 2;
        lists.AppendToHistory(model::EncodeEntry(entry));
        ++c_.counters.success;
        lists.RebuildCurrentView();
        if (host.HistoryViewShowing()) lists.RebuildHistoryView();
        host.SetHint(entry.Title + kHintCopied);
        // The next line moved into the position this one had.
        return index >= 0 ? static_cast<std::size_t>(index) : i;
    }
    entry.State = 3;
    if (index >= 0) {
        lists.SetLineAt(ListKind::Current, static_cast<std::size_t>(index), model::EncodeEntry(entry));
        lists.UpdateCurrentRow(static_cast<std::size_t>(index), "");
    }
    ++c_.counters.failure;
    host.SetHint(entry.Title + kHintFailed);
    return (index >= 0 ? static_cast<std::size_t>(index) : i) + 1;
}

}  // namespace tavrin::dataline
