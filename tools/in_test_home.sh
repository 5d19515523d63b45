#!/bin/sh
# Runs a test program with settings and data folders of its own, made for this run and removed after
# it: the settings registry, the logs, the user folders and the stores that the program keeps under
# $XDG_CONFIG_HOME and $XDG_DATA_HOME then neither come from nor go to the developer's own, nor from
# a test run before.
# With VELMO_TEST_CPU_LOG set, it appends a line to that file: the run's wall time in milliseconds,
# its processor time (user and system, of the program and all it started, in clock ticks) and the
# command. tools/test_cost.py reads it: which entries cost the machine most, and which mostly wait.
home=$(mktemp -d "${TMPDIR:-/tmp}/velmo-test-home-XXXXXX") || exit 1
command_line="$*"
# A results file an earlier run left (--gtest_output=xml:<file>) is not this run's: a program that
# stops before writing its own must leave none, or the count would read the old one.
for arg in "$@"; do
  case $arg in --gtest_output=xml:*) rm -f "${arg#--gtest_output=xml:}" ;; esac
done
[ -n "${VELMO_TEST_CPU_LOG:-}" ] && t0=$(date +%s%N)
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" "$@"
rc=$?
rm -rf "$home"
if [ -n "${VELMO_TEST_CPU_LOG:-}" ]; then
  t1=$(date +%s%N)
  # This shell's own kernel statistics: the children's user and system times are the 14th and 15th
  # fields after the process name.
  read -r stat </proc/$$/stat
  set -- ${stat##*) }
  shift 13
  printf '%s %s %s\n' "$((t1 / 1000000 - t0 / 1000000))" "$(($1 + $2))" "$command_line" >>"$VELMO_TEST_CPU_LOG"
fi
exit $rc
