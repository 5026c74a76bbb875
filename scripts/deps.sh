#!/usr/bin/env bash
# Installs the Debian 12 packages Korvalen needs, and those named on its
# command line (scripts/fuzz.sh's toolchain), when any is missing
# (dpkg-dev and file: the Debian package's dependencies, found by
# dpkg-shlibdeps; desktop-file-utils: its menu entry checked;
# qt6-httpserver-dev: the control page's server, whose CMake files also
# want qt6-websockets-dev; clang-format-14: the tree's one format checked;
# libgumbo-dev: the HTML5 parser of the light engine; libuchardet-dev:
# its charset detector; python3-seccomp: the package test runs the unit's
# program under the unit's system-call filter).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
          qt6-httpserver-dev qt6-websockets-dev
          libsodium-dev libcpp-httplib-dev libgtest-dev libgmock-dev googletest libgumbo-dev libuchardet-dev
          xvfb xauth
          dpkg-dev file desktop-file-utils
          qt6-translations-l10n help2man lintian appstream fakeroot
          clang-format-14
          python3-seccomp
          "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
