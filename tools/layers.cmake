# The program's layers, bottom first, and the folders each one uses directly.
# The build links each folder's library to exactly these, and the include
# test lets a folder include the headers of every layer it reaches through
# them. Read by CMakeLists.txt and by tools/layer_includes.cmake.
set(LEVELRAY_LAYERS util geometry image files light level models render sched app)
set(LEVELRAY_USES_util)
set(LEVELRAY_USES_geometry util)
set(LEVELRAY_USES_image)
set(LEVELRAY_USES_files util)
set(LEVELRAY_USES_light geometry util)
set(LEVELRAY_USES_level light files geometry util)
set(LEVELRAY_USES_models level files geometry util)
set(LEVELRAY_USES_render light geometry image util)
set(LEVELRAY_USES_sched render)
set(LEVELRAY_USES_app sched models level files util)

# A use of a layer that is not below refuses to configure, so the list itself
# keeps pointing down.
set(below)
foreach(layer ${LEVELRAY_LAYERS})
  foreach(used ${LEVELRAY_USES_${layer}})
    if(NOT used IN_LIST below)
      message(FATAL_ERROR "tools/layers.cmake: ${layer} uses ${used}, which is not a layer below it")
    endif()
  endforeach()
  list(APPEND below ${layer})
endforeach()
unset(below)

# Sets OUT to LAYER and every layer it reaches through its uses.
function(levelray_layer_reach layer out)
  set(reach ${layer})
  foreach(used ${LEVELRAY_USES_${layer}})
    levelray_layer_reach(${used} sub)
    list(APPEND reach ${sub})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(${out} ${reach} PARENT_SCOPE)
endfunction()
