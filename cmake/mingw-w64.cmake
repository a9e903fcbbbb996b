# Cross-building dravo.exe and its tools and tests with Debian's mingw-w64 (x86_64, the posix
# thread model, so that the tests may use std::thread; dravo.exe calls on nothing of the C++
# library that needs threads, so no winpthread is linked into it). Everything is linked
# statically: the programs need nothing beyond Windows' own DLLs.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DRAVO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DRAVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRAVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DRAVO_MINGW}-windres)
set(CMAKE_STRIP ${DRAVO_MINGW}-strip)
set(CMAKE_OBJCOPY ${DRAVO_MINGW}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${DRAVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# ctest runs the test programs through wine
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
