# Espressif's flasher stub, from the esptool-js package that flasher_stub/'s
# lock file pins by its integrity hash: installed into the build folder (no
# install scripts run) and turned into a compressed table there, so the
# sources hold no copy of it. Sets ORIEL_STUB_TABLE (the generated source) and
# ORIEL_STUB_FOLDER (the installed stub files, which the tests read too).
find_program(NPM npm REQUIRED)
find_program(NODE node REQUIRED)
set(stub_package ${PROJECT_SOURCE_DIR}/flasher_stub)
set(stub_install ${PROJECT_BINARY_DIR}/flasher_stub)
set(stub_installed ${stub_install}/node_modules/.package-lock.json)
set(ORIEL_STUB_FOLDER ${stub_install}/node_modules/esptool-js/lib/targets/stub_flasher CACHE INTERNAL "The installed stub files, which the tests read too")
set(ORIEL_STUB_TABLE ${PROJECT_BINARY_DIR}/flasher_stub/stub_table.cpp)
# P4 chips before revision 3.00 take a stub of their own.
set(ORIEL_STUB_CHIPS esp32 esp32s2 esp32s3 esp32c2 esp32c3 esp32c5 esp32c6 esp32h2 esp32p4 esp32p4-rev1)
add_custom_command(
  OUTPUT ${stub_installed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stub_install}
  COMMAND ${CMAKE_COMMAND} -E copy ${stub_package}/package.json ${stub_package}/package-lock.json ${stub_install}
  COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${stub_install}
  DEPENDS ${stub_package}/package.json ${stub_package}/package-lock.json
  COMMENT "Installing the pinned esptool-js package for its flasher stubs"
  VERBATIM)
add_custom_command(
  OUTPUT ${ORIEL_STUB_TABLE}
  COMMAND ${NODE} ${stub_package}/embed_stubs.mjs ${ORIEL_STUB_FOLDER} ${ORIEL_STUB_TABLE} ${ORIEL_STUB_CHIPS}
  DEPENDS ${stub_package}/embed_stubs.mjs ${stub_installed}
  COMMENT "Embedding the flasher stubs"
  VERBATIM)
