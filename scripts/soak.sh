#!/usr/bin/env bash
# Installs what is missing, builds, and runs the soak benchmark: a simulated
# day of the bot in "all actions" mode against the practice server, with
# maintenance, a refusing server, 500 pages, cut pages, slow pages and a
# killed renderer on the way. Prints pages and cycles done, the longest stall
# and the memory of the process tree; the goals are reported, never enforced.
#
#   scripts/soak.sh [hours] [more bench_soak options]
#
# hours: simulated hours (default 24, KV_SOAK_HOURS). The time scale is 120
# (KV_SOAK_SCALE), so a day takes 12 minutes. At 240 the bot's chat timer
# (50 ms) outruns the page loads and the figures stop being the bot's own.
# Example: scripts/soak.sh 6 --out /tmp/soak keeps the log, the server's
# events and the memory samples.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
hours="${KV_SOAK_HOURS:-24}"
if (($#)) && [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  hours="$1"
  shift
fi
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${KV_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec "$build/bench/soak/bench_soak" --hours "$hours" --time-scale "${KV_SOAK_SCALE:-120}" "$@"
