# What an installed copy holds, and its Debian package:
#   cpack -G DEB → oriel-flint_0.1.0_amd64.deb (the Makefile's `make package`).
# The program finds its resources in ../share/oriel-flint beside itself.
include(GNUInstallDirs)

# The application identifier of app/app_config.cpp: the desktop entry, the
# icon and the AppStream component are all known by it.
set(ORIEL_APP_ID dev.orielflint.app)
set(ORIEL_LINUX_DIR ${PROJECT_SOURCE_DIR}/../linux)
set(ORIEL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/oriel-flint)

install(TARGETS oriel-flint oriel-flint-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ORIEL_LINUX_DIR}/${ORIEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORIEL_LINUX_DIR}/${ORIEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS ORIEL_ICON_SIZES)
  install(FILES ${ORIEL_ICON_DIR}/${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${ORIEL_APP_ID}.png)
endforeach()
install(FILES ${ORIEL_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ORIEL_APP_ID}.svg)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/firmware DESTINATION ${ORIEL_SHARE_DIR}
  PATTERN make-samples.sh EXCLUDE)
# The programs carry Espressif's flasher stub: its licence goes where Debian keeps a package's.
install(FILES ${PROJECT_SOURCE_DIR}/flasher_stub/NOTICE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/oriel-flint RENAME copyright)

# A copy of espflash to ship with the program (make package ESPFLASH=/path/to/espflash);
# the tool search looks in the resource folder's bin/ first.
set(ORIEL_BUNDLED_ESPFLASH "" CACHE FILEPATH "An espflash executable to put into the package")
if(ORIEL_BUNDLED_ESPFLASH)
  install(PROGRAMS ${ORIEL_BUNDLED_ESPFLASH} DESTINATION ${ORIEL_SHARE_DIR}/bin RENAME espflash)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME oriel-flint)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write firmware packages to ESP32 devices")
set(CPACK_PACKAGE_DESCRIPTION [[
oriel-flint writes firmware packages to an ESP32-based device attached
through a USB-to-serial port, in one window with a progress bar, or from
scripts with oriel-flint-cli. It runs the espflash tool for the writing
and comes with sample packages.]])
set(CPACK_PACKAGE_CONTACT "The oriel-flint developers <maintainers@users.noreply.c-seed-d2d24980.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries the binaries link, as dpkg-shlibdeps reads them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese texts and the warning's emoji need fonts that have them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
