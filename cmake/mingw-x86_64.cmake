# Cross-build for 64-bit Windows (x64) with mingw-w64, posix thread variant
# (which GoogleTest needs). The programs run under 64-bit Wine, called
# through its own loader: Debian's wine script tries the 32-bit one first.
# The compilers are DOCKHAND_MINGW_PREFIX + gcc, g++ (each + the suffix) and
# windres, found in DOCKHAND_MINGW_ROOT: Debian's names by default. In an
# MSYS2 mingw64 shell on Windows, -DDOCKHAND_MINGW_PREFIX= -DDOCKHAND_MINGW_SUFFIX=
# -DDOCKHAND_MINGW_ROOT=/mingw64 names its gcc, g++ and windres.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DOCKHAND_ARCH x64)
if(NOT DEFINED DOCKHAND_MINGW_PREFIX)
  set(DOCKHAND_MINGW_PREFIX x86_64-w64-mingw32-)
endif()
if(NOT DEFINED DOCKHAND_MINGW_SUFFIX)
  set(DOCKHAND_MINGW_SUFFIX -posix)
endif()
if(NOT DEFINED DOCKHAND_MINGW_ROOT)
  set(DOCKHAND_MINGW_ROOT /usr/x86_64-w64-mingw32)
endif()
# The checks' own builds read this file again: they get the same names.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     DOCKHAND_MINGW_PREFIX DOCKHAND_MINGW_SUFFIX DOCKHAND_MINGW_ROOT)
set(CMAKE_C_COMPILER   ${DOCKHAND_MINGW_PREFIX}gcc${DOCKHAND_MINGW_SUFFIX})
set(CMAKE_CXX_COMPILER ${DOCKHAND_MINGW_PREFIX}g++${DOCKHAND_MINGW_SUFFIX})
set(CMAKE_RC_COMPILER  ${DOCKHAND_MINGW_PREFIX}windres)
set(CMAKE_FIND_ROOT_PATH ${DOCKHAND_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
