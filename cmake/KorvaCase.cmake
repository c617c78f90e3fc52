# korva_add_case(<name> BUILD <20060608|20051101> SOURCES <files...>)
# A case program: the case's step routines, the engine build it carries, the
# program entry and the engine library.
function(korva_add_case name)
  cmake_parse_arguments(C "" "BUILD" "SOURCES" ${ARGN})
  if(NOT C_BUILD MATCHES "^(20060608|20051101)$")
    message(FATAL_ERROR "korva_add_case(${name}): BUILD must be 20060608 or 20051101")
  endif()
  add_executable(${name} ${C_SOURCES})
  target_link_libraries(${name} PRIVATE korva_main korva_build_${C_BUILD} korva_module_template korva)
endfunction()
