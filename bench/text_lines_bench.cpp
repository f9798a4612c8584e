// links: tavrin_platform benchmark
// ReadTextLines / WriteTextLines against a plain read and write of the same
// bytes: 100,000 list lines of about 200 bytes, the size of a long history.
#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tavrin::platform;

// kind 0: list lines with Chinese titles and folders; kind 1: ASCII only.
std::vector<std::string> MakeLines(int64_t kind) {
    // Each kind makes exactly 100,000 lines.
    std::vector<std::string> lines;
    lines.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        std::string line = kind == 0 ? "1\t已发送\t铃声" + n + ".mp3\t/home/user/下载/铃声" + n + ".mp3\t" +
                                           "http://127.0.0.1:8080/files/ring" + n + ".mp3\t"
                                     : "1\tSent\tring" + n + ".mp3\t/home/user/Downloads/ring" + n + ".mp3\t" +
                                           "http://127.0.0.1:8080/files/ring" + n + ".mp3\t";
        // Each line is padded with 'x' to exactly 200 bytes, or cut to 200 if longer. With "\r\n"
        // the joined file is therefore 100,000 × 202 = 20,200,000 bytes.
        line.resize(200, 'x');
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    // Every line, including the last one, ends in "\r\n".
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

std::string PathFor(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    // $TMPDIR is used unless it is unset or empty. The process id keeps runs that happen at the
    // same time apart.
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrin-bench-" + name + "-" + std::to_string(::getpid());
}

void PlainWrite(const std::string& path, const std::string& bytes, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program aborts on an open failure or on a short write, so no timing is taken on a
    // partial file.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    if (sync) ::fsync(fd);
    ::close(fd);
}

void BM_PlainRead(benchmark::State& state) {
    const std::string path = PathFor("read");
    PlainWrite(path, Joined(MakeLines(state.range(0))), false);
    for (auto _ : state) {
        std::string bytes;
        const int fd = ::open(path.c_str(), O_RDONLY);
        // The buffer is 25 << 20 = 26,214,400 bytes, larger than the 20,200,000-byte file, so one
        // read() call can take all of it.
        bytes.resize(25 << 20);
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        ::close(fd);
        // Shrinks the buffer to what the read returned.
        bytes.resize(static_cast<size_t>(n));
        benchmark::DoNotOptimize(bytes);
    }
    std::remove(path.c_str());
}

void BM_ReadTextLines(benchmark::State& state) {
    const std::string path = PathFor("lines");
    // The file is built exactly as for BM_PlainRead, so both benchmarks read the same bytes.
    PlainWrite(path, Joined(MakeLines(state.range(0))), false);
    for (auto _ : state) {
        std::vector<std::string> lines;
        ReadTextLines(path, lines);
        benchmark::DoNotOptimize(lines);
    }
    std::remove(path.c_str());
}

void BM_PlainWrite(benchmark::State& state) {
    const std::string path = PathFor("pwrite");
    const std::string bytes = Joined(MakeLines(state.range(0)));
    // A second argument of 1 makes every write call fsync.
    for (auto _ : state) PlainWrite(path, bytes, state.range(1) != 0);
    std::remove(path.c_str());
}

void BM_WriteTextLines(benchmark::State& state) {
    const std::string path = PathFor("wlines");
    const auto lines = MakeLines(state.range(0));
    // Every iteration rewrites the same path.
    for (auto _ : state) WriteTextLines(path, lines);
    std::remove(path.c_str());
}

// First argument: the kind of lines; for the plain write, the second says
// whether it syncs to disk as WriteTextLines does.
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Kind 0 is written both without and with fsync.
BENCHMARK(BM_PlainWrite)->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);
// Only kind 0 is written through WriteTextLines.
BENCHMARK(BM_WriteTextLines)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main(), which runs every benchmark registered above.
BENCHMARK_MAIN();
