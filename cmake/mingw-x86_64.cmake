# Cross-build for 64-bit Windows (x64) with mingw-w64. The programs run
# under 64-bit Wine, called through its own loader: Debian's wine script
# tries the 32-bit one first. The compilers: mingw-tools.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DOCKHAND_ARCH x64)
set(DOCKHAND_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-tools.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
