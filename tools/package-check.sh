#!/usr/bin/env bash
# The packaging check (run as root; CI runs it after tools/test.sh):
#  1. a default Release build with the tests on compiles with no warning;
#  2. that tree makes the Debian package (tools/package.sh), which installs
#     with apt-get into this machine;
#  3. the installed programs, desktop files and AppStream file work from
#     their installed paths, and the stand-in stacks are found in the private
#     library folder;
#  4. the package removes cleanly.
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
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=ON >/dev/null
# From clean, so every compiler message is in the log (ccache replays them).
cmake --build "$BUILD" --target clean >/dev/null
log=$BUILD/build.log
cmake --build "$BUILD" -j "$(nproc)" 2>&1 | tee "$log" | grep -E '^\[[0-9]+/[0-9]+\]' | awk 'NR % 50 == 0'
[[ ${PIPESTATUS[0]} -eq 0 ]] || { tail -50 "$log"; fail "build"; }
if grep -q "warning:" "$log"; then
  grep -B2 -A6 "warning:" "$log" | head -100
  fail "the Release build printed $(grep -c 'warning:' "$log") warning(s)"
fi

step "package"
deb=$(bash tools/package.sh | tail -1)
[[ -f $deb ]] || fail "no package made"
echo "$deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb" | awk '{print $6}'

scratch=$(mktemp -d)
cleanup() {
  dpkg-query -W -f='${Status}' tavrin 2>/dev/null | grep -q "install ok installed" &&
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tavrin >/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

step "install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$(realpath "$deb")"
# The installed programs, not a build tree's.
hash -r
[[ $(command -v tavrin-cli) == /usr/bin/tavrin-cli ]] || fail "tavrin-cli is not /usr/bin/tavrin-cli"
for f in /usr/bin/tavrin /usr/bin/vphone /usr/lib/tavrin/libbtfunc.so /usr/lib/tavrin/libws2_32.so \
         /usr/share/icons/hicolor/scalable/apps/tavrin.svg /usr/share/mime/packages/tavrin-phone.xml \
         /usr/share/man/man1/tavrin-cli.1.gz /usr/share/man/man1/vphone.1.gz; do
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
metainfo=(/usr/share/metainfo/*.metainfo.xml)
[[ ${#metainfo[@]} -eq 1 && -f ${metainfo[0]} ]] || fail "no single metainfo file"
appstreamcli validate --no-net "${metainfo[0]}"

step "the installed stand-in stacks (a user without a world file, then with one)"
# Run as a user would: bin/ is not writable for a user, so the program folder
# is the user's data folder; as root /usr/bin would be, so TAVRIN_HOME stands in.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
mkdir -p "$HOME"
# Without a world file the stand-ins report no stack; only a real BlueZ
# radio (reached over the system bus) could then answer.
if out=$(TAVRIN_HOME=$XDG_DATA_HOME/tavrin tavrin-cli radios 2>&1); then
  [[ -S /run/dbus/system_bus_socket ]] || fail "tavrin-cli radios found a radio without a world file: $out"
fi
echo "no world: $out"
cat >"$scratch/world.ini" <<'WORLD'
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
out=$(TAVRIN_HOME=$XDG_DATA_HOME/tavrin TAVRIN_BT_WORLD=$scratch/world.ini tavrin-cli radios 2>&1) ||
  fail "tavrin-cli radios with a world file: $out"
grep -q "Package Check PC" <<<"$out" || fail "tavrin-cli radios did not show the world's radio: $out"
echo "$out"

step "zuvozivi: scheme handler, registered as the desktop would"
xdg-mime default tavrin-zuvozivi.desktop x-scheme-handler/zuvozivi
handler=$(xdg-mime query default x-scheme-handler/zuvozivi)
[[ $handler == tavrin-zuvozivi.desktop ]] || fail "xdg-mime answers '$handler' for x-scheme-handler/zuvozivi"
echo "$handler"

step "remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tavrin
[[ ! -e /usr/bin/tavrin && ! -e /usr/bin/tavrin-cli && ! -e /usr/lib/tavrin ]] ||
  fail "files are left after apt-get remove"
echo "package-check: passed"
