# The Debian package: cpack -G DEB makes quillory_<version>_<arch>.deb. Libraries come from the
# binary (dpkg-shlibdeps); the rest is what Qt loads at run time or the windows need to look right.
set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VENDOR "The Quillory team")
set(CPACK_PACKAGE_CONTACT "The Quillory team <support@quillory.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Quillory file store")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Sign in against the Quillory catalogue (SQLite or PostgreSQL), browse the account's folders\n"
  "and files, store, download, search and share files on the shared FTP store (passive mode and\n"
  "TLS), and fetch signed update archives. The interface is in Simplified Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quillory.io/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plug-ins and data that no library names: the window system, both catalogue drivers, the
# toolkit's Chinese texts, the Chinese fonts, the opener of web pages and mail, and libcurl, which
# the programs load on their first transfer.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk, qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n, xdg-utils, libcurl4")
# The local file store (quillory-store.service) runs on pyftpdlib.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pyftpdlib")
include(CPack)
