#!/usr/bin/env bash
# Push benchmark: `tavrin-cli push` of one large file over loopback
#   - through the Microsoft-stack socket path and through a stand-in COM port
#     (BlueSoleil's pty) to the virtual phone (vphone),
#   - through the socket path to an independent receiver (openobex's obex_tcp),
# and, in the same run and to the same receiver, openobex's own sender
# (obex_tcp FILE HOST) pushing the same file. obex_tcp announces 1024-byte
# packets, so both senders run at that packet size; the vphone runs are made
# at 1024 and at 65535.
#
# Prints MiB/s, the ratio to openobex's sender, CPU time per MiB and peak RSS
# (from /usr/bin/time -v) for a 10 MiB and a 100 MiB push (memory should stay
# flat). Every received file is compared with the original. It never fails
# on timing.
#
# obex_tcp listens on the fixed port 650 and leaves it in TIME_WAIT after a
# session, so each obex_tcp run gets a network namespace of its own (unshare,
# root); without root those runs are skipped.
#
# Usage: bench/push_bench.sh [BUILD_DIR]   (default build-bench; Release)
set -euo pipefail

if [[ "${1:-}" == "--in-namespace" ]]; then
  # One obex_tcp session in a fresh network namespace:
  #   --in-namespace RECV_DIR TIMES_FILE SENDER...
  shift
  recv_dir=$1 times=$2
  shift 2
  ip link set lo up
  (cd "$recv_dir" && exec obex_tcp >obex_tcp.log 2>&1) &
  receiver=$!
  for _ in $(seq 1 100); do
    grep -qi ':028A .* 0A ' /proc/net/tcp6 /proc/net/tcp 2>/dev/null && break
    sleep 0.05
  done
  /usr/bin/time -v -o "$times" "$@" >/dev/null 2>&1 || echo "sender failed: $*" >&2
  wait "$receiver" || true
  exit 0
fi

self=$(realpath "$0")
cd "$(dirname "$self")/.."
build=${1:-build-bench}
cli=$(realpath "$build/bin/tavrin-cli")
vphone=$(realpath "$build/bin/vphone")
work=$(mktemp -d /tmp/tavrin-push-bench-XXXXXX)
vphone_pid=
cleanup() {
  [[ -n "$vphone_pid" ]] && kill "$vphone_pid" 2>/dev/null && wait "$vphone_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

phone="(00:11:22:33:44:55)"
mib=$((1024 * 1024))
head -c $((100 * mib)) /dev/urandom >"$work/big100.bin"
head -c $((10 * mib)) "$work/big100.bin" >"$work/big10.bin"

world() {  # STACK ENDPOINT
  cat >"$work/BtWorld.ini" <<EOF
[Stacks]
$1=ready
[Radio1]
Stack=$1
Address=(00:0A:3A:11:22:33)
[Device1]
Address=$phone
Service1=0x1105,OBEX Object Push,9,$2
EOF
}

field() {  # NAME TIMES_FILE -> value of a /usr/bin/time -v line
  grep -F "$1" "$2" | head -1 | awk -F': ' '{print $2}'
}

elapsed_seconds() {  # "m:ss.cc" or "h:mm:ss" -> seconds
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<<"$1"
}

declare -A rate
report() {  # LABEL FILE TIMES_FILE
  local label=$1 file=$2 times=$3
  local size wall user sys rss
  size=$(stat -c %s "$file")
  wall=$(elapsed_seconds "$(field 'Elapsed (wall clock)' "$times")")
  user=$(field 'User time' "$times")
  sys=$(field 'System time' "$times")
  rss=$(field 'Maximum resident set size' "$times")
  rate[$label]=$(awk -v s="$size" -v t="$wall" 'BEGIN { printf "%.1f", (t > 0 ? s / 1048576 / t : 0) }')
  awk -v l="$label" -v s="$size" -v t="$wall" -v u="$user" -v y="$sys" -v r="$rss" 'BEGIN {
    m = s / 1048576
    printf "%-44s %6.0f MiB %7.2f s %8.1f MiB/s %7.2f ms CPU/MiB %8d KiB peak RSS\n", l, m, t, (t > 0 ? m / t : 0), (u + y) * 1000 / m, r
  }'
}

check() {  # ORIGINAL RECEIVED
  cmp -s "$1" "$2" || echo "  !! $2 differs from $1"
}

start_vphone() {  # PACKET_SIZE
  rm -rf "$work/inbox"
  "$vphone" --tcp 127.0.0.1:0 --inbox "$work/inbox" --packet-size "$1" >"$work/vphone.log" 2>&1 &
  vphone_pid=$!
  for _ in $(seq 1 100); do grep -q '^listening ' "$work/vphone.log" && break; sleep 0.05; done
  vphone_port=$(awk '/^listening /{print $2}' "$work/vphone.log")
}

stop_vphone() {
  kill "$vphone_pid" 2>/dev/null && wait "$vphone_pid" 2>/dev/null || true
  vphone_pid=
}

push_to_vphone() {  # LABEL STACK PACKET_SIZE FILE
  start_vphone "$3"
  world "$2" "tcp:127.0.0.1:$vphone_port"
  (cd "$work" && TAVRIN_BT_WORLD="$work/BtWorld.ini" /usr/bin/time -v -o "$work/times" \
    "$cli" push "$phone" "$(basename "$4")" --packet-size 65535 >/dev/null)
  report "$1" "$4" "$work/times"
  check "$4" "$work/inbox/$(basename "$4")"
  stop_vphone
}

echo "== push benchmark ($(nproc) cores, $(uname -r))"
push_to_vphone "tavrin socket (Microsoft) -> vphone, 1024" Microsoft 1024 "$work/big100.bin"
push_to_vphone "tavrin socket (Microsoft) -> vphone, 65535" Microsoft 65535 "$work/big100.bin"
push_to_vphone "tavrin COM pty (BlueSoleil) -> vphone, 1024" BlueSoleil 1024 "$work/big100.bin"
push_to_vphone "tavrin COM pty (BlueSoleil) -> vphone, 65535" BlueSoleil 65535 "$work/big100.bin"
echo "-- memory: the same push of 10 MiB and 100 MiB"
push_to_vphone "tavrin socket -> vphone, 65535, 10 MiB" Microsoft 65535 "$work/big10.bin"
push_to_vphone "tavrin socket -> vphone, 65535, 100 MiB" Microsoft 65535 "$work/big100.bin"

if [[ $(id -u) -eq 0 ]] && command -v obex_tcp >/dev/null && command -v unshare >/dev/null; then
  echo "-- independent receiver: openobex obex_tcp (announces 1024-byte packets)"
  world Microsoft "tcp:127.0.0.1:650"
  for sender in tavrin openobex; do
    mkdir -p "$work/recv-$sender"
    if [[ $sender == tavrin ]]; then
      (cd "$work" && TAVRIN_BT_WORLD="$work/BtWorld.ini" unshare --net "$self" --in-namespace \
        "$work/recv-$sender" "$work/times-$sender" "$cli" push "$phone" big100.bin)
      report "tavrin socket (Microsoft) -> obex_tcp" "$work/big100.bin" "$work/times-$sender"
    else
      (cd "$work" && unshare --net "$self" --in-namespace \
        "$work/recv-$sender" "$work/times-$sender" "$(command -v obex_tcp)" big100.bin 127.0.0.1)
      report "openobex obex_tcp sender -> obex_tcp" "$work/big100.bin" "$work/times-$sender"
    fi
    if [[ $sender == openobex ]] && grep -q "PUT without a body" "$work/recv-$sender/obex_tcp.log" &&
       [[ ! -e "$work/recv-$sender/big100.bin" ]]; then
      # The bytes crossed the link (the receiver saw every packet), but
      # openobex's receiver does not take its own sender's streamed body.
      echo "  (obex_tcp received openobex's push but saved nothing: \"Got a PUT without a body\")"
    else
      check "$work/big100.bin" "$work/recv-$sender/big100.bin"
    fi
  done
  awk -v a="${rate[tavrin socket (Microsoft) -> obex_tcp]}" -v b="${rate[openobex obex_tcp sender -> obex_tcp]}" \
    'BEGIN { if (b > 0) printf "ratio tavrin / openobex sender (same receiver, same packet size): %.2f\n", a / b }'
else
  echo "-- obex_tcp runs skipped (they need root, obex_tcp and unshare)"
fi
awk -v a="${rate[tavrin socket (Microsoft) -> vphone, 1024]}" -v b="${rate[tavrin COM pty (BlueSoleil) -> vphone, 1024]}" \
  'BEGIN { if (a > 0) printf "ratio COM pty / socket at 1024: %.2f\n", b / a }'
