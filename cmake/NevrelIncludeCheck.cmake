# Checks the #include lines of every layer against the layers below it.
#
#   cmake -DRULES=<file> [-DSTAMP=<file>] -P NevrelIncludeCheck.cmake
#
# The rules file holds one layer a line: "<name>|<folder>|<names it may
# include>", the names separated by blanks. A file under <folder> that
# includes "<other>/..." (quotes or angle brackets) where <other> is the
# name of a layer it may not include is reported with its line, and the
# check fails. Includes of anything that is not a layer (Qt, the system,
# other libraries) are not looked at. On success the stamp file, if given,
# is touched.

cmake_minimum_required(VERSION 3.25)

if(NOT RULES)
  message(FATAL_ERROR "NevrelIncludeCheck: RULES is not set.")
endif()

file(STRINGS "${RULES}" rule_lines)
set(layer_names)
foreach(line IN LISTS rule_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 name)
  list(APPEND layer_names ${name})
endforeach()

set(violations)
foreach(line IN LISTS rule_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields field_count)
  if(NOT field_count EQUAL 3)
    message(FATAL_ERROR "NevrelIncludeCheck: malformed rule \"${line}\".")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 allowed)
  separate_arguments(allowed UNIX_COMMAND "${allowed}")
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "NevrelIncludeCheck: the folder of ${name} (${folder}) does not exist.")
  endif()
  file(GLOB_RECURSE layer_files "${folder}/*.h" "${folder}/*.hpp" "${folder}/*.cpp" "${folder}/*.cc")
  list(SORT layer_files)
  foreach(path IN LISTS layer_files)
    file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^/>\"]+/")
    if(NOT includes)
      continue()
    endif()
    set(content)
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^/>\"]+)/.*$" "\\1" root "${include}")
      if(NOT root IN_LIST layer_names OR root IN_LIST allowed)
        continue()
      endif()
      if(NOT content)
        file(READ "${path}" content)
      endif()
      # The line number: the line breaks before the include's first place.
      string(FIND "${content}" "${include}" position)
      string(SUBSTRING "${content}" 0 ${position} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks number)
      math(EXPR number "${number} + 1")
      string(STRIP "${include}" text)
      list(APPEND violations "${path}:${number}: ${name} may not include ${root} (${text})")
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " listing "${violations}")
  message(FATAL_ERROR "A layer includes a layer above it (${count}):\n  ${listing}\n"
    "A layer may include only itself and the layers below it.")
endif()

if(STAMP)
  file(TOUCH "${STAMP}")
endif()
