# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model); the programs run
# under Wine. Usage:
#   scripts/build-mingw-deps.sh
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARN_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARN_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARN_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARN_MINGW_HOST}-windres)
set(CMAKE_AR ${ZARN_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZARN_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

find_program(ZARN_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARN_WINE})

# Static libpng and libjpeg built by scripts/build-mingw-deps.sh.
if(DEFINED ENV{ZARN_MINGW_PREFIX})
  set(ZARN_MINGW_DEPS_DEFAULT "$ENV{ZARN_MINGW_PREFIX}")
else()
  set(ZARN_MINGW_DEPS_DEFAULT "$ENV{HOME}/.cache/zarn-mingw/prefix")
endif()
set(ZARN_MINGW_DEPS "${ZARN_MINGW_DEPS_DEFAULT}" CACHE PATH "Prefix of the MinGW builds of libpng and libjpeg")

set(CMAKE_FIND_ROOT_PATH /usr/${ZARN_MINGW_HOST} ${ZARN_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's JUCE is found by its own path: the re-rooted package search would miss it. Its
# juceaide is a Linux program, which is what the build runs on.
file(GLOB ZARN_JUCE_CONFIG_DIRS /usr/lib/x86_64-linux-gnu/cmake/JUCE-7*)
list(GET ZARN_JUCE_CONFIG_DIRS 0 ZARN_JUCE_CONFIG_DIR)
set(JUCE_DIR "${ZARN_JUCE_CONFIG_DIR}" CACHE PATH "Debian's JUCE CMake package")

# Optimised: a -O0 link of the JUCE objects takes minutes. -O1, not -O3: the JUCE modules compile
# about a third faster, which a build without a compiler cache feels; the program is not
# compute-bound. Big objects: JUCE's GUI module exceeds the default COFF section count.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(CMAKE_C_FLAGS_RELEASE "-O1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
# No runtime DLLs of the compiler: the programs import Windows system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The static libcrypto of the same prefix, with the Windows libraries it needs.
set(OPENSSL_USE_STATIC_LIBS TRUE)
