# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers (the posix
# thread model, so std::thread and std::mutex work), against the static
# libxml2, libzip, ICU and GoogleTest that scripts/windows-deps builds into a
# prefix of its own:
#
#   prefix=$(scripts/windows-deps)
#   cmake -S . -B build-windows --toolchain cmake/windows/x86_64-w64-mingw32.cmake \
#     -DINKWEAVE_WINDOWS_PREFIX="$prefix"
#   scripts/with-wine ctest --test-dir build-windows
#
# The programs are linked statically: they need nothing beside them but
# Windows' own DLLs. Test programs run under wine64, which CTest starts them
# with (scripts/with-wine gives them a Wine prefix of their own).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The prefix comes from the command line or the environment; the test
# projects that CMake builds to probe the compiler read this file again, and
# get it passed on.
if(NOT INKWEAVE_WINDOWS_PREFIX)
  set(INKWEAVE_WINDOWS_PREFIX "$ENV{INKWEAVE_WINDOWS_PREFIX}")
endif()
if(NOT INKWEAVE_WINDOWS_PREFIX OR NOT IS_DIRECTORY "${INKWEAVE_WINDOWS_PREFIX}")
  message(FATAL_ERROR "Set INKWEAVE_WINDOWS_PREFIX to the folder scripts/windows-deps prints "
                      "(it is \"${INKWEAVE_WINDOWS_PREFIX}\")")
endif()
set(INKWEAVE_WINDOWS_PREFIX "${INKWEAVE_WINDOWS_PREFIX}" CACHE PATH "The prefix of the Windows libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INKWEAVE_WINDOWS_PREFIX)

# Headers, libraries and CMake packages come from MinGW's sysroot and the
# prefix only, never from this machine; programs (pkg-config, the code
# generators) are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${INKWEAVE_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${INKWEAVE_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# A library's own CMake package, where it has one, before CMake's module
# for it: libxml2's says that its library is static (LIBXML_STATIC), which
# FindLibXml2 misses with the relocatable pkg-config file of a Windows build.
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)

# Everything static: the C and C++ runtimes, the threads, and zlib (MinGW's
# sysroot holds its import library too, which FindZLIB would take first).
# libzip's static library needs zlib and Windows' own cryptography (BCrypt,
# with ADVAPI32) after it, where its pkg-config target does not put them: they
# come last on every link line.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_C_STANDARD_LIBRARIES "-lz -lbcrypt -ladvapi32" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lz -lbcrypt -ladvapi32" CACHE STRING "Libraries linked into every C++ program")

# Debian's wine64 sits in Wine's library folder, not on PATH. Test programs
# list their cases when CTest runs, not when they are built, so that building
# needs no Wine prefix.
find_program(INKWEAVE_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine DOC "Wine's 64-bit loader")
if(INKWEAVE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${INKWEAVE_WINE64}")
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
