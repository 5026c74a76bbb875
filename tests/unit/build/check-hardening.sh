#!/usr/bin/env bash
# Full RELRO (a read-only relocation table, bound at start), the stack
# protector and the checked buffer functions in the program's binary.
set -euo pipefail
bin="$1"
fail=0
readelf -lW "$bin" | grep -q GNU_RELRO || { echo "no RELRO segment"; fail=1; }
readelf -dW "$bin" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || { echo "relocations not bound at start (no -z now)"; fail=1; }
syms="$(readelf -sW --dyn-syms "$bin")"
grep -q '__stack_chk_fail' <<<"$syms" || { echo "no stack protector"; fail=1; }
grep -Eq '__[a-z_]+_chk' <<<"$syms" || { echo "no checked buffer functions (_FORTIFY_SOURCE)"; fail=1; }
[ "$fail" -eq 0 ] && echo "hardened: RELRO, BIND_NOW, stack protector, fortified calls"
exit "$fail"
