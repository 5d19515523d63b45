#!/usr/bin/env python3
"""What a build cost, per step and per target, from the processor times tools/step_cpu.sh logged.

build_cost.py [--top N] <name>=<step log>...

Each log line is "<clock ticks> <output file>" for one compile or link step of that tree. Prints, for
all the trees together, the N costliest steps and the N costliest targets (an object or precompiled
header belongs to the target of its CMakeFiles/<target>.dir folder, a linked program or library to
itself) in CPU-seconds, and each tree's total. A step that ccache answered costs what ccache took.
"""
import argparse
import collections
import os
import re

TARGET_DIR = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir/")


def target_of(output):
    m = TARGET_DIR.search(output)
    if m:
        return m.group(1)
    return os.path.basename(output)


def read_log(path, hz):
    steps = collections.OrderedDict()
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.split(None, 1)
                if len(parts) != 2 or not parts[0].isdigit():
                    continue
                # A step run twice in one build (a failed attempt, a re-link) counts each time.
                out = parts[1].strip()
                steps[out] = steps.get(out, 0.0) + int(parts[0]) / hz
    except FileNotFoundError:
        pass
    return steps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--top", type=int, default=10)
    ap.add_argument("--hz", type=int, default=os.sysconf("SC_CLK_TCK"))
    ap.add_argument("logs", nargs="+", help="<tree name>=<step log>")
    args = ap.parse_args()
    units = []
    targets = collections.Counter()
    totals = []
    for given in args.logs:
        name, _, path = given.partition("=")
        steps = read_log(path, args.hz)
        if not steps:
            continue
        totals.append((name, sum(steps.values()), len(steps)))
        for out, secs in steps.items():
            units.append((secs, name, out))
            targets[(name, target_of(out))] += secs
    if not units:
        print("Build cost: no steps were logged (nothing was compiled or linked)")
        return
    print(f"Ten costliest build steps (CPU-s):" if args.top == 10 else f"{args.top} costliest build steps (CPU-s):")
    for secs, name, out in sorted(units, key=lambda u: -u[0])[: args.top]:
        print(f"{secs:10.1f}  {name:<5} {out}")
    print(f"Ten costliest build targets (CPU-s):" if args.top == 10 else f"{args.top} costliest build targets (CPU-s):")
    for (name, target), secs in targets.most_common(args.top):
        print(f"{secs:10.1f}  {name:<5} {target}")
    for name, secs, count in totals:
        print(f"  {name}: {count} steps, {secs / 60:.1f} CPU-min")


if __name__ == "__main__":
    main()
