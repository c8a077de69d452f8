# One source gives the same bytes, wherever it lies and whenever it is
# built. No program or DLL carries the moment of its link: the linker
# writes 0 as the PE header's time stamp (and the export table's), in place
# of the clock, in a build by hand as in scripts/package. And the compiler
# writes the source's and the build's folders as relative paths wherever it
# would write them (__FILE__, debug information), so that no build holds
# the place it was built in. The release zip's own times and order:
# cmake/release-zip.cmake.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
