#!/usr/bin/env bash
# Times `tavrin-cli get` against curl over https:// on the same loopback nginx
# in the same run and prints one table row per case:
#   (e) one big HTTPS download (1 GiB; TAVRIN_BENCH_BIG_MIB changes it)
#   (f) 200 files of 1 MiB over HTTPS one after another, each a separate
#       process (so each pays for its handshake and for loading the CA store)
# nginx offers TLS 1.3 with TLS_AES_128_GCM_SHA256 only, so both tools use the
# same protocol and cipher; the certificates come from a CA this script makes
# with `openssl`, which both tools are told to trust (--cacert) besides the
# system's CA folder.
# Each case runs 3 times per tool (or as often as the argument says), the two
# tools alternating; medians are reported. ratio = curl time / tavrin time
# (1.00: as fast as curl). Peak RSS is the largest maximum resident set size
# of any process of the tool in the case; cpu/GiB is user + system seconds per
# GiB moved (time(1) rounds to 10 ms per process: rough for case f).
#
# Every server runs as a child of this script on 127.0.0.1 with its files in a
# temp folder that is removed at the end; every download runs under `timeout`
# and is compared with its source.
#
# Usage: bash tools/bench-download-https.sh [runs]   (default 3)
#   TAVRIN_BENCH_BIG_MIB=256 makes the big file smaller on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD
RUNS=${1:-3}
BIG_MIB=${TAVRIN_BENCH_BIG_MIB:-1024}
SMALL_COUNT=200
LIMIT_BIG=600
LIMIT_SMALL=30

bash tools/deps.sh
# Both tools trust the same: the system's hashed CA folder plus the bench CA.
# A CA bundle named in the environment would be parsed whole by every
# tavrin-cli process (curl's --cacert replaces it), so it is left out.
unset SSL_CERT_FILE SSL_CERT_DIR
CA_DIR=/etc/ssl/certs
for tool in nginx curl openssl; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || { echo "bench: $tool missing" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "bench: /usr/bin/time missing (package time)" >&2; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
PYTHON=/usr/bin/python3
source "$REPO/tools/bench-lib.sh"

prepare_bench tavrin-bench-https


# ---- certificates ----------------------------------------------------------
PKI=$WORK/pki
mkdir -p "$PKI"
KEY=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${KEY[@]}" -keyout "$PKI/ca.key" -out "$PKI/ca.pem" -days 2 -subj "/CN=Bench CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -new "${KEY[@]}" -keyout "$PKI/server.key" -out "$PKI/server.csr" -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$PKI/ext"
openssl x509 -req -in "$PKI/server.csr" -CA "$PKI/ca.pem" -CAkey "$PKI/ca.key" -CAcreateserial \
  -out "$PKI/server.pem" -days 2 -extfile "$PKI/ext" 2>/dev/null

# ---- data ------------------------------------------------------------------
mkdir -p "$WORK/www/small" "$WORK/out" "$WORK/logs"
echo "bench: writing a ${BIG_MIB} MiB file and ${SMALL_COUNT} files of 1 MiB of random data" >&2
head -c "$((BIG_MIB * 1024 * 1024))" /dev/urandom >"$WORK/www/big.bin"
head -c "$((SMALL_COUNT * 1024 * 1024))" /dev/urandom | split -b 1M -d -a 3 - "$WORK/www/small/f"
sync

# ---- server ----------------------------------------------------------------
PORT=$(free_port)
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
  server {
    listen 127.0.0.1:$PORT ssl;
    ssl_certificate $PKI/server.pem;
    ssl_certificate_key $PKI/server.key;
    ssl_protocols TLSv1.3;
    ssl_conf_command Ciphersuites TLS_AES_128_GCM_SHA256;
    root $WORK/www;
  }
}
EOF
"$NGINX" -c "$WORK/nginx.conf" -p "$WORK/" >"$WORK/logs/nginx.out" 2>&1 &
PIDS+=($!)
wait_port "$PORT"
HTTPS=https://127.0.0.1:$PORT

fetch() {  # TOOL URL OUT LIMIT TIMEFILE
  local tool=$1 url=$2 out=$3 limit=$4 timefile=$5
  case $tool in
    tavrin) /usr/bin/time -f '%M %U %S' -o "$timefile" timeout "$limit" "$CLI" get --cacert "$PKI/ca.pem" "$url" -o "$out" ;;
    curl)   /usr/bin/time -f '%M %U %S' -o "$timefile" timeout "$limit" curl -sS --cacert "$PKI/ca.pem" --capath "$CA_DIR" -o "$out" "$url" ;;
  esac
}
# Both tools negotiate what nginx offers: shown once, from curl's side.
CIPHER=$(curl -sv --cacert "$PKI/ca.pem" -o /dev/null "$HTTPS/small/f000" 2>&1 | sed -n 's/^\* SSL connection using //p')
PROBE=$("$CLI" get -v --cacert "$PKI/ca.pem" "$HTTPS/small/f000" -o "$WORK/out/probe" 2>&1) || fail "tavrin-cli probe failed: $PROBE"
[[ $PROBE == *"Secure connection to 127.0.0.1: TLSv1.3 TLS_AES_128_GCM_SHA256"* ]] ||
  fail "tavrin-cli did not negotiate TLS_AES_128_GCM_SHA256: $PROBE"
rm -f "$WORK/out/probe"
echo "bench: both tools on $CIPHER" >&2

case_https_one() { one_big "$1" "$HTTPS/big.bin" HTTPS; }
case_https_small() { small_files "$1" "$HTTPS/small"; }

run_case() {  # NAME FUNCTION MIB_MOVED
  local name=$1 fn=$2 mib=$3
  collect_runs "$fn"
  local tt ct tm cm tc cc gib
  tt=$(median <"$WORK/tavrin.t"); ct=$(median <"$WORK/curl.t")
  tc=$(median <"$WORK/tavrin.c"); cc=$(median <"$WORK/curl.c")
  tm=$(sort -g "$WORK/tavrin.m" | tail -1); cm=$(sort -g "$WORK/curl.m" | tail -1)
  gib=$(calc "$mib / 1024")
  printf '%-30s %8.2f %8.2f %6.2f %9.1f %9.1f %9.2f %9.2f\n' "$name" "$tt" "$ct" "$(calc "$ct / $tt")" \
    "$(calc "$tm / 1024")" "$(calc "$cm / 1024")" "$(calc "$tc / $gib")" "$(calc "$cc / $gib")"
}

echo "bench: $RUNS runs per case, medians; $(nproc) CPUs" >&2
printf '%-30s %8s %8s %6s %9s %9s %9s %9s\n' "case" "tavrin s" "curl s" "ratio" "tavr MiB" "curl MiB" \
  "tavr cpu/GiB" "curl cpu/GiB"
run_case "(e) HTTPS ${BIG_MIB} MiB" case_https_one "$BIG_MIB"
run_case "(f) HTTPS ${SMALL_COUNT} x 1 MiB sequential" case_https_small "$SMALL_COUNT"
echo "ratio = curl time / tavrin time (medians of wall time); MiB = peak RSS; cpu/GiB = user + system" \
  "seconds per GiB moved (median run)" >&2
