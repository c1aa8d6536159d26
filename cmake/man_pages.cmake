# Man pages of qora-player and qora-frames, made by help2man from their
# --help and --version, so that they always say what the programs say.
# Installed with the programs (compressed, as Debian keeps man pages).
find_program(QORA_HELP2MAN help2man)
if(NOT QORA_HELP2MAN)
  message(STATUS "qora_sdk: help2man not found, no man pages for qora-player and qora-frames")
  return()
endif()
set(QORA_MAN_PAGES "")
foreach(entry "qora_player|qora-player|play media files and streams with the qora_sdk engine"
              "qora_frames|qora-frames|save still frames of a video without showing it")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 program)
  list(GET entry 2 summary)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  # Run by its bare name from PATH, so that the page's usage line reads
  # "qora-player [options]", not the build tree's path. A sanitizer build's
  # leak check has no business in a --help.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "PATH=\"$1:$PATH\" ASAN_OPTIONS=detect_leaks=0 exec \"$2\" --no-info --name \"$3\" --output \"$4\" \"$5\""
            sh $<TARGET_FILE_DIR:${target}> ${QORA_HELP2MAN} ${summary} ${page} ${program}
    COMMAND gzip -9nf ${page}
    DEPENDS ${target}
    COMMENT "Man page of ${program}"
    VERBATIM)
  list(APPEND QORA_MAN_PAGES ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QORA_MAN_PAGES})
install(FILES ${QORA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
