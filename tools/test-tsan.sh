#!/usr/bin/env bash
# Builds everything but the Qt layer with ThreadSanitizer, warnings as errors,
# and runs those suites: the portable libraries, the stand-in stacks (loaded
# with dlopen, built with the same flags), tavrin-cli and vphone. Usage:
# bash tools/test-tsan.sh [extra ctest arguments]
#
# Every instrumented process writes its reports into <build>/tsan/, the
# programs the tests start (vphone, tavrin-cli) included, whose own output a
# test may never show. A report there fails the run even when the test that
# started the process passed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
BUILD=${TAVRIN_TSAN_BUILD:-build-tsan}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIN_TSAN=ON -DTAVRIN_GUI=OFF -DTAVRIN_TESTS=ON -DTAVRIN_WERROR=ON
cmake --build "$BUILD" -j "$(nproc)"

reports=$PWD/$BUILD/tsan
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:log_path=$reports/report
status=0
ctest --test-dir "$BUILD" --output-on-failure -j "$(( $(nproc) * 2 ))" "$@" || status=$?

shopt -s nullglob
found=("$reports"/report.*)
if (( ${#found[@]} )); then
  for f in "${found[@]}"; do
    echo "==== ThreadSanitizer: $f"
    cat "$f"
  done
  echo "test-tsan: ${#found[@]} ThreadSanitizer report(s), see above" >&2
  (( status )) || status=1
fi
exit "$status"
