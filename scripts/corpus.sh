#!/usr/bin/env bash
# Both engines over pages nobody here wrote: the HTML that a few Debian 12
# packages install (installed here when missing), and the probes of what an
# old game server sends (tests/corpus/probes). Prints identical/total, each
# kind of difference with its count and an example, and every form
# submission compared. A report: it takes a few minutes and never fails on a
# difference. Extra arguments are more files or folders to read.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(libxml2-doc libxslt1-dev valgrind lintian)
./scripts/deps.sh "${packages[@]}"
build="${KV_BUILD_DIR:-build}"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target kv_corpus
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
pages=()
for p in "${packages[@]}"; do
  while IFS= read -r dir; do pages+=("$dir"); done < <(dpkg -L "$p" | grep -E '\.html?$' | xargs -r -n1 dirname | sort -u)
done
# One folder once: the program searches folders below the ones it is given.
mapfile -t pages < <(printf '%s\n' "${pages[@]}" | sort -u | awk 'NR == 1 || index($0, prev "/") != 1 { print; prev = $0 }')
exec "$build/tests/corpus/kv_corpus" "${pages[@]}" tests/corpus/probes "$@"
