# The release package: what `cmake --install` puts into a folder and CPack
# writes to Dockhand-VERSION-win32.zip (scripts/package). Files are listed
# one by one, so that no import library of a stand-in or test slips in.
include_guard()

install(FILES $<TARGET_FILE:Dockhand> $<TARGET_FILE:dockhand> DESTINATION bin)
install(FILES $<TARGET_LINKER_FILE:Dockhand> ${CMAKE_SOURCE_DIR}/Dockhand.def DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/include/Dockhand.h DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/examples/nsis/Tallyrix.nsi
              ${CMAKE_SOURCE_DIR}/examples/nsis/TallyrixUnicode.nsi
              ${CMAKE_SOURCE_DIR}/examples/nsis/Tallyrix.nsh
        DESTINATION examples/nsis)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/nsis/payload/ DESTINATION examples/nsis/payload)
install(FILES $<TARGET_FILE:simkit> ${CMAKE_SOURCE_DIR}/sim/kit/install.cmd
              ${CMAKE_SOURCE_DIR}/sim/kit/uninstall.cmd
              $<TARGET_FILE:condmgr_full> $<TARGET_FILE:instaide_full>
              $<TARGET_FILE:HotSync> $<TARGET_FILE:rapi_full>
        DESTINATION simulator)
# The stand-ins are built with their symbols for the tests; the package
# carries them stripped, as the DLL and dockhand.exe are built.
install(CODE "
  foreach(f simulator/CondMgr.dll simulator/InstAide.dll simulator/HotSync.exe
            simulator/rapi.dll simulator/simkit.exe)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\"
                    RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR \"cannot strip \${f}\")
    endif()
  endforeach()")
configure_file(${CMAKE_SOURCE_DIR}/cmake/release-README.txt.in
               ${CMAKE_BINARY_DIR}/generated/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/generated/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Dockhand)
set(CPACK_PACKAGE_VENDOR "Marrowby Digital")
set(CPACK_PACKAGE_FILE_NAME "Dockhand-${PROJECT_VERSION}-win32")
# The listed paths (bin/Dockhand.dll, ...) are the archive's own.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
