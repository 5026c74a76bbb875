#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${KV_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cd "$build"
# Four at once on two cores: most tests wait on timers or a local server, and
# those that run the full engine count for two (KV_ENGINE_TEST_PROCESSORS).
ctest --output-on-failure -j"${KV_TEST_JOBS:-4}" --timeout 600
