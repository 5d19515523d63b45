#!/usr/bin/env python3
"""Peak memory of a process tree while a build or test step runs.

    peak_memory.py ROOT_PID OUT_FILE

Samples every process below ROOT_PID (itself excluded) once a second until it gets SIGTERM or
SIGINT, or ROOT_PID is gone, then writes one line to OUT_FILE:

    <peak of all at once, KiB> <largest single process, KiB> <that process's name>

A process counts with its private resident memory (resident less file-backed and shared pages,
as /proc/PID/statm tells): that is what a machine must hold for the step, while the compiler's and
linker's code pages are shared by all of them. A sample misses what lives shorter than a second,
which a compile or a link large enough to matter does not; a sample costs about 15 ms of CPU with
300 processes on the machine.
"""

import os
import signal
import sys
import time

PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def processes():
    """(pid, parent pid, name, private KiB) of every process that can be read now."""
    rows = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
            with open(f"/proc/{entry}/statm", "rb") as f:
                statm = f.read().split()
        except OSError:
            continue  # gone meanwhile, or not ours to read
        # The name stands in parentheses and may itself hold spaces or parentheses.
        close = stat.rfind(b")")
        name = stat[stat.find(b"(") + 1:close].decode(errors="replace")
        fields = stat[close + 2:].split()
        if len(fields) < 2 or len(statm) < 3:
            continue
        private = max(0, int(statm[1]) - int(statm[2])) * PAGE_KIB
        rows.append((int(entry), int(fields[1]), name, private))
    return rows


def tree_sample(root, own):
    """(sum of private KiB below root, largest single (KiB, name))."""
    rows = processes()
    children = {}
    for pid, ppid, name, kib in rows:
        children.setdefault(ppid, []).append((pid, name, kib))
    total, largest = 0, (0, "")
    stack = [root]
    while stack:
        for pid, name, kib in children.get(stack.pop(), []):
            if pid == own:
                continue
            total += kib
            largest = max(largest, (kib, name))
            stack.append(pid)
    return total, largest


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: peak_memory.py ROOT_PID OUT_FILE\n")
        return 2
    root, out = int(sys.argv[1]), sys.argv[2]
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    peak, largest = 0, (0, "")
    own = os.getpid()
    while not stop and os.path.exists(f"/proc/{root}"):
        total, big = tree_sample(root, own)
        peak = max(peak, total)
        largest = max(largest, big)
        time.sleep(1.0)
    with open(out, "w") as f:
        f.write(f"{peak} {largest[0]} {largest[1] or '-'}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
