# The packages that users install: a .deb on Linux, made by CPack; on
# Windows, a zip of the programs. scripts/package builds the .deb again with
# dpkg-deb, makes the zip that we publish itself, with its files in a fixed
# order, and the Windows installer with makensis from
# resources/windows/installer.nsi.in.
set(CPACK_PACKAGE_VENDOR "${QUILLFEN_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "Quillfen <${QUILLFEN_CONTACT}>")
# Debian's synopsis starts in lower case.
string(SUBSTRING "${QUILLFEN_SUMMARY}" 0 1 first)
string(SUBSTRING "${QUILLFEN_SUMMARY}" 1 -1 rest)
string(TOLOWER "${first}" first)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${first}${rest}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${QUILLFEN_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME Quillfen)
    set(CPACK_PACKAGE_FILE_NAME Quillfen-${PROJECT_VERSION}-win64)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME quillfen)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The fonts that the window is laid out for.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
    # On Wayland the window runs through XWayland without Qt's Wayland
    # platform; it is offered, not pulled in, since X11 desktops and
    # minimal systems have no use for it.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS qt6-wayland)
    # Qt's own texts in the desktop's language: the file dialogs and the
    # standard buttons. Recommended, not required: without it they are
    # English and all else works, and machines that only run quillfen-cli
    # have no use for its 13 MB.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
    # Below the summary, which CPack puts first.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillfen opens a game palette, a pal0-*.dat file of exactly 1024 bytes, and
writes the palette to use with the game's sky texture: the same 256 entries,
rotated by 112 places. A save never destroys what was there.
.
This package holds the window, quillfen, and quillfen-cli for build scripts.")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
    # Everything that cmake --install installs, and the files that only the
    # .deb carries (resources/CMakeLists.txt).
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/;${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
    set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
include(CPack)
