# The installed layout (GNU directories under CMAKE_INSTALL_PREFIX, /usr/local unless set) and the
# helper that turns a program's --help and --version into its manual page.
include(GNUInstallDirs)

# The application id names the desktop entry, the icon and the AppStream metadata.
set(KV_APP_ID com.corvane.kv5510)
# The help file and the other files the programs read at run time.
set(KV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kv5510)
# The programs find that folder from their own: the same relative path under any prefix, which
# holds only while both folders are given relative to the prefix.
foreach(dir BINDIR DATADIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix (the programs find their data "
                            "folder from their own), not ${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
file(RELATIVE_PATH KV_DATA_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kv5510)

# Everything an installation holds that the build makes. `make install` and `make package` build
# this target alone; the install step (and CPack's) builds nothing itself, so neither waits for
# the tests and benchmarks, which `make` and `make test` still build.
add_custom_target(kv_installed)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

find_program(KV_HELP2MAN help2man REQUIRED)
find_program(KV_GZIP gzip REQUIRED)

# kv_man_page(target NAME "what it does" INCLUDE file.h2m): PROGRAM.1 made by help2man from the
# program's --help and --version and the sections of the include file, compressed as Debian keeps
# manual pages, built with everything and installed in section 1. The program and its page are
# part of kv_installed: every installed program has one.
function(kv_man_page target)
    cmake_parse_arguments(ARG "" "NAME;INCLUDE" "" ${ARGN})
    get_target_property(program ${target} OUTPUT_NAME)
    if(NOT program)
        set(program ${target})
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
    add_custom_command(OUTPUT ${page} ${page}.gz
        COMMAND ${KV_HELP2MAN} --no-info --no-discard-stderr --section=1
                --name ${ARG_NAME} --include=${ARG_INCLUDE} --output=${page} $<TARGET_FILE:${target}>
        COMMAND ${KV_GZIP} -9nf --keep ${page}
        DEPENDS ${target} ${ARG_INCLUDE}
        VERBATIM)
    add_custom_target(${target}_man ALL DEPENDS ${page} ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    add_dependencies(kv_installed ${target} ${target}_man)
endfunction()
