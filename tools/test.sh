#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs every test; then the ThreadSanitizer build of
# everything but the Qt layer and its tests (tools/test-tsan.sh). Both must
# pass. Usage: bash tools/test.sh [extra ctest arguments, given to both runs]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
BUILD=${TAVRIN_TEST_BUILD:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIN_SANITIZE=ON -DTAVRIN_TESTS=ON -DTAVRIN_GUI=ON -DTAVRIN_WERROR=ON
cmake --build "$BUILD" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" --output-on-failure -j "$(( $(nproc) * 2 ))" "$@"
bash tools/test-tsan.sh "$@"
