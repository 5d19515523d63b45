#!/usr/bin/env python3
"""CTest entries for a GoogleTest binary, one per test suite.

ctest_suites.py --exe <binary> --target <name> --filter=<gtest filter> --out <ctest file>
                --label <label> --workdir <folder> [--timeout <s a test>] [--home-wrapper <program>]
ctest_suites.py count <tree> <ctest log>...: prints the tests passed and failed in the logs

Run after the binary is linked (cmake/Velmo.cmake). Each CTest entry runs one suite's tests in one
process: a sanitizer build's program takes a good part of a CPU-second to start (symbol look-ups of a
few hundred shared libraries, the sanitizer's registration of every global, the leak check at exit),
which a process per test paid thousands of times. The tests of a suite run in their declared order,
as GoogleTest runs them, and are independent of order and repetition by the house's rules.

An entry's name is "<target>:<suite>" (two binaries may have suites of one name). Its timeout grows
with its number of tests from the per-test figure. An entry takes --processors of CTest's slots, or
one where the suite is on the list of those that mostly wait (--waiting, tools/waiting-tests.txt):
./build.sh runs CTest with that many slots a core, so entries that keep a processor busy run one a
core, and those that wait on the network or the clock run beside them. The out file also records each entry's number of
tests (a comment line "# tests <name> <count>"), from which ./build.sh counts tests rather than
entries.
"""
import argparse
import os
import re
import subprocess
import sys


def cmake_quote(text):
    # A bracket argument takes any text but its own closing bracket.
    eq = "="
    while f"]{eq}]" in text:
        eq += "="
    return f"[{eq}[{text}]{eq}]"


def list_suites(exe, gtest_filter, cwd):
    out = subprocess.run([exe, "--gtest_list_tests", "--gtest_filter=" + gtest_filter], cwd=cwd,
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit(f"{exe} --gtest_list_tests failed ({out.returncode}):\n{out.stdout}{out.stderr}")
    suites = {}
    suite = None
    for line in out.stdout.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            # "Suite." or "Prefix/Suite/0.  # TypeParam = int"; other lines (gtest_main's greeting,
            # a library's notice) are not part of the list.
            head = line.split("#", 1)[0].strip()
            if not re.fullmatch(r"\S+\.", head):
                suite = None
                continue
            suite = head[:-1]
            suites.setdefault(suite, 0)
        elif suite is not None:
            suites[suite] += 1
    return suites


def read_waiting(path):
    """The "<binary> <suite>" lines of the waiting list; none without one."""
    names = set()
    if not path:
        return names
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    names.add(line)
    except FileNotFoundError:
        pass
    return names


STATUS = re.compile(r"Test +#\d+: (.*?) \.{3,}\s*(.*?)\s+[\d.]+ sec\s*$")
NEXT = re.compile(r"^\s+Start +\d+: |Test +#\d+: ")
GTEST_PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.")


def count_tests(tree, logs):
    """Tests passed and failed, by GoogleTest's count: an entry of a suite stands for its tests, a
    failed one for those it did not pass (those after a crash among them)."""
    import glob
    import os
    tests = {}
    for path in glob.glob(os.path.join(tree, "**", "*_suites.cmake"), recursive=True):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("# tests "):
                    _, _, name, n = line.split()
                    tests[name] = int(n)
    passed = failed = 0
    for log in logs:
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for i, line in enumerate(lines):
            m = STATUS.search(line)
            if not m:
                continue
            name, status = m.group(1), m.group(2)
            n = tests.get(name, 1)
            if status.endswith("Passed") or status.endswith("Skipped"):
                passed += n
                continue
            # --output-on-failure: the entry's output follows its status line.
            ok = 0
            for out in lines[i + 1:]:
                if NEXT.search(out):
                    break
                g = GTEST_PASSED.match(out)
                if g:
                    ok = int(g.group(1))
            ok = min(ok, n - 1)
            passed += ok
            failed += n - ok
    print(passed, failed)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "count":
        count_tests(sys.argv[2], sys.argv[3:])
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--target", required=True)
    ap.add_argument("--filter", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--label", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--timeout", type=int, default=300)
    # A program that runs the entry with settings and data folders of its own (tools/in_test_home.sh).
    ap.add_argument("--home-wrapper", default="")
    # The suites that mostly wait (tools/waiting-tests.txt).
    ap.add_argument("--waiting", default="")
    # CTest slots of an entry that keeps a processor busy (VELMO_TEST_PROCESSORS).
    ap.add_argument("--processors", type=int, default=1)
    args = ap.parse_args()
    waiting = read_waiting(args.waiting)
    binary = os.path.basename(args.exe)

    # The listing's negative patterns (disabled helpers, suites run alone) stay out of each entry too.
    negative = args.filter.split("-", 1)[1] if "-" in args.filter else ""
    suites = list_suites(args.exe, args.filter, args.workdir)
    lines = []
    for suite, count in suites.items():
        if count == 0:
            continue
        if not re.fullmatch(r"[A-Za-z0-9_/]+", suite):
            sys.exit(f"suite name {suite!r} of {args.exe} cannot be a test filter")
        name = f"{args.target}:{suite}"
        run_filter = f"{suite}.*" + (f"-{negative}" if negative else "")
        timeout = min(args.timeout + 60 * (count - 1), 3600)
        lines.append(f"# tests {name} {count}")
        command = ([args.home_wrapper] if args.home_wrapper else []) + [args.exe, "--gtest_filter=" + run_filter]
        lines.append(f"add_test({cmake_quote(name)} {' '.join(cmake_quote(part) for part in command)})")
        processors = 1 if f"{binary} {suite}" in waiting else args.processors
        lines.append(f"set_tests_properties({cmake_quote(name)} PROPERTIES WORKING_DIRECTORY "
                     f"{cmake_quote(args.workdir)} LABELS {cmake_quote(args.label)} TIMEOUT {timeout} "
                     f"PROCESSORS {processors})")
    text = "\n".join(lines) + "\n"
    try:
        with open(args.out, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
