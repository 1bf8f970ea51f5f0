# nevrel_file_includes(<names_var> <file> [QUOTED] [LINES <lines_var>])
# What a source file includes, in order: the name between the quotes or
# angle brackets of each #include line ("Services/Popup/PopupOrder.h",
# "QString"); with QUOTED, of the lines with quotes only. LINES gets the
# lines themselves, one for each name. The one reader of include lines for
# the layer checks and the grouping of the test binaries; it works in a
# configuration and in a script alike.
function(nevrel_file_includes names_var path)
  cmake_parse_arguments(PARSE_ARGV 2 I "QUOTED" "LINES" "")
  set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
  if(I_QUOTED)
    set(pattern "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
  endif()
  set(names)
  set(lines)
  if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
    file(STRINGS "${path}" lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "${pattern}.*$" "\\1" name "${line}")
      list(APPEND names "${name}")
    endforeach()
  endif()
  set(${names_var} ${names} PARENT_SCOPE)
  if(I_LINES)
    set(${I_LINES} ${lines} PARENT_SCOPE)
  endif()
endfunction()
