#!/usr/bin/env python3
"""What the test entries cost the machine, from the lines tools/in_test_home.sh logged.

test_cost.py report <name>=<log>...      the costliest entries by processor time, and each tree's
                                         wall and processor time summed over its entries
test_cost.py waiting [--out F] <log>...  writes the list of test suites that mostly wait (the
                                         list tools/ctest_suites.py reads: tools/waiting-tests.txt)
test_cost.py costs --out F <tree>        writes the order a fresh tree's CTest starts its entries in
                                         (tools/test-costs/<tree name>.txt) from a tree that ran them

A log line is "<wall ms> <processor clock ticks> <command>". An entry of a suite runs
"<binary> --gtest_filter=<Suite>.*-<excluded>"; it is named here "<binary name> <Suite>", as in the
waiting list. A suite mostly waits when its processor time stays under WAIT_SHARE of its wall time
in every log that has it (on the network, the clock, a child program): CTest may then run it beside
the entries that keep a processor busy.
"""
import argparse
import os
import re
import sys

WAIT_SHARE = 0.7
# A suite that ends within this many seconds is not worth a place on the list.
MIN_WALL_S = 2.0
FILTER = re.compile(r"--gtest_filter=(\S+)")


def entry_name(command):
    words = command.split()
    if not words:
        return "?", None
    exe = os.path.basename(words[0])
    m = FILTER.search(command)
    if not m:
        return exe, None
    positive = m.group(1).split("-", 1)[0]
    # A suite's entry filters "<Suite>.*"; a single test's (a discovered entry) names the test.
    suite = positive[:-2] if positive.endswith(".*") else None
    return exe, suite if suite and ":" not in suite else None


def read_log(path, hz):
    rows = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 2)
                if len(parts) != 3 or not parts[0].isdigit() or not parts[1].isdigit():
                    continue
                rows.append((int(parts[0]) / 1000.0, int(parts[1]) / hz, parts[2]))
    except FileNotFoundError:
        pass
    return rows


def short(command):
    exe, suite = entry_name(command)
    if suite:
        return f"{exe}:{suite}"
    m = FILTER.search(command)
    if m:
        return f"{exe}:{m.group(1).split('-', 1)[0]}"
    return exe


def report(args):
    rows = []
    totals = []
    for given in args.logs:
        name, _, path = given.partition("=")
        got = read_log(path, args.hz)
        if not got:
            continue
        totals.append((name, sum(r[0] for r in got), sum(r[1] for r in got), len(got)))
        rows += [(cpu, wall, name, cmd) for wall, cpu, cmd in got]
    if not rows:
        return
    print("Ten costliest test entries (CPU-s, wall-s):")
    for cpu, wall, name, cmd in sorted(rows, key=lambda r: -r[0])[:10]:
        print(f"{cpu:10.1f} {wall:8.1f}  {name:<5} {short(cmd)[:110]}")
    for name, wall, cpu, count in totals:
        print(f"  {name}: {count} entries, {wall / 60:.1f} min wall and {cpu / 60:.1f} CPU-min summed")


def waiting(args):
    seen = {}
    for path in args.logs:
        for wall, cpu, cmd in read_log(path, args.hz):
            exe, suite = entry_name(cmd)
            if not suite:
                continue
            waits = wall >= MIN_WALL_S and cpu < WAIT_SHARE * wall
            key = f"{exe} {suite}"
            seen[key] = seen.get(key, True) and waits
    names = sorted(k for k, waits in seen.items() if waits)
    text = ("# Test suites that mostly wait (tools/test_cost.py waiting): CTest runs them beside the\n"
            "# entries that keep a processor busy. One \"<binary> <suite>\" a line.\n" +
            "".join(n + "\n" for n in names))
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


# Entries that run alone are started before all others, so that CTest never waits for the entries
# running beside it to end before one of them (a core idles meanwhile).
SERIAL_FIRST = 10000.0


def costs(args):
    """CTest starts the entries of a test run longest first by the times of its earlier runs
    (Testing/Temporary/CTestCostData.txt), which keeps the run's end from waiting on one long entry
    started last; a fresh tree has none, so ./build.sh gives it the table this writes. Names with a
    space (a parameterised test's discovered name) cannot stand in CTest's file: the COST property of
    their binary's entries (cmake/Velmo.cmake) orders them."""
    import json
    import subprocess
    table = os.path.join(args.tree, "Testing", "Temporary", "CTestCostData.txt")
    listing = subprocess.run(["ctest", "--test-dir", args.tree, "--show-only=json-v1"], capture_output=True,
                             text=True, check=True).stdout
    serial = set()
    for test in json.loads(listing).get("tests", []):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if props.get("RUN_SERIAL"):
            serial.add(test["name"])
    rows = []
    with open(table, encoding="utf-8") as f:
        for line in f:
            if line.startswith("---"):
                break
            parts = line.split()
            if len(parts) != 3:
                continue
            cost = float(parts[2]) + (SERIAL_FIRST if parts[0] in serial else 0.0)
            rows.append(f"{parts[0]} 1 {cost:.2f}\n")
    with open(args.out, "w", encoding="utf-8") as f:
        f.writelines(sorted(rows))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hz", type=int, default=os.sysconf("SC_CLK_TCK"))
    sub = ap.add_subparsers(dest="command", required=True)
    r = sub.add_parser("report")
    r.add_argument("logs", nargs="+", help="<tree name>=<log>")
    w = sub.add_parser("waiting")
    w.add_argument("--out")
    w.add_argument("logs", nargs="+")
    c = sub.add_parser("costs")
    c.add_argument("--out", required=True)
    c.add_argument("tree")
    args = ap.parse_args()
    {"report": report, "waiting": waiting, "costs": costs}[args.command](args)


if __name__ == "__main__":
    main()
