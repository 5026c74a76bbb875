#!/usr/bin/python3
"""Runs a program under the system-call filter a systemd unit sets.

    syscall-filter.py UNIT PROGRAM [ARGS...]

Reads the unit's SystemCallFilter= lines in order (a list adds its calls, a
list after ~ takes them away; groups are expanded by systemd-analyze, as
systemd expands them), loads that allow-list for the native architecture
only, and executes PROGRAM. Any other call kills the process with SIGSYS,
stricter than the unit (which answers EPERM): a call the program needs and
the filter lacks cannot go unnoticed.
"""
import os
import subprocess
import sys

import seccomp


def groups():
    out = subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True, text=True, check=True).stdout
    found, current = {}, None
    for line in out.splitlines():
        item = line.strip()
        if not item or item.startswith("#"):
            continue
        if not line.startswith(" ") and item.startswith("@"):
            current = found.setdefault(item, [])
        elif current is not None:
            current.append(item)
    return found


def expand(name, table):
    if not name.startswith("@"):
        return {name}
    if name not in table:
        sys.exit(f"syscall-filter.py: no group {name} in this systemd")
    calls = set()
    for item in table[name]:
        calls |= expand(item, table)
    return calls


def allowed(unit):
    table, calls, lines = groups(), set(), 0
    with open(unit, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("SystemCallFilter="):
                continue
            lines += 1
            value = line.split("=", 1)[1]
            deny = value.startswith("~")
            names = set()
            for name in value.lstrip("~").split():
                names |= expand(name, table)
            calls = calls - names if deny else calls | names
    if not lines:
        sys.exit(f"syscall-filter.py: {unit} sets no SystemCallFilter=")
    return calls


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    calls = allowed(sys.argv[1])
    rules = seccomp.SyscallFilter(seccomp.KILL_PROCESS)
    for call in sorted(calls):
        try:
            rules.add_rule(seccomp.ALLOW, call)
        except (RuntimeError, ValueError, OSError):
            pass  # not a call of this architecture, as systemd skips it
    rules.load()
    os.execvp(sys.argv[2], sys.argv[2:])


main()
