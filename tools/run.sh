#!/usr/bin/env bash
# Builds the desktop application in Release and starts it on its demo
# default: a virtual phone (vphone, an OBEX Object Push server) listens on
# loopback, and the virtual radio world gives this PC a Microsoft-stack radio
# that sees that phone. Files pushed to it land in build/demo-phone/inbox.
# On a machine without a display the program runs under a virtual X server
# (xvfb-run). TAVRIN_BT_WORLD set by the caller replaces the demo world.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_GUI=ON
cmake --build build -j "$(nproc)"

demo=build/demo-phone
mkdir -p "$demo/inbox"
vphone_pid=
cleanup() { [[ -n "$vphone_pid" ]] && kill "$vphone_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [[ -z "${TAVRIN_BT_WORLD:-}" ]]; then
  build/bin/vphone --tcp 127.0.0.1:0 --inbox "$demo/inbox" >"$demo/vphone.log" 2>&1 &
  vphone_pid=$!
  port=
  for _ in $(seq 1 100); do
    port=$(awk '/^listening/{print $2; exit}' "$demo/vphone.log" 2>/dev/null || true)
    [[ -n "$port" ]] && break
    sleep 0.05
  done
  [[ -n "$port" ]] || { echo "run: the virtual phone did not start (see $demo/vphone.log)" >&2; exit 1; }
  cat >"$demo/BtWorld.ini" <<WORLD
[Stacks]
Microsoft=ready
[Radio1]
Stack=Microsoft
Address=(00:0A:3A:11:22:33)
Name=Tavrin Demo PC
ClassOfDevice=0x3E010C
Manufacturer=10
SubVersion=4
[Device1]
Address=(00:11:22:33:44:55)
Name=Demo Phone
ClassOfDevice=0x5A020C
Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:$port
WORLD
  export TAVRIN_BT_WORLD=$PWD/$demo/BtWorld.ini
  echo "run: virtual phone on 127.0.0.1:$port (inbox $demo/inbox); try:"
  echo "     TAVRIN_BT_WORLD=$TAVRIN_BT_WORLD build/bin/tavrin-cli push '(00:11:22:33:44:55)' FILE"
fi

# A few phone files on loopback for "新建下载" until the resource site comes:
# build/demo-site served by Python's own HTTP server.
site=build/demo-site
mkdir -p "$site"
head -c 48000 /dev/urandom >"$site/demo-game.jar"
head -c 12000 /dev/urandom >"$site/demo-ring.mid"
printf 'Tavrin demo note\r\n' >"$site/demo-note.txt"
site_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server "$site_port" --bind 127.0.0.1 --directory "$site" >"$site.log" 2>&1 &
site_pid=$!
cleanup() {
  [[ -n "$vphone_pid" ]] && kill "$vphone_pid" 2>/dev/null || true
  kill "$site_pid" 2>/dev/null || true
}
echo "run: demo files for 新建下载: http://127.0.0.1:$site_port/demo-game.jar (also demo-ring.mid, demo-note.txt)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  xvfb-run -a build/bin/tavrin "$@"
else
  build/bin/tavrin "$@"
fi
