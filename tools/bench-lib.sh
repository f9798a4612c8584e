# Shared pieces of the download benchmarks (tools/bench-download.sh and
# tools/bench-download-https.sh), sourced by both from the repository root.
# The caller sets REPO, PYTHON, RUNS, LIMIT_BIG and LIMIT_SMALL and defines
#   fetch TOOL URL OUT LIMIT TIMEFILE
# (one download by tavrin-cli or curl under /usr/bin/time and timeout;
# TIMEFILE gets "PEAK_KIB USER_S SYS_S").

fail() { echo "bench: $*" >&2; exit 1; }

# prepare_bench NAME: tavrin-cli built in Release (CLI), a temp folder WORK
# named after NAME, and a clean-up at exit that stops the servers in PIDS and
# removes WORK.
prepare_bench() {
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF \
    -DTAVRIN_GUI=OFF -DTAVRIN_BENCH=ON >/dev/null
  cmake --build build-bench --target tavrin-cli -j "$(nproc)" >/dev/null
  CLI=$REPO/build-bench/bin/tavrin-cli
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  PIDS=()
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}
bench_cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
# The data of one run is still being written back to disk when the next one
# starts; without this, each run pays for the one before it.
settle() { sync; }
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }
median() { sort -g | sed -n "$(( (RUNS + 1) / 2 ))p"; }

free_port() {
  "$PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
wait_port() {  # port: bounded wait until the server accepts
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: nothing accepts on 127.0.0.1:$1" >&2; return 1
}

# Per run of a case: the largest peak RSS and the CPU time summed over its
# processes (CPU time does not depend on what else the machine is doing).
# Each case runs in a subshell, so both start at 0 for every run.
PEAK=0 CPU=0
account() {
  local rss user sys
  read -r rss user sys <"$1"
  if ((rss > PEAK)); then PEAK=$rss; fi
  CPU=$(calc "$CPU + $user + $sys")
}

# The cases print "SECONDS PEAK_KIB CPU_SECONDS" for one run of TOOL and
# check every file they fetched against its source.
# one_big TOOL URL LABEL: the big file once.
one_big() {
  local tool=$1 url=$2 label=$3 t0 t1
  t0=$(now)
  fetch "$tool" "$url" "$WORK/out/big" "$LIMIT_BIG" "$WORK/out/time" || fail "$tool: $label download failed"
  t1=$(now)
  account "$WORK/out/time"
  cmp -s "$WORK/www/big.bin" "$WORK/out/big" || fail "$tool: $label download differs from the source"
  rm -f "$WORK/out/big"
  settle
  echo "$(calc "$t1 - $t0") $PEAK $CPU"
}

# small_files TOOL BASE_URL: every file of www/small/, one process each.
small_files() {
  local tool=$1 base=$2 t0 t1 f
  t0=$(now)
  for f in "$WORK"/www/small/f*; do
    f=${f##*/}
    fetch "$tool" "$base/$f" "$WORK/out/$f" "$LIMIT_SMALL" "$WORK/out/time" || fail "$tool: small file $f failed"
    account "$WORK/out/time"
  done
  t1=$(now)
  for f in "$WORK"/www/small/f*; do
    cmp -s "$f" "$WORK/out/${f##*/}" || fail "$tool: small file ${f##*/} differs"
    rm -f "$WORK/out/${f##*/}"
  done
  settle
  echo "$(calc "$t1 - $t0") $PEAK $CPU"
}

# collect_runs FUNCTION: RUNS rounds, tavrin and curl alternating so that
# neither gets a systematically warmer cache; the seconds, peak KiB and CPU
# seconds of each run go to $WORK/<tool>.t, .m and .c.
collect_runs() {
  local fn=$1 r tool secs rss cpu
  for tool in tavrin curl; do : >"$WORK/$tool.t"; : >"$WORK/$tool.m"; : >"$WORK/$tool.c"; done
  for r in $(seq "$RUNS"); do
    for tool in tavrin curl; do
      read -r secs rss cpu <<<"$("$fn" "$tool")"
      echo "$secs" >>"$WORK/$tool.t"; echo "$rss" >>"$WORK/$tool.m"; echo "$cpu" >>"$WORK/$tool.c"
    done
  done
}
