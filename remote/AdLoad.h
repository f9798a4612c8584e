#pragma once
// TAdLoad: the loader thread of the remote configuration. It fetches the
// site's "config/pelzoconfig1211.txt" (or, when that fails,
// "config/ovconfig.txt"), saves what came as "ovconfig.txt" in ParaFile/
// (empty when both failed), reports a newer version, fetches the
// advertising files into Ads/ and reports each line's effect, then ends.
//
// Every request goes through the download engine (with the proxy of the
// settings), with an inactivity limit and a limit on the whole request; a
// body over maxBodyBytes is dropped. Each file is written under a scratch
// name and renamed, so Ads/ and ParaFile/ never hold half a file.
//
// Ads/ as a whole holds at most maxAdsBytes: the lines take their room in
// the order of the file, and a file that no longer fits is not fetched (a
// body that would pass what is left is dropped like one over its own
// limit). A load whose configuration came first removes from Ads/ the
// files that none of its lines names (leftovers of older configurations,
// scratch files); without a configuration nothing is removed.
//
// The loader runs nothing and shows nothing: it reports to an IAdSink from
// its own thread, and the sink (the GUI) queues the changes onto its own
// thread. A failing advertising line is skipped; the load fails only when
// the update check is allowed and cannot read its lines.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/ProxySettings.h"
#include "platform/MessageLoop.h"

namespace tavrin::remote {

// Told from the loader's thread, in the order of the file.
class IAdSink {
public:
    virtual ~IAdSink() = default;
    // Line 1 differs from our version and line 2 is not empty; only sent
    // when the update check is allowed.
    virtual void UpdateAvailable(const std::string& version, const std::string& whereFrom) = 0;
    virtual void BannerLink(int number, const std::string& caption, const std::string& address) = 0;
    virtual void MainMovie(const std::string& path) = 0;
    virtual void DialogMovie(const std::string& path) = 0;
    virtual void Popup(const std::string& text, const std::string& address) = 0;
    // The last call: true when the load counts as loaded (the rotation
    // runs), false when it is to be tried again later.
    virtual void LoadEnded(bool loaded) = 0;
};

struct TAdLoadSettings {
    std::string siteAddress;      // the resource site, ends in "/"
    std::string paraFolder;       // ParaFile/, ends in "/"
    std::string adsFolder;        // Ads/, ends in "/"
    bool allowUpdateCheck = true;
    download::ProxySettings proxy;
    int languageId = 2052;
    int readTimeOutMs = 60000;    // no byte for this long ends a request
    int requestLimitMs = 120000;  // no request lasts longer
    std::int64_t maxBodyBytes = 16 * 1024 * 1024;
    std::int64_t maxAdsBytes = 64 * 1024 * 1024;  // Ads/ as a whole
};

// One GET of `url` into `file` (through a scratch name) on the calling
// thread, which must be able to wait in the platform's message loop. False
// on any failure, a body over the limit, a time limit or `stop`.
bool FetchFile(const TAdLoadSettings& settings, const std::string& url, const std::string& file,
               const std::atomic<bool>& stop);

class TAdLoad {
public:
    // Starts the thread at once. `sink` outlives the loader.
    TAdLoad(TAdLoadSettings settings, IAdSink& sink);
    // Stops the load (a request in flight is closed) and waits for it.
    ~TAdLoad();
    TAdLoad(const TAdLoad&) = delete;
    TAdLoad& operator=(const TAdLoad&) = delete;

    void RequestStop();
    bool Finished() const { return finished_.load(); }

private:
    void Execute();
    bool Load();
    void HandleLine(const std::string& line);
    // The advertising file of `url` in Ads/: its path, or empty when it
    // cannot be had. `always` fetches it even when it is there.
    std::string AdFile(const std::string& url, bool always);
    // Removes the files of Ads/ that no advertising line of `lines` names.
    void RemoveUnnamedAds(const std::vector<std::string>& lines);

    const TAdLoadSettings settings_;
    IAdSink& sink_;
    std::int64_t adsBytes_ = 0;  // what Ads/ holds (loader's thread only)
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::mutex wakerMutex_;
    platform::ThreadWaker waker_;
    std::thread thread_;
};

}  // namespace tavrin::remote
