#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them. They print
# figures; none of them fails on timing.
set -euo pipefail
cd "$(dirname "$0")/.."
TAVRIN_BENCH_DEPS=1 bash tools/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON \
  -DTAVRIN_TESTS=OFF -DTAVRIN_GUI=OFF
benches=()
for f in bench/*_bench.cpp; do benches+=("$(basename "$f" .cpp)"); done
cmake --build build-bench -j "$(nproc)" --target "${benches[@]}"
for b in "${benches[@]}"; do echo "== $b"; "build-bench/bin/$b"; done
