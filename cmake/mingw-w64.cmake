# Cross build of kestrine.exe (64-bit Windows) on Linux with Debian's MinGW-w64
# compilers, the POSIX-threads flavour (it has std::thread and std::mutex):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-windows
#
# When Wine is installed, CMake runs the Windows test binaries through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kestrine_mingw_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${kestrine_mingw_triple}-gcc-posix ${kestrine_mingw_triple}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${kestrine_mingw_triple}-g++-posix ${kestrine_mingw_triple}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${kestrine_mingw_triple}-windres)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "No MinGW-w64 C++ compiler found: apt-get install g++-mingw-w64-x86-64-posix")
endif()

# Headers and libraries come from the MinGW tree only, never from Linux's.
set(CMAKE_FIND_ROOT_PATH /usr/${kestrine_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(kestrine_wine NAMES wine wine64)
if(kestrine_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${kestrine_wine})
endif()
