# The WebAssembly build (preset `web`, configured through emcmake): the same
# machine and programs, the web host, the page, and pcrun for node.
#
# Emscripten's ports of GoogleTest, SDL2, libpng, giflib and toml++ would be
# downloaded, so this build uses none of them: what the native build makes
# with them (the generated fonts, drunk.dat, the intro's image) is taken from
# the native build folder, which `make web` builds first.
set(PC_NATIVE_BUILD_DIR "${PROJECT_SOURCE_DIR}/build" CACHE PATH
    "The native build whose generated files the web build takes")
if(NOT EXISTS "${PC_NATIVE_BUILD_DIR}/CMakeCache.txt")
  message(FATAL_ERROR "No native build in ${PC_NATIVE_BUILD_DIR}: run `make build` first "
                      "(`make web` does it for you)")
endif()

# web_native_file(VAR PATH): VAR is PATH inside the native build; the file
# must be made there before the web build needs it.
function(web_native_file var path)
  if(NOT EXISTS "${PC_NATIVE_BUILD_DIR}/${path}")
    message(FATAL_ERROR "${PC_NATIVE_BUILD_DIR}/${path} is made by the native build: "
                        "run `make build` first (`make web` does it for you)")
  endif()
  set(${var} "${PC_NATIVE_BUILD_DIR}/${path}" PARENT_SCOPE)
endfunction()

# A program's end travels out of its frames as a C++ exception, so every
# object is built with them; Emscripten leaves them off by default.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

# Where the page and its files go: a folder any static web server can serve.
set(PC_WEB_DIR ${CMAKE_BINARY_DIR}/web)

# Only the calls that can reach the host's sleep are rewritten for Asyncify,
# so the code that runs between two sleeps stays as fast and small as it is.
# Asyncify finds them itself from the two imports that sleep.
set(PC_WEB_ASYNC_IMPORTS "web_sleep,web_fetch_file")
set(PC_WEB_LINK_OPTIONS
    -sASYNCIFY=1
    "-sASYNCIFY_IMPORTS=[${PC_WEB_ASYNC_IMPORTS}]"
    -sASYNCIFY_STACK_SIZE=65536
    -sMODULARIZE=1
    -sENVIRONMENT=web
    -sDYNAMIC_EXECUTION=0
    -sMALLOC=emmalloc
    -sFILESYSTEM=1
    -sEXPORTED_RUNTIME_METHODS=[HEAPU8])

# web_copy(TARGET [DESTINATION DIR] FILES ...): the files copied into DIR
# (the page's folder unless given) whenever they change, as part of TARGET.
function(web_copy target)
  cmake_parse_arguments(C "" "DESTINATION" "FILES" ${ARGN})
  if(NOT C_DESTINATION)
    set(C_DESTINATION ${PC_WEB_DIR})
  endif()
  set(outputs "")
  foreach(f ${C_FILES})
    get_filename_component(f ${f} ABSOLUTE)
    get_filename_component(n ${f} NAME)
    add_custom_command(OUTPUT ${C_DESTINATION}/${n}
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${C_DESTINATION}/${n}
                       DEPENDS ${f} VERBATIM)
    list(APPEND outputs ${C_DESTINATION}/${n})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# add_web_program(NAME SOURCES ... LIBS ... [FILES ...]): NAME.js and
# NAME.wasm in the page's folder, with FILES (the files the program opens)
# beside them, and NAME among the programs the page offers.
set(PC_WEB_PROGRAMS "" CACHE INTERNAL "")
function(add_web_program name)
  cmake_parse_arguments(W "" "" "SOURCES;LIBS;FILES" ${ARGN})
  add_executable(${name}_web ${W_SOURCES})
  target_link_libraries(${name}_web PRIVATE ${W_LIBS} pc_web)
  set_target_properties(${name}_web PROPERTIES
    OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${PC_WEB_DIR}
    LINK_DEPENDS ${PC_WEB_LIBRARY})
  target_link_options(${name}_web PRIVATE ${PC_WEB_LINK_OPTIONS} -sEXPORT_NAME=create_${name}
                      "SHELL:--js-library ${PC_WEB_LIBRARY}")
  if(W_FILES)
    web_copy(${name}_web_files FILES ${W_FILES})
  endif()
  set(PC_WEB_PROGRAMS "${PC_WEB_PROGRAMS};${name}" CACHE INTERNAL "")
endfunction()
