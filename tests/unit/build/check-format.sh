#!/usr/bin/env bash
# Every C++ file in the tree is in the one format of .clang-format.
set -euo pipefail
root="$1"
tool="${2:-clang-format-14}"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src sim tests bench \( -name '*.cpp' -o -name '*.h' \))
if ! "$tool" --dry-run -Werror --style=file "${files[@]}"; then
  echo "Not in the tree's format; run: $tool -i \$(git ls-files '*.cpp' '*.h')" >&2
  exit 1
fi
echo "${#files[@]} files in format"
