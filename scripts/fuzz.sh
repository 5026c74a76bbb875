#!/usr/bin/env bash
# Fuzzes the two state machines: builds the libFuzzer harness of bench/fuzz
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/,
# runs it a fixed number of times from the seed corpus, and prints the
# figures (runs, executions per second, coverage, crashes found).
#
#   scripts/fuzz.sh [runs] [more libFuzzer options]
#
# runs defaults to 200000 (KV_FUZZ_RUNS). The build folder is build-fuzz/
# (KV_FUZZ_BUILD_DIR). Exit status 1 when the fuzzer found a crash; its input
# is kept in build-fuzz/fuzz-artifacts/ and replays with
#   build-fuzz/bench/fuzz/kv_fuzz_machines <file>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_FUZZ_BUILD_DIR:-$root/build-fuzz}"
runs="${KV_FUZZ_RUNS:-200000}"
if (($#)) && [[ "$1" =~ ^[0-9]+$ ]]; then
  runs="$1"
  shift
fi

# The project's own packages, then the clang toolchain: clang-14 (compiler),
# libclang-rt-14-dev (libFuzzer and the sanitizer runtimes), llvm-14
# (llvm-symbolizer for the reports, llvm-profdata and llvm-cov for coverage).
"$root/scripts/deps.sh"
packages=(clang-14 libclang-rt-14-dev llvm-14)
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

echo "Building the fuzzer in $build ..."
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DKV_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kv_fuzz_machines kv_fuzz_machines_cov -j"$(nproc)" >/dev/null

fuzzer="$build/bench/fuzz/kv_fuzz_machines"
seeds="$root/bench/fuzz/corpus"
# A fresh corpus and a fixed seed each time, so two runs' figures compare.
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
log="$build/fuzz.log"
rm -rf "$corpus" "$artifacts"
mkdir -p "$corpus" "$artifacts"

echo "Fuzzing both state machines: $runs runs (log: $log) ..."
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"
started=$(date +%s)
status=0
"$fuzzer" -runs="$runs" -seed=1 -max_len=65536 -timeout=25 -print_final_stats=1 \
  -dict="$root/bench/fuzz/markers.dict" -artifact_prefix="$artifacts/" "$@" \
  "$corpus" "$seeds" >"$log" 2>&1 || status=$?
elapsed=$(($(date +%s) - started))

figure() { sed -n "s/^stat::$1: *//p" "$log" | tail -n1; }
done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n1 || true)
last_line=$(grep -E '^#[0-9]+[[:space:]]' "$log" | tail -n1 || true)
field() { sed -n "s/.* $1: \([^ ]*\).*/\1/p" <<<"${done_line:-$last_line}"; }
crashes=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)

# Line coverage of the machines: the final corpus replayed through the
# instrumented twin of the fuzzer.
coverage="n/a"
profraw="$build/fuzz-coverage.profraw"
profdata="$build/fuzz-coverage.profdata"
if LLVM_PROFILE_FILE="$profraw" "$build/bench/fuzz/kv_fuzz_machines_cov" -runs=0 "$corpus" "$seeds" >/dev/null 2>&1 \
  && llvm-profdata-14 merge -sparse "$profraw" -o "$profdata" 2>/dev/null; then
  total=$(llvm-cov-14 report "$build/bench/fuzz/kv_fuzz_machines_cov" -instr-profile="$profdata" \
    "$root/src/bot" "$root/src/invasion" "$root/src/core/PageAccess.cpp" 2>/dev/null | grep '^TOTAL' || true)
  if [ -n "$total" ]; then
    # TOTAL regions missed cover functions missed cover lines missed cover branches missed cover
    read -r _ _ _ regions _ _ _ lines lmissed lcover _ _ bcover <<<"$total"
    coverage="lines $lcover ($((lines - lmissed))/$lines), regions $regions, branches $bcover"
  fi
fi

echo
echo "Fuzzing figures ($(date +%F), $(nproc) cores, seed 1, $elapsed s):"
echo "  runs:          $(figure number_of_executed_units)"
echo "  execs/s:       $(figure average_exec_per_sec)"
if [ -n "${done_line:-$last_line}" ]; then
  echo "  edges:         cov $(field cov), features $(field ft), corpus $(field corp)"
else
  echo "  edges:         n/a (stopped before the first report)"
fi
echo "  machine lines: $coverage (src/bot, src/invasion, PageAccess.cpp)"
echo "  crashes found: $crashes"
if ((crashes)) || ((status)); then
  echo
  echo "The fuzzer stopped on a fault (exit $status). End of its report:"
  grep -vE '^#[0-9]+[[:space:]]' "$log" | tail -n 60
  ls -1 "$artifacts"
  exit 1
fi
