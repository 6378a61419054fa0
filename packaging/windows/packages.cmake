# The Windows installer (pelloran-<version>-x64.msi) and the portable archive
# (pelloran-<version>-windows-x64.zip), made by make_packages.cmake from the stripped
# executables: `cmake --build <cross build> --target windows-packages` (scripts/build-msi.sh).
# Needs wixl and msibuild (msitools); without them there is no such target.
find_program(PELLORAN_WIXL wixl)
find_program(PELLORAN_MSIBUILD msibuild)
if(NOT PELLORAN_WIXL OR NOT PELLORAN_MSIBUILD)
    message(STATUS "wixl or msibuild not found: no Windows installer")
    return()
endif()

# The command-line program goes in wherever it is built; the target may be defined later.
set(pelloran_cli_file $<$<TARGET_EXISTS:pelloran-cli>:$<TARGET_FILE:pelloran-cli>>)
# Everything the packaging script needs but the version and the output folder.
set(PELLORAN_PACKAGE_ARGUMENTS
    -DPROGRAM=$<TARGET_FILE:pelloran> -DCLI=${pelloran_cli_file}
    -DICON=${CMAKE_CURRENT_BINARY_DIR}/pelloran.ico -DWIXL=${PELLORAN_WIXL}
    -DMSIBUILD=${PELLORAN_MSIBUILD} -DSTRIP=${CMAKE_STRIP}
    -P ${PROJECT_SOURCE_DIR}/packaging/windows/make_packages.cmake)
# The installer test makes packages of other versions with the same arguments.
set_property(GLOBAL PROPERTY PELLORAN_PACKAGE_ARGUMENTS ${PELLORAN_PACKAGE_ARGUMENTS})

set(msi ${CMAKE_BINARY_DIR}/pelloran-${PROJECT_VERSION}-x64.msi)
set(zip ${CMAKE_BINARY_DIR}/pelloran-${PROJECT_VERSION}-windows-x64.zip)
add_custom_command(OUTPUT ${msi} ${zip}
    COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DOUT=${CMAKE_BINARY_DIR} -DZIP=ON
            ${PELLORAN_PACKAGE_ARGUMENTS}
    DEPENDS pelloran $<$<TARGET_EXISTS:pelloran-cli>:pelloran-cli>
            ${CMAKE_CURRENT_BINARY_DIR}/pelloran.ico
            ${PROJECT_SOURCE_DIR}/packaging/windows/pelloran.wxs
            ${PROJECT_SOURCE_DIR}/packaging/windows/readme.txt
            ${PROJECT_SOURCE_DIR}/packaging/windows/make_packages.cmake
    VERBATIM)
add_custom_target(windows-packages DEPENDS ${msi} ${zip})
