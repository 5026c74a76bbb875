#!/usr/bin/env bash
# Fuzzes the state machines and the text rules that take outside input:
# builds the libFuzzer harnesses of bench/fuzz with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz/, runs each from its seed
# corpus, and prints its figures (runs, executions per second, edges, line
# coverage of the code under test, crashes found).
#
#   scripts/fuzz.sh [target|all] [runs] [more libFuzzer options]
#
# Targets:
#   machines      the bot's room and both state machines on fake browsers
#   light         the light engine's reading of an answer: Content-Type and
#                 bytes, charset, the bounding pass, the tree, the body in
#                 legacy markup, a field written, each form's submission
#                 (src/light, src/markup); seeded also with the hostile page
#                 shapes bench_light writes; 10 s an input
#   light-rss     the same without AddressSanitizer, under an RSS limit of
#                 256 MB: the reader's own memory (no line coverage)
#   markup        the legacy-markup rewrite (src/markup/LegacyMarkup.cpp)
#   ini           settings.ini read, changed, saved, read (src/settings/IniFile.cpp)
#   vault         the stored-password reader (src/settings/PasswordVault.cpp)
#   endpoints     endpoint validation and comparison (src/core/Endpoints.cpp)
#   field-script  the script that writes a field's value (src/engine/PageScripts.cpp)
#   control       what the control page reads from a request and the journal's
#                 tail (src/control/ControlInput.cpp)
#   stats         the statistics file reader (src/stats/Statistics.cpp)
#   journal       the journal file reopened and written on (src/room/Journal.cpp)
#   mask          the password mask and a line's own words (src/core/SecretMask.cpp, Phrase.cpp)
#   all           each of them in turn
# The target defaults to machines. The budget: the runs given (or
# KV_FUZZ_RUNS); else KV_FUZZ_SECONDS seconds per target when set; else
# 200000 runs for the machines and 60 seconds for each of the others. The
# build folder is build-fuzz/ (KV_FUZZ_BUILD_DIR). Exit status 1 when a
# fuzzer found a crash; its input is kept in build-fuzz/fuzz-artifacts/<target>/
# and replays with
#   build-fuzz/bench/fuzz/kv_fuzz_<target> <file>
# (field-script: kv_fuzz_field_script).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_FUZZ_BUILD_DIR:-$root/build-fuzz}"

declare -A binary=([machines]=kv_fuzz_machines [light]=kv_fuzz_light [light-rss]=kv_fuzz_light_rss [markup]=kv_fuzz_markup [ini]=kv_fuzz_ini [vault]=kv_fuzz_vault
  [endpoints]=kv_fuzz_endpoints [field-script]=kv_fuzz_field_script [control]=kv_fuzz_control [stats]=kv_fuzz_stats
  [journal]=kv_fuzz_journal [mask]=kv_fuzz_mask)
declare -A seeds=([machines]=corpus [light]=corpus-light [light-rss]=corpus-light [markup]=corpus-markup [ini]=corpus-ini [vault]=corpus-vault
  [endpoints]=corpus-endpoints [field-script]=corpus-field-script [control]=corpus-control [stats]=corpus-stats
  [journal]=corpus-journal [mask]=corpus-mask)
declare -A dict=([machines]=markers.dict [light]=markup.dict [light-rss]=markup.dict [markup]=markup.dict [ini]=ini.dict [endpoints]=endpoints.dict
  [control]=control.dict [stats]=stats.dict [mask]=mask.dict)
# Longest input: a few pages for the machines; for the others, more than any
# real body, file, password or address needs to reach every branch, and
# short enough to keep the runs fast.
declare -A max_len=([machines]=65536 [light]=32768 [light-rss]=32768 [markup]=16384 [ini]=8192 [vault]=1024 [endpoints]=1024
  [field-script]=8192 [control]=8192 [stats]=4096 [journal]=8192 [mask]=8192)
# The code each target is there for, for its line coverage.
declare -A covers=([machines]="src/bot src/invasion src/core/PageAccess.cpp"
  [light]="src/light/HtmlDocument.cpp src/light/MarkupBounds.cpp src/light/Charset.cpp src/markup/LegacyMarkup.cpp"
  [markup]=src/markup/LegacyMarkup.cpp [ini]=src/settings/IniFile.cpp [vault]=src/settings/PasswordVault.cpp
  [endpoints]=src/core/Endpoints.cpp [field-script]=src/engine/PageScripts.cpp [control]=src/control/ControlInput.cpp
  [stats]=src/stats/Statistics.cpp [journal]=src/room/Journal.cpp [mask]="src/core/SecretMask.cpp src/core/Phrase.cpp")
# Where the file holds more than the target is for, the functions it is for
# (a regular expression on their mangled names); the figure counts those.
declare -A functions=([field-script]='JsStringLiteral|FieldWriteScript' [stats]='StatisticsFile|Statistics8FromJson|StatCounts8FromJson'
  [journal]='Journal4Open|Journal5Write')
# Per input: the time (s) and the resident memory (MB) past which libFuzzer
# reports the input; the light path is held to what the program is.
declare -A timeout=([light]=10 [light-rss]=10)
declare -A rss=([light-rss]=256)
order=(machines light light-rss markup ini vault endpoints field-script control stats journal mask)

targets=(machines)
if (($#)) && [[ "$1" == all || -n "${binary[$1]+x}" ]]; then
  if [ "$1" = all ]; then targets=("${order[@]}"); else targets=("$1"); fi
  shift
fi
runs="${KV_FUZZ_RUNS:-}"
if (($#)) && [[ "$1" =~ ^[0-9]+$ ]]; then
  runs="$1"
  shift
fi
if (($#)) && [[ "$1" != -* ]]; then
  echo "Unknown target \"$1\"; one of: ${order[*]} all" >&2
  exit 2
fi

# The project's own packages, then the clang toolchain: clang-14 (compiler),
# libclang-rt-14-dev (libFuzzer and the sanitizer runtimes), llvm-14
# (llvm-symbolizer for the reports, llvm-profdata and llvm-cov for coverage).
"$root/scripts/deps.sh" clang-14 libclang-rt-14-dev llvm-14

build_targets=()
for t in "${targets[@]}"; do
  build_targets+=("${binary[$t]}")
  [ "$t" = light-rss ] || build_targets+=("${binary[$t]}_cov")
  [[ "$t" != light* ]] || build_targets+=(bench_light)
done
echo "Building ${build_targets[*]} in $build ..."
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DKV_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${build_targets[@]}" -j"$(nproc)" >/dev/null

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# AddressSanitizer keeps up to 256 MB of freed blocks aside to catch their
# use: the light target's pages are large; a smaller quarantine still
# catches a use soon after the free, and freed memory goes back each second.
# (Its bookkeeping still passes 256 MB in a few minutes: light-rss holds the
# reader to that limit without it.)
asan_default="${ASAN_OPTIONS:-}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"
failed=0

fuzz_one() {
  local t="$1"
  local fuzzer="$build/bench/fuzz/${binary[$t]}"
  local seed_dir="$root/bench/fuzz/${seeds[$t]}"
  # A fresh corpus and a fixed seed each time, so two runs' figures compare.
  local corpus="$build/fuzz-corpus/$t"
  local artifacts="$build/fuzz-artifacts/$t"
  local log="$build/fuzz-$t.log"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"

  local budget=() said
  if [ -n "$runs" ]; then
    budget=(-runs="$runs")
    said="$runs runs"
  elif [ -n "${KV_FUZZ_SECONDS:-}" ]; then
    budget=(-max_total_time="$KV_FUZZ_SECONDS")
    said="$KV_FUZZ_SECONDS s"
  elif [ "$t" = machines ]; then
    budget=(-runs=200000)
    said="200000 runs"
  else
    budget=(-max_total_time=60)
    said="60 s"
  fi
  local options=("${budget[@]}" -seed=1 -max_len="${max_len[$t]}" -timeout="${timeout[$t]:-25}"
    -rss_limit_mb="${rss[$t]:-2048}" -print_final_stats=1 -artifact_prefix="$artifacts/")
  # The hostile page shapes, each cut to the longest input.
  local shapes=()
  if [[ "$t" == light* ]]; then
    rm -rf "$build/fuzz-seeds/light"
    "$build/bench/light/bench_light" --write "$build/fuzz-seeds/light" "${max_len[$t]}"
    shapes=("$build/fuzz-seeds/light")
  fi
  [ -z "${dict[$t]+x}" ] || options+=(-dict="$root/bench/fuzz/${dict[$t]}")

  echo
  echo "Fuzzing $t: $said (log: $log) ..."
  local started status=0 elapsed
  started=$(date +%s)
  if [ "$t" = light ]; then
    export ASAN_OPTIONS="${asan_default:-quarantine_size_mb=16:thread_local_quarantine_size_kb=256:malloc_context_size=8:allocator_release_to_os_interval_ms=1000}"
  else
    export ASAN_OPTIONS="$asan_default"
  fi
  "$fuzzer" "${options[@]}" "${extra[@]}" "$corpus" "$seed_dir" "${shapes[@]}" >"$log" 2>&1 || status=$?
  elapsed=$(($(date +%s) - started))

  figure() { sed -n "s/^stat::$1: *//p" "$log" | tail -n1; }
  local done_line last_line crashes
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n1 || true)
  last_line=$(grep -E '^#[0-9]+[[:space:]]' "$log" | tail -n1 || true)
  field() { sed -n "s/.* $1: \([^ ]*\).*/\1/p" <<<"${done_line:-$last_line}"; }
  crashes=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)

  # Line coverage of the code under test: the final corpus replayed through
  # the instrumented twin of the fuzzer.
  local coverage="n/a" profraw="$build/fuzz-$t.profraw" profdata="$build/fuzz-$t.profdata" total paths=()
  for p in ${covers[$t]:-}; do paths+=("$root/$p"); done
  if LLVM_PROFILE_FILE="$profraw" "$fuzzer"_cov -runs=0 "$corpus" "$seed_dir" "${shapes[@]}" >/dev/null 2>&1 \
    && llvm-profdata-14 merge -sparse "$profraw" -o "$profdata" 2>/dev/null; then
    if [ -n "${functions[$t]+x}" ]; then
      # Per function: name regions missed cover lines missed cover branches missed cover
      total=$(llvm-cov-14 report -show-functions "$fuzzer"_cov -instr-profile="$profdata" "${paths[@]}" 2>/dev/null \
        | awk -v re="${functions[$t]}" '$1 ~ re && NF == 10 { r += $2; rm += $3; l += $5; lm += $6; b += $8; bm += $9 }
            END { if (l) printf "TOTAL %d %d %.2f%% 0 0 0 %d %d %.2f%% %d %d %s\n", r, rm, 100 * (r - rm) / r, l, lm,
                  100 * (l - lm) / l, b, bm, b ? sprintf("%.2f%%", 100 * (b - bm) / b) : "-" }')
    else
      total=$(llvm-cov-14 report "$fuzzer"_cov -instr-profile="$profdata" "${paths[@]}" 2>/dev/null | grep '^TOTAL' || true)
    fi
    if [ -n "$total" ]; then
      # TOTAL regions missed cover functions missed cover lines missed cover branches missed cover
      local regions lines lmissed lcover bcover
      read -r _ _ _ regions _ _ _ lines lmissed lcover _ _ bcover <<<"$total"
      coverage="lines $lcover ($((lines - lmissed))/$lines), regions $regions, branches $bcover"
    fi
  fi

  echo "Fuzzing figures for $t ($(date +%F), $(nproc) cores, seed 1, $elapsed s):"
  echo "  runs:          $(figure number_of_executed_units)"
  echo "  execs/s:       $(figure average_exec_per_sec)"
  if [ -n "${done_line:-$last_line}" ]; then
    echo "  edges:         cov $(field cov), features $(field ft), corpus $(field corp)"
  else
    echo "  edges:         n/a (stopped before the first report)"
  fi
  echo "  lines:         $coverage (${covers[$t]:-}${functions[$t]+: ${functions[$t]//|/, }})"
  echo "  crashes found: $crashes"
  if ((crashes)) || ((status)); then
    echo
    echo "The fuzzer stopped on a fault (exit $status). End of its report:"
    grep -vE '^#[0-9]+[[:space:]]' "$log" | tail -n 60
    ls -1 "$artifacts"
    failed=1
  fi
}

extra=("$@")
for t in "${targets[@]}"; do
  fuzz_one "$t"
done
exit "$failed"
