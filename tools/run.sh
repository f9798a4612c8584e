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

# The demo resource site (site/demo) served by nginx on 127.0.0.1:8088, the
# program's default site address. When 8088 is taken the site takes a free
# port and the program's Config.ini names it ([Site] Address); every other
# line of that file stays as it is.
site=$PWD/build/demo-site
site_port=8088
if ! /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",8088))' 2>/dev/null; then
  site_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
fi
site_address=$(bash tools/demo-site.sh start "$site_port" "$site")
cleanup() {
  [[ -n "$vphone_pid" ]] && kill "$vphone_pid" 2>/dev/null || true
  bash tools/demo-site.sh stop "$site" || true
}
# The program folder of build/bin/tavrin: TAVRIN_HOME, else the program's
# own folder when it is writable, else $XDG_DATA_HOME/tavrin.
if [[ -n "${TAVRIN_HOME:-}" ]]; then program_folder=$TAVRIN_HOME
elif [[ -w build/bin ]]; then program_folder=build/bin
else program_folder=${XDG_DATA_HOME:-$HOME/.local/share}/tavrin
fi
mkdir -p "$program_folder/ParaFile"
/usr/bin/python3 tools/demo-site-address.py "$program_folder/ParaFile/Config.ini" "$site_address"
echo "run: demo resource site $site_address (start page ${site_address}minisite.php; served from $site/root)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  xvfb-run -a build/bin/tavrin "$@"
else
  build/bin/tavrin "$@"
fi
