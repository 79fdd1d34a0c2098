# Configures and builds the miniature garage for one CASE and checks the outcome:
#   clean             configures and builds
#   links_widgets     configuring stops, naming the rules library and Qt6::Widgets
#   includes_widgets  the build stops at the QtWidgets header
set(dir ${BINARY}/${CASE})
file(REMOVE_RECURSE ${dir})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DGARAGE_SOURCE_DIR=${GARAGE_SOURCE_DIR} -DCASE=${CASE}
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(CASE STREQUAL "links_widgets")
    if(configured EQUAL 0)
        message(FATAL_ERROR "a rules library linking Qt Widgets configured:\n${out}")
    endif()
    if(NOT out MATCHES "some_rules holds rules but links Qt6::Widgets")
        message(FATAL_ERROR "configuring failed for another reason:\n${out}")
    endif()
    return()
endif()
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target some_rules
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(CASE STREQUAL "includes_widgets")
    if(built EQUAL 0)
        message(FATAL_ERROR "a rules file including a QtWidgets header built:\n${out}")
    endif()
    if(NOT out MATCHES "a rules file includes a QtWidgets header")
        message(FATAL_ERROR "the build failed for another reason:\n${out}")
    endif()
elseif(NOT built EQUAL 0)
    message(FATAL_ERROR "the build failed:\n${out}")
endif()
