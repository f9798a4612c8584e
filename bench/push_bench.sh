#!/usr/bin/env bash
# Push benchmark: `tavrin-cli push` of one large file over loopback, and
# openobex's senders pushing the same file to the same receiver in the same
# run.
#
# 1. Our paths to the virtual phone (vphone): the Microsoft-stack socket path
#    and a stand-in COM port (BlueSoleil's pty, bridged to TCP by the
#    stand-in), at 1024- and 65535-byte packets; then a 10 MiB and a 100 MiB
#    push, whose peak RSS should be the same.
# 2. 1 KiB packets against openobex: openobex's receiver (obex_tcp, which
#    announces 1024-byte packets) takes a push from openobex's own sender
#    (`obex_tcp FILE HOST`), from our socket path and from our pty path (the
#    stand-in relays the pty to TCP, so each packet also crosses the pty
#    twice and the stand-in's relay thread). For a like-for-like figure of
#    the pty path, openobex's library also pushes over a pty that socat
#    relays to the same receiver (openobex_put --tty below, when socat is
#    there): both senders then pay a pty and a relay per packet.
# 3. 64 KiB packets against openobex: obex_tcp's sender and receiver both
#    stay at openobex's default 1024-byte MTU and take no option to change
#    it, so this comparison uses openobex's library through a small streaming
#    sender built here (openobex_put below: Connect, one Put with Name,
#    Length and a streamed Body at a 65535-byte MTU, Disconnect), and vphone
#    at 65535 as the receiver of both senders. It needs libopenobex2-dev and
#    a C compiler; without them it is skipped.
# Each comparison runs the senders alternately (RUNS, RUNS64 times each) and
# prints the median; the ratio is ours / openobex's in MiB/s (>= 1.00:
# ours is at least as fast).
#
# Prints MiB/s, CPU time per MiB and peak RSS (from /usr/bin/time -v). Every
# file received by our receiver or by obex_tcp from our sender is compared
# with the original. It never fails on timing.
#
# obex_tcp listens on the fixed port 650 and leaves it in TIME_WAIT after a
# session, so each obex_tcp run gets a network namespace of its own (unshare,
# root); without root those runs are skipped.
#
# Usage: bench/push_bench.sh [BUILD_DIR]   (default build-bench; Release)
#        RUNS=N (median of N runs per 1 KiB comparison, default 3), RUNS64=N
#        (the same at 64 KiB, default 5), SIZE_MIB=N (default 64:
#        the file of the 1 KiB comparison), SIZE64_MIB=N (default 256: the
#        file of the 64 KiB one, large enough that start-up costs little),
#        SIZEPTY_MIB=N (default 16: the pty path's file at 1 KiB, which
#        openobex's sender pushes as well)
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
  start=$(date +%s%N)
  /usr/bin/time -v -o "$times" "$@" >/dev/null 2>&1 || echo "sender failed: $*" >&2
  echo "Wall seconds: $(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')" >>"$times"
  wait "$receiver" || true
  exit 0
fi

if [[ "${1:-}" == "--over-pty" ]]; then
  # openobex's sender over a pty that socat relays to obex_tcp's port:
  #   --over-pty OPENOBEX_PUT FILE LINK_PATH
  put=$2 file=$3 link=$4
  socat PTY,link="$link",rawer TCP:127.0.0.1:650 &
  relay=$!
  for _ in $(seq 1 200); do [[ -e "$link" ]] && break; sleep 0.01; done
  status=0
  "$put" --tty "$link" "$file" 1024 || status=$?
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  exit "$status"
fi

self=$(realpath "$0")
cd "$(dirname "$self")/.."
build=${1:-build-bench}
runs=${RUNS:-3}
runs64=${RUNS64:-5}
size_mib=${SIZE_MIB:-64}
size64_mib=${SIZE64_MIB:-256}
sizepty_mib=${SIZEPTY_MIB:-16}
cli=$(realpath "$build/bin/tavrin-cli")
vphone=$(realpath "$build/bin/vphone")
# The files live in memory when /dev/shm is there: the pushes write
# gigabytes, and a disk shared with other work would time its flushes.
tmp_base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && tmp_base=/dev/shm
work=$(mktemp -d "$tmp_base/tavrin-push-bench-XXXXXX")
vphone_pid=
cleanup() {
  if [[ -n "$vphone_pid" ]]; then kill "$vphone_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

phone="(00:11:22:33:44:55)"
mib=$((1024 * 1024))
head -c $((100 * mib)) /dev/urandom >"$work/big100.bin"
head -c $((10 * mib)) "$work/big100.bin" >"$work/big10.bin"
head -c $((size_mib * mib)) /dev/urandom >"$work/cmp.bin"
head -c $((size64_mib * mib)) /dev/urandom >"$work/cmp64.bin"
head -c $((sizepty_mib * mib)) "$work/cmp.bin" >"$work/cmppty.bin"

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

# Wall time of a run: our own clock around the sender (to 0.1 ms), not
# /usr/bin/time's (to 10 ms).
wall_of() {  # TIMES_FILE -> seconds
  field 'Wall seconds' "$1"
}

timed() {  # TIMES_FILE COMMAND... (its output goes nowhere)
  local times=$1 start
  shift
  start=$(date +%s%N)
  /usr/bin/time -v -o "$times" "$@" >/dev/null || echo "sender failed: $*" >&2
  echo "Wall seconds: $(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')" >>"$times"
}

declare -A rate
report() {  # LABEL FILE TIMES_FILE
  local label=$1 file=$2 times=$3
  local size wall user sys rss
  size=$(stat -c %s "$file")
  wall=$(wall_of "$times")
  user=$(field 'User time' "$times")
  sys=$(field 'System time' "$times")
  rss=$(field 'Maximum resident set size' "$times")
  rate[$label]=$(awk -v s="$size" -v t="$wall" 'BEGIN { printf "%.2f", (t > 0 ? s / 1048576 / t : 0) }')
  awk -v l="$label" -v s="$size" -v t="$wall" -v u="$user" -v y="$sys" -v r="$rss" 'BEGIN {
    m = s / 1048576
    printf "%-48s %6.0f MiB %7.3f s %8.1f MiB/s %7.2f ms CPU/MiB %8d KiB peak RSS\n", l, m, t, (t > 0 ? m / t : 0), (u + y) * 1000 / m, r
  }'
}

# The runs of one case: each run's figures are kept, the median one is
# reported (and the wall times of all runs are listed).
declare -A walls
keep_run() {  # KEY TIMES_FILE RUN
  cp "$2" "$2.run$3"
  walls[$1]+="$(wall_of "$2"):$3 "
}
median_run() {  # KEY TIMES_FILE -> TIMES_FILE.median
  local pick
  pick=$(tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -t: -k1,1g | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }')
  cp "$2.run${pick#*:}" "$2.median"
}
runs_of() {  # KEY -> "runs: 1.23 1.31 ..." in run order
  tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -t: -k2,2n | cut -d: -f1 | tr '\n' ' ' | sed 's/^/    runs (s): /'
  echo
}

ratio() {  # TEXT OURS THEIRS
  awk -v t="$1" -v a="${rate[$2]:-0}" -v b="${rate[$3]:-0}" \
    'BEGIN { if (a > 0 && b > 0) printf "ratio %s: %.2f\n", t, a / b }'
}

# The rate of the packets alone: per run, the whole push's wall time less
# the same sender's 1 KiB push (start and connect), median over the runs.
net_rate() {  # LABEL KEY FILE
  local size
  size=$(stat -c %s "$3")
  rate[$1]=$(paste <(tr ' ' '\n' <<<"${walls[$2]}" | grep . | sort -t: -k2,2n | cut -d: -f1) \
    <(tr ' ' '\n' <<<"${walls[${2}0]}" | grep . | sort -t: -k2,2n | cut -d: -f1) |
    awk '{ print $1 - $2 }' | sort -g | awk -v s="$size" '{ a[NR] = $1 } END {
      m = a[int((NR + 1) / 2)]; printf "%.2f", (m > 0 ? s / 1048576 / m : 0) }')
  printf "%-48s %8.1f MiB/s without start and connect (1 KiB push: %s s)\n" "$1" "${rate[$1]}" \
    "$(tr ' ' '\n' <<<"${walls[${2}0]}" | grep . | sort -t: -k2,2n | cut -d: -f1 | tr '\n' ' ')"
}

check() {  # ORIGINAL RECEIVED
  cmp -s "$1" "$2" || echo "  !! $2 differs from $1"
}

start_vphone() {  # PACKET_SIZE
  local attempt
  for attempt in 1 2 3; do
    rm -rf "$work/inbox"
    # The child truncates the log only once it runs: a log left by the last
    # vphone would give the last port.
    rm -f "$work/vphone.log"
    "$vphone" --tcp 127.0.0.1:0 --inbox "$work/inbox" --packet-size "$1" >"$work/vphone.log" 2>&1 &
    vphone_pid=$!
    for _ in $(seq 1 400); do grep -qs '^listening ' "$work/vphone.log" && break; sleep 0.05; done
    vphone_port=$(awk '/^listening /{print $2}' "$work/vphone.log")
    [[ -n "$vphone_port" ]] && return 0
    echo "vphone did not start listening (attempt $attempt): $(head -c 300 "$work/vphone.log")" >&2
    stop_vphone
  done
  exit 1
}

stop_vphone() {
  kill "$vphone_pid" 2>/dev/null && wait "$vphone_pid" 2>/dev/null || true
  vphone_pid=
}

# Our push (or SENDER's: SENDER HOST PORT FILE PACKET_SIZE) to a fresh vphone.
vphone_run() {  # STACK PACKET_SIZE FILE TIMES_FILE [SENDER]
  local stack=$1 packet=$2 file=$3 times=$4
  start_vphone "$packet"
  if [[ $# -eq 4 ]]; then
    world "$stack" "tcp:127.0.0.1:$vphone_port"
    (cd "$work" && export TAVRIN_BT_WORLD="$work/BtWorld.ini" && timed "$times" \
      "$cli" push "$phone" "$(basename "$file")" --packet-size 65535)
  else
    timed "$times" "$5" 127.0.0.1 "$vphone_port" "$file" "$packet"
  fi
  check "$file" "$work/inbox/$(basename "$file")"
  stop_vphone
}

push_to_vphone() {  # LABEL STACK PACKET_SIZE FILE
  vphone_run "$2" "$3" "$4" "$work/times"
  report "$1" "$4" "$work/times"
}

echo "== push benchmark ($(nproc) cores, $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg))"
echo "-- our paths to vphone"
push_to_vphone "tavrin socket (Microsoft) -> vphone, 1024" Microsoft 1024 "$work/big100.bin"
push_to_vphone "tavrin socket (Microsoft) -> vphone, 65535" Microsoft 65535 "$work/big100.bin"
push_to_vphone "tavrin COM pty (BlueSoleil) -> vphone, 1024" BlueSoleil 1024 "$work/big100.bin"
push_to_vphone "tavrin COM pty (BlueSoleil) -> vphone, 65535" BlueSoleil 65535 "$work/big100.bin"
awk -v a="${rate[tavrin socket (Microsoft) -> vphone, 1024]}" -v b="${rate[tavrin COM pty (BlueSoleil) -> vphone, 1024]}" \
  'BEGIN { if (a > 0) printf "ratio COM pty / socket at 1024: %.2f\n", b / a }'
echo "-- memory: the same push of 10 MiB and 100 MiB"
push_to_vphone "tavrin socket -> vphone, 65535, 10 MiB" Microsoft 65535 "$work/big10.bin"
push_to_vphone "tavrin socket -> vphone, 65535, 100 MiB" Microsoft 65535 "$work/big100.bin"

# openobex's library as a sender of our own making (64 KiB packets, and
# the pty comparison).
openobex_put=
openobex_put_missing="it needs libopenobex2-dev and cc"
if [[ -e /usr/include/openobex/obex.h ]] && command -v cc >/dev/null; then
  cat >"$work/openobex_put.c" <<'CSOURCE'
/* A streaming Object Push sender on openobex: Connect, one Put, Disconnect.
 *   openobex_put HOST PORT FILE MTU      over TCP
 *   openobex_put --tty DEVICE FILE MTU   over a serial line (raw mode) */
#include <openobex/obex.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>

static FILE *source;
static uint8_t *chunk;
static size_t chunk_size;
static int done, failed;

static void event(obex_t *handle, obex_object_t *object, int mode, int ev, int cmd, int rsp) {
	(void)mode;
	switch (ev) {
	case OBEX_EV_STREAMEMPTY: {
		obex_headerdata_t hv;
		size_t n = fread(chunk, 1, chunk_size, source);
		hv.bs = chunk;
		OBEX_ObjectAddHeader(handle, object, OBEX_HDR_BODY, hv, (uint32_t)n,
				     n > 0 ? OBEX_FL_STREAM_DATA : OBEX_FL_STREAM_DATAEND);
		break;
	}
	case OBEX_EV_REQDONE:
		done = 1;
		if (rsp != OBEX_RSP_SUCCESS) {
			fprintf(stderr, "command %d answered 0x%02x\n", cmd, rsp);
			failed = 1;
		}
		break;
	case OBEX_EV_LINKERR:
	case OBEX_EV_PARSEERR:
	case OBEX_EV_ABORT:
		done = failed = 1;
		break;
	}
}

static int run(obex_t *handle, obex_object_t *object) {
	done = 0;
	if (OBEX_Request(handle, object) < 0) return -1;
	while (!done)
		if (OBEX_HandleInput(handle, 30) < 0) return -1;
	return failed ? -1 : 0;
}

int main(int argc, char **argv) {
	if (argc != 5) return 2;
	const int tty = strcmp(argv[1], "--tty") == 0;
	const int mtu = atoi(argv[4]);
	struct stat info;
	source = fopen(argv[3], "rb");
	if (!source || fstat(fileno(source), &info) != 0) return 1;
	chunk_size = (size_t)mtu;
	chunk = malloc(chunk_size);

	obex_t *handle = OBEX_Init(tty ? OBEX_TRANS_FD : OBEX_TRANS_INET, event, 0);
	if (!handle || OBEX_SetTransportMTU(handle, (uint16_t)mtu, (uint16_t)mtu) < 0) return 1;
	if (tty) {
		const int fd = open(argv[2], O_RDWR | O_NOCTTY);
		struct termios raw;
		if (fd < 0 || tcgetattr(fd, &raw) != 0) return 1;
		cfmakeraw(&raw);
		if (tcsetattr(fd, TCSANOW, &raw) != 0) return 1;
		if (FdOBEX_TransportSetup(handle, fd, fd, mtu) < 0) return 1;
	} else {
		struct sockaddr_in peer = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[2]))};
		inet_pton(AF_INET, argv[1], &peer.sin_addr);
		if (TcpOBEX_TransportConnect(handle, (struct sockaddr *)&peer, sizeof peer) < 0) return 1;
	}
	if (run(handle, OBEX_ObjectNew(handle, OBEX_CMD_CONNECT)) < 0) return 1;

	obex_object_t *put = OBEX_ObjectNew(handle, OBEX_CMD_PUT);
	const char *name = strrchr(argv[3], '/') ? strrchr(argv[3], '/') + 1 : argv[3];
	size_t length = strlen(name);
	uint8_t *unicode = calloc(2 * length + 2, 1);
	for (size_t i = 0; i < length; ++i) unicode[2 * i + 1] = (uint8_t)name[i];
	obex_headerdata_t hv;
	hv.bs = unicode;
	OBEX_ObjectAddHeader(handle, put, OBEX_HDR_NAME, hv, (uint32_t)(2 * length + 2), 0);
	hv.bq4 = (uint32_t)info.st_size;
	OBEX_ObjectAddHeader(handle, put, OBEX_HDR_LENGTH, hv, 4, 0);
	hv.bs = NULL;
	OBEX_ObjectAddHeader(handle, put, OBEX_HDR_BODY, hv, 0, OBEX_FL_STREAM_START);
	if (run(handle, put) < 0) return 1;

	run(handle, OBEX_ObjectNew(handle, OBEX_CMD_DISCONNECT));
	OBEX_TransportDisconnect(handle);
	OBEX_Cleanup(handle);
	return 0;
}
CSOURCE
  if cc -O2 -o "$work/openobex_put" "$work/openobex_put.c" -lopenobex 2>"$work/cc.log"; then
    openobex_put="$work/openobex_put"
  else
    openobex_put_missing="openobex_put did not build ($(head -1 "$work/cc.log"))"
  fi
fi

if [[ $(id -u) -eq 0 ]] && command -v obex_tcp >/dev/null && command -v unshare >/dev/null; then
  echo "-- 1 KiB packets: receiver openobex obex_tcp (announces 1024-byte packets), $size_mib MiB, median of $runs, alternated"
  senders1k="openobex socket pty openobex16"
  if [[ -n "$openobex_put" ]] && command -v socat >/dev/null; then
    senders1k+=" ooptyrelay"
  else
    echo "   (openobex over a relayed pty skipped: it needs openobex_put and socat)"
  fi
  # One push into a fresh obex_tcp: SENDER FILE TIMES_FILE.
  push_1k() {
    local sender=$1 file=$2 times=$3 recv="$work/recv-$1"
    rm -rf "$recv"
    mkdir -p "$recv"
    if [[ $sender == ooptyrelay ]]; then
      (cd "$work" && unshare --net "$self" --in-namespace "$recv" "$times" \
        "$self" --over-pty "$openobex_put" "$file" "$recv/tty")
    elif [[ $sender == openobex* ]]; then
      (cd "$work" && unshare --net "$self" --in-namespace "$recv" "$times" \
        "$(command -v obex_tcp)" "$file" 127.0.0.1)
    else
      if [[ $sender == socket ]]; then world Microsoft "tcp:127.0.0.1:650"; else world BlueSoleil "tcp:127.0.0.1:650"; fi
      (cd "$work" && TAVRIN_BT_WORLD="$work/BtWorld.ini" unshare --net "$self" --in-namespace \
        "$recv" "$times" "$cli" push "$phone" "$file")
      check "$work/$file" "$recv/$file"
    fi
  }
  head -c 1024 "$work/cmp.bin" >"$work/tiny.bin"
  for run in $(seq 1 "$runs"); do
    for sender in $senders1k; do
      # The pty path is slow enough that a smaller file serves it, and
      # openobex's sender pushes that file too for its ratio.
      file=cmp.bin
      [[ $sender == pty || $sender == openobex16 || $sender == ooptyrelay ]] && file=cmppty.bin
      push_1k "$sender" "$file" "$work/times-$sender"
      keep_run "$sender" "$work/times-$sender" "$run"
      if [[ $sender == pty || $sender == ooptyrelay ]]; then
        # A 1 KiB push of the same sender: what it costs beside the
        # packets (start, connect, and our 500 ms settle after opening a
        # stack's COM port).
        push_1k "$sender" tiny.bin "$work/times-${sender}0"
        keep_run "${sender}0" "$work/times-${sender}0" "$run"
      fi
    done
  done
  if grep -q "PUT without a body" "$work/recv-openobex/obex_tcp.log" && [[ ! -e "$work/recv-openobex/cmp.bin" ]]; then
    # The bytes crossed the link (the receiver saw every packet), but
    # openobex's receiver does not keep its own sender's body.
    echo "  (obex_tcp received openobex's push but saved nothing: \"Got a PUT without a body\")"
  fi
  for sender in $senders1k; do median_run "$sender" "$work/times-$sender"; done
  report "openobex obex_tcp sender -> obex_tcp" "$work/cmp.bin" "$work/times-openobex.median"
  runs_of openobex
  report "tavrin socket (Microsoft) -> obex_tcp" "$work/cmp.bin" "$work/times-socket.median"
  runs_of socket
  report "openobex obex_tcp sender -> obex_tcp, $sizepty_mib MiB" "$work/cmppty.bin" "$work/times-openobex16.median"
  runs_of openobex16
  report "tavrin COM pty (BlueSoleil) -> obex_tcp" "$work/cmppty.bin" "$work/times-pty.median"
  runs_of pty
  ratio "tavrin socket / openobex sender at 1 KiB" "tavrin socket (Microsoft) -> obex_tcp" "openobex obex_tcp sender -> obex_tcp"
  ratio "tavrin pty / openobex sender (straight to TCP) at 1 KiB" "tavrin COM pty (BlueSoleil) -> obex_tcp" \
    "openobex obex_tcp sender -> obex_tcp, $sizepty_mib MiB"
  if [[ $senders1k == *ooptyrelay* ]]; then
    report "openobex_put over a pty relayed by socat -> obex_tcp" "$work/cmppty.bin" "$work/times-ooptyrelay.median"
    runs_of ooptyrelay
    ratio "tavrin pty / openobex sender over a relayed pty at 1 KiB" "tavrin COM pty (BlueSoleil) -> obex_tcp" \
      "openobex_put over a pty relayed by socat -> obex_tcp"
    net_rate "tavrin COM pty, packets" pty "$work/cmppty.bin"
    net_rate "openobex_put over socat's pty, packets" ooptyrelay "$work/cmppty.bin"
    ratio "tavrin pty / openobex sender over a relayed pty at 1 KiB, packets alone" "tavrin COM pty, packets" \
      "openobex_put over socat's pty, packets"
  fi
else
  echo "-- obex_tcp runs skipped (they need root, obex_tcp and unshare)"
fi

if [[ -n "$openobex_put" ]]; then
  echo "-- 64 KiB packets: receiver vphone at 65535, senders openobex_put (openobex's library) and ours, $size64_mib MiB, median of $runs64, alternated"
  for run in $(seq 1 "$runs64"); do
    vphone_run Microsoft 65535 "$work/cmp64.bin" "$work/times-oo64" "$openobex_put"
    keep_run oo64 "$work/times-oo64" "$run"
    vphone_run Microsoft 65535 "$work/cmp64.bin" "$work/times-socket64"
    keep_run socket64 "$work/times-socket64" "$run"
  done
  median_run oo64 "$work/times-oo64"
  median_run socket64 "$work/times-socket64"
  report "openobex_put (openobex) -> vphone, 65535" "$work/cmp64.bin" "$work/times-oo64.median"
  runs_of oo64
  report "tavrin socket (Microsoft) -> vphone, 65535" "$work/cmp64.bin" "$work/times-socket64.median"
  runs_of socket64
  ratio "tavrin socket / openobex sender at 64 KiB" "tavrin socket (Microsoft) -> vphone, 65535" "openobex_put (openobex) -> vphone, 65535"
else
  echo "-- 64 KiB comparison skipped: $openobex_put_missing"
fi
