#!/usr/bin/env bash
# Receive benchmark: openobex's obex_tcp as the sending phone pushes one
# file into
#   - our receiver (`tavrin-cli receive --yes --once`, the stand-in radio's
#     PushEndpoint on port 650), and
#   - openobex's own receiver (obex_tcp without arguments),
# in the same run, alternating (two runs each by default). obex_tcp pushes to
# port 650 only, so every run gets a network namespace of its own (unshare,
# root; without root the script says so and ends).
#
# Prints per run the sender's wall time and MiB/s, and the receiver's CPU
# time and peak RSS (/usr/bin/time -v); then the mean rates and the ratio
# ours / openobex's receiver, and our peak RSS at 16 MiB and at 64 MiB (it
# should not grow with the object). Our received file is compared with the
# original. It never fails on timing.
#
# Usage: bench/receive_bench.sh [BUILD_DIR] [MIB] [RUNS]
#        (defaults: build-bench, 64, 2; BUILD_DIR a Release build)
set -euo pipefail

if [[ "${1:-}" == "--in-namespace" ]]; then
  # --in-namespace RECV_DIR RECV_TIMES SEND_TIMES FILE RECEIVER...
  shift
  recv_dir=$1 recv_times=$2 send_times=$3 file=$4
  shift 4
  ip link set lo up
  (cd "$recv_dir" && exec /usr/bin/time -v -o "$recv_times" "$@" >receiver.log 2>&1) &
  receiver=$!
  for _ in $(seq 1 200); do
    grep -qi ':028A .* 0A ' /proc/net/tcp6 /proc/net/tcp 2>/dev/null && break
    sleep 0.05
  done
  (cd "$(dirname "$file")" && timeout 300 /usr/bin/time -v -o "$send_times" obex_tcp "$(basename "$file")" 127.0.0.1 \
    >"$recv_dir/sender.log" 2>&1) || echo "sender failed" >&2
  # obex_tcp's receiver ends after its session, ours after its object; a
  # receiver that did not is stopped.
  for _ in $(seq 1 100); do kill -0 "$receiver" 2>/dev/null || break; sleep 0.05; done
  kill "$receiver" 2>/dev/null || true
  wait "$receiver" || true
  exit 0
fi

self=$(realpath "$0")
cd "$(dirname "$self")/.."
build=${1:-build-bench}
mib=${2:-64}
runs=${3:-2}
if [[ $(id -u) -ne 0 ]] || ! command -v obex_tcp >/dev/null || ! command -v unshare >/dev/null; then
  echo "receive benchmark skipped: it needs root, obex_tcp (openobex-apps) and unshare"
  exit 0
fi
cli=$(realpath "$build/bin/tavrin-cli")
work=$(mktemp -d /tmp/tavrin-receive-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/push.bin"
head -c $((16 * 1024 * 1024)) "$work/push.bin" >"$work/push16.bin"
mkdir -p "$work/home"
cat >"$work/home/BtWorld.ini" <<EOF2
[Stacks]
Microsoft=ready
[Radio1]
Stack=Microsoft
Address=(00:0A:3A:11:22:33)
Name=PC
PushEndpoint=tcp:127.0.0.1:650
EOF2

field() { grep -F "$1" "$2" | head -1 | awk -F': ' '{print $2}'; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<<"$1"; }

declare -A total
one_run() {  # WHO FILE -> prints a line, adds the rate to total[WHO]
  local who=$1 file=$2 dir="$work/recv-$1"
  rm -rf "$dir"; mkdir -p "$dir"
  if [[ $who == ours ]]; then
    TAVRIN_HOME="$work/home" TAVRIN_BT_WORLD="$work/home/BtWorld.ini" unshare --net "$self" --in-namespace \
      "$dir" "$work/recv-times" "$work/send-times" "$file" "$cli" receive --dir "$dir" --yes --once
  else
    unshare --net "$self" --in-namespace "$dir" "$work/recv-times" "$work/send-times" "$file" "$(command -v obex_tcp)"
  fi
  local size wall rate cpu rss
  size=$(stat -c %s "$file")
  wall=$(seconds "$(field 'Elapsed (wall clock)' "$work/send-times")")
  cpu=$(awk -v u="$(field 'User time' "$work/recv-times")" -v s="$(field 'System time' "$work/recv-times")" \
    'BEGIN { printf "%.2f", u + s }')
  rss=$(field 'Maximum resident set size' "$work/recv-times")
  rate=$(awk -v s="$size" -v t="$wall" 'BEGIN { printf "%.1f", (t > 0 ? s / 1048576 / t : 0) }')
  printf "%-30s %5d MiB %7.2f s %8s MiB/s  receiver CPU %5s s  peak RSS %7d KiB\n" \
    "obex_tcp -> $who" $((size / 1048576)) "$wall" "$rate" "$cpu" "$rss"
  total[$who]=$(awk -v a="${total[$who]:-0}" -v b="$rate" 'BEGIN { print a + b }')
  last_rss=$rss
  if [[ $who == ours ]]; then
    cmp -s "$file" "$dir/$(basename "$file")" || echo "  !! our received file differs from the original"
  fi
}

echo "== receive benchmark ($(nproc) cores, $(uname -r)), $mib MiB, $runs runs each, alternating"
for ((i = 1; i <= runs; i++)); do
  one_run ours "$work/push.bin"
  one_run openobex "$work/push.bin"
done
awk -v a="${total[ours]}" -v b="${total[openobex]}" -v n="$runs" 'BEGIN {
  printf "mean: ours %.1f MiB/s, openobex receiver %.1f MiB/s, ratio ours / openobex %.2f\n", a / n, b / n, (b > 0 ? a / b : 0)
}'
echo "-- our peak RSS against the object size"
one_run ours "$work/push16.bin"; rss16=$last_rss
one_run ours "$work/push.bin"; rss64=$last_rss
echo "peak RSS: 16 MiB object $rss16 KiB, $mib MiB object $rss64 KiB"
