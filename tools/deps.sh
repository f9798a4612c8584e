#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need. Idempotent:
# packages already present are left alone; runs apt-get only when something
# is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest
  qt6-base-dev qt6-svg-dev libgl-dev qt6-translations-l10n qt6-webengine-dev
  libqt6webengine6-data shared-mime-info  # the engine's zh-CN error pages; Chinese MIME comments
  xvfb xauth fonts-wqy-microhei openbox x11-utils
  weston qt6-wayland  # the Wayland runs: a headless compositor, Qt's Wayland platform
  nginx-light tinyproxy python3-pyftpdlib curl time
  openobex-apps
  dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  libssl-dev openssl ca-certificates
  dosfstools util-linux fusefat
  iproute2  # `ip link set lo up` in the network namespaces of the obex_tcp receive test
  libsystemd-dev python3-dbusmock bluez-obexd
  libglib2.0-bin desktop-file-utils  # gio launch and the validator try our desktop entries
)
[[ "${TAVRIN_FUZZ_DEPS:-0}" == 1 ]] && PACKAGES+=(clang libclang-rt-14-dev)
# The push benchmark builds a sender on openobex's library (64 KiB packets, and
# over a pty that socat relays).
[[ "${TAVRIN_BENCH_DEPS:-0}" == 1 ]] && PACKAGES+=(libbenchmark-dev iproute2 util-linux libopenobex2-dev socat)
# The package check: dpkg-shlibdeps, lintian, the desktop-file and AppStream
# validators, and xdg-mime for the scheme registration.
[[ "${TAVRIN_PACKAGE_DEPS:-0}" == 1 ]] && PACKAGES+=(dpkg-dev file lintian desktop-file-utils appstream xdg-utils)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
echo "deps: installing ${missing[*]}"
# The test peers (nginx, tinyproxy) run as children of the tests on
# loopback; their packages must not start system services on ports 80 and
# 8888. A policy that refuses service starts holds during the install only.
policy=/usr/sbin/policy-rc.d
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  trap '$SUDO rm -f "$policy"' EXIT
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
