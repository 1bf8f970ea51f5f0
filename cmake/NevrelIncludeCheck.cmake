# Checks the #include lines of every layer against the layers below it.
#
#   cmake -DRULES=<file> [-DORDERS=<file>] [-DSTAMP=<file>] -P NevrelIncludeCheck.cmake
#
# The rules file holds one layer a line: "<name>|<folder>|<names it may
# include>", the names separated by blanks. A file under <folder> that
# includes "<other>/..." (quotes or angle brackets) where <other> is the
# name of a layer it may not include is reported with its line, and the
# check fails. So is an include that climbs out of a folder ("../x.h",
# "Services/../Views/x.h"): it would reach past the layer's own include
# folder. So is an include whose name is not written out between quotes or
# angle brackets right after the directive (a macro, "#include_next", a
# comment or line break before the name, "%:include"): the compiler would
# follow a name this check never reads. Every file under a layer's folder
# is read, whatever its name ends in. Includes of anything that is not a
# layer (Qt, the system, other libraries) are not looked at otherwise.
#
# This check reads lines of text, while the compiler joins spliced lines and
# drops comments first; so every compile of a layer's file is checked again
# on the files the compiler opened (cmake/nevrel-layer-compile).
#
# The orders file, if given, holds one folder a line whose subfolders form a
# line of their own: "<folder>|<include prefix>|<subfolders, lowest first>".
# A file in one of those subfolders may include "<include prefix>/<other>/..."
# only where <other> stands at or below its own subfolder; a subfolder not
# in the line fails as well. On success the stamp file, if given, is touched.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/NevrelIncludes.cmake)

if(NOT RULES)
  message(FATAL_ERROR "NevrelIncludeCheck: RULES is not set.")
endif()

# The line number of an include line in a file: the line breaks before its
# first place.
function(_nevrel_include_line_number out_var path line)
  file(READ "${path}" content)
  string(FIND "${content}" "${line}" position)
  string(SUBSTRING "${content}" 0 ${position} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks number)
  math(EXPR number "${number} + 1")
  set(${out_var} ${number} PARENT_SCOPE)
endfunction()

# An include directive in any spelling, and the one spelling the check
# reads (the pattern of nevrel_file_includes).
set(any_include "^[ \t]*(#|%:)([ \t]|/\\*[^*]*\\*/)*(include|import)")
set(written_include "^[ \t]*#[ \t]*include[ \t]*[<\"]")

set(orders)
if(ORDERS)
  file(STRINGS "${ORDERS}" orders)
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
  file(GLOB_RECURSE layer_files "${folder}/*")
  list(SORT layer_files)
  foreach(path IN LISTS layer_files)
    # The line of folders this file stands in, if any.
    set(order)
    set(order_prefix)
    set(own_place -1)
    foreach(order_line IN LISTS orders)
      if(NOT order_line MATCHES "\\|")
        continue()
      endif()
      string(REPLACE "|" ";" order_fields "${order_line}")
      list(GET order_fields 0 order_folder)
      cmake_path(IS_PREFIX order_folder "${path}" inside)
      if(NOT inside)
        continue()
      endif()
      list(GET order_fields 1 order_prefix)
      list(GET order_fields 2 order)
      separate_arguments(order UNIX_COMMAND "${order}")
      file(RELATIVE_PATH below "${order_folder}" "${path}")
      if(below MATCHES "/")
        string(REGEX REPLACE "/.*$" "" own_folder "${below}")
        list(FIND order "${own_folder}" own_place)
        if(own_place EQUAL -1)
          list(APPEND violations
            "${path}:1: ${order_prefix}/${own_folder} has no place in the order of ${order_prefix} (${order})")
        endif()
      endif()
      break()
    endforeach()

    file(STRINGS "${path}" directives REGEX "${any_include}")
    foreach(text IN LISTS directives)
      if(NOT text MATCHES "${written_include}")
        _nevrel_include_line_number(number "${path}" "${text}")
        string(STRIP "${text}" text)
        list(APPEND violations
          "${path}:${number}: ${name} may include only a name written between quotes or angle brackets (${text})")
      endif()
    endforeach()

    nevrel_file_includes(names "${path}" LINES lines)
    foreach(include text IN ZIP_LISTS names lines)
      string(REGEX REPLACE "/.*$" "" root "${include}")
      set(problem)
      if(include MATCHES "(^|/)\\.\\.(/|$)")
        set(problem "${name} may not include by a path that climbs out of a folder")
      elseif(include MATCHES "/" AND root IN_LIST layer_names AND NOT root IN_LIST allowed)
        set(problem "${name} may not include ${root}")
      elseif(NOT own_place EQUAL -1 AND include MATCHES "^${order_prefix}/[^/]+/")
        string(LENGTH "${order_prefix}/" skip)
        string(SUBSTRING "${include}" ${skip} -1 rest)
        string(REGEX REPLACE "/.*$" "" other "${rest}")
        list(FIND order "${other}" other_place)
        if(other_place EQUAL -1)
          set(problem "${order_prefix}/${other} has no place in the order of ${order_prefix} (${order})")
        elseif(other_place GREATER own_place)
          list(GET order ${own_place} own_folder)
          set(problem "${order_prefix}/${own_folder} may not include ${order_prefix}/${other}, which stands above it")
        endif()
      endif()
      if(problem)
        _nevrel_include_line_number(number "${path}" "${text}")
        string(STRIP "${text}" text)
        list(APPEND violations "${path}:${number}: ${problem} (${text})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " listing "${violations}")
  message(FATAL_ERROR "A layer includes a layer above it (${count}):\n  ${listing}\n"
    "A layer may include only itself and the layers below it, each by its name from the layer's "
    "include folder, and the folders of a line only themselves and those below them.")
endif()

if(STAMP)
  file(TOUCH "${STAMP}")
endif()
