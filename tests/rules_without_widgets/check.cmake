# Configures and builds the miniature garage for one CASE and checks the outcome:
#   clean             configures and builds
#   links_widgets     configuring stops, naming the rules library and Qt6::Widgets
#   includes_widgets  the build stops at the QtWidgets header
set(dir ${BINARY}/${CASE})
file(REMOVE_RECURSE ${dir})

# The step ran as this case expects: it passed, or it failed for the reason that matches why.
function(expect step status out failing why)
    if(failing AND status EQUAL 0)
        message(FATAL_ERROR "${step} went through for case ${CASE}:\n${out}")
    elseif(failing AND NOT out MATCHES "${why}")
        message(FATAL_ERROR "${step} failed for another reason than \"${why}\":\n${out}")
    elseif(NOT failing AND NOT status EQUAL 0)
        message(FATAL_ERROR "${step} failed:\n${out}")
    endif()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DGARAGE_SOURCE_DIR=${GARAGE_SOURCE_DIR} -DCASE=${CASE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(links OFF)
if(CASE STREQUAL "links_widgets")
    set(links ON)
endif()
expect(configuring "${status}" "${out}" ${links} "some_rules holds rules but links Qt6::Widgets")
if(links)
    return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target some_rules
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(includes OFF)
if(CASE STREQUAL "includes_widgets")
    set(includes ON)
endif()
expect(building "${status}" "${out}" ${includes} "a rules file includes a QtWidgets header")
