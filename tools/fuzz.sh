#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for the given
# number of seconds (default 300), two at a time.
# Usage: bash tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
TAVRIN_FUZZ_DEPS=1 bash tools/deps.sh
SECONDS_EACH=${1:-300}; shift || true
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVRIN_FUZZ=ON -DTAVRIN_SANITIZE=ON -DTAVRIN_TESTS=OFF -DTAVRIN_GUI=OFF
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"
mkdir -p build-fuzz/logs
for t in "${targets[@]}"; do
  work="build-fuzz/corpus/$t"; mkdir -p "$work"
  ( build-fuzz/bin/"$t" "$work" "fuzz/corpus/$t" -max_total_time="$SECONDS_EACH" \
      -rss_limit_mb=2048 -max_len=65536 >"build-fuzz/logs/$t.log" 2>&1 \
    && echo "$t: clean for ${SECONDS_EACH}s ($(grep -Eo '#[0-9]+' "build-fuzz/logs/$t.log" | tail -1) runs)" \
    || { echo "$t: FAILED, see build-fuzz/logs/$t.log"; exit 1; } ) &
  while [[ $(jobs -r | wc -l) -ge 2 ]]; do sleep 1; done
done
wait
