# Run by CPack once it has written the zip (CPACK_POST_BUILD_SCRIPTS), before
# it copies it out and writes its checksum: writes the zip again from the
# same staged files, so that one source gives the same zip on any machine.
# CPack's own zip lists its entries in the order that the file system
# gives them, dates them with the build's times in the local time zone and
# names the builder's user and group. Here every file goes in byte order of
# its path, with no folder entries, mode 644, no extra fields (zip -X: no
# owner, no Unix times) and the time of the source's last commit, written
# as UTC. That time is SOURCE_DATE_EPOCH where it is set, else the commit's
# (git log), else 1980-01-01 00:00 UTC, the first time that a zip can hold.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(zip "${CPACK_PACKAGE_FILES}")
list(LENGTH zip count)
if(NOT count EQUAL 1 OR NOT IS_DIRECTORY "${stage}")
  message(FATAL_ERROR "release-zip: expected one zip and its staged files, "
          "got '${zip}' and '${stage}'")
endif()

set(first_zip_time 315532800)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(from "SOURCE_DATE_EPOCH")
else()
  execute_process(COMMAND git -C "${CPACK_DOCKHAND_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  set(from "the last commit")
  if(rc OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch ${first_zip_time})
    set(from "no commit found and no SOURCE_DATE_EPOCH: the first time of a zip")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS first_zip_time)
  message(FATAL_ERROR "release-zip: SOURCE_DATE_EPOCH is '${epoch}': a zip holds whole "
          "seconds from ${first_zip_time} (1980-01-01) on")
endif()

find_program(DOCKHAND_ZIP zip)
if(NOT DOCKHAND_ZIP)
  message(FATAL_ERROR "release-zip: Info-ZIP's zip is missing (Debian package zip; "
          "scripts/setup installs it)")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT files)
set(paths "")
foreach(f IN LISTS files)
  list(APPEND paths "${stage}/${f}")
endforeach()
file(CHMOD ${paths} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d "@${epoch}" -- ${paths} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "release-zip: cannot set the staged files' times to ${epoch}")
endif()

# zip reads its file names from the list, in that order; ZIPOPT would add
# the caller's own options.
string(REPLACE ";" "\n" list "${files}")
file(WRITE "${stage}.list" "${list}\n")
file(REMOVE "${zip}")
execute_process(COMMAND env -u ZIPOPT -u ZIP TZ=UTC "${DOCKHAND_ZIP}" -X -D -q -@ "${zip}"
                WORKING_DIRECTORY "${stage}" INPUT_FILE "${stage}.list"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "release-zip: zip failed (${rc}): ${err}")
endif()
list(LENGTH files entries)
execute_process(COMMAND env TZ=UTC date -d "@${epoch}" "+%Y-%m-%d %H:%M:%S UTC"
                OUTPUT_VARIABLE shown OUTPUT_STRIP_TRAILING_WHITESPACE)
message(STATUS "release-zip: ${entries} files in name order, dated ${shown} (${from})")
