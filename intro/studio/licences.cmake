# Writes OUT: each of PACKAGES (under NODE_MODULES) with its version and
# licence text, for the page that carries them. A package without a
# LICENSE file says its licence at the head of its main file.
set(text "The intro studio carries these npm packages, bundled into studio-vendor.js.\n")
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
