# Asks the compiler, for every pair of the application's layers, whether a
# file of the one finds a header of the other through the first one's
# include folder (nevrel_layer_include_root): it must exactly where the
# rules let the first include the second.
#
#   cmake -DCOMPILER=<c++> -DRULES=<layer-includes.rules> -DINCLUDE=<build>/include -DWORK=<folder>
#         -P IncludeRootTest.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT COMPILER OR NOT RULES OR NOT INCLUDE OR NOT WORK)
  message(FATAL_ERROR "COMPILER, RULES, INCLUDE and WORK must be set.")
endif()

file(STRINGS "${RULES}" rule_lines)
set(layers)
foreach(line IN LISTS rule_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 allowed)
  # Only the layers with an include folder of their own.
  if(IS_DIRECTORY "${INCLUDE}/${name}")
    list(APPEND layers ${name})
    set(folder_${name} "${folder}")
    separate_arguments(allowed_${name} UNIX_COMMAND "${allowed}")
  endif()
endforeach()
list(LENGTH layers count)
if(count LESS 2)
  message(FATAL_ERROR "Fewer than two layers with an include folder under ${INCLUDE}.")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures)
foreach(other IN LISTS layers)
  file(GLOB_RECURSE headers RELATIVE "${folder_${other}}" "${folder_${other}}/*.h")
  list(SORT headers)
  list(GET headers 0 header)
  set(plant "${WORK}/${other}.cpp")
  file(WRITE "${plant}" "#include \"${other}/${header}\"\n")
  foreach(layer IN LISTS layers)
    # -MG lists a header it cannot find by its bare name instead of failing.
    execute_process(COMMAND ${COMPILER} -x c++ -MM -MG -I${INCLUDE}/${layer} ${plant}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      list(APPEND failures "${layer} -> ${other}: the compiler failed: ${errors}")
      continue()
    endif()
    string(FIND "${output}" "${INCLUDE}/${layer}/${other}/${header}" at)
    set(found YES)
    if(at EQUAL -1)
      set(found NO)
    endif()
    set(expected NO)
    if(other IN_LIST allowed_${layer})
      set(expected YES)
    endif()
    if(NOT found STREQUAL expected)
      if(expected)
        list(APPEND failures "${layer} does not find ${other}/${header}, which it may include")
      else()
        list(APPEND failures "${layer} finds ${other}/${header}, a header of a layer above it")
      endif()
    endif()
  endforeach()
endforeach()

if(failures)
  string(REPLACE ";" "\n" listing "${failures}")
  message(FATAL_ERROR "${listing}")
endif()
message(STATUS "Each of ${count} layers finds exactly the layers it may include.")
