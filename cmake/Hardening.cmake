# The hardening that Debian builds its own packages with (hardening=+all),
# for every Linux build but the sanitizers' (which bring their own checks):
# position-independent executables, a stack protector, fortified C library
# calls, stack-clash and control-flow protection, and a read-only
# relocation table that is bound at start.
#
# dpkg-buildflags names the flags. Asked with hardening on and with it off,
# what only the first answer holds is the hardening, without the -g -O2 and
# the file-prefix maps that the build types and this project set themselves.
# Debian 12's dpkg does not know stack-clash and control-flow protection yet
# (later versions add them), so those two are added here, where the compiler
# has them; with no dpkg-buildflags, the flags that it gives on Debian 12.

# Position-independent code everywhere, and executables linked as PIEs.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(-pie)

function(quillfen_dpkg_buildflags variable hardening result)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${hardening}
                ${DPKG_BUILDFLAGS} --get ${variable}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${result} ${flags} PARENT_SCOPE)
endfunction()

function(quillfen_hardening_flags variable result)
    quillfen_dpkg_buildflags(${variable} +all hardened)
    quillfen_dpkg_buildflags(${variable} -all plain)
    list(REMOVE_ITEM hardened ${plain})
    set(${result} ${hardened} PARENT_SCOPE)
endfunction()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    quillfen_hardening_flags(CPPFLAGS QUILLFEN_HARDENING_CPPFLAGS)
    quillfen_hardening_flags(CXXFLAGS QUILLFEN_HARDENING_CXXFLAGS)
    quillfen_hardening_flags(LDFLAGS QUILLFEN_HARDENING_LDFLAGS)
else()
    message(STATUS "No dpkg-buildflags: Debian 12's hardening flags as written in ${CMAKE_CURRENT_LIST_FILE}")
    set(QUILLFEN_HARDENING_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(QUILLFEN_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(QUILLFEN_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
# Control-flow protection is for x86 alone; elsewhere the compiler refuses it.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "QUILLFEN_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
        list(APPEND QUILLFEN_HARDENING_CXXFLAGS ${flag})
    endif()
endforeach()
list(REMOVE_DUPLICATES QUILLFEN_HARDENING_CXXFLAGS)
message(STATUS "Hardening: ${QUILLFEN_HARDENING_CPPFLAGS} ${QUILLFEN_HARDENING_CXXFLAGS} ${QUILLFEN_HARDENING_LDFLAGS}")

# Fortified calls need the optimiser, which Debug builds leave off.
add_compile_options(${QUILLFEN_HARDENING_CXXFLAGS} "$<$<NOT:$<CONFIG:Debug>>:${QUILLFEN_HARDENING_CPPFLAGS}>")
add_link_options(${QUILLFEN_HARDENING_LDFLAGS})
