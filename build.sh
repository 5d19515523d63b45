#!/usr/bin/env bash
# The single entry point: ./build.sh deps | build | test | run | bench
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package the build and the tests need.
PACKAGES=(
  cmake ninja-build ccache g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libhttp-parser-dev
  libssl-dev openssl zlib1g-dev libexpat1-dev libpoco-dev
  qt6-base-dev
  libc-bin qpdf crudini socat tinyproxy python3 prosody libxml2-utils
  prosody-modules lua-cyrussasl sasl2-bin libsasl2-modules gsasl python3-slixmpp
  nginx-light squid apache2-utils curl libkrb5-dev gss-ntlmssp util-linux iproute2
  libbcg729-dev libopencore-amrnb-dev libavcodec-dev libavutil-dev libspandsp-dev
  libwebrtc-audio-processing-dev libsamplerate0-dev sox espeak-ng ffmpeg
  libsqlite3-dev sqlite3 python3-zfec
  gettext netpbm libjpeg-turbo-progs
  libopenh264-dev libswscale-dev
)

JOBS=$(nproc 2>/dev/null || echo 2)

# ccache keys on paths relative to the project root, so a fresh clone reuses what another tree built.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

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
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_TESTS=OFF
  cmake --build build -j "$JOBS"
}

# Targets whose tests also run under ThreadSanitizer.
TSAN_TARGETS=(platform_threads_tests platform_net_tests platform_tls_tests platform_ui_tests runtime_tests model_tests services_tests errorcorrection_tests)

run_tests() {
  tools/check_layers.sh
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/testing/tsan.supp}

  configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVELMO_SANITIZE=thread
  local present=()
  for t in "${TSAN_TARGETS[@]}"; do
    if cmake --build build-tsan --target help | grep -q "^$t:"; then present+=("$t"); fi
  done
  if [ ${#present[@]} -gt 0 ]; then
    cmake --build build-tsan -j "$JOBS" --target "${present[@]}"
    ctest --test-dir build-tsan -L tsan --output-on-failure --no-label-summary -j "$JOBS"
  fi

  configure build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVELMO_SANITIZE=address
  cmake --build build-test -j "$JOBS"
  ctest --test-dir build-test --output-on-failure --no-label-summary -j "$JOBS"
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
  test)  deps; run_tests ;;
  run)   deps; build; shift; exec ./build/app/velmo "$@" ;;
  bench) deps; run_bench ;;
  *) echo "usage: $0 deps | build | test | run | bench" >&2; exit 2 ;;
esac
