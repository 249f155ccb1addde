# Fails when a file includes a header of a folder that its own folder may not
# depend on.  The folders of the program depend one way only:
#   app -> core -> render -> mml -> split -> midi -> base
# and may use any folder further down the chain.  Run with
#   cmake -DSOURCE_DIR=<top of the tree> -P cmake/check_layers.cmake

set(layers base midi split mml render core app)
set(violations "")
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET layers ${index} folder)
  # What this folder may include: itself and every folder below it.
  list(SUBLIST layers 0 ${index} allowed)
  list(APPEND allowed ${folder})
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND allowed "${target}" found)
      if(found EQUAL -1)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        list(APPEND violations "${name}: ${line} (${folder}/ may use only: ${allowed})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "includes follow the layers: ${layers}")
