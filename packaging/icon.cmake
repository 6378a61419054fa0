# Renders every picture of the program's icon from its one source, ui/window/app_icon.svg:
# the sizes the window embeds and the icon theme's sizes the package installs. Included from
# the directory that defines pelloran_ui, so the rendering rules belong to that target.

include(GNUInstallDirs)
find_program(PELLORAN_RSVG_CONVERT rsvg-convert REQUIRED)

set(PELLORAN_APP_ID com.example.Pelloran)
set(PELLORAN_ICON_SVG ${PROJECT_SOURCE_DIR}/ui/window/app_icon.svg)
set(PELLORAN_ICON_PNG_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(PELLORAN_ICON_SIZES 16 32 48 64 128 256)

set(icon_pngs)
set(qrc_entries)
foreach(size IN LISTS PELLORAN_ICON_SIZES)
    set(png ${PELLORAN_ICON_PNG_DIR}/${size}x${size}/apps/${PELLORAN_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PELLORAN_ICON_PNG_DIR}/${size}x${size}/apps
        COMMAND ${PELLORAN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PELLORAN_ICON_SVG}
        DEPENDS ${PELLORAN_ICON_SVG}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND icon_pngs ${png})
    string(APPEND qrc_entries "    <file alias=\"icons/${size}.png\">${png}</file>\n")
endforeach()

# rcc run by hand, its output compiled into pelloran_ui itself: qt_add_resources would hang an
# object library on the static library, whose Qt targets every directory linking it would then
# have to find. appIcon() pulls the resource in with Q_INIT_RESOURCE.
set(icon_qrc ${CMAKE_CURRENT_BINARY_DIR}/pelloran_icon.qrc)
file(GENERATE OUTPUT ${icon_qrc} CONTENT
     "<RCC>\n  <qresource prefix=\"/pelloran\">\n${qrc_entries}  </qresource>\n</RCC>\n")
set(icon_rcc_cpp ${CMAKE_CURRENT_BINARY_DIR}/pelloran_icon_rcc.cpp)
add_custom_command(OUTPUT ${icon_rcc_cpp}
    COMMAND Qt6::rcc --name pelloran_icon --output ${icon_rcc_cpp} ${icon_qrc}
    DEPENDS ${icon_qrc} ${icon_pngs} Qt6::rcc
    COMMENT "Embedding the icon"
    VERBATIM)
target_sources(pelloran_ui PRIVATE ${icon_rcc_cpp})

foreach(size IN LISTS PELLORAN_ICON_SIZES)
    install(FILES ${PELLORAN_ICON_PNG_DIR}/${size}x${size}/apps/${PELLORAN_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PELLORAN_ICON_SVG} RENAME ${PELLORAN_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
