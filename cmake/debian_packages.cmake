# Debian packages of an installed tree: `cpack -G DEB` in a build folder
# makes, from the install components,
#   libqora-sdk1     runtime: the library and the frame-stamp module beside it
#   libqora-sdk-dev  dev: the header, the .so link, the CMake package, the .pc
#   qora-tools       tools: qora-player and qora-frames
# under /usr. dpkg-shlibdeps (dpkg-dev) names the packages of the libraries
# the files link (libvlc5, libvlccore9, Qt 5, libavutil57, the C++ runtime);
# libvlc finds its demuxers, decoders and video outputs as plugins at run
# time, which no link names, so those packages are declared here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qora-sdk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "qora_sdk developers <qora-sdk@localhost>")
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
# The shlibs file makes packages built against the library depend on
# libqora-sdk1. Written here: CPack's own option would also take the
# frame-stamp module, which has no soname, for a library and warn. CPack
# adds the ldconfig calls itself.
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/shlibs
     "libqora_sdk 1 libqora-sdk1 (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/shlibs)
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

include(CPack)
