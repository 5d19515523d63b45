#!/usr/bin/env bash
# Fails when a source file includes a header of a folder that stands above its own. The order, lowest
# first, is written down in docs/layers.md; test, bench, fuzz and tool code may include anything.
# One awk pass over git grep's lines: a process per include line took minutes on a busy machine.
set -u
cd "$(dirname "$0")/.."

git grep -n '#include "' -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' | awk '
function rank(p) {
  if (p ~ /^platform\//) return 0
  if (p ~ /^runtime\//) return 1
  if (p ~ /^netutils\//) return 2
  if (p ~ /^services\//) return 3
  if (p ~ /^model\//) return 4
  if (p ~ /^avsctrl\/CodecsLib\// || p ~ /^avsctrl\/MSDK\//) return 5
  if (p ~ /^devices\//) return 6
  if (p ~ /^recording\/stream\//) return 7
  if (p ~ /^avsctrl\//) return 8
  if (p ~ /^relayserver\//) return 9
  if (p ~ /^im\//) return 10
  if (p ~ /^vcall\/ui\//) return 14
  if (p ~ /^vcall\//) return 11
  if (p ~ /^guiutils\//) return 12
  if (p ~ /^render\//) return 13
  if (p ~ /^recording\//) return 15
  if (p ~ /^history\//) return 16
  if (p ~ /^rosterui\//) return 17
  if (p ~ /^guidlgs\//) return 18
  if (p ~ /^AddInviteDlgs\//) return 19
  if (p ~ /^settings\//) return 20
  if (p ~ /^vcalldlg\//) return 21
  if (p ~ /^app\//) return 99
  if (p ~ /^(testing|bench|fuzz|tools)\// || p ~ /\/tests\//) return 100
  return 50
}
{
  file = $0; sub(/:.*/, "", file)
  rest = $0; sub(/^[^:]*:[^:]*:/, "", rest)
  if (!match(rest, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/)) next
  inc = substr(rest, RSTART, RLENGTH); sub(/^[^"]*"/, "", inc); sub(/"$/, "", inc)
  rf = rank(file); if (rf >= 100) next
  ri = rank(inc); if (ri <= rf || ri >= 100) next
  if ((getline line < inc) < 0) next   # not a file of this tree: a system or generated header
  close(inc)
  print "upward include: " $0
  bad = 1
}
END { exit bad }'
if [ "${PIPESTATUS[1]}" -ne 0 ]; then
  echo "check_layers: a folder includes a header of a folder above it (see docs/layers.md)" >&2
  exit 1
fi
echo "check_layers: every include points down or sideways"
