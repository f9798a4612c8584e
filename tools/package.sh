#!/usr/bin/env bash
# Builds the Debian package: a Release build with the default options (tests
# off) in build-pkg/, then cpack. Prints the path of the .deb.
# Usage: bash tools/package.sh    (TAVRIN_PACKAGE_BUILD names another folder;
# TAVRIN_PACKAGE_TESTS=ON builds the tests in the same tree, which changes
# nothing that is installed)
set -euo pipefail
cd "$(dirname "$0")/.."
TAVRIN_PACKAGE_DEPS=1 bash tools/deps.sh
BUILD=${TAVRIN_PACKAGE_BUILD:-build-pkg}
cmake -S . -B "$BUILD" -G Ninja -U "TAVRIN_*" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS="${TAVRIN_PACKAGE_TESTS:-OFF}" >&2
cmake --build "$BUILD" -j "$(nproc)" >&2
rm -f "$BUILD"/tavrin_*.deb
(cd "$BUILD" && cpack -G DEB >&2)
deb=$(ls "$BUILD"/tavrin_*.deb)
echo "$(realpath "$deb")"
