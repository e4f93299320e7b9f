# The application icon as PNG images at the hicolor theme's sizes, rendered
# from the one source the Windows icon is drawn from (windows/draw_icon.sh).
# Sets ORIEL_ICON_SVG, ORIEL_ICON_SIZES, ORIEL_ICON_DIR, ORIEL_ICON_PNGS (<size>.png each) and
# the target oriel_app_icons that renders them.
set(ORIEL_ICON_SVG ${PROJECT_SOURCE_DIR}/../icon/oriel-flint.svg)
set(ORIEL_ICON_SIZES 16 24 32 48 64 128 256)
set(ORIEL_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(ORIEL_ICON_PNGS)
foreach(size IN LISTS ORIEL_ICON_SIZES)
  add_custom_command(
    OUTPUT ${ORIEL_ICON_DIR}/${size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORIEL_ICON_DIR}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${ORIEL_ICON_DIR}/${size}.png ${ORIEL_ICON_SVG}
    DEPENDS ${ORIEL_ICON_SVG}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND ORIEL_ICON_PNGS ${ORIEL_ICON_DIR}/${size}.png)
endforeach()
add_custom_target(oriel_app_icons ALL DEPENDS ${ORIEL_ICON_PNGS})
