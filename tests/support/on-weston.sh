#!/usr/bin/env bash
# Runs a command as the only client of a headless weston of its own: a
# private runtime folder and socket, so parallel runs and the machine's own
# desktop never see each other, and the compositor is stopped when the
# command ends. Qt is told to use its Wayland platform and has no X display.
# weston draws (pixman) and lets a client take a picture of its screen
# (weston-screenshooter), so a test can check what a user would see.
# Usage: on-weston.sh [--scale N] [--seconds S] -- COMMAND [ARG...]
#   --scale N    the output's integer scale (2: a 200 % desktop)
#   --seconds S  the command is stopped after S seconds (default 200)
set -euo pipefail
scale=1
limit=200
while [[ $# -gt 0 ]]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --seconds) limit=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--scale N] [--seconds S] -- COMMAND [ARG...]" >&2; exit 2; }
for tool in weston weston-screenshooter timeout; do
  command -v "$tool" >/dev/null || { echo "on-weston: $tool is missing (run tools/deps.sh)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-weston.XXXXXX")
mkdir -m 700 "$scratch/run"
weston_pid=
stop_weston() {
  if [[ -n "$weston_pid" ]]; then
    kill -TERM "$weston_pid" 2>/dev/null || true
    # weston ends its helper clients (panel, keyboard) as it goes.
    for _ in $(seq 1 50); do kill -0 "$weston_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=
  fi
}
cleanup() { stop_weston; rm -rf "$scratch"; }
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# No panel: the shell's panel client comes up a moment after the socket, and
# a window maximised before it would be covered by it; without one the
# compositor's screen is the windows' from the start.
cat >"$scratch/weston.ini" <<'INI'
[shell]
panel-position=none
INI
socket=wayland-tavrin
XDG_RUNTIME_DIR=$scratch/run weston --backend=headless-backend.so --use-pixman --config="$scratch/weston.ini" \
  --socket="$socket" --width=1280 --height=1024 --scale="$scale" --idle-time=0 --debug \
  --log="$scratch/weston.log" </dev/null >/dev/null 2>&1 &
weston_pid=$!
for _ in $(seq 1 100); do
  [[ -S "$scratch/run/$socket" ]] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -S "$scratch/run/$socket" ]]; then
  echo "on-weston: weston did not open its socket within 10 s; its log:" >&2
  cat "$scratch/weston.log" >&2 || true
  exit 1
fi

# An absolute socket path: a test that gives its child program a runtime
# folder of its own still reaches this compositor.
export XDG_RUNTIME_DIR=$scratch/run
export WAYLAND_DISPLAY=$scratch/run/$socket
export QT_QPA_PLATFORM=wayland
# The headless back end has no seat (no keyboard, no pointer), and Qt 6.4's
# Wayland text input reads the missing seat when a text field takes the
# focus: no input method in these runs (a desktop always has a seat).
export QT_IM_MODULE=none
unset DISPLAY
status=0
timeout --kill-after=10 "$limit" "$@" || status=$?
if [[ $status -ne 0 ]]; then
  [[ $status -eq 124 ]] && echo "on-weston: the command ran out of its $limit s" >&2
  echo "on-weston: weston's log:" >&2
  tail -n 40 "$scratch/weston.log" >&2 || true
fi
exit "$status"
