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
