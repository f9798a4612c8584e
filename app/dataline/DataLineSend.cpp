#include "app/dataline/DataLineSend.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "app/dataline/CopyEntry.h"
#include "app/model/FileInfo.h"
#include "platform/Paths.h"

namespace tavrin::dataline {
namespace {

using model::ListKind;
using Clock = std::chrono::steady_clock;

bool SameNameOnFat(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// An entry decided on and waiting for its batch's commit.
struct TDataLineSend::Pending {
    enum class Outcome { Missing, Staged, Failed };
    std::string line;  // its text, to find it again
    model::TFileInfo entry;
    Outcome outcome = Outcome::Failed;
    TStagedCopy staged;  // Staged: the bytes at their temporary name
};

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
    onFat_ = OnFatFileSystem(folder_);
    bool unreadable = false;
    bool end = false;
    std::size_t i = 0;
    while (!end && !stop_) {
        try {
            i = CopyLine(i, end);
        } catch (const std::exception&) {
            // The entries handled so far keep their results; the line and
            // those after it stay as they are.
            unreadable = true;
            break;
        }
    }
    // Entries whose bytes are written are finished even at a stop.
    Commit(i);
    {
        platform::LockGuard lock(c_.workerLock);
        if (unreadable) c_.host.SetHint(kHintUnreadable);
        if (!c_.host.HistoryViewShowing()) c_.lists.RebuildHistoryView();
        c_.host.ShowProgress(false);
        c_.gate.End(phone::TransferKind::DataLineCopy);
    }
    c_.host.RunEnded(unreadable);
    finished_ = true;
}

bool TDataLineSend::BatchTakes(const std::string& target) const {
    return std::any_of(batch_.begin(), batch_.end(), [&target](const Pending& p) {
        return p.outcome == Pending::Outcome::Staged && SameNameOnFat(p.staged.target(), target);
    });
}

std::size_t TDataLineSend::CopyLine(std::size_t i, bool& end) {
    model::TFileLists& lists = c_.lists;
    IDataLineHost& host = c_.host;
    if (batch_.empty()) {
        batchStart_ = Clock::now();
        batchBytes_ = 0;
    }
    Pending p;
    std::string target;
    {
        platform::LockGuard lock(c_.workerLock);
        if (!lists.LineAt(ListKind::Current, i, p.line)) {
            end = true;
            return i;
        }
        model::DecodeEntry(p.line, p.entry);  // raises for a damaged line
        if (!model::IsSendable(p.entry.State)) return i + 1;
        if (!platform::FileExists(p.entry.FilePath)) {
            p.outcome = Pending::Outcome::Missing;
            batch_.push_back(std::move(p));
            return i + 1;
        }
        target = folder_ + "/" + (onFat_ ? FatSafeName(p.entry.FileName) : p.entry.FileName);
    }

    // A name on the drive, or one the batch is about to take, is looked at
    // with the batch in place.
    if (StateOfName(target) != NameState::Free || BatchTakes(target)) i = Commit(i);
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
        result = StageCopy(p.entry.FilePath, target, overwrite, [this](int percent) {
            platform::LockGuard lock(c_.workerLock);
            c_.host.SetProgress(percent);
        }, stop_, p.staged);
    }
    p.outcome = result == CopyError::None ? Pending::Outcome::Staged : Pending::Outcome::Failed;
    batchBytes_ += p.staged.bytes();
    batch_.push_back(std::move(p));
    // The line stays in the list until its batch is committed.
    const std::size_t next = i + 1;
    if (result != CopyError::None || batch_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes ||
        Clock::now() - batchStart_ >= kBatchTime) {
        return Commit(next);
    }
    return next;
}

std::size_t TDataLineSend::Commit(std::size_t next) {
    if (batch_.empty()) return next;
    std::vector<TStagedCopy> staged;
    for (Pending& p : batch_) {
        if (p.outcome == Pending::Outcome::Staged) staged.push_back(std::move(p.staged));
    }
    const std::vector<CopyError> results = CommitCopies(staged);

    model::TFileLists& lists = c_.lists;
    IDataLineHost& host = c_.host;
    platform::LockGuard lock(c_.workerLock);
    bool removed = false;
    std::size_t s = 0;
    for (Pending& p : batch_) {
        bool copied = false;
        if (p.outcome == Pending::Outcome::Staged) copied = results[s++] == CopyError::None;
        // Found again by its text: the list may have changed meanwhile.
        const long index = lists.IndexOf(ListKind::Current, p.line);
        if (p.outcome == Pending::Outcome::Missing || copied) {
            if (index >= 0) {
                lists.RemoveLineAt(ListKind::Current, static_cast<std::size_t>(index));
                removed = true;
                // The lines after it moved up by one.
                if (static_cast<std::size_t>(index) < next) --next;
            }
            p.entry.State = copied ? model::stSent : model::stMissing;
            lists.AppendToHistory(model::EncodeEntry(p.entry));
            if (copied) ++c_.counters.success;
            host.SetHint(p.entry.Title + (copied ? kHintCopied : kHintMissing));
            continue;
        }
        p.entry.State = model::stSendFailed;
        if (index >= 0) {
            lists.SetLineAt(ListKind::Current, static_cast<std::size_t>(index), model::EncodeEntry(p.entry));
            lists.UpdateCurrentRow(static_cast<std::size_t>(index), "");
        }
        ++c_.counters.failure;
        host.SetHint(p.entry.Title + kHintFailed);
    }
    if (removed) {
        lists.RebuildCurrentView();
        if (host.HistoryViewShowing()) lists.RebuildHistoryView();
    }
    batch_.clear();
    batchBytes_ = 0;
    batchStart_ = Clock::now();
    return next;
}

}  // namespace tavrin::dataline
