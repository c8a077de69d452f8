# The compilers and libraries of a mingw-w64 toolchain file, which sets
# DOCKHAND_MINGW_TARGET (i686-w64-mingw32, x86_64-w64-mingw32) first. The
# compilers are DOCKHAND_MINGW_PREFIX + gcc, g++ (each + the suffix) and
# windres, their libraries in DOCKHAND_MINGW_ROOT: Debian's names by
# default, the posix thread variant (which GoogleTest needs). In an MSYS2
# mingw32 or mingw64 shell on Windows, -DDOCKHAND_MINGW_PREFIX=
# -DDOCKHAND_MINGW_SUFFIX= -DDOCKHAND_MINGW_ROOT=<the shell's root> name its
# plain gcc, g++ and windres (docs/release.md).
if(NOT DEFINED DOCKHAND_MINGW_PREFIX)
  set(DOCKHAND_MINGW_PREFIX ${DOCKHAND_MINGW_TARGET}-)
endif()
if(NOT DEFINED DOCKHAND_MINGW_SUFFIX)
  set(DOCKHAND_MINGW_SUFFIX -posix)
endif()
if(NOT DEFINED DOCKHAND_MINGW_ROOT)
  set(DOCKHAND_MINGW_ROOT /usr/${DOCKHAND_MINGW_TARGET})
endif()
# The checks' own builds read the toolchain file again: they get the same names.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     DOCKHAND_MINGW_PREFIX DOCKHAND_MINGW_SUFFIX DOCKHAND_MINGW_ROOT)
set(CMAKE_C_COMPILER   ${DOCKHAND_MINGW_PREFIX}gcc${DOCKHAND_MINGW_SUFFIX})
set(CMAKE_CXX_COMPILER ${DOCKHAND_MINGW_PREFIX}g++${DOCKHAND_MINGW_SUFFIX})
set(CMAKE_RC_COMPILER  ${DOCKHAND_MINGW_PREFIX}windres)
set(CMAKE_FIND_ROOT_PATH ${DOCKHAND_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
