# Libraries and the folders they own.
#
#   pellan_add_library(<target> FOLDERS <dir>... [INCLUDES <dir>...] [DEPS <lib>...] [HEADLESS])
#
# A library is built from every .cpp under its folders, less the subfolders that
# another library owns (the longest owning folder wins). DEPS are the only other
# libraries its code may include from (INCLUDES are extra include roots of its
# own headers): the layer map written at configure time
# turns them into the allowed include edges, and the `layering` test checks every
# source against it. HEADLESS libraries may include no window, GL or font header.

set_property(GLOBAL PROPERTY PELLAN_LAYERS "")

function(pellan_add_library target)
  cmake_parse_arguments(ARG "HEADLESS" "" "FOLDERS;INCLUDES;DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY PELLAN_LAYERS ${target})
  set_property(GLOBAL PROPERTY PELLAN_LAYER_${target}_FOLDERS ${ARG_FOLDERS})
  set_property(GLOBAL PROPERTY PELLAN_LAYER_${target}_DEPS ${ARG_DEPS})
  set_property(GLOBAL PROPERTY PELLAN_LAYER_${target}_HEADLESS ${ARG_HEADLESS})
  foreach(folder ${ARG_FOLDERS})
    set_property(GLOBAL APPEND PROPERTY PELLAN_OWNED_FOLDERS ${folder})
    set_property(GLOBAL PROPERTY PELLAN_OWNER_${folder} ${target})
  endforeach()

  set(sources "")
  foreach(folder ${ARG_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    foreach(f ${found})
      pellan_owner_of(${f} owner)
      if(owner STREQUAL target)
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()

  set(include_dirs ${CMAKE_SOURCE_DIR}/src)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND include_dirs ${CMAKE_SOURCE_DIR}/${dir})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_dirs})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    # A library whose code is still header-only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_dirs})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The library owning a file: the one with the longest folder that holds it.
# Folders must be declared before the libraries whose sources lie beneath them
# are added (a parent library is added after its nested ones).
function(pellan_owner_of file out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
  get_property(folders GLOBAL PROPERTY PELLAN_OWNED_FOLDERS)
  set(best "")
  set(best_len 0)
  foreach(folder ${folders})
    string(LENGTH "${folder}/" len)
    string(SUBSTRING "${rel}" 0 ${len} head)
    if(head STREQUAL "${folder}/" AND len GREATER best_len)
      get_property(best GLOBAL PROPERTY PELLAN_OWNER_${folder})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Writes "folder <dir> <library>", "allow <library> <library>..." (itself and
# everything it reaches through DEPS), "links <library> <target>..." (the
# third-party targets of its own DEPS) and "headless <library>" lines.
function(pellan_write_layer_map path)
  get_property(layers GLOBAL PROPERTY PELLAN_LAYERS)
  set(text "")
  foreach(layer ${layers})
    get_property(folders GLOBAL PROPERTY PELLAN_LAYER_${layer}_FOLDERS)
    foreach(folder ${folders})
      string(APPEND text "folder ${folder} ${layer}\n")
    endforeach()
    set(reach ${layer})
    set(queue ${layer})
    while(queue)
      list(POP_FRONT queue current)
      get_property(deps GLOBAL PROPERTY PELLAN_LAYER_${current}_DEPS)
      foreach(dep ${deps})
        if(dep IN_LIST layers AND NOT dep IN_LIST reach)
          list(APPEND reach ${dep})
          list(APPEND queue ${dep})
        endif()
      endforeach()
    endwhile()
    list(JOIN reach " " reach_text)
    string(APPEND text "allow ${layer} ${reach_text}\n")
    get_property(deps GLOBAL PROPERTY PELLAN_LAYER_${layer}_DEPS)
    set(external "")
    foreach(dep ${deps})
      if(NOT dep IN_LIST layers)
        list(APPEND external ${dep})
      endif()
    endforeach()
    list(JOIN external " " external_text)
    string(APPEND text "links ${layer} ${external_text}\n")
    get_property(headless GLOBAL PROPERTY PELLAN_LAYER_${layer}_HEADLESS)
    if(headless)
      string(APPEND text "headless ${layer}\n")
    endif()
  endforeach()
  file(WRITE ${path} "${text}")
endfunction()
