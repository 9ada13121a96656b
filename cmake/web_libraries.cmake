# The C libraries the studio's tools module needs in the browser, compiled
# from Debian's source packages of the versions the native build links
# (tools/debian-source.sh fetches and unpacks them with `apt-get source`),
# so that the studio packs, reads and records exactly as intro-pack and
# pcrun do: zlib and libpng (PNGs), libimagequant (truecolour pictures)
# and libwebp (recordings). The unpacked sources are kept in
# PC_DEBIAN_SOURCES, outside the build folders, so a new build or a clean
# checkout on the same machine finds them again.
#
# PC_WEB_C_LIBRARIES (a global property) lists each one built, with its
# copyright file. Each library that cannot be had leaves its target undefined, with one
# line saying so; the studio then does without it (see intro/data and
# pc/host/recording), and the native build is not concerned.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(cache_home $ENV{XDG_CACHE_HOME})
else()
  set(cache_home $ENV{HOME}/.cache)
endif()
set(PC_DEBIAN_SOURCES ${cache_home}/${PROJECT_NAME}/debian-sources CACHE PATH
    "Where Debian's source packages for the web build are kept")

# debian_source(VAR SOURCE BINARY): VAR is the folder of SOURCE's unpacked
# source package, or empty.
function(debian_source var source binary)
  execute_process(
    COMMAND sh ${PROJECT_SOURCE_DIR}/tools/debian-source.sh ${PC_DEBIAN_SOURCES} ${source} ${binary}
    OUTPUT_VARIABLE dir ERROR_VARIABLE log RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT IS_DIRECTORY "${dir}")
    string(REGEX REPLACE "\n$" "" log "${log}")
    string(REGEX REPLACE ".*\n" "" why "${log}")
    message(WARNING "The web build goes without ${source}: Debian's source package cannot be had (${why})")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  message(STATUS "${source} for the web build: ${dir}")
  set(${var} ${dir} PARENT_SCOPE)
  # For the studio's licence file: each library with the copyright file
  # of its source package.
  # its source package (NAME_VERSION.dsc beside the folder).
  get_filename_component(parent ${dir} DIRECTORY)
  file(GLOB dsc ${parent}/*.dsc)
  string(REGEX REPLACE "\\.dsc$" "" version "${dsc}")
  get_filename_component(version "${version}" NAME)
  set_property(GLOBAL APPEND PROPERTY PC_WEB_C_LIBRARIES "${version}|${dir}/debian/copyright")
endfunction()

# Other people's code, built as its makers build it: none of our warnings.
function(web_foreign_library name dir)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -w)
  target_include_directories(${name} SYSTEM PUBLIC ${dir})
endfunction()

debian_source(zlib_dir zlib zlib1g-dev)
debian_source(png_dir libpng1.6 libpng-dev)
if(zlib_dir AND png_dir)
  set(zlib_sources "")
  foreach(f adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
    list(APPEND zlib_sources ${zlib_dir}/${f}.c)
  endforeach()
  web_foreign_library(web_zlib ${zlib_dir} ${zlib_sources})

  # libpng's configuration as its makers ship it for builds without awk.
  set(png_config ${CMAKE_BINARY_DIR}/libpng-config)
  file(MAKE_DIRECTORY ${png_config})
  configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt ${png_config}/pnglibconf.h COPYONLY)
  set(png_sources "")
  foreach(f png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans
            pngwio pngwrite pngwtran pngwutil)
    list(APPEND png_sources ${png_dir}/${f}.c)
  endforeach()
  web_foreign_library(web_png ${png_dir} ${png_sources})
  target_include_directories(web_png SYSTEM PUBLIC ${png_config})
  target_link_libraries(web_png PUBLIC web_zlib)
endif()

debian_source(imagequant_dir libimagequant libimagequant-dev)
if(imagequant_dir)
  set(sources "")
  foreach(f libimagequant blur mediancut mempool nearest pam kmeans)
    list(APPEND sources ${imagequant_dir}/${f}.c)
  endforeach()
  web_foreign_library(web_imagequant ${imagequant_dir} ${sources})
  target_compile_options(web_imagequant PRIVATE -std=c99)
endif()

debian_source(webp_dir libwebp libwebp-dev)
if(webp_dir)
  file(GLOB sources ${webp_dir}/src/enc/*.c ${webp_dir}/src/dec/*.c ${webp_dir}/src/dsp/*.c
       ${webp_dir}/src/utils/*.c ${webp_dir}/src/mux/*.c ${webp_dir}/sharpyuv/*.c)
  web_foreign_library(web_webp ${webp_dir}/src ${sources})
  target_include_directories(web_webp PRIVATE ${webp_dir})
endif()
