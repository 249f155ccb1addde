# Fails when a file includes a header of a folder that its own folder may not
# depend on.  The folders of the converter depend one way only:
#   files -> core -> render -> mml -> split -> midi -> base
# and may use any folder further down the chain.  On top of the chain stand
# the command line (app/) and the installed library (lib/), each free to use
# the whole chain and neither the other; lib/ alone also includes the public
# header (include/midimacro/, included as "midimacro/..."), which includes no
# header of the project, and the Python module (python/) and the web page's
# bindings (web/) include nothing else.  The fuzz targets (fuzz/) reach into
# the converter, core/ and below, and the tests' helpers, but not the file
# rules, the command line or the library.  Run with
#   cmake -DSOURCE_DIR=<top of the tree> -P cmake/check_layers.cmake

set(layers base midi split mml render core files)
set(violations "")

# Every quoted project include of the folder's files must name a folder in allowed.
function(check_folder folder)
  set(allowed ${ARGN})
  list(JOIN allowed " " allowedText)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND allowed "${target}" found)
      if(found EQUAL -1)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        list(APPEND violations "${name}: ${line} (${folder}/ may use only: ${allowedText})")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET layers ${index} folder)
  # What this folder may include: itself and every folder below it.
  list(SUBLIST layers 0 ${index} allowed)
  check_folder(${folder} ${allowed} ${folder})
endforeach()
check_folder(app ${layers} app)
check_folder(lib ${layers} midimacro)
check_folder(include/midimacro)
check_folder(python midimacro)
check_folder(web midimacro)
check_folder(fuzz base midi split mml render core tests fuzz)

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
list(JOIN layers " " text)
message(STATUS "includes follow the layers: ${text}, then app and lib; web and python on the public header, fuzz on core and below")
