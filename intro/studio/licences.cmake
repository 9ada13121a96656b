# Writes OUT: each of PACKAGES (under NODE_MODULES) with its version and
# licence text, for the page that carries them.
set(text "The intro studio carries these npm packages, bundled into studio-vendor.js.\n")
foreach(p ${PACKAGES})
  file(READ ${NODE_MODULES}/${p}/package.json manifest)
  string(JSON version GET "${manifest}" version)
  file(READ ${NODE_MODULES}/${p}/LICENSE licence)
  string(APPEND text "\n== ${p} ${version}\n\n${licence}")
endforeach()
file(WRITE ${OUT} "${text}")
