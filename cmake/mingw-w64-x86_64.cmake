# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# std::thread, std::jthread and std::mutex work).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OZ_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OZ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OZ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OZ_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${OZ_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${OZ_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix that scripts/windows-deps built (passed on to try_compile too).
if(NOT OZ_WINDOWS_DEPS AND DEFINED ENV{OZ_WINDOWS_DEPS})
  set(OZ_WINDOWS_DEPS $ENV{OZ_WINDOWS_DEPS})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OZ_WINDOWS_DEPS)

# Only the mingw sysroot and the prefix of our own built libraries; never the
# build machine's /usr/include or /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/${OZ_MINGW_TRIPLE} ${OZ_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under wine.
find_program(OZ_WINE wine)
if(OZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OZ_WINE})
endif()

