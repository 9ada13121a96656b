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
# WebAssembly SIMD (the picture's comparisons and conversion, four pixels
# at a time) and bulk memory (a copy is one instruction, not a loop of
# loads and stores): every browser since Chromium 91, Firefox 89 and
# Safari 16.4 runs them.
add_compile_options(-msimd128 -mbulk-memory)
add_link_options(-msimd128 -mbulk-memory)
# The page's download: the smallest code, optimised across every library
# at the link (about an eighth off the module against -Os alone).
if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
  add_compile_options(-Oz -flto)
  add_link_options(-Oz -flto)
endif()

# web_fast(FILES ...): sources of the current folder that run for every
# frame the page shows (the scan-out, the picture's conversion), built for
# speed in a module otherwise built for size, and inlined as -O2 inlines
# (emcc turns inlining off in a file built for size): the intro's frames
# in about half the time, for 4 kB more of the module's download.
function(web_fast)
  if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-O2;-finline-functions")
  endif()
endfunction()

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

# Every file of the page's folder, for the service worker to keep; each
# target that puts files there is in PC_WEB_FILE_TARGETS.
set_property(GLOBAL PROPERTY PC_WEB_FILES "")
set_property(GLOBAL PROPERTY PC_WEB_FILE_TARGETS "")

# web_copy(TARGET [DESTINATION DIR] FILES ...): the files copied into DIR
# (the page's folder unless given; what goes into it is kept by the service
# worker)
# whenever they change, as part of TARGET.
function(web_copy target)
  cmake_parse_arguments(C "" "DESTINATION" "FILES" ${ARGN})
  if(NOT C_DESTINATION)
    set(C_DESTINATION ${PC_WEB_DIR})
  endif()
  string(FIND "${C_DESTINATION}/" "${PC_WEB_DIR}/" at)
  set(page_files OFF)
  if(at EQUAL 0)
    set(page_files ON)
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
  if(page_files)
    set_property(GLOBAL APPEND PROPERTY PC_WEB_FILES ${outputs})
    set_property(GLOBAL APPEND PROPERTY PC_WEB_FILE_TARGETS ${target})
  endif()
endfunction()

# web_html(FILES ...): pages of the folder, copied into it with the script
# every page runs first (pc/host/web/page/load_check.js, which names a file
# of the page that fails to load) set in where a page says
# @PAGE_LOAD_CHECK@. Made as the build is configured, and again whenever
# the page or the script changes.
function(web_html)
  set(check ${PROJECT_SOURCE_DIR}/pc/host/web/page/load_check.js)
  file(READ ${check} PAGE_LOAD_CHECK)
  set(outputs "")
  foreach(f ${ARGN})
    get_filename_component(f ${f} ABSOLUTE)
    get_filename_component(n ${f} NAME)
    configure_file(${f} ${PC_WEB_DIR}/${n} @ONLY)
    list(APPEND outputs ${PC_WEB_DIR}/${n})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${check})
  set_property(GLOBAL APPEND PROPERTY PC_WEB_FILES ${outputs})
endfunction()

# add_web_program(NAME SOURCES ... LIBS ... [FILES ...]): NAME among the
# programs of the page's one module (pc.js and pc.wasm, made in
# pc/host/web), with FILES (the files it opens) beside it. SOURCES register
# the program (see pc/host/web/web_programs.h).
set(PC_WEB_PROGRAMS "" CACHE INTERNAL "")
function(add_web_program name)
  cmake_parse_arguments(W "" "" "SOURCES;LIBS;FILES" ${ARGN})
  set(sources "")
  foreach(f ${W_SOURCES})
    get_filename_component(f ${f} ABSOLUTE)
    list(APPEND sources ${f})
  endforeach()
  target_sources(pc_page_module PRIVATE ${sources})
  target_link_libraries(pc_page_module PRIVATE ${W_LIBS})
  if(W_FILES)
    web_copy(${name}_web_files FILES ${W_FILES})
  endif()
  set(PC_WEB_PROGRAMS "${PC_WEB_PROGRAMS};${name}" CACHE INTERNAL "")
endfunction()

# The C libraries the studio compiles from Debian's sources.
include(${CMAKE_CURRENT_LIST_DIR}/web_libraries.cmake)
