#!/usr/bin/env bash
# Times `tavrin-cli get` against curl on the same loopback servers in the same
# run and prints one table row per case:
#   (a) one 1 GiB HTTP download
#   (b) eight 1 GiB HTTP downloads in parallel (wall time of the batch)
#   (c) 200 files of 1 MiB one after another, each a separate process
#   (d) one 1 GiB FTP download (passive)
# Each case runs 3 times per tool (or as often as the argument says); the
# median is reported. The ratio is curl time / tavrin time (1.00 = as fast
# as curl, above 1 = faster). Peak RSS is the largest maximum resident set
# size of any tavrin-cli process of the case (/usr/bin/time %M).
# Targets: ratio >= 0.95, tavrin peak RSS < 16 MiB.
# The CPU seconds of both tools are printed too: on a busy machine they say
# more about the client's own cost than the wall time does. time(1) rounds
# them to 10 ms per process, so for the 200 short processes of (c) they are
# only a rough figure.
#
# Every server runs as a child of this script on 127.0.0.1 with its
# configuration in a temp folder; everything is removed at the end. Every
# download runs under `timeout`. Downloads are written to files in the temp
# folder and compared with the source, so a fast but wrong run cannot pass.
#
# The files live in a folder under $TMPDIR (default /tmp), so both tools also
# compete with the disk's write-back; TMPDIR=/dev/shm takes the disk out of
# the comparison (it then needs about 10 GiB of free memory for case b).
#
# Usage: bash tools/bench-download.sh [runs]   (default 3)
#   TAVRIN_BENCH_BIG_MIB=64 makes the big file smaller for a quick look.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD
RUNS=${1:-3}
BIG_MIB=${TAVRIN_BENCH_BIG_MIB:-1024}   # size of the big file; smaller for a quick look
SMALL_COUNT=200
PARALLEL=8
LIMIT_BIG=600      # seconds per big download (or parallel batch)
LIMIT_SMALL=30     # seconds per small download

bash tools/deps.sh
for tool in nginx curl; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || { echo "bench: $tool missing" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "bench: /usr/bin/time missing (package time)" >&2; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
PYTHON=/usr/bin/python3   # the system Python, where python3-pyftpdlib lives
# The helpers both download benchmarks share (fail, timing, ports, cases).
source "$REPO/tools/bench-lib.sh"

prepare_bench tavrin-bench

# ---- data ------------------------------------------------------------------
mkdir -p "$WORK/www/small" "$WORK/out" "$WORK/logs"
echo "bench: writing a ${BIG_MIB} MiB file and ${SMALL_COUNT} files of 1 MiB of random data" >&2
head -c "$((BIG_MIB * 1024 * 1024))" /dev/urandom >"$WORK/www/big.bin"
head -c "$((SMALL_COUNT * 1024 * 1024))" /dev/urandom |
  split -b 1M -d -a 3 - "$WORK/www/small/f"
sync

# ---- servers ---------------------------------------------------------------
HTTP_PORT=$(free_port)
cat >"$WORK/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/logs/nginx-error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $WORK/body;
  proxy_temp_path $WORK/proxy;
  fastcgi_temp_path $WORK/fastcgi;
  uwsgi_temp_path $WORK/uwsgi;
  scgi_temp_path $WORK/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$HTTP_PORT;
    root $WORK/www;
  }
}
EOF
"$NGINX" -c "$WORK/nginx.conf" -p "$WORK/" >"$WORK/logs/nginx.out" 2>&1 &
PIDS+=($!)
wait_port "$HTTP_PORT"

FTP_PORT=$(free_port)
PASV_PORT=$(free_port)
"$PYTHON" -c '
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, port, pasv = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
logging.basicConfig(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root, perm="elr")
FTPHandler.authorizer = authorizer
FTPHandler.passive_ports = range(pasv, min(pasv + 64, 65536))
FTPServer(("127.0.0.1", port), FTPHandler).serve_forever(timeout=0.5)
' "$WORK/www" "$FTP_PORT" "$PASV_PORT" >"$WORK/logs/ftp.out" 2>&1 &
PIDS+=($!)
wait_port "$FTP_PORT"

HTTP=http://127.0.0.1:$HTTP_PORT
FTP=ftp://127.0.0.1:$FTP_PORT

# ---- one download per tool ---------------------------------------------------
# fetch TOOL URL OUT LIMIT TIMEFILE: one download under /usr/bin/time and
# timeout; TIMEFILE gets "PEAK_KIB USER_S SYS_S".
fetch() {
  local tool=$1 url=$2 out=$3 limit=$4 timefile=$5
  case $tool in
    tavrin) /usr/bin/time -f '%M %U %S' -o "$timefile" timeout "$limit" "$CLI" get "$url" -o "$out" ;;
    curl)   /usr/bin/time -f '%M %U %S' -o "$timefile" timeout "$limit" curl -sS -o "$out" "$url" ;;
  esac
}
case_http_one() { one_big "$1" "$HTTP/big.bin" HTTP; }

case_http_parallel() {
  local tool=$1 t0 t1 i pids=()
  t0=$(now)
  for i in $(seq "$PARALLEL"); do
    fetch "$tool" "$HTTP/big.bin" "$WORK/out/p$i" "$LIMIT_BIG" "$WORK/out/time$i" &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do wait "${pids[$i]}" || fail "$tool: parallel download $((i + 1)) failed"; done
  t1=$(now)
  for i in $(seq "$PARALLEL"); do
    account "$WORK/out/time$i"
    cmp -s "$WORK/www/big.bin" "$WORK/out/p$i" || fail "$tool: parallel download $i differs"
    rm -f "$WORK/out/p$i"
  done
  settle
  echo "$(calc "$t1 - $t0") $PEAK $CPU"
}

case_http_small() { small_files "$1" "$HTTP/small"; }
case_ftp_one() { one_big "$1" "$FTP/big.bin" FTP; }

# run_case NAME FUNCTION: the runs, then the table row.
run_case() {
  local name=$1 fn=$2
  collect_runs "$fn"
  local tt ct tm tc cc
  tt=$(median <"$WORK/tavrin.t"); ct=$(median <"$WORK/curl.t")
  tc=$(median <"$WORK/tavrin.c"); cc=$(median <"$WORK/curl.c")
  tm=$(sort -g "$WORK/tavrin.m" | tail -1)
  printf '%-32s %9.2f %9.2f %7.2f %12.1f %9.2f %9.2f\n' "$name" "$tt" "$ct" \
    "$(calc "$ct / $tt")" "$(calc "$tm / 1024")" "$tc" "$cc"
}

echo "bench: $RUNS runs per case, medians; $(nproc) CPUs" >&2
printf '%-32s %9s %9s %7s %12s %9s %9s\n' "case" "tavrin s" "curl s" "ratio" "tavrin MiB" "tavr cpu" "curl cpu"
run_case "(a) HTTP ${BIG_MIB} MiB" case_http_one
run_case "(b) HTTP ${PARALLEL} x ${BIG_MIB} MiB parallel" case_http_parallel
run_case "(c) HTTP ${SMALL_COUNT} x 1 MiB sequential" case_http_small
run_case "(d) FTP ${BIG_MIB} MiB" case_ftp_one
echo "ratio = curl time / tavrin time, medians of wall time (target >= 0.95); MiB = tavrin's" \
  "peak RSS (target < 16); cpu = user + system seconds of all processes of a run (median)" >&2
