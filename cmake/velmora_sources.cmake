# velmora_sources_of(target out_var): appends to out_var every source of
# `target` and of the project libraries it links, as absolute paths. For the
# copies of the libraries built with other options (without sanitizers, as
# position-independent code).
function(velmora_sources_of target out_var)
  set(sources ${${out_var}})
  get_target_property(own ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS own)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    list(APPEND sources ${source})
  endforeach()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(library MATCHES "^velmora_")
      velmora_sources_of(${library} sources)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
