#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark of bench/ that
# this checkout has (the fuzzer excepted: scripts/fuzz.sh runs it). Each
# prints its own figures; a benchmark that stops on an error is reported and
# the others still run.
#
#   scripts/bench.sh
#
#   KV_SOAK_HOURS    simulated hours of the soak (default 24: 12 minutes)
#   KV_BENCH_ONLY    run only the benchmarks whose folder names are listed
#                    (space-separated, e.g. "runtime snapshot")
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" || exit 1
"$root/scripts/build.sh" || exit 1
build="${KV_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

failed=()
for dir in "$root"/bench/*/; do
  name="$(basename "$dir")"
  [ "$name" = fuzz ] && continue
  [ -f "$dir/CMakeLists.txt" ] || continue
  if [ -n "${KV_BENCH_ONLY:-}" ] && [[ " $KV_BENCH_ONLY " != *" $name "* ]]; then
    continue
  fi
  # The programs a folder builds, as its CMakeLists.txt names them.
  for program in $(sed -n 's/^[[:space:]]*add_executable([[:space:]]*\([A-Za-z0-9_-]*\).*/\1/p' "$dir/CMakeLists.txt"); do
    # The bare engine is no benchmark of its own: bench_runtime --hour
    # starts it and feeds it pages.
    [ "$program" = bench_bare_engine ] && continue
    binary="$build/bench/$name/$program"
    if [ ! -x "$binary" ]; then
      echo "== $program: not built, skipped"
      continue
    fi
    args=()
    [ "$program" = bench_soak ] && args=(--hours "${KV_SOAK_HOURS:-24}")
    echo "== $program ${args[*]}"
    if ! "$binary" "${args[@]}"; then
      echo "== $program stopped with an error"
      failed+=("$program")
    fi
    echo
  done
done
if ((${#failed[@]})); then
  echo "Benchmarks that stopped with an error: ${failed[*]}"
  exit 1
fi
