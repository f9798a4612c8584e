#!/usr/bin/env bash
# Builds the desktop application in Release and starts it on its demo
# default: three virtual phones (vphone, an OBEX Object Push server) listen on
# loopback, and the virtual radio world gives this PC a Microsoft-stack radio
# that sees them ("Demo Phone", "Demo Phone 2", "Demo Phone 3"). Files pushed
# to them land in build/demo-phone/inbox, inbox2 and inbox3.
# On a machine without a display the program runs under a virtual X server
# (xvfb-run). TAVRIN_BT_WORLD set by the caller replaces the demo world.
# The demo PC's radio also takes pushes (PushEndpoint, a free loopback port):
# the line printed at start shows how a virtual phone pushes a file to the
# program, which asks whether to take it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_GUI=ON
cmake --build build -j "$(nproc)"

demo=build/demo-phone
vphone_pids=()
cleanup() { for pid in "${vphone_pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# Three virtual phones, each taking at most TAVRIN_DEMO_RATE KiB per second
# (default 256, about what a phone's radio takes; 0: as fast as loopback),
# so that a run to several phones shows each row's progress. Phone n saves
# into build/demo-phone/inbox (n = 1), inbox2, inbox3.
rate=${TAVRIN_DEMO_RATE:-256}
start_phone() {  # inbox log -> prints the port
  local inbox=$1 log=$2 port=
  mkdir -p "$inbox"
  local args=(--tcp 127.0.0.1:0 --inbox "$inbox")
  [[ "$rate" != 0 ]] && args+=(--rate "$rate")
  build/bin/vphone "${args[@]}" >"$log" 2>&1 &
  vphone_pids+=($!)
  for _ in $(seq 1 100); do
    port=$(awk '/^listening/{print $2; exit}' "$log" 2>/dev/null || true)
    [[ -n "$port" ]] && break
    sleep 0.05
  done
  [[ -n "$port" ]] || { echo "run: the virtual phone did not start (see $log)" >&2; exit 1; }
  echo "$port"
}

if [[ -z "${TAVRIN_BT_WORLD:-}" ]]; then
  mkdir -p "$demo"
  # Started here, not in a command substitution, so their ids are kept.
  ports=()
  for n in 1 2 3; do
    suffix=$([[ $n == 1 ]] && echo "" || echo "$n")
    log="$demo/vphone$suffix.log"
    start_phone "$demo/inbox$suffix" "$log" >"$demo/port$n"
    ports+=("$(cat "$demo/port$n")")
  done
  pc_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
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
PushEndpoint=tcp:127.0.0.1:$pc_port
[Device1]
Address=(00:11:22:33:44:55)
Name=Demo Phone
ClassOfDevice=0x5A020C
Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:${ports[0]}
[Device2]
Address=(00:11:22:33:44:56)
Name=Demo Phone 2
ClassOfDevice=0x5A020C
Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:${ports[1]}
[Device3]
Address=(00:11:22:33:44:57)
Name=Demo Phone 3
ClassOfDevice=0x5A020C
Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:${ports[2]}
WORLD
  # A phone's own world, in which this PC is the device it pushes to.
  cat >"$demo/PhoneWorld.ini" <<WORLD
[Stacks]
Microsoft=ready
[Radio1]
Stack=Microsoft
Address=(00:11:22:33:44:55)
Name=Demo Phone
[Device1]
Address=(00:0A:3A:11:22:33)
Name=Tavrin Demo PC
ClassOfDevice=0x3E010C
Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:$pc_port
WORLD
  export TAVRIN_BT_WORLD=$PWD/$demo/BtWorld.ini
  echo "run: virtual phones on 127.0.0.1:${ports[0]}, ${ports[1]}, ${ports[2]} (inboxes $demo/inbox, inbox2, inbox3; $rate KiB/s); try:"
  echo "     TAVRIN_BT_WORLD=$TAVRIN_BT_WORLD build/bin/tavrin-cli push '(00:11:22:33:44:55),(00:11:22:33:44:56),(00:11:22:33:44:57)' FILE"
  echo "run: the program takes pushes on 127.0.0.1:$pc_port; a phone sends it a file with:"
  echo "     TAVRIN_BT_WORLD=$PWD/$demo/PhoneWorld.ini TAVRIN_HOME=$PWD/$demo build/bin/tavrin-cli push '(00:0A:3A:11:22:33)' FILE"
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
  for pid in "${vphone_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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
