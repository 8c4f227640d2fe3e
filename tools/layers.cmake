# The layers and their check. A folder is declared with what it uses:
#   htb_layer(DIR USES...)             product code
#   htb_kit(DIR USES... [SHARED])      a test kit (SHARED: the one every test
#                                      may use)
#   htb_harness(DIR USES...)           benchmarks, fuzz targets
# each after the layers it uses. htb_layer_check() then writes the rules
# (layers.txt in the build tree) and adds the target htb_layers, which runs
# tools/layer_check over every source of the declared folders whenever one
# of them changes, is added or goes; htb_checked(TARGET...) makes a target
# wait for it, so that no code builds past an include against the layers.
# The test `layers` runs the same check.
#
# HTB_LAYER_CHECK may name a layer check already built; else it is built
# here from its sources.
set(HTB_LAYERS_TOOLS ${CMAKE_CURRENT_LIST_DIR})
set_property(GLOBAL PROPERTY HTB_LAYER_RULES "")
set_property(GLOBAL PROPERTY HTB_LAYER_DIRS "")

function(htb_declare kind dir)
  list(JOIN ARGN " " uses)
  set_property(GLOBAL APPEND_STRING PROPERTY HTB_LAYER_RULES "${kind} ${dir} ${uses}\n")
  set_property(GLOBAL APPEND PROPERTY HTB_LAYER_DIRS ${dir})
endfunction()
function(htb_layer dir)
  htb_declare(layer ${dir} ${ARGN})
endfunction()
function(htb_kit dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED" "" "")
  if(arg_SHARED)
    htb_declare(shared-kit ${dir} ${arg_UNPARSED_ARGUMENTS})
  else()
    htb_declare(kit ${dir} ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()
function(htb_harness dir)
  htb_declare(harness ${dir} ${ARGN})
endfunction()

# Fails the configure step for a folder that no rule declares.
function(htb_require_layer dir)
  get_property(dirs GLOBAL PROPERTY HTB_LAYER_DIRS)
  if(NOT dir IN_LIST dirs)
    message(FATAL_ERROR "${dir} is in no layer: declare it with htb_layer before its library")
  endif()
endfunction()

function(htb_layer_check)
  get_property(rules GLOBAL PROPERTY HTB_LAYER_RULES)
  get_property(dirs GLOBAL PROPERTY HTB_LAYER_DIRS)
  set(rules_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(CONFIGURE OUTPUT ${rules_file} CONTENT "${rules}")
  if(HTB_LAYER_CHECK)
    set(checker ${HTB_LAYER_CHECK})
  else()
    add_library(htb_layer_rules STATIC ${HTB_LAYERS_TOOLS}/layer_check.cpp)
    target_include_directories(htb_layer_rules PUBLIC ${HTB_LAYERS_TOOLS}/..)
    add_executable(htb_layer_check ${HTB_LAYERS_TOOLS}/layer_check_main.cpp)
    target_link_libraries(htb_layer_check PRIVATE htb_layer_rules)
    set(checker htb_layer_check)
  endif()
  # Every source the check reads: those of the top folders of the declared
  # ones, as the check walks them, so that a source in no layer is seen too.
  set(patterns)
  foreach(dir ${dirs})
    string(REGEX REPLACE "/.*" "" top ${dir})
    foreach(ext cpp cc cxx h hh hpp inc)
      list(APPEND patterns ${CMAKE_SOURCE_DIR}/${top}/*.${ext})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(stamp ${CMAKE_BINARY_DIR}/layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${checker} ${rules_file} ${CMAKE_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checker} ${rules_file} ${sources}
    COMMENT "Checking the layers' includes"
    VERBATIM)
  add_custom_target(htb_layers ALL DEPENDS ${stamp})
  add_test(NAME layers COMMAND ${checker} ${rules_file} ${CMAKE_SOURCE_DIR})
endfunction()

function(htb_checked)
  foreach(target ${ARGN})
    add_dependencies(${target} htb_layers)
  endforeach()
endfunction()
