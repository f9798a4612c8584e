#!/usr/bin/env bash
# The demo resource site (site/demo) served by nginx on loopback.
#
#   demo-site.sh start PORT FOLDER   builds the site into FOLDER/root, writes
#                                    FOLDER/nginx.conf, starts nginx on
#                                    127.0.0.1:PORT and prints the site's
#                                    address (http://127.0.0.1:PORT/) once it
#                                    answers; a site already running from
#                                    FOLDER is stopped first
#   demo-site.sh stop FOLDER         stops the nginx of FOLDER (nothing to do
#                                    when none runs)
#
# Everything nginx writes (pid file, logs, temp folders) stays in FOLDER:
#   FOLDER/logs/access.log     every request
#   FOLDER/logs/feedback.log   the query string of each /Core.php request
#   FOLDER/logs/error.log      nginx's own messages
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: demo-site.sh start PORT FOLDER | stop FOLDER" >&2; exit 2; }

running_pid() {  # the pid of FOLDER's nginx when it runs, else nothing
  local pidfile=$1/nginx.pid pid
  [[ -s $pidfile ]] || return 0
  pid=$(<"$pidfile")
  [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
  return 0
}

stop() {
  local dir=$1 pid
  pid=$(running_pid "$dir")
  if [[ -n $pid ]]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/nginx.pid"
}

answers() {  # true once 127.0.0.1:PORT accepts a connection
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
try:
    socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
except OSError:
    sys.exit(1)
PY
}

start() {
  local port=$1 dir=$2 nginx pid
  [[ $port =~ ^[0-9]+$ ]] && (( port > 0 && port < 65536 )) || { echo "demo-site: bad port: $port" >&2; exit 2; }
  nginx=$(command -v nginx || true)
  [[ -z $nginx && -x /usr/sbin/nginx ]] && nginx=/usr/sbin/nginx
  [[ -n $nginx ]] || { echo "demo-site: nginx is not installed: install the Debian package nginx-light (tools/deps.sh)" >&2; exit 1; }
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  stop "$dir"
  mkdir -p "$dir/logs" "$dir/temp"
  /usr/bin/python3 "$here/site/demo/make_site.py" "$here/site/demo/pages" "$dir/root" "http://127.0.0.1:$port"
  sed -e "s|@PORT@|$port|g" -e "s|@DIR@|$dir|g" "$here/site/demo/nginx.conf.in" >"$dir/nginx.conf.tmp"
  mv -f "$dir/nginx.conf.tmp" "$dir/nginx.conf"
  : >"$dir/logs/feedback.log"
  if ! "$nginx" -c "$dir/nginx.conf" -p "$dir/" 2>"$dir/logs/start.log"; then
    echo "demo-site: nginx did not start on 127.0.0.1:$port:" >&2
    cat "$dir/logs/start.log" "$dir/logs/error.log" >&2 2>/dev/null || true
    exit 1
  fi
  for _ in $(seq 1 200); do
    pid=$(running_pid "$dir")
    [[ -n $pid ]] && answers "$port" && { echo "http://127.0.0.1:$port/"; return 0; }
    sleep 0.05
  done
  echo "demo-site: nginx does not answer on 127.0.0.1:$port:" >&2
  cat "$dir/logs/error.log" >&2 2>/dev/null || true
  stop "$dir"
  exit 1
}

case "${1:-}" in
  start) [[ $# -eq 3 ]] || usage; start "$2" "$3" ;;
  stop) [[ $# -eq 2 ]] || usage; [[ -d $2 ]] && stop "$(cd "$2" && pwd)"; exit 0 ;;
  *) usage ;;
esac
