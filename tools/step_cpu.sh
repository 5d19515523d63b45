#!/bin/sh
# step_cpu.sh <log> <command>...: runs one compile or link step of the build and appends to <log> a
# line with the processor time it took (user and system, of the step and everything it started, in
# clock ticks) and the file it wrote (the argument after -o). The build's compiler and linker
# launcher: tools/build_cost.py adds the lines up per unit and per target for the test command's
# report, where a step's wall time would count the machine's other jobs as well.
# Nothing here starts a process of its own: the times come from this shell's own kernel statistics.
log=$1
shift
"$@"
rc=$?
out=-
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
read -r stat </proc/$$/stat
set -- ${stat##*) }
shift 13
printf '%s %s\n' "$(($1 + $2))" "$out" >>"$log"
exit $rc
