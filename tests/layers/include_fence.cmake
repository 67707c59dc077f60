# The include fence of src/: every #include of a source, a header or an included .inc
# table names a header by its folder, that folder is the file's own or one it may see, and
# no include climbs with "..". The layer folders of the build catch most upward includes in
# a library's own sources; this check also catches the ones they cannot: a path with "..",
# which resolves beside the including file, and a header included only from a higher layer.
#
#   cmake -DSOURCE_DIR=<src> "-DLAYERS=platform=platform|run=run,platform|..." -P include_fence.cmake
cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" layer_rules "${LAYERS}")
set(folders "")
foreach(rule ${layer_rules})
  string(REPLACE "=" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 sees)
  string(REPLACE "," ";" sees "${sees}")
  set(sees_${layer} ${sees})
  list(APPEND folders ${layer})
endforeach()

set(faults "")
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.h
     ${SOURCE_DIR}/*.inc)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(NOT layer IN_LIST folders)
    list(APPEND faults "${file}: the folder ${layer} is no layer of the build")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND faults "${file}: #include \"${header}\" climbs out of its folder")
      continue()
    endif()
    # A quoted include is always written with its folder, so that it cannot find a
    # header beside the including file that its layer does not see.
    if(line MATCHES "#[ \t]*include[ \t]*\"" AND NOT header MATCHES "/")
      list(APPEND faults "${file}: #include \"${header}\" does not name its folder")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" folder "${header}")
    if(folder IN_LIST folders AND NOT folder IN_LIST sees_${layer})
      list(APPEND faults "${file}: #include \"${header}\" reaches ${folder}/, which ${layer}/ does not stand on")
    endif()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "includes across the layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files of src/ keep to their layers")
