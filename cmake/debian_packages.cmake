# Debian packages of an installed tree: `cpack -G DEB` in a build folder
# makes, from the install components,
#   libqora-sdk1     runtime: the library and the frame-stamp module beside it
#   libqora-sdk-dev  dev: the header, the .so link, the CMake package, the .pc
#   qora-tools       tools: qora-player and qora-frames
# under /usr, the library in Debian's multiarch folder (CMakeLists.txt), each
# with the copyright file (from LICENSE) and the changelog Debian asks for.
# dpkg-shlibdeps (dpkg-dev) names the packages of the libraries
# the files link (libvlc5, libvlccore9, Qt 5, libavutil57, the C++ runtime);
# libvlc finds its demuxers, decoders and video outputs as plugins at run
# time, which no link names, so those packages are declared here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qora-sdk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(QORA_DEB_MAINTAINER "qora_sdk developers <developers@qora-sdk.org>" CACHE STRING
    "Maintainer of the Debian packages, \"name <address>\"")
set(CPACK_PACKAGE_CONTACT "${QORA_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qora-tools links libqora_sdk.so.1, which no installed package holds while
# the packages are made: dpkg-shlibdeps finds it in the build tree and leaves
# it out, and the dependency on libqora-sdk1 is declared.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(QORA_DEB_SAME_VERSION "libqora-sdk1 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqora-sdk1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "vlc-plugin-base (>= 3.0), vlc-plugin-video-output (>= 3.0)")
# libvlc-bin keeps libvlc's plugin cache (vlc-cache-gen, run by its trigger):
# without it every libvlc instance loads all of libvlc's plugins to read
# their descriptions, which was a third of a frame fetch's time.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libvlc-bin (>= 3.0)")
# The shlibs and symbols files make packages built against the library
# depend on libqora-sdk1 (the symbols file on the version that brought the
# symbols they use; the package test checks it against the library with
# dpkg-gensymbols). The shlibs file is written here: CPack's own option
# would also take the frame-stamp module, which has no soname, for a
# library and warn. libc's ldconfig trigger updates the loader's cache.
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/shlibs
     "libqora_sdk 1 libqora-sdk1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/libqora-sdk1.symbols
               ${PROJECT_BINARY_DIR}/debian/runtime/symbols COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/runtime/shlibs ${PROJECT_BINARY_DIR}/debian/runtime/symbols
    ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
# CPack also writes a postinst and a postrm that call ldconfig for a package
# with a library in /usr/lib, and has no switch against it; the trigger
# does that work, so the scripts are taken out of the package once CPack
# has made it (Debian wants no maintainer script that only runs ldconfig).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/drop_ldconfig_scripts.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "media-player engine on libvlc 3 for hosts that own their windows
The shared library libqora_sdk.so.1, which exports createQORAEngine and
destroyQORAEngine, and the companion VLC module that tells the engine the
media timestamp of each picture shown (frame-exact seeks and frame numbers).")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqora-sdk-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ${QORA_DEB_SAME_VERSION})
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "media-player engine on libvlc 3: development files
The public header qora_sdk.h, the CMake package qora_sdk (target
qora::qora_sdk) and the pkg-config module qora_sdk. Hosts name neither
libvlc nor Qt when they build.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME qora-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${QORA_DEB_SAME_VERSION})
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "example player and frame extraction tool of the qora_sdk engine
qora-player, a Qt Widgets player driving the engine as a host does, and
qora-frames, which saves still frames of a media file without a window.")

# Debian's copyright file (machine-readable, from LICENSE) and the
# changelog (gzip -9n: no name or time in it, so two builds give the same
# bytes), in each package's documentation folder. Only packages get them: a
# plain `cmake --install` has LICENSE's text in the tree it came from.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE QORA_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n(.*)$" QORA_LICENSE_MATCHED "${QORA_LICENSE}")
if(NOT QORA_LICENSE_MATCHED)
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line before the licence's text")
endif()
set(QORA_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" QORA_LICENSE_TEXT)
# DEP-5 continuation lines: one space before each line, " ." for a blank one.
string(REPLACE "\n" "\n " QORA_LICENSE_TEXT " ${QORA_LICENSE_TEXT}")
string(REPLACE "\n \n" "\n .\n" QORA_LICENSE_TEXT "${QORA_LICENSE_TEXT}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: qora_sdk
Upstream-Contact: ${QORA_DEB_MAINTAINER}

Files: *
Copyright: ${QORA_COPYRIGHT_HOLDER}
License: Expat

License: Expat
${QORA_LICENSE_TEXT}
")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
               ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component runtime dev tools)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
