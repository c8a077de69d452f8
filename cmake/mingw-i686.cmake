# Cross-build for 32-bit Windows (x86, the product) with mingw-w64; the
# programs run under 32-bit Wine. The compilers: mingw-tools.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(DOCKHAND_ARCH x86)
set(DOCKHAND_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-tools.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
