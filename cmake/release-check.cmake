# Run by CPack before it writes the zip (CPACK_PRE_BUILD_SCRIPTS): the
# release holds both architectures, so a package that lacks one is refused.
# The x86 build writes it, with DOCKHAND_X64_BUILD naming the x64 build
# (scripts/package does both).
foreach(f bin/Dockhand.dll bin/x64/Dockhand.dll)
  if(NOT EXISTS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${f}")
    message(FATAL_ERROR "The package lacks ${f}: it is written from the x86 build, "
            "configured with -DDOCKHAND_X64_BUILD=<the x64 build> (scripts/package "
            "builds both)")
  endif()
endforeach()
