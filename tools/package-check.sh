#!/usr/bin/env bash
# The packaging check (run as root; CI runs it after tools/test.sh):
#  1. a default Release build with the tests on compiles with no warning;
#  2. that tree makes the Debian package (tools/package.sh), which installs
#     with apt-get into this machine;
#  3. lintian reports no error and no warning on the package;
#  4. the installed programs, desktop files and AppStream file work from
#     their installed paths, and the stand-in stacks are found in the private
#     library folder;
#  5. the installed tavrin, run by a user and by root, registers the
#     zuvozivi: handler (a link opened through it reaches the running copy)
#     and its session start, keeps a handler the user chose and a
#     mimeapps.list the user made read-only, and keeps its data in the
#     user's data folder, never beside itself;
#  6. the package removes cleanly.
# The package is removed again at the end, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "package-check: run as root (it installs the package)" >&2; exit 1; }
TAVRIN_PACKAGE_DEPS=1 bash tools/deps.sh
BUILD=${TAVRIN_PACKAGE_BUILD:-build-pkg}
export TAVRIN_PACKAGE_BUILD=$BUILD TAVRIN_PACKAGE_TESTS=ON

step() { echo "== package-check: $*"; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }

step "Release build with tests, default options, no warnings"
# -U: options left in the cache by an earlier configure go back to their defaults.
cmake -S . -B "$BUILD" -G Ninja -U "TAVRIN_*" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=ON >/dev/null
# From clean, so every compiler message is in the log (ccache replays them).
cmake --build "$BUILD" --target clean >/dev/null
log=$BUILD/build.log
cmake --build "$BUILD" -j "$(nproc)" >"$log" 2>&1 || { tail -50 "$log"; fail "the build (log: $log)"; }
tail -1 "$log"
if grep -q "warning:" "$log"; then
  grep -B2 -A6 "warning:" "$log" | head -100
  fail "the Release build printed $(grep -c 'warning:' "$log") warning(s)"
fi

step "package"
deb=$(bash tools/package.sh | tail -1)
[[ -f $deb ]] || fail "no package made"
echo "$deb"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb" | awk '{print $6}'
recommends=$(dpkg-deb --field "$deb" Recommends)
for p in bluez bluez-obexd; do
  [[ ", $recommends," == *", $p,"* ]] || fail "the package does not recommend $p (a real phone needs it)"
done

step "lintian"
# No error and no warning; the informational tags are not held against it.
lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "${lint:-lintian: clean}"
if grep -qE '^[EW]: ' <<<"$lint"; then fail "lintian reports errors or warnings"; fi

scratch=$(mktemp -d)
cleanup() {
  # Purge: no record of the package stays behind in dpkg's database either.
  if dpkg-query -W tavrin >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tavrin >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

step "install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$(realpath "$deb")"
# The installed programs, not a build tree's.
hash -r
[[ $(command -v tavrin-cli) == /usr/bin/tavrin-cli ]] || fail "tavrin-cli is not /usr/bin/tavrin-cli"
for f in /usr/bin/tavrin /usr/bin/vphone /usr/lib/tavrin/stacks/libbtfunc.so /usr/lib/tavrin/stacks/libws2_32.so \
         /usr/share/icons/hicolor/scalable/apps/tavrin.svg /usr/share/mime/packages/tavrin-phone.xml \
         /usr/share/man/man1/tavrin.1.gz /usr/share/man/man1/tavrin-cli.1.gz /usr/share/man/man1/vphone.1.gz \
         /usr/share/doc/tavrin/copyright /usr/share/doc/tavrin/changelog.gz; do
  [[ -f $f ]] || fail "$f is not installed"
done

step "tavrin-cli --version"
version=$(tavrin-cli --version)
expected=$(dpkg-query -W -f='${Version}' tavrin)
[[ $version == "$expected" ]] || fail "tavrin-cli --version printed '$version', the package is $expected"
echo "$version"

step "desktop files and AppStream"
desktop-file-validate /usr/share/applications/tavrin.desktop
desktop-file-validate /usr/share/applications/tavrin-zuvozivi.desktop
metainfo=$(dpkg -L tavrin | grep '^/usr/share/metainfo/.*\.metainfo\.xml$') || fail "no metainfo file in the package"
appstreamcli validate --no-net "$metainfo"

step "the installed stand-in stacks, run by a user"
# A user cannot write to /usr/bin/, so the program folder is
# $XDG_DATA_HOME/tavrin/ and the world file defaults to its
# ParaFile/BtWorld.ini; the stacks come from /usr/lib/tavrin/stacks/.
user_home=$scratch/user
mkdir -p "$user_home"
chown nobody:nogroup "$user_home"
chmod 755 "$scratch"
as_user() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$user_home" XDG_DATA_HOME="$user_home/data" LC_ALL=C.UTF-8 "$@"
}
# Without a world file the stand-ins report no stack; only a real BlueZ
# radio (reached over the system bus) could then answer.
if out=$(as_user tavrin-cli radios 2>&1); then
  [[ -S /run/dbus/system_bus_socket ]] || fail "tavrin-cli radios found a radio without a world file: $out"
fi
echo "no world: $out"
[[ -d $user_home/data/tavrin ]] || fail "the program folder is not \$XDG_DATA_HOME/tavrin/"
as_user mkdir -p "$user_home/data/tavrin/ParaFile"
as_user tee "$user_home/data/tavrin/ParaFile/BtWorld.ini" >/dev/null <<'WORLD'
[Stacks]
BlueSoleil=absent
Widcomm=absent
Toshiba=absent
Microsoft=ready
ActiveSync=absent
Winsock=2.2
[Radio1]
Stack=Microsoft
Address=(00:0A:3A:11:22:33)
Name=Package Check PC
ClassOfDevice=0x3E010C
WORLD
out=$(as_user tavrin-cli radios 2>&1) || fail "tavrin-cli radios with the world file: $out"
grep -q "Package Check PC" <<<"$out" || fail "tavrin-cli radios did not show the world's radio: $out"
echo "$out"

# Starts the installed tavrin offscreen as "$1" (nobody or root) with the
# home folder "$2" (config in $2/config, data in $2/data, trace in
# $2/trace), runs "$3" (a shell function, may be empty) once it is ready,
# then ends it with SIGTERM, as a session end would.
run_installed() {
  local who=$1 home=$2 then=$3 app ready=0
  local -a runner=()
  [[ $who == root ]] || runner=(setpriv --reuid="$who" --regid=nogroup --clear-groups)
  "${runner[@]}" mkdir -m 700 -p "$home/run" "$home/config"
  rm -f "$home/trace"
  # One process from setpriv to tavrin (each execs the next), so $! is tavrin.
  "${runner[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" LC_ALL=C.UTF-8 \
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 TAVRIN_TRACE="$home/trace" \
    ${TAVRIN_NO_BROWSER:+TAVRIN_NO_BROWSER=1} tavrin >"$home/tavrin.log" 2>&1 &
  app=$!
  for _ in $(seq 1 120); do
    grep -qs '^ready' "$home/trace" && break
    kill -0 "$app" 2>/dev/null || break
    sleep 1
  done
  grep -qs '^ready' "$home/trace" && ready=1
  [[ $ready == 1 && -n $then ]] && "$then"
  kill -TERM "$app" 2>/dev/null || true
  for _ in $(seq 1 30); do kill -0 "$app" 2>/dev/null || break; sleep 1; done
  kill -KILL "$app" 2>/dev/null || true
  wait "$app" || true
  [[ $ready == 1 ]] || { tail -30 "$home/tavrin.log"; fail "the installed tavrin did not get ready ($who)"; }
  grep -qs '^saved' "$home/trace" || { tail -30 "$home/tavrin.log"; fail "tavrin did not save on SIGTERM ($who)"; }
}

step "the installed tavrin starts for a user, registers the zuvozivi: handler and the session start"
# Offscreen, as that user; the site it opens is the loopback default. At
# start-up it writes the user's scheme-handler entry and names it in
# mimeapps.list; xdg-mime must then answer with that entry, as a browser
# asks it, and a link opened the way GLib opens it must reach the running
# copy. The first start (no Config.ini yet) also writes the autostart entry.
entry=$user_home/data/applications/tavrin-zuvozivi.desktop
command="zuvozivi:binfohttp://127.0.0.1:9/mirvex/detail-ring1.html"
open_link() {
  # The second start that gio makes needs a screen like the first one.
  as_user XDG_CONFIG_HOME="$user_home/config" XDG_RUNTIME_DIR="$user_home/run" QT_QPA_PLATFORM=offscreen \
    timeout 20 gio launch "$entry" "$command" || fail "gio launch refused $entry"
  for _ in $(seq 1 20); do
    grep -qsxF "pending $command" "$user_home/trace" && return
    sleep 0.5
  done
  fail "the link opened through $entry did not reach the running copy"
}
run_installed nobody "$user_home" open_link
echo "gio launch: the command reached the running copy"
[[ -f $entry ]] || fail "no $entry"
desktop-file-validate "$entry"
grep -q '^Exec=/usr/bin/tavrin 1%u$' "$entry" || fail "the user's entry does not run /usr/bin/tavrin: $(grep Exec "$entry")"
handler=$(as_user XDG_CONFIG_HOME="$user_home/config" xdg-mime query default x-scheme-handler/zuvozivi)
[[ $handler == tavrin-zuvozivi.desktop ]] || fail "xdg-mime answers '$handler' for x-scheme-handler/zuvozivi"
echo "x-scheme-handler/zuvozivi: $handler"
autostart=$user_home/config/autostart/tavrin.desktop
[[ -f $autostart ]] || fail "no autostart entry $autostart"
desktop-file-validate "$autostart"
grep -q '^Exec=/usr/bin/tavrin --autostart$' "$autostart" ||
  fail "the autostart entry does not start /usr/bin/tavrin: $(grep Exec "$autostart")"
echo "autostart: $(grep Exec "$autostart")"

step "run by root: the user's choices and files stay, the data stays out of /usr"
# Without the browser, to be quick. Root may write anything; the program
# must still keep another program the user chose for zuvozivi:, leave a
# mimeapps.list alone whose mode keeps even its owner from writing, and
# keep its data in the data folder, not beside /usr/bin/tavrin.
TAVRIN_NO_BROWSER=1
for case in other-handler read-only; do
  home=$scratch/root-$case
  mkdir -p "$home/config"
  list=$home/config/mimeapps.list
  if [[ $case == other-handler ]]; then
    printf '[Default Applications]\nx-scheme-handler/zuvozivi=other.desktop\n' >"$list"
    chmod 644 "$list"
  else
    printf '[Default Applications]\ntext/plain=ed.desktop\n' >"$list"
    chmod 444 "$list"
  fi
  before=$(stat -c '%a %s' "$list"; cat "$list")
  run_installed root "$home" ""
  after=$(stat -c '%a %s' "$list"; cat "$list")
  [[ $after == "$before" ]] || fail "root's start changed mimeapps.list ($case): $after"
  [[ -f $home/data/tavrin/ParaFile/Config.ini ]] || fail "root's program folder is not \$XDG_DATA_HOME/tavrin/"
  echo "$case: mimeapps.list kept ($(stat -c '%a' "$list")), data in \$XDG_DATA_HOME/tavrin/"
done
unset TAVRIN_NO_BROWSER
for f in ParaFile downloads TmpFile gameIcons Ads; do
  [[ ! -e /usr/bin/$f ]] || fail "/usr/bin/$f was made: the installed program kept data beside itself"
done

step "remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tavrin
[[ ! -e /usr/bin/tavrin && ! -e /usr/bin/tavrin-cli && ! -e /usr/lib/tavrin ]] ||
  fail "files are left after apt-get remove"
echo "package-check: passed"
