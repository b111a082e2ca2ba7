# Writes what each channel takes for a release, from the release's values
# (cmake/Release.cmake) and the sums of the packages they name:
#   winget/  the three files of a multi-file manifest, for winget-pkgs
#   scoop/   quillfen.json, for a Scoop bucket
#   aur/     PKGBUILD and .SRCINFO, for the AUR
# scripts/package runs it once the packages are made:
#   cmake -DPACKAGES=build/package -P cmake/Channels.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Release.cmake)
set(templates ${CMAKE_CURRENT_LIST_DIR}/../resources)
if(NOT IS_DIRECTORY "${PACKAGES}")
    message(FATAL_ERROR "PACKAGES names no folder: '${PACKAGES}'")
endif()

function(package_sha256 name result)
    if(NOT EXISTS ${PACKAGES}/${name})
        message(FATAL_ERROR "no ${name} in ${PACKAGES}")
    endif()
    file(SHA256 ${PACKAGES}/${name} sum)
    set(${result} ${sum} PARENT_SCOPE)
endfunction()

set(ZIP_FOLDER Quillfen-${QUILLFEN_VERSION}-win64)
set(ZIP_NAME ${ZIP_FOLDER}.zip)
set(SETUP_NAME ${ZIP_FOLDER}-setup.exe)
set(SOURCE_NAME quillfen-${QUILLFEN_VERSION}.tar.gz)
package_sha256(${ZIP_NAME} ZIP_SHA256)
package_sha256(${SETUP_NAME} SETUP_SHA256)
package_sha256(${SOURCE_NAME} SOURCE_SHA256)

# winget-pkgs writes the sums in capitals.
string(TOUPPER ${ZIP_SHA256} ZIP_SHA256_UPPER)
string(TOUPPER ${SETUP_SHA256} SETUP_SHA256_UPPER)
block()
    set(ZIP_SHA256 ${ZIP_SHA256_UPPER})
    set(SETUP_SHA256 ${SETUP_SHA256_UPPER})
    foreach(part version locale.en-US installer)
        string(REGEX REPLACE "\\.en-US$" "" template ${part})
        set(name ${QUILLFEN_WINGET_ID}.${part}.yaml)
        if(part STREQUAL version)
            set(name ${QUILLFEN_WINGET_ID}.yaml)
        endif()
        configure_file(${templates}/winget/${template}.yaml.in ${PACKAGES}/winget/${name} @ONLY NEWLINE_STYLE UNIX)
    endforeach()
endblock()

# Scoop's own {version} is $version; its buckets keep their files with CRLF.
string(REPLACE "{version}" "$version" SCOOP_DOWNLOAD_URL "${QUILLFEN_DOWNLOAD_URL}")
configure_file(${templates}/scoop/quillfen.json.in ${PACKAGES}/scoop/quillfen.json @ONLY NEWLINE_STYLE CRLF)

configure_file(${templates}/aur/PKGBUILD.in ${PACKAGES}/aur/PKGBUILD @ONLY NEWLINE_STYLE UNIX)
configure_file(${templates}/aur/SRCINFO.in ${PACKAGES}/aur/.SRCINFO @ONLY NEWLINE_STYLE UNIX)
