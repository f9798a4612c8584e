// links: tavrin_model
// The four lists at sizes far beyond everyday use (hundreds of entries):
// loading and saving against a plain loop over the same bytes, finding the
// last line, and a send-run-like walk over the whole current list.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/model/DeviceLine.h"
#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"

using namespace tavrin::model;
using Clock = std::chrono::steady_clock;

namespace {

// Wall seconds from `start` to now on the steady clock, which does not jump when the system time
// is changed.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ru_maxrss is the process's peak resident size, which Linux reports in KiB. It never falls, so
// each figure taken from it is the highest point reached so far, not the current size.
long MaxRssKiB() {
    rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// About 180 bytes, Chinese title, as a download leaves it.
std::string EntryLineFor(int i, int state) {
    TFileInfo e;
    e.State = state;
    // The index goes into the title, file name and both URLs, so every line is distinct and none
    // is a duplicate of another.
    e.Title = "经典铃声第" + std::to_string(i) + "首 Ring Tone";
    e.FileName = "ring" + std::to_string(i) + ".mp3";
    e.FilePath = "/home/user/tavrin/downloads/" + e.FileName;
    e.DownUrl = "http://127.0.0.1:8080/down/ring/" + std::to_string(i) + "/" + e.FileName;
    e.InfoUrl = "http://127.0.0.1:8080/info?id=" + std::to_string(i);
    e.SizeText = "1.05M";
    e.CreateTime = "2024-03-05 07:08:09";
    e.Marked = true;
    return EncodeEntry(e);
}

std::string DeviceLineFor(int i) {
    char address[32];
    // The address is built from the low 24 bits of i. For example, i = 300 (0x12C) gives
    // "(00:11:22:00:01:2C)".
    std::snprintf(address, sizeof address, "(00:11:22:%02X:%02X:%02X)", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    return MakeDeviceLine(0x5A020C, address, "我的手机 " + std::to_string(i));
}

// Each line, the last one included, is followed by CRLF. An empty vector gives an empty string.
std::string JoinCrlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// The bytes go to path + ".tmp", which is then renamed over `path`, so the file is replaced whole.
// fflush must come before fsync: fsync only reaches bytes that stdio has already handed to the
// kernel.
void WritePlain(const std::string& path, const std::string& bytes, bool sync) {
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    // An input that cannot be written ends the benchmark at once, rather than timing a failed run.
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    if (sync) ::fsync(fileno(f));
    std::fclose(f);
    std::filesystem::rename(temp, path);
}

std::vector<std::string> ReadPlain(const std::string& path) {
    std::vector<std::string> lines;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    std::string bytes;
    char buf[1 << 16];
    // Reads the whole file in 64 KiB chunks before splitting it, so the plain loop pays for one
    // copy of the bytes, as a loader would.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    std::size_t start = 0;
    // Only text that ends in CRLF becomes a line; anything after the last CRLF is dropped.
    // JoinCrlf always ends with CRLF, so nothing is lost here.
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.emplace_back(bytes, start, end - start);
    return lines;
}

// Wall time is at the mercy of other work on the machine; the CPU time of
// this process is steadier, so the table uses it (the best of three runs).
// Saving waits for the disk in fsync, which no CPU time shows: the wall
// times of saving are printed apart.
struct Times {
    // Both fields start huge so that the first Best call replaces them.
    double cpu = 1e30, wall = 1e30;
};

double CpuSeconds() {
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
void Best(Times& t, F&& work) {
    const double cpu = CpuSeconds();
    const auto wall = Clock::now();
    work();
    t.cpu = std::min(t.cpu, CpuSeconds() - cpu);
    t.wall = std::min(t.wall, SecondsSince(wall));
}

struct Figures {
    Times load, plainRead, save, plainWrite, plainWriteSync, walk;
    double coldLookup = 0, warmLookup = 0;
    long rssAfterLoad = 0, rssAfterSave = 0, rssAfterWalk = 0;
};

constexpr int kRuns = 3;
const char* const kNames[] = {"BtDevList.btd", "Current.btd", "History.btd", "Huishou.btd"};

// Each list gets its own range of indices (0..n-1, n..2n-1, 2n..3n-1), so no entry appears in two
// lists. The plain read then counts 4n lines.
Figures Run(int n, const std::string& folder) {
    Figures f;
    std::string bytes[4];
    {
        std::vector<std::string> files[4];
        for (int i = 0; i < n; ++i) {
            files[0].push_back(DeviceLineFor(i));
            files[1].push_back(EntryLineFor(i, 1));
            files[2].push_back(EntryLineFor(n + i, 2));
            files[3].push_back(EntryLineFor(2 * n + i, 3));
        }
        for (int k = 0; k < 4; ++k) bytes[k] = JoinCrlf(files[k]);
    }
    auto writeInputs = [&] {
        for (int k = 0; k < 4; ++k) WritePlain(folder + kNames[k], bytes[k], false);
    };
    writeInputs();

    std::size_t plainLines = 0;
    for (int r = 0; r < kRuns; ++r) {
        Best(f.plainRead, [&] {
            plainLines = 0;
            for (const char* name : kNames) plainLines += ReadPlain(folder + name).size();
        });
    }

    tavrin::platform::AppLocks locks;
    auto& viewLock = locks.view;
    for (int r = 0; r < kRuns; ++r) {
        TFileLists lists(viewLock);
        Best(f.load, [&] { lists.LoadLists(folder, ""); });
        // The model must load exactly as many lines as the plain read found; otherwise the timing
        // compares different work, and the run aborts.
        if (lists.Count(ListKind::Current) + lists.Count(ListKind::History) + lists.Count(ListKind::Recycle) +
                lists.DeviceLines().size() != plainLines)
            std::abort();
    }
    f.rssAfterLoad = MaxRssKiB();

    // A fresh instance is loaded, so that the save and lookup figures below do not depend on which
    // timed load came last.
    TFileLists lists(viewLock);
    lists.LoadLists(folder, "");
    for (int r = 0; r < kRuns; ++r) Best(f.save, [&] { lists.SaveLists(folder); });
    f.rssAfterSave = MaxRssKiB();
    // The plain writes put back the same bytes the model saved, so the later loads in the walk
    // read the same inputs.
    for (int r = 0; r < kRuns; ++r) Best(f.plainWrite, writeInputs);
    for (int r = 0; r < kRuns; ++r) {
        Best(f.plainWriteSync, [&] {
            for (int k = 0; k < 4; ++k) WritePlain(folder + kNames[k], bytes[k], true);
        });
    }

    // The last line, searched with different letter case: the first search
    // of a fresh list and then repeated ones.
    std::string last;
    lists.LineAt(ListKind::Current, static_cast<std::size_t>(n - 1), last);
    // Only ASCII a–z is upper-cased. The bytes of the UTF-8 Chinese title are all 0x80 or above
    // and stay unchanged. IndexOf must still find the line at n-1, or the run aborts.
    for (char& c : last) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    double cpu = CpuSeconds();
    if (lists.IndexOf(ListKind::Current, last) != n - 1) std::abort();
    f.coldLookup = CpuSeconds() - cpu;
    // Repeats scale so that each size does about two million line visits: n = 1000 gives 2000
    // lookups, and n = 100000 gives the floor of 20.
    const int lookups = std::max(20, 2000000 / n);
    cpu = CpuSeconds();
    for (int i = 0; i < lookups; ++i)
        if (lists.IndexOf(ListKind::Current, last) != n - 1) std::abort();
    // The result is the average CPU time of one lookup.
    f.warmLookup = (CpuSeconds() - cpu) / lookups;

    // A send run: take the first line, decode it, remove it, append it to
    // the history as sent.
    for (int r = 0; r < kRuns; ++r) {
        TFileLists run(viewLock);
        run.LoadLists(folder, "");
        Best(f.walk, [&] {
            std::string line;
            while (run.LineAt(ListKind::Current, 0, line)) {
                TFileInfo e;
                DecodeEntry(line, e);
                if (!run.RemoveFromCurrent(line)) std::abort();
                e.State = stSent;
                run.AppendToHistory(EncodeEntry(e));
            }
        });
        // The history started with n entries and received all n from the current list, so it must
        // end with 2n.
        if (run.Count(ListKind::History) != static_cast<std::size_t>(2 * n)) std::abort();
    }
    f.rssAfterWalk = MaxRssKiB();
    return f;
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-lists-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in `pattern` with a unique name and creates that directory.
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::string folder = pattern + "/";

    std::printf("Four list files of N lines each (entry lines ~180 bytes, Chinese titles), no views.\n");
    std::printf("CPU ms, best of %d; ratio = model / plain loop over the same bytes (target <= 3).\n", kRuns);
    std::printf("Saving is compared with a plain fwrite + fsync + rename of the same bytes (the model's\n"
                "atomic save syncs each file too); without the fsync the plain write takes the time in [].\n\n");
    std::printf("%7s | %7s %7s %5s | %7s %7s %5s %7s | %9s %9s | %7s | %9s %9s %9s\n", "N", "load", "plain",
                "ratio", "save", "plain", "ratio", "[nosync]", "find1 us", "find us", "walk", "rss load", "rss save",
                "rss walk");
    Figures at10k, at100k;
    // This is the baseline peak before any run. The rss columns subtract it, and because the peak
    // never falls, each size's figure includes the peaks of the sizes before it.
    const long rssBefore = MaxRssKiB();
    std::vector<std::pair<int, Figures>> all;
    for (int n : {1000, 10000, 100000}) {
        Figures f = Run(n, folder);
        all.emplace_back(n, f);
        std::printf("%7d | %7.1f %7.1f %5.2f | %7.1f %7.1f %5.2f %7.1f | %9.1f %9.1f | %7.1f | %8ldK %8ldK %8ldK\n",
                    n, f.load.cpu * 1e3, f.plainRead.cpu * 1e3, f.load.cpu / f.plainRead.cpu, f.save.cpu * 1e3,
                    f.plainWriteSync.cpu * 1e3, f.save.cpu / f.plainWriteSync.cpu, f.plainWrite.cpu * 1e3,
                    f.coldLookup * 1e6, f.warmLookup * 1e6,
                    f.walk.cpu * 1e3, f.rssAfterLoad - rssBefore, f.rssAfterSave - rssBefore,
                    f.rssAfterWalk - rssBefore);
        // The 10k and 100k figures feed the growth line. For a tenfold size, 15x allows some
        // growth beyond linear.
        if (n == 10000) at10k = f;
        if (n == 100000) at100k = f;
    }
    std::printf("\nWall ms of saving (disk included): ");
    for (const auto& [n, f] : all)
        std::printf(" N=%d model %.1f, plain+fsync %.1f (%.2fx);", n, f.save.wall * 1e3, f.plainWriteSync.wall * 1e3,
                    f.save.wall / f.plainWriteSync.wall);
    std::printf("\nGrowth 10k -> 100k (target <= 15x): load %.1fx, save %.1fx, find %.1fx, walk %.1fx\n",
                at100k.load.cpu / at10k.load.cpu, at100k.save.cpu / at10k.save.cpu,
                at100k.warmLookup / at10k.warmLookup, at100k.walk.cpu / at10k.walk.cpu);
    std::printf("  (the plain loops over the same bytes grow: read %.1fx, write %.1fx)\n",
                at100k.plainRead.cpu / at10k.plainRead.cpu, at100k.plainWriteSync.cpu / at10k.plainWriteSync.cpu);
    std::printf("Send-run walk over 10,000 entries: %.1f ms CPU, %.1f ms wall (target < 1000 ms)\n",
                at10k.walk.cpu * 1e3, at10k.walk.wall * 1e3);
    std::printf("Peak RSS %ld KiB (rss columns: growth of the peak over the %ld KiB at start)\n", MaxRssKiB(),
                rssBefore);

    // The error_code overload keeps a failed cleanup from throwing after the figures are printed.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
