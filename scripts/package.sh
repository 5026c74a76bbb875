#!/usr/bin/env bash
# Installs what is missing, builds the program and makes its Debian package
# with CPack: build/korvalen_VERSION_ARCH.deb (the program and its manual page,
# its menu entry, icon and AppStream metainfo, the README, the copyright file
# and the changelog, and the systemd user unit korvalen@.service).
#
#   scripts/package.sh
#   sudo apt install ./build/korvalen_*.deb
#
#   KV_BUILD_DIR     the build folder (default build/)
#   KV_PACKAGE_DIR   where the package is written (default the build folder)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${KV_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# What the package holds, no more (dist/CMakeLists.txt names it: both programs
# and their manual pages): no test, benchmark or practice server.
cmake --build "$build" --target kv_package_contents -j"$(nproc)"
cpack --config "$build/CPackConfig.cmake" -B "${KV_PACKAGE_DIR:-$build}"
