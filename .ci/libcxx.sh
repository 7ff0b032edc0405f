#!/usr/bin/env bash
# libc++ stage: the whole tree, tests included, built with Clang against LLVM's
# C++ library (the one macOS and FreeBSD use), then its tests run. It catches
# code that only libstdc++ accepts, such as a missing standard include.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/packages.sh
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 6)) && jobs=6

missing=()
command -v clang++ >/dev/null || missing+=(clang)
[ -f /usr/lib/llvm-14/include/c++/v1/vector ] || missing+=(libc++-14-dev)
[ -f /usr/lib/llvm-14/include/c++/v1/cxxabi.h ] || missing+=(libc++abi-14-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
install_missing "${missing[@]}"

flags=-stdlib=libc++
# Debian's GoogleTest library is built against libstdc++ and cannot be linked
# here: build it from Debian's sources with libc++ and install it beside the build.
gtest=build-libcxx/googletest
cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
  -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/prefix" >/dev/null
cmake --build "$gtest/build" --parallel "$jobs" >/dev/null
cmake --install "$gtest/build" >/dev/null

cmake -S . -B build-libcxx -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DKESTRINE_WERROR=ON \
  -DCMAKE_PREFIX_PATH="$PWD/$gtest/prefix" -DGTest_DIR="$PWD/$gtest/prefix/lib/cmake/GTest"
cmake --build build-libcxx --parallel "$jobs"
ctest --test-dir build-libcxx --output-on-failure --parallel "$jobs"
