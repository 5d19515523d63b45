#!/usr/bin/env bash
# Fails when a source file includes a header of a folder that stands above its own. The order, lowest
# first, is written down in docs/layers.md; test, bench, fuzz and tool code may include anything.
set -u
cd "$(dirname "$0")/.."

rank_of() {
  case "$1" in
    platform/*) echo 0;; runtime/*) echo 1;; netutils/*) echo 2;; services/*) echo 3;; model/*) echo 4;;
    avsctrl/CodecsLib/*|avsctrl/MSDK/*) echo 5;; devices/*) echo 6;; recording/stream/*) echo 7;; avsctrl/*) echo 8;;
    relayserver/*) echo 9;; im/*) echo 10;; vcall/ui/*) echo 14;; vcall/*) echo 11;; guiutils/*) echo 12;;
    render/*) echo 13;; recording/*) echo 15;; history/*) echo 16;; rosterui/*) echo 17;; guidlgs/*) echo 18;;
    AddInviteDlgs/*) echo 19;; settings/*) echo 20;; vcalldlg/*) echo 21;; app/*) echo 99;;
    testing/*|bench/*|fuzz/*|tools/*|*/tests/*) echo 100;; *) echo 50;;
  esac
}

bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}; rest=${rest#*:}
  inc=$(printf '%s' "$rest" | sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p')
  [ -n "$inc" ] || continue
  [ -e "$inc" ] || continue
  rf=$(rank_of "$file"); ri=$(rank_of "$inc")
  [ "$rf" -ge 100 ] && continue
  if [ "$ri" -gt "$rf" ] && [ "$ri" -lt 100 ]; then
    echo "upward include: $line"
    bad=1
  fi
done < <(git grep -n '#include "' -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c')
if [ "$bad" -ne 0 ]; then
  echo "check_layers: a folder includes a header of a folder above it (see docs/layers.md)" >&2
  exit 1
fi
echo "check_layers: every include points down or sideways"
