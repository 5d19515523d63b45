#!/usr/bin/env python3
"""CTest entries for a GoogleTest binary, one per test suite.

ctest_suites.py --exe <binary> --target <name> --filter=<gtest filter> --out <ctest file>
                --label <label> --workdir <folder> [--timeout <s a test>] [--home-wrapper <program>]
ctest_suites.py count <tree> <ctest log>...: prints the tests passed, failed and skipped in the logs,
                                            and why each skipped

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
tests (a comment line "# tests <name> <count>"), and each entry writes GoogleTest's results
(test-results/<target>/<suite>.xml beside the binary), from which ./build.sh counts tests rather than
entries: passed, failed and skipped, with each skip's reason.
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
GTEST_OK = re.compile(r"^\[       OK \] \S+ \(")
GTEST_RUN = re.compile(r"^\[ RUN      \] (\S+)")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(")
# GoogleTest's results of an entry (--gtest_output=xml:...): test-results/<target>/<suite>.xml beside
# the binary for an entry of a suite, test-results/<target>/<Suite>.<test>.xml for a discovered one.
RESULTS = "test-results"


def results_file(workdir, target, suite):
    return os.path.join(workdir, RESULTS, target, suite + ".xml")


def index_results(tree):
    """{(target, name): file} of every results file in the tree, name being the file's path under its
    target's folder less ".xml" (a suite, or a discovered test's "<Suite>.<test>")."""
    found = {}
    for top, dirs, _ in os.walk(tree):
        if RESULTS not in dirs:
            continue
        base = os.path.join(top, RESULTS)
        for target in os.listdir(base):
            for folder, _, files in os.walk(os.path.join(base, target)):
                for file in files:
                    if file.endswith(".xml"):
                        path = os.path.join(folder, file)
                        rel = os.path.relpath(path, os.path.join(base, target))[:-4]
                        found[(target, rel)] = path
        dirs.remove(RESULTS)
    return found


def find_results(index, name):
    if ":" in name:
        target, suite = name.split(":", 1)
        path = index.get((target, suite))
        return (target, path) if path else (None, None)
    for (target, rel), path in index.items():
        if rel == name:
            return target, path
    return None, None


def one_line(text):
    return " ".join(text.split())


def skip_reason(message, root):
    """"<file>:<line>: <message>" of a GoogleTest skip's "<file>:<line>\n<message>"."""
    where, _, why = message.partition("\n")
    if root and where.startswith(root + os.sep):
        where = where[len(root) + 1:]
    elif not os.path.isabs(where):
        # The compiler's name from a tree inside the source folder (../app/tests/X.cpp).
        where = os.path.normpath(where)
        while where.startswith(".." + os.sep):
            where = where[3:]
    why = one_line(why)
    return f"{where}: {why}" if why else f"{where}: (no reason given)"


def read_results(path, target, root):
    """(passed, failed, [(test, reason)] skipped) of a GoogleTest results file; None if it cannot be
    read (a run cut off while writing it)."""
    import xml.etree.ElementTree as ET
    try:
        top = ET.parse(path).getroot()
    except (ET.ParseError, OSError):
        return None
    passed = failed = 0
    skipped = []
    for suite in top.iter("testsuite"):
        for case in suite.iter("testcase"):
            if case.get("status") != "run":
                continue  # a disabled test
            test = f"{target}:{suite.get('name')}.{case.get('name')}"
            if case.find("failure") is not None:
                failed += 1
            elif case.get("result") == "skipped":
                part = case.find("skipped")
                skipped.append((test, skip_reason(part.get("message", "") if part is not None else "", root)))
            else:
                passed += 1
    return passed, failed, skipped


def read_output(lines, name):
    """(passed, [(test, reason)] skipped) from an entry's output in the CTest log, for an entry that
    wrote no results (a crash): the tests GoogleTest reported passed or skipped before it stopped."""
    ok = total = 0
    skipped = []
    target = name.split(":", 1)[0] + ":" if ":" in name else ""
    said = []
    for out in lines:
        if NEXT.search(out):
            break
        if GTEST_RUN.match(out):
            said = []
            continue
        g = GTEST_PASSED.match(out)
        if g:
            total = int(g.group(1))
        elif GTEST_OK.match(out):
            ok += 1
        else:
            s = GTEST_SKIPPED.match(out)
            if s:
                # The lines between the test's start and its end: "<file>:<line>: Skipped" and the
                # message.
                where = said[0].rsplit(": Skipped", 1)[0] if said else "?"
                skipped.append((target + s.group(1), skip_reason(where + "\n" + " ".join(said[1:]), os.getcwd())))
            else:
                said.append(out)
    return max(ok, total), skipped


def count_tests(tree, logs):
    """Tests passed, failed and skipped. An entry's GoogleTest results say each test's outcome; an
    entry without them (a program that stopped before writing them, or no GoogleTest program) stands
    for its tests, a failed one for those its output does not show passed or skipped (those after a
    crash among them). A failed entry whose results show no failure (a leak found at the program's
    end, a sanitizer report after the last test) counts one test failed.

    Prints "<passed> <failed> <skipped>", then a line "<reason>\t<test>, <test>..." for each reason
    tests skipped for."""
    import glob
    tests = {}
    for path in glob.glob(os.path.join(tree, "**", "*_suites.cmake"), recursive=True):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("# tests "):
                    _, _, name, n = line.split()
                    tests[name] = int(n)
    index = index_results(tree)
    root = os.getcwd()
    passed = failed = 0
    skipped = []
    for log in logs:
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for i, line in enumerate(lines):
            m = STATUS.search(line)
            if not m:
                continue
            name, status = m.group(1), m.group(2)
            n = tests.get(name, 1)
            entry_passed = status.endswith("Passed")
            target, path = find_results(index, name)
            results = read_results(path, target, root) if path else None
            if results is not None:
                ok, bad, skips = results
                if not entry_passed and not status.endswith("Skipped") and bad == 0:
                    bad = 1
                    ok = max(ok - 1, 0)
                passed += ok
                failed += bad
                skipped += skips
                continue
            if entry_passed:
                passed += n
                continue
            if status.endswith("Skipped"):
                skipped += [(name, "(CTest: skipped)")] * n
                continue
            # --output-on-failure: the entry's output follows its status line.
            ok, skips = read_output(lines[i + 1:], name)
            skips = skips[:n - 1]
            ok = min(ok, n - 1 - len(skips))
            passed += ok
            skipped += skips
            failed += n - ok - len(skips)
    print(passed, failed, len(skipped))
    reasons = {}
    for test, reason in skipped:
        reasons.setdefault(reason, []).append(test)
    for reason, names in sorted(reasons.items()):
        print(f"{reason}\t{', '.join(names)}")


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
        command = ([args.home_wrapper] if args.home_wrapper else []) + [
            args.exe, "--gtest_filter=" + run_filter,
            "--gtest_output=xml:" + results_file(args.workdir, args.target, suite)]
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
