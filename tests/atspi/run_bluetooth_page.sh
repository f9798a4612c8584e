#!/usr/bin/env bash
# Runs drive_bluetooth_page.py in a session bus of its own, in which the
# AT-SPI bus launcher (at-spi2-core) is activated on demand, so parallel runs
# and the desktop of the machine never see each other.
# Usage: run_bluetooth_page.sh TAVRIN VPHONE STACKS_DIR [DRIVER [ARG]]
# (DRIVER: a script of this folder, default drive_bluetooth_page.py; ARG is
# handed to it, e.g. "several" for the run to three phones)
set -euo pipefail
[[ $# -ge 3 && $# -le 5 ]] || { echo "usage: $0 TAVRIN VPHONE STACKS_DIR [DRIVER [ARG]]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

for tool in dbus-run-session Xvfb /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "atspi: $tool is missing (run tools/deps.sh)" >&2; exit 1; }
done
# Debian's pyatspi lives in the system interpreter's packages.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null \
  || { echo "atspi: python3-pyatspi is missing (run tools/deps.sh)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-atspi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The bus launcher and the program put their sockets here.
mkdir -m 700 "$scratch/run"
export XDG_RUNTIME_DIR=$scratch/run
unset DISPLAY WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS

dbus-run-session -- /usr/bin/python3 "$here/${4:-drive_bluetooth_page.py}" "$1" "$2" "$3" "$scratch" "${5:-}"
