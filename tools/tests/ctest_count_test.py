#!/usr/bin/env python3
"""The closing count of ./build.sh (tools/ctest_suites.py count) on real CTest runs of a GoogleTest
program whose tests pass, skip, fail or stop the program (count_probe.cpp), and on a made log.

ctest_count_test.py <count_probe program> <ctest program>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUITES = os.path.join(SOURCE, "tools", "ctest_suites.py")
PROBE_SOURCE = os.path.join(SOURCE, "tools", "tests", "count_probe.cpp")
PROBE = CTEST = None


def skip_line():
    with open(PROBE_SOURCE, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if "GTEST_SKIP()" in line:
                return n
    raise AssertionError("the probe has no skip")


class Tree:
    """A CTest tree of the probe's entries, as cmake/Velmo.cmake makes one."""

    def __init__(self, root):
        self.bin = os.path.join(root, "bin")
        os.makedirs(self.bin)
        subprocess.run([sys.executable, SUITES, "--exe", PROBE, "--target", "probe", "--filter=-*.DISABLED_*",
                        "--out", os.path.join(self.bin, "probe_suites.cmake"), "--label", "probe",
                        "--workdir", self.bin, "--home-wrapper", os.path.join(SOURCE, "tools", "in_test_home.sh")],
                       check=True)
        with open(os.path.join(self.bin, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            f.write('include("probe_suites.cmake")\n')
        self.log = os.path.join(root, "ctest.log")

    def run(self, probe):
        env = dict(os.environ, VELMO_PROBE=probe)
        out = subprocess.run([CTEST, "--test-dir", self.bin, "--output-on-failure"], env=env,
                             capture_output=True, text=True, timeout=300)
        with open(self.log, "w", encoding="utf-8") as f:
            f.write(out.stdout + out.stderr)
        return out.returncode

    def count(self, *logs):
        out = subprocess.run([sys.executable, SUITES, "count", self.bin] + list(logs or [self.log]), cwd=SOURCE,
                             capture_output=True, text=True, check=True)
        lines = out.stdout.splitlines()
        return tuple(int(n) for n in lines[0].split()), lines[1:]


class CountTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="velmo-count-")
        self.addCleanup(shutil.rmtree, self.root)
        self.tree = Tree(self.root)

    def test_each_outcome_is_counted_as_googletest_reports_it(self):
        reason = (f"tools/tests/count_probe.cpp:{skip_line()}: no sound server here\t"
                  "probe:Probe.SkipsWithoutASoundServer")
        # (what the probe is asked, passed failed skipped, lines after the figures)
        cases = [
            ("", (6, 0, 0), []),
            ("skip", (5, 0, 1), [reason]),
            ("skip fail-test", (4, 1, 1), [reason]),
            # Every test passed and wrote its results, then each program failed at its end.
            ("fail-at-exit", (4, 2, 0), []),
        ]
        for probe, figures, lines in cases:
            with self.subTest(probe=probe):
                self.tree.run(probe)
                self.assertEqual(self.tree.count(), (figures, lines))

    def test_a_program_that_stops_counts_what_its_output_shows_not_an_earlier_runs_results(self):
        self.assertEqual(self.tree.run(""), 0)
        self.assertEqual(self.tree.count()[0], (6, 0, 0))
        self.assertNotEqual(self.tree.run("skip crash"), 0)
        # Passes and FailsWhenAsked passed, one skipped, the stopped test and the one after it failed;
        # the other suite passed.
        figures, lines = self.tree.count()
        self.assertEqual(figures, (3, 2, 1))
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], r"^tools/tests/count_probe\.cpp:\d+: no sound server here\t"
                                   r"probe:Probe\.SkipsWithoutASoundServer$")

    def test_a_discovered_test_that_ctest_calls_skipped_and_an_entry_of_no_googletest_program(self):
        # A discovered entry's results are test-results/<target>/<Suite>.<test>.xml (cmake/Velmo.cmake).
        results = os.path.join(self.tree.bin, "test-results", "probe", "Probe.SkipsWithoutASoundServer.xml")
        subprocess.run([PROBE, "--gtest_filter=Probe.SkipsWithoutASoundServer", "--gtest_output=xml:" + results],
                       env=dict(os.environ, VELMO_PROBE="skip"), capture_output=True, check=True)
        log = os.path.join(self.root, "made.log")
        with open(log, "w", encoding="utf-8") as f:
            f.write("      Start  1: fuzz.replay\n"
                    " 1/3 Test  #1: fuzz.replay ...........................   Passed    0.10 sec\n"
                    "      Start  2: Probe.SkipsWithoutASoundServer\n"
                    " 2/3 Test  #2: Probe.SkipsWithoutASoundServer ........***Skipped   0.20 sec\n"
                    "      Start  3: bench.fast\n"
                    " 3/3 Test  #3: bench.fast ............................***Skipped   0.01 sec\n")
        figures, lines = self.tree.count(log)
        self.assertEqual(figures, (1, 0, 2))
        self.assertEqual(sorted(re.sub(r":\d+:", ":N:", line) for line in lines),
                         ["(CTest: skipped)\tbench.fast",
                          "tools/tests/count_probe.cpp:N: no sound server here\tprobe:Probe.SkipsWithoutASoundServer"])


if __name__ == "__main__":
    PROBE, CTEST = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
