# Cross-building for 64-bit Windows with Debian's mingw-w64 (the "posix"
# flavour of g++-mingw-w64-x86-64, whose libstdc++ has std::thread):
#
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake
#
# Libraries are looked for under the mingw-w64 system root and the prefix
# that .ci/windows-deps fills (KR_WINDOWS_DEPS, "deps" in the build
# directory by default); programs (the code generators of the build) come
# from the host. Test programs run through wine, which CTest and
# gtest_discover_tests use as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KR_MINGW_TRIPLET}-windres)

# Try-compile projects get a build directory of their own, and with it a
# prefix that does not exist; they need none of these libraries.
if(NOT KR_WINDOWS_DEPS)
  set(KR_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${KR_MINGW_TRIPLET} ${KR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KR_WINE NAMES wine wine64)
if(KR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KR_WINE})
endif()
