# find_package(midimacro): midimacro::midimacro, the shared library, and
# midimacro::midimacro_static, the archive; both need C++20.
include("${CMAKE_CURRENT_LIST_DIR}/midimacroTargets.cmake")
