# vyx_filter(<name> [SOURCES ...] [LIBS ...])
#   Declares the filter module <name> of the calling folder: <name>.cpp (or
#   the SOURCES given) and the string table <name>.rc, built with the filter
#   skeleton and linked with the dispatch runtime.
include_guard(GLOBAL)

function(vyx_filter name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES)
    set(F_SOURCES ${name}.cpp)
  endif()
  vyx_module(${name} SOURCES ${F_SOURCES} LIBS vyxfilter qorb rtdispatch ${F_LIBS} RESOURCES ${name}.rc)
endfunction()
