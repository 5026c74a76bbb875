#!/usr/bin/env bash
# Installs what is missing, builds, and runs the soak benchmark: simulated
# days of the bot in "all actions" mode against the practice server, every
# day with maintenance, a refusing server, 500 pages, cut and slow pages,
# killed renderers, dropped sessions, page dialogs, a renderer crash storm, a
# missing form and a redirect off the game's hosts. Prints per simulated day
# the pages, cycles, deposits, posts, fights and recoveries, the longest quiet
# outside the faults, the CPU and the memory of the program and its renderer;
# the goals are reported, never enforced.
#
#   scripts/soak.sh [hours] [more bench_soak options]
#
# hours: simulated hours (default 24, KV_SOAK_HOURS). The time scale is 120
# (KV_SOAK_SCALE), so a day takes 12 minutes; a week:
#   KV_SOAK_SCALE=240 scripts/soak.sh 168     (42 minutes)
# Run it on an otherwise idle machine: at 240 a second of real delay is four
# simulated minutes of quiet.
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
