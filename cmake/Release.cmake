# What names a release, each set here once. The build, scripts/package and
# the files for winget, Scoop and the AUR read them from here;
# docs/releasing.md says what a maintainer sets before the first public
# release. The example.org addresses are placeholders: no one owns them for
# the project.
set(QUILLFEN_VERSION 1.0.0)
# The day of the release. Every time stamp in the packages is this day at
# noon, UTC.
set(QUILLFEN_RELEASE_DATE 2026-12-15)
# The desktop's name for the program: desktop entry, metainfo, icons, the
# Wayland window. Never changed once published: software centres and users'
# settings know the program by it.
set(QUILLFEN_APP_ID org.example.quillfen)
set(QUILLFEN_PUBLISHER "The Quillfen authors")
# What the program does, in one line, where a catalogue lists it.
set(QUILLFEN_SUMMARY "Turn a game palette into the palette for its sky texture")
# The credits in the window and the page: the author and an address.
set(QUILLFEN_AUTHOR QF)
set(QUILLFEN_CONTACT qf@example.org)
set(QUILLFEN_HOMEPAGE https://quillfen.example.org)
# Where the source can be browsed, and each release's notes.
set(QUILLFEN_SOURCE_URL https://quillfen.example.org/source)
set(QUILLFEN_RELEASE_NOTES_URL https://quillfen.example.org/releases/v{version})
# Every file of a release is published under this address, {version} being
# its version.
set(QUILLFEN_DOWNLOAD_URL https://quillfen.example.org/releases/download/v{version}/)
# An address that always serves the newest release's SHA256SUMS, where
# Scoop looks for a new version (on GitHub: .../releases/latest/download/SHA256SUMS).
set(QUILLFEN_LATEST_SUMS_URL https://quillfen.example.org/releases/latest/download/SHA256SUMS)
# The package's name in winget (Publisher.Package).
set(QUILLFEN_WINGET_ID Quillfen.Quillfen)

# ---- Derived: nothing to set below -------------------------------------------

string(REPLACE "{version}" "${QUILLFEN_VERSION}" QUILLFEN_RELEASE_DOWNLOAD_URL "${QUILLFEN_DOWNLOAD_URL}")
string(REPLACE "{version}" "${QUILLFEN_VERSION}" QUILLFEN_RELEASE_NOTES "${QUILLFEN_RELEASE_NOTES_URL}")
set(QUILLFEN_CREDIT_LINE "Programmed by ${QUILLFEN_AUTHOR}    ${QUILLFEN_CONTACT}")

# The release date as seconds since 1970 (noon, UTC) and as RFC 2822, for
# Debian's changelog. A date that is not a day of the calendar stops the
# build rather than let a tool take today's.
if(NOT QUILLFEN_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "QUILLFEN_RELEASE_DATE is '${QUILLFEN_RELEASE_DATE}', not YYYY-MM-DD")
endif()
math(EXPR _year "${CMAKE_MATCH_1}")
math(EXPR _month "1${CMAKE_MATCH_2} - 100")
math(EXPR _day "1${CMAKE_MATCH_3} - 100")
# Days since 1970-01-01 of the proleptic Gregorian calendar, counted from
# 1 March so that a leap day comes last in its year.
if(_month LESS_EQUAL 2)
    math(EXPR _year "${_year} - 1")
    math(EXPR _month "${_month} + 9")
else()
    math(EXPR _month "${_month} - 3")
endif()
math(EXPR _days "${_year} * 365 + ${_year} / 4 - ${_year} / 100 + ${_year} / 400 + (153 * ${_month} + 2) / 5 + ${_day} - 1 - 719468")
math(EXPR QUILLFEN_RELEASE_EPOCH "${_days} * 86400 + 43200")
set(_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${QUILLFEN_RELEASE_EPOCH})
string(TIMESTAMP QUILLFEN_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP _round_trip "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved_epoch}")
if(NOT _round_trip STREQUAL QUILLFEN_RELEASE_DATE)
    message(FATAL_ERROR "QUILLFEN_RELEASE_DATE is '${QUILLFEN_RELEASE_DATE}', which is no day of the calendar")
endif()
unset(_year)
unset(_month)
unset(_day)
unset(_days)
unset(_saved_epoch)
unset(_round_trip)

# cmake -DPRINT=NAME -P cmake/Release.cmake prints one of these, for scripts.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PRINT)
    if(NOT PRINT MATCHES "^QUILLFEN_" OR NOT DEFINED ${PRINT})
        message(FATAL_ERROR "no release value named '${PRINT}'")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${${PRINT}}")
endif()
