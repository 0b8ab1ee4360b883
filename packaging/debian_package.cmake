# `cpack -G DEB` in a build directory makes velmora_VERSION_ARCH.deb of what
# `cmake --install` installs, under /usr. Its dependencies are worked out by
# dpkg-shlibdeps from the programs' shared libraries (libsimdjson, the C++
# runtime, the C library), so they follow what the build links.
set(VELMORA_PACKAGE_CONTACT "velmora developers <velmora@localhost>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELMORA_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "discrete-time simulator of an AI-serving cluster")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "velmora simulates GPU nodes, a RoCEv2 fabric, an OpenZFS storage tier and a
sharded metadata service under a JSON scenario, tick by tick, in one of two
designs, and writes CSV files and a JSON summary to compare them.
velmora-check checks scenarios with the run's own loader.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "man-db, bash-completion")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
