# The release package: what `cmake --install` puts into a folder and CPack
# writes to Dockhand-VERSION-win32.zip (scripts/package). Files are listed
# one by one, so that no import library of a stand-in or test slips in.
#
# One zip holds both architectures. It is written from the x86 build, which
# installs everything of its own (component "shared": what is the same for
# both, the header, the examples, the documents, the kit's scripts,
# README.txt; component "arch": its built files) and the x64 build's "arch"
# component, from the x64 build named by DOCKHAND_X64_BUILD. Each build puts
# its built files where its architecture's go: x86 in bin/, lib/ and
# simulator/, x64 in bin/x64/, lib/x64/ and simulator/x64/.
include_guard()

set(DOCKHAND_X64_BUILD "" CACHE PATH
    "The x64 build whose files the package of this x86 build also holds (scripts/package)")

if(DOCKHAND_ARCH STREQUAL "x64")
  set(arch_dir /x64)
else()
  set(arch_dir "")
endif()

# ---- This build's own files ---------------------------------------------------
install(FILES $<TARGET_FILE:Dockhand> $<TARGET_FILE:dockhand>
        DESTINATION bin${arch_dir} COMPONENT arch)
# The x64 DLL's 32-bit helper, which loads the 32-bit Palm Desktop
# libraries for it: a setup carries it beside the DLL.
if(DOCKHAND_ARCH STREQUAL "x64")
  install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/Dockhand32.exe DESTINATION bin/x64 COMPONENT arch)
endif()
# The export list as this architecture's linker takes it: on x64 the plain
# names of the x64 build's Dockhand.def.
install(FILES $<TARGET_LINKER_FILE:Dockhand> DESTINATION lib${arch_dir} COMPONENT arch)
install(FILES ${DOCKHAND_DEF} DESTINATION lib${arch_dir} RENAME Dockhand.def COMPONENT arch)
# The simulator kit: on 64-bit Windows install.cmd runs x64\simkit.exe, which
# puts x64\rapi.dll into the 64-bit System32 and the 32-bit stand-ins into
# SysWOW64. There is no Conduit Manager for 64-bit programs, so the x64 side
# carries no Palm stand-ins.
if(DOCKHAND_ARCH STREQUAL "x64")
  set(kit_files simkit.exe rapi.dll)
  install(FILES $<TARGET_FILE:simkit> $<TARGET_FILE:rapi_full>
          DESTINATION simulator/x64 COMPONENT arch)
else()
  set(kit_files simkit.exe CondMgr.dll InstAide.dll HotSync.exe rapi.dll)
  install(FILES $<TARGET_FILE:simkit> $<TARGET_FILE:condmgr_full> $<TARGET_FILE:instaide_full>
                $<TARGET_FILE:HotSync> $<TARGET_FILE:rapi_full>
          DESTINATION simulator COMPONENT arch)
endif()
# The stand-ins are built with their symbols for the tests; the package
# carries them stripped, as the DLL and dockhand.exe are built. strip writes
# the PE header anew, with the clock's time unless SOURCE_DATE_EPOCH names
# another: 0, as the linker writes it (cmake/reproducible.cmake).
install(CODE "
  foreach(f ${kit_files})
    set(f \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/simulator${arch_dir}/\${f}\")
    execute_process(COMMAND \"\${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0
                            \"${CMAKE_STRIP}\" \"\${f}\" RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR \"cannot strip \${f}\")
    endif()
  endforeach()" COMPONENT arch)

# ---- What both architectures share ---------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/include/Dockhand.h DESTINATION include COMPONENT shared)
install(FILES ${CMAKE_SOURCE_DIR}/examples/nsis/Tallyrix.nsi
              ${CMAKE_SOURCE_DIR}/examples/nsis/TallyrixUnicode.nsi
              ${CMAKE_SOURCE_DIR}/examples/nsis/Tallyrix64.nsi
              ${CMAKE_SOURCE_DIR}/examples/nsis/Tallyrix.nsh
        DESTINATION examples/nsis COMPONENT shared)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/nsis/payload/ DESTINATION examples/nsis/payload
        COMPONENT shared)
# The Inno Setup example takes the NSIS examples' payload.
install(FILES ${CMAKE_SOURCE_DIR}/examples/innosetup/Tallyrix.iss
        DESTINATION examples/innosetup COMPONENT shared)
# The Windows Installer example: the package's source and its custom actions.
install(FILES ${CMAKE_SOURCE_DIR}/examples/README.md DESTINATION examples COMPONENT shared)
install(FILES ${CMAKE_SOURCE_DIR}/examples/msi/Tallyrix.wxs
              ${CMAKE_SOURCE_DIR}/examples/msi/TallyrixActions.cpp
              ${CMAKE_SOURCE_DIR}/examples/msi/TallyrixActions.def
              ${CMAKE_SOURCE_DIR}/examples/msi/build-wixl.sh
        DESTINATION examples/msi COMPONENT shared)
install(FILES ${CMAKE_SOURCE_DIR}/docs/exports.md ${CMAKE_SOURCE_DIR}/docs/calling.md
              ${CMAKE_SOURCE_DIR}/docs/libraries.md ${CMAKE_SOURCE_DIR}/docs/trace.md
              ${CMAKE_SOURCE_DIR}/docs/troubleshooting.md
              ${CMAKE_SOURCE_DIR}/docs/simulators.md ${CMAKE_SOURCE_DIR}/docs/commands.md
              ${CMAKE_SOURCE_DIR}/docs/fuzz.md ${CMAKE_SOURCE_DIR}/docs/benchmarks.md
              ${CMAKE_SOURCE_DIR}/docs/benchmarks-x86.md ${CMAKE_SOURCE_DIR}/docs/benchmarks-x64.md
              ${CMAKE_SOURCE_DIR}/docs/pacing.md
              ${CMAKE_SOURCE_DIR}/docs/unattended.md
              ${CMAKE_SOURCE_DIR}/docs/release.md ${CMAKE_SOURCE_DIR}/docs/source-tree.md
              ${CMAKE_SOURCE_DIR}/docs/progress-dialog.png
              ${CMAKE_SOURCE_DIR}/docs/x64-chain.svg ${CMAKE_SOURCE_DIR}/docs/ppc-install-flow.svg
        DESTINATION docs COMPONENT shared)
# The stand-ins' settings, which the documents send their reader to, beside
# the kit.
install(FILES ${CMAKE_SOURCE_DIR}/sim/kit/install.cmd ${CMAKE_SOURCE_DIR}/sim/kit/uninstall.cmd
              ${CMAKE_SOURCE_DIR}/sim/README.md
        DESTINATION simulator COMPONENT shared)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md
        DESTINATION . COMPONENT shared)
configure_file(${CMAKE_SOURCE_DIR}/cmake/release-README.txt.in
               ${CMAKE_BINARY_DIR}/generated/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/generated/README.txt DESTINATION . COMPONENT shared)

# ---- The zip ----------------------------------------------------------------------
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Dockhand)
set(CPACK_PACKAGE_VENDOR "Marrowby Digital")
set(CPACK_PACKAGE_FILE_NAME "Dockhand-${PROJECT_VERSION}-win32")
# The listed paths (bin/Dockhand.dll, ...) are the archive's own.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Build folder; project; component; where in the archive. A tool may name
# the x64 build when it runs cpack: cpack -D CPACK_INSTALL_CMAKE_PROJECTS=...
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Dockhand;ALL;/")
if(DOCKHAND_X64_BUILD)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${DOCKHAND_X64_BUILD};Dockhand;arch;/")
endif()
# No zip that lacks one of the two architectures.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/release-check.cmake)
# The same source gives the same zip: it is written again in name order,
# dated from the last commit of this source.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/release-zip.cmake)
set(CPACK_DOCKHAND_SOURCE_DIR ${CMAKE_SOURCE_DIR})
include(CPack)
