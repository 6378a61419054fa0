# The Debian package, made by CPack: `cmake --build <dir> --target package` writes
# pelloran_<version>_<arch>.deb into <dir>. The program and its icons install from ui/qt/; this
# adds the desktop entry, the AppStream data, the manual pages and the documentation.

include(GNUInstallDirs)

set(PELLORAN_APP_ID com.example.Pelloran)
set(pelloran_packaging_dir ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${pelloran_packaging_dir}/${PELLORAN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pelloran_packaging_dir}/${PELLORAN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pelloran_packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(pelloran_gz_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
include(${CMAKE_CURRENT_LIST_DIR}/gzip_docs.cmake)
pelloran_gzip_docs(pelloran_package_docs ${pelloran_packaging_dir} ${pelloran_gz_dir}
                   "pelloran.1|man/pelloran.1.gz" "pelloran.zh_CN.1|man-zh/pelloran.1.gz"
                   "changelog|changelog.gz")
install(FILES ${pelloran_gz_dir}/man/pelloran.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pelloran_gz_dir}/man-zh/pelloran.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
install(FILES ${pelloran_gz_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelloran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR example.com)
set(CPACK_PACKAGE_CONTACT "Pelloran developers <pelloran@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "replace a text in every .txt file of a folder, saving in GBK")
set(CPACK_PACKAGE_DESCRIPTION
    "Pick a folder, type a text and its replacement, and press one button:
in every file of the folder whose name ends in .txt the text is replaced,
and the file is saved in GBK, whether it was UTF-8, UTF-16, UTF-32 or GBK
before. Every text the program shows is Chinese.

选择一个文件夹，输入要查找的文字和替换后的文字，按一下按钮：文件夹中
每个 .txt 文件都会完成替换，并以 GBK 编码保存，无论它原来是 UTF-8、
UTF-16、UTF-32 还是 GBK。程序界面全部为中文。")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links are found by dpkg-shlibdeps. What it loads or shows
# without linking is named here: every caption is Chinese (a Simplified Chinese font) and Qt's
# own dialogs are translated (Qt's translations). The fcitx5 plugin lets the fcitx5 input
# method reach the boxes (ibus's ships with Qt); the fcitx 4 one would bring its whole desktop
# stack, so it is only suggested.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fcitx5-frontend-qt6)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS fcitx-frontend-qt6)

include(CPack)
