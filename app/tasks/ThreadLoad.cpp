#include "app/tasks/ThreadLoad.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "app/tasks/DownloadNames.h"
#include "app/tasks/TaskRegistry.h"
#include "download/FetchToFile.h"
#include "download/zkDownload.h"
#include "platform/Locks.h"

namespace tavrin::tasks {

namespace fs = std::filesystem;

namespace {

// How long one turn of the task's wait may last before it looks at its
// flags again; a stop request wakes it at once anyway.
constexpr int kLoopSliceMs = 1000;
// Numbered alternatives tried for a name taken by another entry.
constexpr int kMaxAlternatives = 999;

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// True when a line of the three lists names `path` as its file.
bool PathOfAnEntry(const model::TFileLists& lists, const std::string& path) {
    for (const auto list : {model::ListKind::Current, model::ListKind::History, model::ListKind::Recycle}) {
        for (const std::string& line : lists.Snapshot(list)) {
            if (line.find(path) == std::string::npos) continue;  // cheap test first
            model::TFileInfo entry;
            try {
                model::DecodeEntry(line, entry);
            } catch (const model::EDecodeError&) {
                continue;
            }
            if (entry.FilePath == path) return true;
        }
    }
    return false;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

TThreadLoad::TThreadLoad(TTaskContext& context, TTaskOrder order, download::ProxySettings proxy)
    : context_(context), order_(std::move(order)), proxy_(std::move(proxy)) {
    thread_ = std::thread([this] { Execute(); });
}

TThreadLoad::~TThreadLoad() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void TThreadLoad::RequestStop() {
    stop_ = true;
    {
        std::lock_guard lock(wakerMutex_);
        waker_.Wake();
    }
    context_.registry.Wake();
}

void TThreadLoad::Execute() {
    {
        std::lock_guard lock(wakerMutex_);
        waker_ = platform::MessageLoop::CurrentThreadWaker();
    }
    if (SettleTarget()) {
        if (order_.entryLine.empty() && !Stopping()) MakeEntry();
        if (context_.registry.TakeSlot([this] { return Stopping(); })) {
            if (!order_.iconUrl.empty()) FetchIcon();
            if (!Stopping()) {
                download::TzkDownload component(context_.config.languageId, context_.config.cookies);
                Configure(component);
                Begin(component);
                while (!done_ && !Stopping())
                    platform::MessageLoop::RunUntil([this] { return done_ || Stopping(); }, kLoopSliceMs);
                if (!done_) component.StopDownload();
            }
            context_.registry.GiveSlot();
        }
        context_.registry.Release(target_);
    }
    finished_ = true;
}

bool TThreadLoad::SettleTarget() {
    if (!order_.entryLine.empty()) {
        // An existing entry: its file, resumed from the .part it left.
        model::TFileInfo entry;
        try {
            model::DecodeEntry(order_.entryLine, entry);
        } catch (const model::EDecodeError&) {
            return false;
        }
        target_ = entry.FilePath;
        name_ = model::FileNameOfPath(target_);
        order_.folder = FolderOf(target_);
        resume_ = true;
        if (target_.empty() || name_.empty() || !context_.registry.Claim(target_)) return false;
    } else {
        const std::tm now = LocalNow();
        name_ = SettleTaskFileName(order_.fileName.empty() ? FileNameFromUrl(order_.url) : order_.fileName, now);
        // A name that another entry's file or another task holds gets the
        // first free alternative "name(1).ext", "name(2).ext", ...
        platform::LockGuard worker(context_.workerLock);
        for (int n = 0; n <= kMaxAlternatives; ++n) {
            const std::string candidate = order_.folder + (n == 0 ? name_ : NumberedName(name_, n));
            std::error_code ec;
            if (fs::is_directory(candidate, ec) || PathOfAnEntry(context_.lists, candidate)) continue;
            if (!context_.registry.Claim(candidate)) continue;
            target_ = candidate;
            name_ = model::FileNameOfPath(candidate);
            break;
        }
        if (target_.empty()) return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec);
    writing_ = fs::exists(status) && !fs::is_regular_file(status) ? target_ : target_ + ".part";
    return true;
}

void TThreadLoad::MakeEntry() {
    const std::string line = model::MakeDownloadEntryLine(order_.title.empty() ? name_ : order_.title, target_,
                                                          model::stDownloading, order_.url, order_.infoUrl, "", "");
    platform::LockGuard worker(context_.workerLock);
    const std::size_t index = context_.lists.AppendToCurrentWithRow(line);
    context_.lists.UpdateCurrentRow(index, "");
    order_.entryLine = line;
    context_.host.ShowCurrentPanel();
}

void TThreadLoad::FetchIcon() {
    std::string name = order_.iconFileName;
    if (name.empty() || !HasNoForbiddenCharacter(name) || name.find_first_not_of(". ") == std::string::npos) return;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return;
    }
    std::error_code ec;
    fs::create_directories(context_.config.iconsFolder, ec);
    const std::string final = context_.config.iconsFolder + name;
    // Each task fetches into its own scratch name and renames: two tasks
    // with the same icon never write one file.
    const std::string scratch = final + ".part-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    fs::remove(scratch, ec);

    download::FetchOptions fetch;
    fetch.languageId = context_.config.languageId;
    fetch.cookies = context_.config.cookies;
    fetch.proxy = proxy_;
    fetch.inactivityMs = context_.config.iconTimeOutMs;
    fetch.wholeMs = context_.config.iconTimeOutMs;
    fetch.maxBytes = kMaxIconBytes;  // a page names the icon's address
    fetch.stop = [this] { return Stopping(); };
    const bool ok = download::FetchToFile(order_.iconUrl, scratch, fetch) == download::FetchOutcome::Complete;
    // What is on disk decides, whatever the transfer reported.
    if (ok && download::TzkDownload::LocalFileSize(scratch) <= kMaxIconBytes) {
        fs::rename(scratch, final, ec);
        if (!ec) {
            iconPath_ = final;
            return;
        }
    }
    fs::remove(scratch, ec);
}

void TThreadLoad::Configure(download::TzkDownload& c) {
    c.SetAccept("*/*");
    c.SetAutoChangeProgressBar(false);
    c.SetAutoCloseLink(true);
    c.SetConnection("Keep-Alive");
    c.SetErrID(0);
    c.SetKind(download::TProgressKindEx::pkDefault);
    c.SetPostType("application/x-www-form-urlencoded");
    c.SetUseCookie(true);
    c.SetUser_Agent("Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)");
    c.SetTimerOut(context_.config.inactivityMs);
    c.SetProxy(proxy_);
    c.SetUseReferer(true);
    const auto slash = order_.url.rfind('/');
    c.SetReferer(slash == std::string::npos ? order_.url : order_.url.substr(0, slash + 1));
    c.OnGetData = [this, &c] { GotData(c); };
    c.OnCompleted = [this, &c] { Complete(c); };
    c.OnError = [this, &c](int, const std::string&) { Error(c, c.LastError()); };
}

void TThreadLoad::Begin(download::TzkDownload& c) {
    std::error_code ec;
    if (!resume_ && writing_ != target_) fs::remove(writing_, ec);  // a fresh task starts over
    const int64_t start = resume_ ? download::TzkDownload::LocalFileSize(writing_) : 0;
    c.Download(order_.url, writing_, true, start);
}

long TThreadLoad::EntryIndex() const { return context_.lists.IndexOf(model::ListKind::Current, order_.entryLine); }

void TThreadLoad::GotData(download::TzkDownload& c) {
    if (done_) return;
    // A chunked body tells its length only at its end: no size text and no
    // percentage; OnCompleted ends it.
    if (c.Engine() != nullptr && c.Engine()->Chunked()) return;
    const int64_t length = c.FileLength();
    if (length <= 0) return;
    if (!sizeKnown_) {
        sizeKnown_ = true;
        sizeText_ = DownloadSizeText(length);
        platform::LockGuard worker(context_.workerLock);
        if (EntryIndex() < 0) {
            c.StopDownload();
            End();
            return;
        }
        model::TFileInfo entry;
        model::DecodeEntry(order_.entryLine, entry);
        entry.SizeText = sizeText_;
        entry.IconPath = iconPath_;
        if (context_.lists.ReplaceEntryLine(model::ListKind::Current, entry, order_.entryLine))
            order_.entryLine = model::EncodeEntry(entry);
        lastProgress_.clear();
    }
    const int64_t progress = c.Progress();
    if (progress == length) {
        Complete(c);
        return;
    }
    const std::string text = std::to_string(progress * 100 / length) + "%";
    if (text == lastProgress_) return;  // the row already says so
    lastProgress_ = text;
    platform::LockGuard worker(context_.workerLock);
    const long index = EntryIndex();
    if (index < 0) {
        c.StopDownload();
        End();
        return;
    }
    context_.lists.UpdateCurrentRow(static_cast<std::size_t>(index), text);
}

void TThreadLoad::Error(download::TzkDownload& c, const download::DownloadError& error) {
    if (done_) return;
    if (error.Retryable() && ++retryCount_ <= kMaxRestarts) {
        {
            platform::LockGuard worker(context_.workerLock);
            if (EntryIndex() < 0) {
                c.StopDownload();
                End();
                return;
            }
        }
        c.StopDownload();
        const std::string file = writing_;
        c.Download(order_.url, file, true, download::TzkDownload::LocalFileSize(file));
        return;
    }
    Fail(c);
}

void TThreadLoad::Complete(download::TzkDownload& c) {
    if (done_) return;
    End();
    c.StopDownload();
    if (writing_ != target_) {
        std::error_code ec;
        fs::rename(writing_, target_, ec);
        if (ec) {
            done_ = false;
            Fail(c);
            return;
        }
    }
    platform::LockGuard worker(context_.workerLock);
    if (EntryIndex() < 0) return;
    model::TFileInfo entry;
    model::DecodeEntry(order_.entryLine, entry);
    entry.State = model::stWaiting;
    entry.SizeText = sizeText_;
    entry.IconPath = iconPath_;
    entry.DownUrl = order_.url;
    entry.Marked = true;
    if (context_.lists.ReplaceEntryLine(model::ListKind::Current, entry, order_.entryLine))
        order_.entryLine = model::EncodeEntry(entry);
    context_.host.RebuildCurrentViewSoon();
}

void TThreadLoad::Fail(download::TzkDownload& c) {
    if (done_) return;
    End();
    c.StopDownload();
    platform::LockGuard worker(context_.workerLock);
    const long index = EntryIndex();
    if (index < 0) return;
    model::TFileInfo entry;
    model::DecodeEntry(order_.entryLine, entry);
    entry.State = model::stDownloadFailed;
    if (context_.lists.ReplaceEntryLine(model::ListKind::Current, entry, order_.entryLine)) {
        order_.entryLine = model::EncodeEntry(entry);
        context_.lists.UpdateCurrentRow(static_cast<std::size_t>(index), "");
    }
}

}  // namespace tavrin::tasks
