#!/usr/bin/env bash
# Builds the desktop application in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_GUI=ON
cmake --build build -j "$(nproc)"
exec build/bin/tavrin "$@"
