# The Debian package, made by CPack from what `cmake --install` puts under
# /usr: the program (stripped), both manual pages (compressed, as Debian
# keeps them) and the copyright file. Its Depends are worked out by
# dpkg-shlibdeps from the shared libraries the program is linked with, so
# they name the packages of the system it was built on. scripts/package
# builds it; `cpack --config <build>/CPackConfig.cmake` does so from any
# build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Inkweave maintainers <maintainers@users.noreply.c-seed-2a5505cc.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# inkweave_<version>_<architecture>.deb, the architecture as dpkg names it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "copy the footnotes of FB2 e-books into the main text
Inkweave copies the notes of FictionBook 2 (FB2) e-books, and of zip
archives of them, into their main text, at the place of each reference,
so that readers that show notes badly or not at all show them inline.
Three modes place the note beside or instead of its reference, optionally
in italics; a later run redoes the notes in another mode or takes them
out again, giving the book back as it was.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManualPages.cmake)
include(CPack)
