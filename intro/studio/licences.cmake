# Writes OUT, the licence file of the studio's page: the terms of its tools
# module (studio-tools.wasm) with each C library in it (C_LIBRARIES, comma
# separated, each "NAME-VERSION|COPYRIGHT-FILE" of its Debian source
# package), then each npm package of studio-vendor.js (PACKAGES, under
# NODE_MODULES) with its version and licence text. A package without a
# LICENSE file says its licence at the head of its main file.
string(CONCAT text "The intro studio's tools module, studio-tools.wasm, is intro-pack's code (ours, under\n"
         "the MIT licence in the project's LICENSE) compiled to WebAssembly with the C libraries\n"
         "below, built from Debian's source packages.\n")
string(REPLACE "," ";" c_libraries "${C_LIBRARIES}")
set(imagequant OFF)
foreach(entry ${c_libraries})
  if(entry MATCHES "^libimagequant")
    set(imagequant ON)
  endif()
endforeach()
if(imagequant)
  string(APPEND text
    "It links libimagequant, which is under the GNU General Public License, version 3 or later,\n"
    "and holds none of the PC's font glyphs (which are under the GPL version 2: the player's\n"
    "module, pc.wasm, draws the studio's text-mode screens), so studio-tools.wasm is passed on\n"
    "under the terms of the GPL version 3 or later, as intro-pack is; its text follows the\n"
    "libraries.\n")
endif()
foreach(entry ${c_libraries})
  string(REGEX REPLACE "\\|.*" "" name "${entry}")
  string(REGEX REPLACE ".*\\|" "" file "${entry}")
  file(READ ${file} copyright)
  string(APPEND text "\n== ${name} (Debian source package), its debian/copyright\n\n${copyright}")
endforeach()
if(imagequant AND EXISTS /usr/share/common-licenses/GPL-3)
  file(READ /usr/share/common-licenses/GPL-3 gpl)
  string(APPEND text "\n== The GNU General Public License, version 3\n\n${gpl}")
endif()

string(APPEND text "\n\nThe intro studio carries these npm packages, bundled into studio-vendor.js.\n")
foreach(p ${PACKAGES})
  set(dir ${NODE_MODULES}/${p})
  file(READ ${dir}/package.json manifest)
  string(JSON version GET "${manifest}" version)
  if(EXISTS ${dir}/LICENSE)
    file(READ ${dir}/LICENSE licence)
  else()
    string(JSON main GET "${manifest}" main)
    file(STRINGS ${dir}/${main} head LIMIT_COUNT 22)
    list(JOIN head "\n" licence)
    string(APPEND licence "\n")
  endif()
  string(APPEND text "\n== ${p} ${version}\n\n${licence}")
endforeach()
file(WRITE ${OUT} "${text}")
