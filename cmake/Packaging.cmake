# Installation under the usual Unix layout and a Debian package built by CPack.
# Nothing of the build tree is compiled into the programs, so the installed tree works alone.
include(GNUInstallDirs)
# The package and `cmake --install` take what the build made; they do not rebuild every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VELMORA_MAINTAINER "Velmora developers <dev@velmora.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

install(TARGETS velmora-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmora)
  install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/velmora.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES packaging/velmora-48.png RENAME velmora.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
endif()

# The manual page carries the project version; man-db reads it compressed or not.
configure_file(packaging/velmora-batch.1 ${CMAKE_CURRENT_BINARY_DIR}/velmora-batch.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora-batch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES LICENSE RENAME copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES samples/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/samples)
file(GLOB _samples ${CMAKE_CURRENT_SOURCE_DIR}/samples/*.tif ${CMAKE_CURRENT_SOURCE_DIR}/samples/*.tiff
     ${CMAKE_CURRENT_SOURCE_DIR}/samples/*.txt)
install(FILES ${_samples} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/samples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "semi-automatic analysis of TEM micrographs of exosomes")
set(CPACK_PACKAGE_DESCRIPTION
    "TEM Velmora detects exosomes in greyscale TIFF micrographs, grows them into regions, lets the user correct the labels on a zoomable canvas and measures every object (diameter, roundness, perimeter, area in nanometres). velmora-batch runs the same analysis without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Depends from the shared libraries the binaries really link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
include(CPack)
