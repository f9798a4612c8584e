#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them. They print
# figures; none of them fails on timing.
set -euo pipefail
cd "$(dirname "$0")/.."
TAVRIN_BENCH_DEPS=1 bash tools/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON \
  -DTAVRIN_TESTS=OFF -DTAVRIN_GUI=ON
benches=()
for f in bench/*_bench.cpp; do benches+=("$(basename "$f" .cpp)"); done
cmake --build build-bench -j "$(nproc)" --target "${benches[@]}"
# (list_memory_bench among them: bytes per list entry, the exit's save and
# the window thread's longest stall in a 100,000-row rebuild.)
# Among them several_phones_bench: three virtual phones at 1024 KiB/s, the
# parallel send run against three single runs, from the application and
# from tavrin-cli, and the window thread's longest stall.
for b in "${benches[@]}"; do echo "== $b"; QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "build-bench/bin/$b"; done
# The window's longest stall again with 500 small files after the large one:
# their reports reach the window in batches.
echo "== dataline_stall_bench (with 500 small files)"
TAVRIN_BENCH_STALL_SMALL=500 QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build-bench/bin/dataline_stall_bench
# Start-up of the real program to its first painted window, on a virtual X
# display (as on a desktop) and on the offscreen platform.
cmake --build build-bench -j "$(nproc)" --target tavrin
echo "== startup_bench (xcb under Xvfb)"; QT_QPA_PLATFORM=xcb xvfb-run -a /usr/bin/python3 bench/startup_bench.py build-bench
echo "== startup_bench (offscreen)"; QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/startup_bench.py build-bench
# The same program with and without its resource browser, the demo site on
# loopback (the engine draws pages only where GL exists: under Xvfb).
echo "== browser_startup_bench (xcb under Xvfb)"
QT_QPA_PLATFORM=xcb xvfb-run -a /usr/bin/python3 bench/browser_startup_bench.py build-bench
# Push benchmark: tavrin-cli against vphone and openobex's obex_tcp in the same run.
cmake --build build-bench -j "$(nproc)" --target tavrin-cli vphone tavrin_standins
echo "== push_bench"; bash bench/push_bench.sh build-bench
echo "== receive_bench"; bash bench/receive_bench.sh build-bench
