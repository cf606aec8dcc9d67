# Target helpers that keep the arrows between folders one way.
#
# kv_core_library(name SOURCES ... LINKS ...): a subsystem's core (bus sequences, file formats,
# models). Qt Core only: kv_check_cores() fails the configure step if a core, directly or through
# another target, links Qt Gui or Widgets.
# kv_pages_library(name SOURCES ... LINKS ...): a subsystem's windows and pages over its core.

set_property(GLOBAL PROPERTY KV_CORE_TARGETS "")
set_property(GLOBAL PROPERTY KV_PAGES_TARGETS "")
set_property(GLOBAL PROPERTY KV_CORE_PROGRAMS "")

# kv_core_program(name): a program without a window; kv_check_cores() holds it to Qt Core like a
# core.
function(kv_core_program name)
    set_property(GLOBAL APPEND PROPERTY KV_CORE_PROGRAMS ${name})
endfunction()

# A static library of this folder's sources, its headers public, linking qt and listed in kinds.
function(_kv_library name qt kinds)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} ${qt})
    set_property(GLOBAL APPEND PROPERTY ${kinds} ${name})
endfunction()

function(kv_core_library name)
    _kv_library(${name} Qt6::Core KV_CORE_TARGETS ${ARGN})
endfunction()

function(kv_pages_library name)
    _kv_library(${name} Qt6::Widgets KV_PAGES_TARGETS ${ARGN})
endfunction()

# Everything a target links, through every target it links.
function(_kv_link_closure target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue t)
        if(t IN_LIST seen OR NOT TARGET ${t})
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(libs ${t} LINK_LIBRARIES)
        get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
        foreach(lib IN LISTS libs ilibs)
            if(lib AND NOT lib MATCHES "NOTFOUND$" AND NOT lib MATCHES "^\\$<")
                list(APPEND queue ${lib})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once every folder is added: no core, and no program without a window, may reach Qt Gui
# or Widgets.
function(kv_check_cores)
    get_property(cores GLOBAL PROPERTY KV_CORE_TARGETS)
    get_property(programs GLOBAL PROPERTY KV_CORE_PROGRAMS)
    foreach(core IN LISTS cores programs)
        _kv_link_closure(${core} closure)
        foreach(lib IN LISTS closure)
            if(lib MATCHES "Qt6::(Gui|Widgets)$|^Qt6::Gui|^Qt6::Widgets")
                message(FATAL_ERROR "${core} is a Qt-Core-only core but reaches ${lib}: move the widget code to its pages target")
            endif()
        endforeach()
    endforeach()
endfunction()

# Writes file: one line per target of ours, "<target> <core|pages|other> <our targets it links>",
# for the test that holds the README's target map to the build.
function(kv_write_target_map file)
    get_property(cores GLOBAL PROPERTY KV_CORE_TARGETS)
    get_property(pages GLOBAL PROPERTY KV_PAGES_TARGETS)
    set(text "")
    foreach(t IN LISTS cores pages ARGN)
        if(t IN_LIST cores)
            set(kind core)
        elseif(t IN_LIST pages)
            set(kind pages)
        else()
            set(kind other)
        endif()
        get_target_property(libs ${t} LINK_LIBRARIES)
        set(ours "")
        foreach(lib IN LISTS libs)
            if(lib MATCHES "^kv")
                list(APPEND ours ${lib})
            endif()
        endforeach()
        list(SORT ours)
        list(JOIN ours " " ours)
        string(APPEND text "${t} ${kind} ${ours}\n")
    endforeach()
    file(WRITE ${file} "${text}")
endfunction()
