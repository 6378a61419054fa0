# The Debian package pelloran-cli: the command-line program alone, without Qt, for servers.
# `cmake --build <dir> --target package-cli` writes pelloran-cli_<version>_<arch>.deb into <dir>.
# Its files install as the component "cli", which the window's package leaves out.

include(GNUInstallDirs)

set(pelloran_cli_packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(pelloran_cli_gz_dir ${CMAKE_BINARY_DIR}/packaging-cli)
include(${CMAKE_CURRENT_LIST_DIR}/gzip_docs.cmake)
pelloran_gzip_docs(pelloran_cli_docs ${pelloran_cli_packaging_dir} ${pelloran_cli_gz_dir}
                   "pelloran-cli.1|man/pelloran-cli.1.gz"
                   "pelloran-cli.zh_CN.1|man-zh/pelloran-cli.1.gz"
                   "pelloran-cli.changelog|changelog.gz")

set(cli_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/pelloran-cli)
install(FILES ${pelloran_cli_gz_dir}/man/pelloran-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli EXCLUDE_FROM_ALL)
install(FILES ${pelloran_cli_gz_dir}/man-zh/pelloran-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1 COMPONENT cli EXCLUDE_FROM_ALL)
install(FILES ${pelloran_cli_packaging_dir}/pelloran-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME pelloran-cli
        COMPONENT cli EXCLUDE_FROM_ALL)
install(FILES ${pelloran_cli_packaging_dir}/copyright DESTINATION ${cli_docdir}
        COMPONENT cli EXCLUDE_FROM_ALL)
install(FILES ${pelloran_cli_gz_dir}/changelog.gz DESTINATION ${cli_docdir}
        COMPONENT cli EXCLUDE_FROM_ALL)

# A CPack configuration of its own, so that the window's package stays as it is.
set(pelloran_cli_cpack_config ${CMAKE_BINARY_DIR}/CPackConfig-cli.cmake)
file(WRITE ${pelloran_cli_cpack_config} "
set(CPACK_GENERATOR DEB)
set(CPACK_CMAKE_GENERATOR \"${CMAKE_GENERATOR}\")
set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};pelloran;cli;/\")
set(CPACK_PACKAGE_NAME pelloran-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR example.com)
set(CPACK_PACKAGE_CONTACT \"Pelloran developers <pelloran@example.com>\")
set(CPACK_PACKAGE_DIRECTORY \"${CMAKE_BINARY_DIR}\")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"replace a text in .txt files of any encoding, saving in GBK\")
set(CPACK_PACKAGE_DESCRIPTION \"The command-line program of Pelloran, for scripts and servers:
it replaces a text in .txt files that may be UTF-8, UTF-16, UTF-32 or GBK,
saves each in GBK, previews before it writes, recurses with masks and
reports in JSON Lines. It needs no graphical libraries.\")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_FILE_NAME pelloran-cli)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
")
add_custom_target(package-cli
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${pelloran_cli_cpack_config}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS pelloran-cli pelloran_cli_docs
    COMMENT "Making the pelloran-cli package"
    VERBATIM)
