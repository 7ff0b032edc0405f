#!/usr/bin/env bash
# Hardening: every fuzz target for a bounded time on a copy of its seed corpus
# (all at once, with AddressSanitizer and UBSan), then the whole test suite
# once more in a sanitizer build with AddressSanitizer and UBSan, and again with
# ThreadSanitizer. Any finding or failing test fails the stage.
#
#   KESTRINE_FUZZ_SECONDS  how long each target runs (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/packages.sh

fuzz_seconds=${KESTRINE_FUZZ_SECONDS:-60}
targets=(command_line sector_data port_line port_line_differential port_file binary_port_file)
# A target without a seed folder of its own starts from another's.
declare -A seeds_of=([port_line_differential]=port_line)
jobs=$(nproc)

# libFuzzer comes with clang's runtime package.
if ! command -v clang++-14 >/dev/null ||
   ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'ok installed'; then
  install_missing clang-14 libclang-rt-14-dev
fi

echo "--- building the fuzz targets (clang, ASan + UBSan)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRINE_FUZZ=ON -DKESTRINE_SANITIZE=ON -DKESTRINE_TESTS=OFF -DKESTRINE_BENCH=OFF
cmake --build build-fuzz --parallel "$jobs"

echo "--- fuzzing each target for ${fuzz_seconds} s"
runs=build-fuzz/runs
rm -rf "$runs"
pids=()
for target in "${targets[@]}"; do
  work="$runs/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/corpus/"${seeds_of[$target]:-$target}"/* "$work/corpus/"
  # A hang shows as a timeout; the artifacts keep any input that failed.
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    >"$work/log" 2>&1 &
  pids+=($!)
done

fuzz_failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  work="$runs/$target"
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    echo "fuzz_$target: no finding, ${execs:-?} runs"
  else
    fuzz_failed=1
    echo "fuzz_$target: FINDING (inputs in $work/artifacts)"
    tail -n 60 "$work/log"
  fi
done
if [ "$fuzz_failed" -ne 0 ]; then
  echo "hardening: the fuzzers found faults"
  exit 1
fi

echo "--- the test suite under ASan + UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRINE_SANITIZE=ON \
  -DKESTRINE_BENCH=OFF
cmake --build build-asan --parallel "$jobs"
# One test at a time, as the plain suite runs; the children the end-to-end tests
# start inherit the options.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure

echo "--- the test suite under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRINE_SANITIZE_THREADS=ON \
  -DKESTRINE_BENCH=OFF
cmake --build build-tsan --parallel "$jobs"
# ThreadSanitizer holds a signal that lands in a read or a write the process is
# blocked in until that call returns. Six terminal tests hold the run in such a
# call (a FIFO that stays silent, a terminal that takes no more output) until
# Ctrl-C, SIGTERM or Ctrl-Z has acted, which under it never comes: they run in
# the suites above, and here every other test does.
blocked_signal_tests='^terminal\.(StoppedRun\.ShowsTheCursorWhileStopped|InterruptedRead\.|StoppedSearch\.)'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -E "$blocked_signal_tests"
