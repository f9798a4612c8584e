#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them. They print
# figures; none of them fails on timing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON \
  -DTAVRIN_TESTS=OFF -DTAVRIN_GUI=OFF
cmake --build build-bench -j "$(nproc)"
for b in build-bench/bin/*_bench; do echo "== $(basename "$b")"; "$b"; done
