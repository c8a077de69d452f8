# The x86 side of an x64 build: the 32-bit helper Dockhand32.exe, and for
# the tests the 32-bit Palm Desktop stand-ins (the only kind that exists),
# the x86 DLL and the x86 scenario host whose traces the x64 ones are
# compared with. They are built by the i686 toolchain in an x86 build of
# these sources inside this one (x86-side/), then copied where this build's
# tests look: bin/Dockhand32.exe, bin/HotSync.exe, bin/sim/condmgr,
# bin/sim/instaide and bin/x86/.
include(ExternalProject)
cmake_host_system_information(RESULT dh_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(x86_side ${CMAKE_BINARY_DIR}/x86-side)
set(bin ${CMAKE_BINARY_DIR}/bin)
# The i686 compilers are named as the x64 ones are (cmake/mingw-tools.cmake),
# by DOCKHAND_X86_MINGW_PREFIX, DOCKHAND_X86_MINGW_SUFFIX and
# DOCKHAND_X86_MINGW_ROOT where the defaults do not fit (an MSYS2 shell on
# Windows names them by their folder).
set(x86_side_names)
foreach(part PREFIX SUFFIX ROOT)
  if(DEFINED DOCKHAND_X86_MINGW_${part})
    list(APPEND x86_side_names "-DDOCKHAND_MINGW_${part}=${DOCKHAND_X86_MINGW_${part}}")
  endif()
endforeach()
ExternalProject_Add(dockhand_x86_side
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${x86_side}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DDOCKHAND_TESTS=OFF ${x86_side_names}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${x86_side} --parallel ${dh_cores}
                  --target Dockhand Dockhand32 sim_condmgr sim_instaide HotSync palm_scenario_host
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/x86 ${bin}/sim
            COMMAND ${CMAKE_COMMAND} -E copy ${x86_side}/bin/Dockhand32.exe
                    ${x86_side}/bin/HotSync.exe ${bin}
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${x86_side}/bin/sim/condmgr ${bin}/sim/condmgr
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${x86_side}/bin/sim/instaide ${bin}/sim/instaide
            COMMAND ${CMAKE_COMMAND} -E copy ${x86_side}/bin/Dockhand.dll
                    ${x86_side}/bin/palm_scenario_host.exe ${bin}/x86
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${bin}/Dockhand32.exe ${bin}/HotSync.exe)

# The names by which the rest of the build asks for the Palm stand-ins.
foreach(target sim_condmgr sim_instaide HotSync condmgr_full instaide_full Dockhand32)
  add_custom_target(${target})
  add_dependencies(${target} dockhand_x86_side)
endforeach()
