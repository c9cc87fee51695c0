# CMake toolchain file: 64-bit Windows with Debian's MinGW-w64 (POSIX-threads
# flavour), test programs run under Wine through scripts/wine-run.
# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#          -DCMAKE_PREFIX_PATH=<MinGW GoogleTest prefix> ...
# (scripts/build-windows does all of it.)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Look for libraries, headers and packages only in the MinGW tree, never in the
# host's /usr (which has Linux zlib and GoogleTest). The prefixes given in
# CMAKE_PREFIX_PATH (e.g. our MinGW GoogleTest) are roots too: otherwise they
# would be searched re-rooted below /usr/x86_64-w64-mingw32, i.e. not at all.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is self-contained: libstdc++, libgcc and winpthread linked in,
# so neither the shipped .exe nor a test needs a MinGW DLL beside it (under
# Wine they would not be found either).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest (and gtest_discover_tests) run the .exe files through Wine. All tests
# of a build tree share one Wine prefix, <build>/.wineprefix, unless the
# environment names another in SFE_WINEPREFIX.
get_filename_component(_sfe_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/env "SFE_WINEPREFIX_DEFAULT=${CMAKE_BINARY_DIR}/.wineprefix" "${_sfe_wine_run}")
