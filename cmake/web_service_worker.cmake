# cmake -DFILES=a|b|... -DTEMPLATE=service_worker.js -DOUT=... -P web_service_worker.cmake
#
# The page's service worker: TEMPLATE with the page's files and the SHA-256
# of each in front of it, and a version made of them all, so that a build
# that changes any file is a new version, kept whole or not at all.
string(REPLACE "|" ";" files "${FILES}")
list(SORT files)
set(entries "")
set(all "")
get_filename_component(folder ${OUT} DIRECTORY)
foreach(f ${files})
  file(RELATIVE_PATH name ${folder} ${f})
  file(SHA256 ${f} hash)
  string(APPEND entries "  '${name}': '${hash}',\n")
  string(APPEND all "${name} ${hash}\n")
endforeach()
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 version)
file(READ "${TEMPLATE}" body)
file(WRITE ${OUT}.part
     "// Made by the build: the page's files and their SHA-256.\n"
     "const kVersion = '${version}';\n"
     "const kFiles = {\n${entries}};\n\n${body}")
file(RENAME ${OUT}.part ${OUT})
