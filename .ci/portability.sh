#!/usr/bin/env bash
# Portability stage: shows on Linux what the README's test command meets on
# macOS and the BSDs. The POSIX code and the tests are built as a system
# without Linux's extensions sees them (__linux__ undefined, Linux's own
# macros gone and its own calls refused: .ci/without_linux.h), and the tests
# then run with /proc hidden, as on macOS and OpenBSD (and FreeBSD by
# default), in a mount namespace of their own. Each test passes or skips with
# its reason; none may wait out its guard.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 4)) && jobs=4

flags="-U__linux__ -U__linux -Ulinux -U__gnu_linux__ -include $root/.ci/without_linux.h"
# The system's GoogleTest was built for Linux; build it again as the tests see it.
gtest=build-portable/googletest
cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$root/$gtest/prefix" >/dev/null
cmake --build "$gtest/build" --parallel "$jobs" >/dev/null
cmake --install "$gtest/build" >/dev/null
cmake -S . -B build-portable -DKESTRINE_BENCH=OFF -DKESTRINE_WERROR=ON -DCMAKE_CXX_FLAGS="$flags" \
  -DGTest_DIR="$root/$gtest/prefix/lib/cmake/GTest" >/dev/null
cmake --build build-portable --parallel "$jobs"

echo "--- the tests with /proc hidden"
# Every test's guard is 60 s or more: a test that waits for /proc in vain
# fails by this timeout instead.
unshare --mount --propagation private sh -c '
  mount -t tmpfs -o ro,size=4k none /proc &&
  [ ! -e /proc/self/stat ] &&
  ctest --test-dir build-portable --parallel '"$jobs"' --timeout 30 --output-on-failure' |
  tee build-portable/tests.log
skipped=$(grep -c "\*\*\*Skipped" build-portable/tests.log || true)
echo "portability: built without Linux's extensions; with /proc hidden all passed, $skipped skipped"
grep -F "***Skipped" build-portable/tests.log | sed "s/^.*Test *#[0-9]*: /  skipped: /; s/ *\.*\*\*\*Skipped.*//" || true
