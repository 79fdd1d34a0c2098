# Warnings as errors, and either the optional sanitizers or, on the normal build, the hardening a
# Debian package is expected to carry; for the project's own targets only.
function(garage_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    if(GARAGE_FUZZ)
        # Undefined behaviour stops the run, so the fuzzer keeps the input that showed it.
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                                 -fno-sanitize-recover=undefined)
        target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    endif()
    if(GARAGE_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                                 -fno-omit-frame-pointer)
        target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    endif()
    if(NOT GARAGE_FUZZ AND NOT GARAGE_SANITIZE)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${target} PRIVATE -fstack-protector-strong)
        # The C library checks buffer sizes only in optimised code, and warns otherwise.
        target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
        target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
    endif()
endfunction()

# One small library per folder; the folder's root is on the include path as "folder/file.h".
function(garage_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    garage_options(${name})
endfunction()

# A library of rules: statements, calculations and files, which never talk to the user. It must
# build and link without Qt Widgets, so that the rules stay testable without a window and no box
# can creep into them. Two checks hold it: each rules source sees a QtWidgets that stops the
# compile, and configuring fails when Qt Widgets is anywhere in a rules library's link closure.
set(GARAGE_NO_WIDGETS_DIR ${CMAKE_CURRENT_LIST_DIR}/no_widgets)
function(garage_rules name)
    garage_library(${name} ${ARGN})
    target_include_directories(${name} BEFORE PRIVATE ${GARAGE_NO_WIDGETS_DIR})
    set_property(GLOBAL APPEND PROPERTY GARAGE_RULES_TARGETS ${name})
endfunction()

# Every target that target links, directly or through others; the names land in the variable out.
function(garage_link_closure target out)
    set(seen ${${out}})
    if(target IN_LIST seen)
        return()
    endif()
    list(APPEND seen ${target})
    if(TARGET ${target})
        get_target_property(aliased ${target} ALIASED_TARGET)
        if(aliased)
            list(APPEND seen ${aliased})
            set(target ${aliased})
        endif()
        get_target_property(imported ${target} IMPORTED)
        get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
        if(NOT imported)
            get_target_property(direct ${target} LINK_LIBRARIES)
            list(APPEND links ${direct})
        endif()
        foreach(link IN LISTS links)
            # A static library passes its private links on as $<LINK_ONLY:...>.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(link AND NOT link MATCHES "NOTFOUND$" AND NOT link MATCHES "^\\$<")
                garage_link_closure(${link} seen)
            endif()
        endforeach()
    endif()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(garage_check_rules)
    get_property(rules GLOBAL PROPERTY GARAGE_RULES_TARGETS)
    foreach(target IN LISTS rules)
        set(closure)
        garage_link_closure(${target} closure)
        foreach(link IN LISTS closure)
            if(link MATCHES "^Qt[0-9]*::Widgets")
                message(FATAL_ERROR "${target} holds rules but links ${link}: its windows belong in the "
                                    "folder's windows library")
            endif()
        endforeach()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL garage_check_rules)
