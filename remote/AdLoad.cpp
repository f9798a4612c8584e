/*
 * Loads the remote configuration on its own thread. It fetches the configuration, stores it,
 * checks for an update, prunes Ads/, then fetches and reports each advertising line's file in file
 * order. FetchFile writes into "file.part" and renames only a complete body that is within the
 * limit and not stopped. stop_ is checked between steps and polled by each fetch, so RequestStop
 * cuts the load short. adsBytes_ follows the size of Ads/, so each advertising fetch gets only the
 * room that is left.
 */
#include "remote/AdLoad.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "download/FetchToFile.h"
#include "download/zkDownload.h"
#include "platform/Text.h"
#include "remote/AdLines.h"

namespace tavrin::remote {

namespace fs = std::filesystem;

namespace {

// A regular file or nothing may be replaced; a device, a FIFO or a folder
// of that name is left alone.
bool Replaceable(const std::string& path) {
    std::error_code ec;
    // symlink_status judges a link itself rather than its target, so an existing link counts as
    // not replaceable.
    const fs::file_status status = fs::symlink_status(path, ec);
    return !fs::exists(status) || fs::is_regular_file(status);
}

// The files of Ads/ a line of this kind uses.
bool NamesAdFile(const TAdLine& ad) {
    // This matches HandleLine, which skips a line that lacks either part.
    return (ad.kind == 'b' || ad.kind == 'm' || ad.kind == 'n') && !ad.part1.empty() && !ad.part2.empty();
}

// The bytes of the regular files directly in `folder`.
std::int64_t FolderBytes(const std::string& folder) {
    std::int64_t total = 0;
    std::error_code ec;
    // A missing or unreadable folder, or an entry whose size cannot be read, adds nothing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (!it->is_regular_file(sizeError)) continue;
        const std::uintmax_t size = it->file_size(sizeError);
        if (!sizeError) total += static_cast<std::int64_t>(size);
    }
    return total;
}

}  // namespace

bool FetchFile(const TAdLoadSettings& settings, const std::string& url, const std::string& file,
               const std::atomic<bool>& stop) {
    if (!Replaceable(file)) return false;
    const std::string scratch = file + ".part";
    std::error_code ec;
    if (!Replaceable(scratch)) return false;
    // A leftover scratch file from an earlier run is removed first.
    fs::remove(scratch, ec);

    download::FetchOptions fetch;
    fetch.languageId = settings.languageId;
    fetch.proxy = settings.proxy;
    fetch.accept = "*/*";
    fetch.inactivityMs = settings.readTimeOutMs;
    fetch.wholeMs = settings.requestLimitMs;
    fetch.maxBytes = settings.maxBodyBytes;
    fetch.stop = [&stop] { return stop.load(); };
    bool ok = download::FetchToFile(url, scratch, fetch) == download::FetchOutcome::Complete;
    // The size is checked again on disk before the rename.
    if (ok && download::TzkDownload::LocalFileSize(scratch) > settings.maxBodyBytes) ok = false;
    // A body that completed after stop was requested is still discarded.
    if (ok && !stop.load()) {
        fs::rename(scratch, file, ec);
        if (!ec) return true;
    }
    fs::remove(scratch, ec);
    return false;
}

TAdLoad::TAdLoad(TAdLoadSettings settings, IAdSink& sink) : settings_(std::move(settings)), sink_(sink) {
    // The thread is started in the body, so every member exists before Execute runs.
    thread_ = std::thread([this] { Execute(); });
}

TAdLoad::~TAdLoad() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void TAdLoad::RequestStop() {
    stop_ = true;
    // stop_ is set before the wake, so a load that has not yet stored its waker still sees the
    // stop at its next check.
    std::lock_guard lock(wakerMutex_);
    waker_.Wake();
}

void TAdLoad::Execute() {
    {
        std::lock_guard lock(wakerMutex_);
        waker_ = platform::MessageLoop::CurrentThreadWaker();
    }
    bool loaded = false;
    try {
        loaded = Load();
    } catch (const std::exception&) {
        loaded = false;
    }
    // LoadEnded is skipped once stop was requested, and finished_ is set last.
    if (!stop_.load()) sink_.LoadEnded(loaded);
    finished_ = true;
}

bool TAdLoad::Load() {
    // The configuration: the first name, else the second; what came (or
    // nothing) becomes ParaFile/ovconfig.txt.
    const std::string saved = settings_.paraFolder + "ovconfig.txt";
    const std::string fetched = settings_.paraFolder + "ovconfig.txt.fetch";
    std::string body;
    bool came = false;
    for (const std::string_view name : kConfigNames) {
        if (stop_.load()) return false;
        // The first name that fetches ends the loop even if reading it back fails; came then stays
        // false.
        if (FetchFile(settings_, settings_.siteAddress + "config/" + std::string(name), fetched, stop_)) {
            came = platform::ReadFileBytes(fetched, body);
            break;
        }
    }
    std::error_code ec;
    fs::remove(fetched, ec);
    if (stop_.load()) return false;
    if (!Replaceable(saved)) return false;
    // An empty body is saved as well, so a failed fetch replaces the old configuration with an
    // empty file.
    platform::WriteFileAtomic(saved, body);
    const std::vector<std::string> lines = ConfigLines(body);

    if (settings_.allowUpdateCheck) {
        // Returning here happens before any advertising line is handled; LoadEnded then reports
        // false.
        if (!UpdateCheckReadable(lines)) return false;
        if (UpdateOffered(lines)) sink_.UpdateAvailable(lines[0], lines[1]);
    }
    if (came) RemoveUnnamedAds(lines);
    // Measured after pruning, so only the files that survive count against maxAdsBytes.
    adsBytes_ = FolderBytes(settings_.adsFolder);
    for (std::size_t i = 2; i < lines.size() && !stop_.load(); ++i) {
        try {
            HandleLine(lines[i]);
        } catch (const std::exception&) {
            // A line that fails is skipped.
        }
    }
    return !stop_.load();
}

void TAdLoad::HandleLine(const std::string& line) {
    const TAdLine ad = SplitAdLine(line);
    if (ad.part1.empty() || ad.part2.empty()) return;
    switch (ad.kind) {
    case 'b':
        // 'b' files are always fetched again, and their result is not reported.
        AdFile(ad.part1, true);
        break;
    case 'i': {
        const TBannerLink link = BannerLinkOf(ad.part1);
        if (link.number != 0) sink_.BannerLink(link.number, link.caption, ad.part2);
        break;
    }
    case 'm':
        // 'm' reuses a file already on disk, while 'n' always fetches it again.
        if (const std::string path = AdFile(ad.part1, false); !path.empty()) sink_.MainMovie(path);
        break;
    case 'n':
        if (const std::string path = AdFile(ad.part1, true); !path.empty()) sink_.DialogMovie(path);
        break;
    case 'r':
        sink_.Popup(ad.part1, ad.part2);
        break;
    default:
        break;
    }
}

std::string TAdLoad::AdFile(const std::string& url, bool always) {
    const std::string name = AdFileName(url);
    if (name.empty()) return {};
    std::error_code ec;
    fs::create_directories(settings_.adsFolder, ec);
    const std::string path = settings_.adsFolder + name;
    if (!always && fs::is_regular_file(path, ec)) return path;
    // The file being replaced stays until its successor is whole, so it
    // still counts while the new one arrives.
    TAdLoadSettings bounded = settings_;
    // With 64 MiB allowed, 60 MiB held and a 16 MiB body limit, this fetch may take 4 MiB. When
    // Ads/ is full the limit is 0 and nothing is fetched.
    bounded.maxBodyBytes = std::min(settings_.maxBodyBytes, settings_.maxAdsBytes - adsBytes_);
    if (bounded.maxBodyBytes <= 0) return {};
    const std::int64_t before = download::TzkDownload::LocalFileSize(path);
    if (!FetchFile(bounded, url, path, stop_)) return {};
    // Only the growth is added: replacing a 3 MB file with a 5 MB one adds 2 MB.
    adsBytes_ += download::TzkDownload::LocalFileSize(path) - before;
    return path;
}

void TAdLoad::RemoveUnnamedAds(const std::vector<std::string>& lines) {
    std::set<std::string> named;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const TAdLine ad = SplitAdLine(lines[i]);
        if (!NamesAdFile(ad)) continue;
        if (std::string name = AdFileName(ad.part1); !name.empty()) named.insert(std::move(name));
    }
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(settings_.adsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Files and links only: a folder someone put there is not ours.
        if (!it->is_symlink(typeError) && !it->is_regular_file(typeError)) continue;
        // A name that no line gives, such as a "*.part" scratch file, is marked for removal.
        if (named.count(it->path().filename().string()) == 0) stale.push_back(it->path());
    }
    for (const fs::path& path : stale) fs::remove(path, ec);
}

}  // namespace tavrin::remote
