#!/bin/sh
# Runs a test program with settings and data folders of its own, made for this run and removed after
# it: the settings registry, the logs, the user folders and the stores that the program keeps under
# $XDG_CONFIG_HOME and $XDG_DATA_HOME then neither come from nor go to the developer's own, nor from
# a test run before.
home=$(mktemp -d "${TMPDIR:-/tmp}/velmo-test-home-XXXXXX") || exit 1
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" "$@"
rc=$?
rm -rf "$home"
exit $rc
