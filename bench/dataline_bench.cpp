// links: tavrin_dataline
// The data-line run against `cp` + `sync`: one large file and many small
// ones copied into a target folder (argument 1; default a folder under the
// temporary folder) through the send run, then the same files with
// `cp` followed by `sync`, the large file and the small ones each on their
// own. Prints the times and their ratios (cp / run: 1.0 means as fast as
// cp + sync). Sizes: TAVRIN_BENCH_BIG_MIB (default 1024),
// TAVRIN_BENCH_SMALL_COUNT (default 500) files of 100 KiB. The run reports a
// file copied only once it is flushed to the drive, cp + sync flushes once at
// the end: what the run's batched flushes cost shows in the small files.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dataline/DataLineSend.h"
#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "platform/Locks.h"

using namespace tavrin;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

class QuietHost : public dataline::IDataLineHost {
public:
    void SetHint(const std::string&) override {}
    void ShowProgress(bool) override {}
    void SetProgress(int) override {}
    bool AskOverwrite(const std::string&) override { return true; }
    bool HistoryViewShowing() const override { return false; }
    void RunEnded(bool) override {}
};

long EnvOr(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::atol(v) : fallback;
}

void WriteBytes(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
    for (std::size_t done = 0; done < size; done += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    }
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The run over `files` into `folder`, in seconds.
double TimeRun(const std::vector<std::string>& files, const fs::path& folder, dataline::TDataLineCounters& counters) {
    platform::AppLocks locks;
    model::TFileLists lists(locks.view);
    for (const std::string& f : files) {
        model::TFileInfo e;
        e.Title = e.FileName = fs::path(f).filename().string();
        e.FilePath = f;
        e.State = 1;
        lists.AppendToCurrent(model::EncodeEntry(e));
    }
    QuietHost host;
    phone::TTransferGate gate;
    ::sync();
    gate.TryBegin(phone::TransferKind::DataLineCopy);
    const Clock::time_point start = Clock::now();
    {
        dataline::TDataLineSend run({lists, locks.worker, host, gate, counters}, folder.string());
        while (!run.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Seconds(start);
}

// `cp` of `files` into `folder` and one `sync`, in seconds.
double TimeCp(const std::vector<std::string>& files, const fs::path& folder, int& status) {
    ::sync();
    const Clock::time_point start = Clock::now();
    std::string command = "cp";
    for (const std::string& f : files) command += " '" + f + "'";
    command += " '" + folder.string() + "/' && sync";
    status = std::system(command.c_str());
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long bigMiB = EnvOr("TAVRIN_BENCH_BIG_MIB", 1024);
    const long smallCount = EnvOr("TAVRIN_BENCH_SMALL_COUNT", 500);
    const fs::path base = fs::temp_directory_path() / ("tavrin-dataline-bench-" + std::to_string(::getpid()));
    const fs::path source = base / "source";
    const fs::path target = argc > 1 ? fs::path(argv[1]) : base / "target";
    fs::create_directories(source);
    const fs::path runTarget = target / "run";
    const fs::path cpTarget = target / "cp";

    struct Part {
        const char* name;
        std::vector<std::string> files;
        double run = 0, cp = 0;
    };
    Part big{"1 large file", {}};
    big.files.push_back((source / "big.bin").string());
    WriteBytes(big.files.back(), static_cast<std::size_t>(bigMiB) << 20);
    Part small{"small files", {}};
    for (long i = 0; i < smallCount; ++i) {
        small.files.push_back((source / ("small" + std::to_string(i) + ".jar")).string());
        WriteBytes(small.files.back(), 100 * 1024);
    }

    std::printf("data-line run: %ld MiB + %ld x 100 KiB into %s\n", bigMiB, smallCount, target.c_str());
    dataline::TDataLineCounters counters;
    int cpStatus = 0;
    std::error_code ignored;
    for (Part* part : {&big, &small}) {
        fs::create_directories(runTarget);
        fs::create_directories(cpTarget);
        part->run = TimeRun(part->files, runTarget, counters);
        // The same room for cp on a small drive.
        fs::remove_all(runTarget, ignored);
        part->cp = TimeCp(part->files, cpTarget, cpStatus);
        fs::remove_all(cpTarget, ignored);
        std::printf("  %-13s run %.3f s  cp + sync %.3f s  ratio cp/run %.2f\n", part->name, part->run, part->cp,
                    part->cp / part->run);
    }
    const double run = big.run + small.run;
    const double cp = big.cp + small.cp;
    std::printf("  all           run %.3f s  cp + sync %.3f s  (%u copied, %u failed, cp status %d)\n", run, cp,
                counters.success.load(), counters.failure.load(), cpStatus);
    std::printf("  ratio cp/run %.2f (>= 0.9 wanted)\n", cp / run);
    fs::remove_all(base, ignored);
    return counters.failure == 0 && cpStatus == 0 ? 0 : 1;
}
