#!/usr/bin/env bash
# The single entry point: ./build.sh deps | build | test | run | bench | fuzz [seconds]
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package the build and the tests need.
PACKAGES=(
  cmake ninja-build ccache g++ pkg-config git mold openbox
  libgtest-dev libgmock-dev libbenchmark-dev libhttp-parser-dev libboost-dev
  libssl-dev openssl zlib1g-dev libexpat1-dev libpoco-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev
  libc-bin qpdf crudini socat tinyproxy python3 prosody libxml2-utils
  prosody-modules lua-cyrussasl sasl2-bin libsasl2-modules gsasl python3-slixmpp
  nginx-light squid apache2-utils curl libkrb5-dev gss-ntlmssp util-linux iproute2 gdb
  libbcg729-dev libopencore-amrnb-dev libavcodec-dev libavutil-dev libspandsp-dev
  libwebrtc-audio-processing-dev libsamplerate0-dev sox espeak-ng ffmpeg flvmeta
  libsqlite3-dev sqlite3 python3-zfec python3-spyne python3-lxml python3-phonenumbers
  gettext locales netpbm libjpeg-turbo-progs libimage-exiftool-perl gifsicle fonts-dejavu-core
  libopenh264-dev libswscale-dev libminiupnpc-dev miniupnpc miniupnpd-nftables
  clang libclang-rt-14-dev llvm lld
  libvpx-dev vpx-tools libturbojpeg0-dev libjpeg62-turbo-dev libyuv-dev libavformat-dev libv4l-dev
  libmfx-dev vainfo
  xdg-utils desktop-file-utils appstream dpkg-dev file jq imagemagick xclip xdotool
  libmp3lame-dev lame libsndfile1-dev libxvidcore-dev mediainfo
  pulseaudio pulseaudio-utils libpulse-dev libasound2-dev
  nftables coturn vde2
  pipewire pipewire-bin wireplumber libpipewire-0.3-dev
  libudev-dev udev
  libx11-dev libxext-dev libxi-dev libxrandr-dev libxfixes-dev libxtst-dev xvfb x11-xserver-utils x11-xkb-utils
  libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri libglm-dev
  dbus python3-dbus python3-gi python3-dbusmock libglib2.0-bin
  breeze-icon-theme qt6-svg-dev famfamfam-flag-png sound-theme-freedesktop libsox-fmt-base
  fonts-wine fonts-liberation2 fonts-droid-fallback fonts-noto-color-emoji
)

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# ccache keys on paths relative to the project root, so a fresh clone reuses what another tree built;
# its folder is the user's own cache folder, which stays between runs (and clones) on one machine.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "deps: all ${#PACKAGES[@]} packages present"
    return
  fi
  echo "deps: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

build() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_TESTS=OFF -DVELMO_GLOB_CHECK=OFF
  cmake --build build -j "$JOBS"
}

# Wall and CPU time of each step, printed at the end of the test command. The CPU time is that of
# every process the step started and waited for (compilers, linkers, tests): on a busy or small
# machine it is the figure that says what the step costs.
# The memory column is the peak of the step's processes at once (their private resident memory,
# sampled once a second by tools/peak_memory.py): with JOBS compilers side by side it is the figure
# that says whether a machine's memory holds the build.
PHASE_NAMES=()
PHASE_SECS=()
PHASE_CPU=()
PHASE_MEM=()     # KiB, the step's processes at once
PHASE_BIGGEST=() # KiB and name of the step's largest single process
CLK_TCK=$(getconf CLK_TCK 2>/dev/null || echo 100)
children_cpu_ms() { # user + system CPU of this shell's waited-for children so far (cutime + cstime)
  sed -E 's/^.*\) //' "/proc/$$/stat" | awk -v hz="$CLK_TCK" '{ printf "%d\n", ($14 + $15) * 1000 / hz }'
}
timed() { # name, command...
  local name=$1 t0 c0 rc=0 mem_file sampler peak="0 0 -" i mem big big_name; shift
  # The sampler is started from a subshell that ends at once: it is no child of this shell, so its
  # own CPU time does not count as the step's.
  mem_file=$(mktemp)
  sampler=$(/usr/bin/python3 tools/peak_memory.py $$ "$mem_file" </dev/null >/dev/null 2>&1 & echo $!)
  t0=$(date +%s%N)
  c0=$(children_cpu_ms)
  "$@" || rc=$?
  PHASE_NAMES+=("$name")
  PHASE_SECS+=("$(( ($(date +%s%N) - t0) / 1000000 ))")
  PHASE_CPU+=("$(( $(children_cpu_ms) - c0 ))")
  kill -TERM "$sampler" 2>/dev/null || true
  for i in $(seq 50); do # it writes its figures as it ends, within a second
    [ -s "$mem_file" ] && break
    sleep 0.1
  done
  [ -s "$mem_file" ] && peak=$(cat "$mem_file")
  rm -f "$mem_file"
  read -r mem big big_name <<<"$peak"
  PHASE_MEM+=("$mem")
  PHASE_BIGGEST+=("$big $big_name")
  return $rc
}

# The ThreadSanitizer tree builds and runs only the test binaries whose velmo_tests() line says
# LABELS tsan (the CMake target tsan_tests gathers them).

LOGS=build-logs

# ctest over one tree; its output also goes to $LOGS/ctest-<name>.log for the closing report.
# Each CTest entry runs a test suite (or, in a few binaries, one test): the tests passed, failed and
# skipped are counted from the entries' GoogleTest results by tools/ctest_suites.py into
# $LOGS/counts-<name> (the three figures, then each reason for a skip with its tests), while the tree
# is there (a CI clone removes its ThreadSanitizer tree next).
# CTest has two slots a core (VELMO_TEST_PROCESSORS in cmake/Velmo.cmake): an entry that keeps a
# processor busy takes two, one of the suites that mostly wait (tools/waiting-tests.txt) takes one and
# runs beside them. Each entry's wall and processor time go to $LOGS/test-cpu-<name>.log
# (tools/in_test_home.sh), for the report and for `tools/test_cost.py waiting`, which writes that list.
# A fresh tree's CTest starts its entries longest first, those that run alone before all, by the table
# of an earlier run (tools/test-costs/, written by `tools/test_cost.py costs`); later runs go by the
# tree's own times.
run_ctest() { # name, tree, ctest args...
  local name=$1 tree=$2 rc costs; shift 2
  costs=$tree/Testing/Temporary/CTestCostData.txt
  if [ ! -e "$costs" ] && [ -e "tools/test-costs/$name.txt" ]; then
    mkdir -p "$(dirname "$costs")" && cp "tools/test-costs/$name.txt" "$costs"
  fi
  rm -f "$LOGS/test-cpu-$name.log"
  VELMO_TEST_CPU_LOG=$PWD/$LOGS/test-cpu-$name.log \
    ctest --test-dir "$tree" --output-on-failure --no-label-summary -j "$((2 * JOBS))" "$@" 2>&1 | tee "$LOGS/ctest-$name.log"
  rc=${PIPESTATUS[0]}
  /usr/bin/python3 tools/ctest_suites.py count "$tree" "$LOGS/ctest-$name.log" >"$LOGS/counts-$name" || true
  return "$rc"
}

tsan_tree() {
  configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVELMO_SANITIZE=thread \
    -DVELMO_SANITIZE_OPT=-Og
}

# After the last CTest summary: the slowest tests, the phase times, this run's ccache use and one
# closing line with the counts of both trees.
report() {
  local passed=0 failed=0 skipped=0 f ok bad skip i
  echo
  echo "Ten slowest tests:"
  for f in "$LOGS"/ctest-*.log; do
    [ -e "$f" ] || continue
    local tree=${f#"$LOGS"/ctest-}; tree=${tree%.log}
    awk -v tree="$tree" '/Test +#[0-9]+: / && $NF == "sec" {
        for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
        printf "%10.2f s  %-5s %s\n", $(NF - 1), tree, name }' "$f"
  done | sort -rn | awk 'NR <= 10' # awk reads to the end: no broken pipe under pipefail
  for f in "$LOGS"/counts-*; do
    [ -e "$f" ] || continue
    read -r ok bad skip <"$f" || continue
    passed=$((passed + ok)); failed=$((failed + bad)); skipped=$((skipped + ${skip:-0}))
  done
  echo
  echo "Time per phase:      wall        CPU     memory"
  local build_wall=0 build_cpu=0 build_mem=0 build_big=0 build_big_name=- big big_name
  for i in "${!PHASE_NAMES[@]}"; do
    awk -v ms="${PHASE_SECS[$i]}" -v cpu="${PHASE_CPU[$i]}" -v kib="${PHASE_MEM[$i]}" -v name="${PHASE_NAMES[$i]}" \
      'BEGIN { printf "  %-15s %8.1f s %8.1f s %6.1f GiB\n", name, ms / 1000, cpu / 1000, kib / 1048576 }'
    case ${PHASE_NAMES[$i]} in
      configure*|build*)
        build_wall=$((build_wall + PHASE_SECS[i])); build_cpu=$((build_cpu + PHASE_CPU[i]))
        [ "${PHASE_MEM[$i]}" -gt "$build_mem" ] && build_mem=${PHASE_MEM[$i]}
        read -r big big_name <<<"${PHASE_BIGGEST[$i]}"
        if [ "$big" -gt "$build_big" ]; then build_big=$big; build_big_name=$big_name; fi ;;
    esac
  done
  awk -v ms="$build_wall" -v cpu="$build_cpu" \
    'BEGIN { printf "Build: %.1f min wall, %.1f CPU-min\n", ms / 60000, cpu / 60000 }'
  awk -v kib="$build_mem" -v big="$build_big" -v name="$build_big_name" -v jobs="$JOBS" \
    'BEGIN { printf "Build memory: %.1f GiB at peak with %d jobs, largest process %.1f GiB (%s)\n",
             kib / 1048576, jobs, big / 1048576, name }'
  echo
  /usr/bin/python3 tools/test_cost.py report tsan="$LOGS/test-cpu-tsan.log" asan="$LOGS/test-cpu-asan.log" || true
  echo
  /usr/bin/python3 tools/build_cost.py tsan="$LOGS/step-cpu-tsan.log" asan="$LOGS/step-cpu-asan.log" || true
  if command -v ccache >/dev/null && [ -s "$LOGS/ccache-stats.log" ]; then
    echo
    echo "ccache, this run:"
    ccache --show-log-stats 2>/dev/null | grep -E '^(Cacheable calls|  Hits|  Misses)' || true
  fi
  if [ "$failed" -gt 0 ]; then
    # The failures at the very end, where a reader of only the last lines of a run sees them.
    echo
    for f in "$LOGS"/ctest-*.log; do
      [ -e "$f" ] || continue
      local tree=${f#"$LOGS"/ctest-}; tree=${tree%.log}
      if grep -q 'The following tests FAILED:' "$f"; then
        echo "Failed in $tree:"
        sed -n '/The following tests FAILED:/,/^$/p' "$f" | tail -n +2
        grep -E '(: Failure$|^SUMMARY: |WARNING: ThreadSanitizer|ERROR: AddressSanitizer|Expected|Which is|  Actual|Value of)' "$f" |
          awk 'NR <= 30' || true
      fi
    done
  fi
  if [ "$skipped" -gt 0 ]; then
    # What skipped and why (each GoogleTest skip's place and message), next to the closing line.
    echo
    for f in "$LOGS"/counts-*; do
      [ -e "$f" ] || continue
      [ "$(wc -l <"$f")" -gt 1 ] || continue
      echo "Skipped in ${f#"$LOGS"/counts-}:"
      tail -n +2 "$f" | awk -F '\t' '{ n = split($2, names, ", "); printf "  %d  %s\n      %s\n", n, $1, $2 }'
    done
  fi
  echo
  echo "$passed passed, $failed failed, $skipped skipped"
}

# Configures a built tree again with its own arguments and builds it once more: nothing may be done
# then but the re-check of the globbed source folders, which runs on every build.
rebuild_check() { # tree, cmake args...
  local tree=$1 steps; shift
  configure "$tree" "$@"
  steps=$(ninja -C "$tree" -d explain 2>&1 | grep -E '^\[[0-9]+/[0-9]+\]|^ninja explain' |
    grep -v -e 'Re-checking globbed directories' -e 'VerifyGlobs' -e 'verify_globs')
  if [ -n "$steps" ]; then
    echo "rebuild check: $tree had work left right after its build:" >&2
    awk 'NR <= 20' <<<"$steps" >&2
    return 1
  fi
  echo "rebuild check: nothing to do in $tree after configuring it again"
}

run_tests() {
  local rc=0 t0
  mkdir -p "$LOGS"
  rm -f "$LOGS"/ctest-*.log "$LOGS"/counts-* "$LOGS/ccache-stats.log" "$LOGS"/step-cpu-*.log
  export CCACHE_STATSLOG=$PWD/$LOGS/ccache-stats.log
  tools/check_layers.sh
  # The AddressSanitizer tree takes about 13 GB and the ThreadSanitizer tree about 4 (a CI clone removes
  # the second before the first is built): say so at once rather than as a failed link.
  local free_kb
  free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
  if [ "${free_kb:-0}" -lt $((18 * 1024 * 1024)) ]; then
    echo "warning: $((free_kb / 1024)) MB free here; the test trees need about 17 GB (13 in a CI clone)" >&2
  fi
  # GCC 12's sanitizer runtime can take a dynamic TLS block for an old glibc's header when it lands at
  # a certain page offset, and the leak checker's tracer then dies at exit reading it (Mesa's TLS made
  # it happen now and then): the runtime keeps out of __tls_get_addr.
  # Test code's undefined-behaviour checks trap (cmake/Velmo.cmake): the sanitizer reports the trap
  # with its stack.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1:intercept_tls_get_addr=0:handle_sigill=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # Each race the tool finds inside Qt's painting threads is suppressed, but it also remembers the
  # address and searches that list on every later report: one maximized window's paint made the
  # search take a minute. Reports are still told apart by their stacks.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppress_equal_addresses=0:suppressions=$PWD/testing/tsan.supp}

  timed "configure tsan" tsan_tree
  # Each tree's compile and link steps log their processor time (tools/step_cpu.sh): this run's alone.
  rm -f build-tsan/step-cpu.log
  timed "build tsan" cmake --build build-tsan -j "$JOBS" --target tsan_tests
  cp build-tsan/step-cpu.log "$LOGS/step-cpu-tsan.log" 2>/dev/null || true
  timed "tests tsan" run_ctest tsan build-tsan -L tsan || rc=1
  # A CI clone is built once: its ThreadSanitizer tree goes before the larger AddressSanitizer tree
  # is linked, so the run needs the disk of one tree, not two.
  if [ -n "${CI:-}" ]; then rm -rf build-tsan; fi

  # The benchmark programs are built here too and each runs once, briefly (label bench).
  timed "configure asan" configure build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVELMO_SANITIZE=address \
    -DVELMO_SANITIZE_OPT=-Og -DVELMO_BENCH=ON
  rm -f build-test/step-cpu.log
  timed "build asan" cmake --build build-test -j "$JOBS"
  cp build-test/step-cpu.log "$LOGS/step-cpu-asan.log" 2>/dev/null || true
  # A tree just built, configured again as every run of this script does, has nothing left to build:
  # a configure step that rewrites a generated file, or a rule whose output never appears, would make
  # every `./build.sh run` rebuild.
  timed "rebuild check" rebuild_check build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DVELMO_SANITIZE=address -DVELMO_SANITIZE_OPT=-Og -DVELMO_BENCH=ON || rc=1
  # Every test, every fuzz target replaying its kept corpus (label fuzz) and every benchmark program.
  timed "tests asan" run_ctest asan build-test || rc=1

  report
  return $rc
}

# Runs every fuzz target for the given seconds over its kept corpus (new inputs go to a scratch corpus
# in the fuzz tree, crashes to fuzz/crashes/), $JOBS targets at a time.
fuzz() {
  local secs=${1:-60} name failed=() running=0
  configure build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMO_FUZZ=ON
  cmake --build build-fuzz -j "$JOBS" --target fuzz_all
  mkdir -p fuzz/crashes build-fuzz/logs
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  local names=()
  mapfile -t names < build-fuzz/fuzz/targets.txt
  for name in "${names[@]}"; do
    [ -n "$name" ] || continue
    mkdir -p "build-fuzz/corpus/$name"
    ( build-fuzz/fuzz/"fuzz_$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="fuzz/crashes/$name-" "build-fuzz/corpus/$name" "fuzz/corpus/$name" \
        >"build-fuzz/logs/$name.log" 2>&1
      echo $? >"build-fuzz/logs/$name.rc" ) &
    running=$((running + 1))
    if [ $running -ge "$JOBS" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait
  for name in "${names[@]}"; do
    [ -n "$name" ] || continue
    local rc runs
    rc=$(cat "build-fuzz/logs/$name.rc" 2>/dev/null || echo 1)
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "build-fuzz/logs/$name.log" | tail -1)
    if [ "$rc" = 0 ]; then
      printf '%-24s ok     %s runs\n' "$name" "${runs:-?}"
    else
      printf '%-24s FAILED (exit %s), see build-fuzz/logs/%s.log\n' "$name" "$rc" "$name"
      failed+=("$name")
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "crash inputs:"; ls -1 fuzz/crashes/ | grep -v '^\.' || true
    return 1
  fi
}

# Every benchmark program in Release, each figure's two sides interleaved in repeated runs (the
# median counts), then one table of ratios; bench/results/latest.json keeps it for comparison.
run_bench() {
  configure build-bench -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF -DVELMO_BENCH=ON
  cmake --build build-bench -j "$JOBS"
  mkdir -p bench/results build-bench/results
  local outs=() b out
  for b in build-bench/bench/bench_*; do
    [ -x "$b" ] || continue
    out=build-bench/results/$(basename "$b").json
    rm -f "$out"
    echo "bench: $(basename "$b") (log in ${out%.json}.log)"
    "$b" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
      --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json \
      >"${out%.json}.log" 2>&1 || echo "bench: $b failed" >&2
    outs+=("$out")
  done
  /usr/bin/python3 bench/report.py bench/results/latest.json "${outs[@]}"
}

case "${1:-}" in
  deps)  deps ;;
  build) deps; build ;;
  test)  timed deps deps; run_tests ;;
  fuzz)  deps; shift; fuzz "$@" ;;
  run)   deps; build; shift
         # Against the configured service only the client starts; by default a service on this
         # machine starts with it (tools/local-service/velmo_local.py: --two, --auto-sign-in, -- ARGS).
         if [ "${VELMO_SERVICE:-local}" = external ]; then exec ./build/app/velmo "$@"; fi
         exec /usr/bin/python3 tools/local-service/velmo_local.py run "$@" ;;
  bench) deps; run_bench ;;
  *) echo "usage: $0 deps | build | test | run | bench | fuzz [seconds]" >&2; exit 2 ;;
esac
