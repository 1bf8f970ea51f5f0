# Runs the layer include check (cmake/NevrelIncludeCheck.cmake) on small
# trees written here, one case a tree, and compares its verdict.
#
# The cases of check_compiled_case are compiled as well, each file of a
# layer through cmake/nevrel-layer-compile with the layer's include folder,
# as the build compiles a layer's files.
#
#   cmake -DCHECK=<NevrelIncludeCheck.cmake> -DWRAPPER=<nevrel-layer-compile>
#         -DCOMPILER=<C++ compiler> -DWORK=<scratch folder> -P IncludeCheckTest.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT CHECK OR NOT WRAPPER OR NOT COMPILER OR NOT WORK)
  message(FATAL_ERROR "CHECK, WRAPPER, COMPILER and WORK must be set.")
endif()

set(failures)

# check_case(<case> <expect: pass|fail> <expected text or ""> <file> <content> [<file> <content>]...)
# Three layers: Low below Mid below High, and Side beside Mid (both above
# Low, neither below the other). In High, the folders of High/Line form a
# line: Base below Top.
function(check_case case expect expected)
  set(root "${WORK}/${case}")
  file(REMOVE_RECURSE "${root}")
  foreach(layer Low Mid Side High)
    file(MAKE_DIRECTORY "${root}/${layer}")
  endforeach()
  file(WRITE "${root}/Low/Plain.h" "#pragma once\n#include <QString>\n#include <sys/socket.h>\n")
  file(WRITE "${root}/Mid/Plain.h" "#pragma once\n#include \"Low/Plain.h\"\n")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path content)
    # Semicolons and brackets would split or join the argument list; the
    # cases spell them as @SEMI@, @OPEN@ and @CLOSE@.
    string(REPLACE "@SEMI@" ";" content "${content}")
    string(REPLACE "@OPEN@" "[" content "${content}")
    string(REPLACE "@CLOSE@" "]" content "${content}")
    file(WRITE "${root}/${path}" "${content}")
  endwhile()
  file(WRITE "${root}/rules"
    "Low|${root}/Low|Low\n"
    "Mid|${root}/Mid|Mid Low\n"
    "Side|${root}/Side|Side Low\n"
    "High|${root}/High|High Mid Side Low\n")
  file(WRITE "${root}/orders" "${root}/High/Line|High/Line|Base Top\n")
  set(stamp "${root}/stamp")
  execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${root}/rules -DORDERS=${root}/orders -DSTAMP=${stamp} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(problem)
  if(expect STREQUAL "pass")
    if(NOT result EQUAL 0)
      set(problem "expected to pass, failed:\n${output}")
    elseif(NOT EXISTS "${stamp}")
      set(problem "passed without touching the stamp")
    endif()
  else()
    if(result EQUAL 0)
      set(problem "expected to fail, passed")
    elseif(EXISTS "${stamp}")
      set(problem "failed but touched the stamp")
    endif()
  endif()
  if(NOT problem AND expected)
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      set(problem "output lacks \"${expected}\":\n${output}")
    endif()
  endif()
  if(problem)
    set(failures ${failures} "${case}: ${problem}" PARENT_SCOPE)
  endif()
endfunction()

check_case(clean pass ""
  Low/Value.cpp "#include \"Low/Plain.h\"\n#include <QtCore/QString>\n"
  High/View.cpp "#include \"High/View.h\"\n#include \"Mid/Plain.h\"\n#include \"Side/Thing.h\"\n#include \"Low/Plain.h\"\n"
  High/View.h "#pragma once\n"
  Side/Thing.h "#pragma once\n#include <Low/Plain.h>\n")
check_case(lower_includes_higher fail "Low/Value.cpp:3: Low may not include High"
  Low/Value.cpp "#include \"Low/Plain.h\"\n\n#include \"High/View.h\"\n")
check_case(angle_brackets_and_blanks fail "Mid/Model.h:2: Mid may not include High"
  Mid/Model.h "#pragma once\n  #  include <High/View.h>\n")
check_case(header_two_levels_down fail "Low/Deep/Inner.h:1: Low may not include Mid"
  Low/Deep/Inner.h "#include \"Mid/Plain.h\"\n")
check_case(sibling fail "Side/Thing.cpp:1: Side may not include Mid"
  Side/Thing.cpp "#include \"Mid/Plain.h\"\n")
check_case(line_after_brackets fail "Low/Array.cpp:3: Low may not include Side"
  Low/Array.cpp "int values@OPEN@2@CLOSE@ = {1, 2}@SEMI@\nint open@OPEN@\n#include \"Side/Thing.h\"\n")
# A path that climbs out of a folder would reach past the layer's own
# include folder, wherever it starts.
check_case(climbs_out_beside_file fail "Low/Deep/Inner.cpp:2: Low may not include by a path that climbs out"
  Low/Deep/Inner.cpp "#include \"Low/Plain.h\"\n#include \"../../High/View.h\"\n"
  High/View.h "#pragma once\n")
check_case(climbs_out_of_own_layer fail "Low/Value.cpp:1: Low may not include by a path that climbs out"
  Low/Value.cpp "#include \"Low/../High/View.h\"\n"
  High/View.h "#pragma once\n")
check_case(climbs_out_in_angle_brackets fail "Mid/Model.h:2: Mid may not include by a path that climbs out"
  Mid/Model.h "#pragma once\n#include <Mid/../Low/Plain.h>\n")
# A name the compiler computes or finds by another road than the one the
# check reads: a macro (here one that climbs through the include folder's
# link into a layer above), the next folder's header, a comment or a line
# break before the name, the digraph spelling.
check_case(computed_from_macro fail "Low/Value.cpp:2: Low may include only a name written between quotes"
  Low/Value.cpp "#define NEVREL_VIEW \"Low/../High/View.h\"\n#include NEVREL_VIEW\n"
  High/View.h "#pragma once\n")
check_case(computed_forms fail "Mid/Model.h:3: Mid may include only a name written between quotes"
  Mid/Model.h "#pragma once\n#include \"Low/Plain.h\"\n#include_next <High/View.h>\n")
check_case(comment_before_name fail "Mid/Model.cpp:1: Mid may include only a name written between quotes"
  Mid/Model.cpp "#include /* here */ \"High/View.h\"\n")
check_case(comment_before_directive fail "Mid/Model.cpp:2: Mid may include only a name written between quotes"
  Mid/Model.cpp "#include \"Low/Plain.h\"\n# /* here */ include \"High/View.h\"\n")
check_case(name_on_next_line fail "Low/Value.cpp:1: Low may include only a name written between quotes"
  Low/Value.cpp "#include \\\n\"High/View.h\"\n")
check_case(digraph fail "Low/Value.cpp:1: Low may include only a name written between quotes"
  Low/Value.cpp "%:include \"High/View.h\"\n")
# A file of any name in a layer's folder is read: one included beside the
# file would otherwise carry an include past the check.
check_case(other_file_name fail "Low/Part.inc:1: Low may not include High"
  Low/Value.cpp "#include \"Part.inc\"\n"
  Low/Part.inc "#include \"High/View.h\"\n")
check_case(line_downward pass ""
  High/Line/Base/Thing.h "#pragma once\n#include \"Low/Plain.h\"\n"
  High/Line/Top/Other.h "#pragma once\n#include \"High/Line/Base/Thing.h\"\n#include \"High/Line/Top/More.h\"\n"
  High/Line/Top/More.h "#pragma once\n"
  High/Plain.cpp "#include \"High/Line/Top/Other.h\"\n")
check_case(line_upward fail "High/Line/Base/Thing.cpp:2: High/Line/Base may not include High/Line/Top, which stands above it"
  High/Line/Base/Thing.cpp "#include \"Low/Plain.h\"\n#include \"High/Line/Top/Other.h\"\n"
  High/Line/Top/Other.h "#pragma once\n")
check_case(line_folder_out_of_line fail "High/Line/Stray/Odd.h:1: High/Line/Stray has no place in the order"
  High/Line/Stray/Odd.h "#pragma once\n")
check_case(commented_out pass ""
  Low/Old.cpp "// #include \"High/View.h\"\n/* #include \"Mid/Plain.h\" */\n")

# check_compiled_case(<case> <expect: pass|fail> <expected text or ""> <file> <content> [<file> <content>]...)
# The same layers as check_case, each with an include folder of its own
# that links to its folder and those of the layers it may include, as the
# build makes them. The tree is checked as check_case does; if that passes,
# every .cpp file is compiled through the wrapper, and the first compile
# that fails gives the verdict. Besides @SEMI@, @OPEN@ and @CLOSE@, the
# contents spell a form feed as @FF@.
string(ASCII 12 form_feed)
function(check_compiled_case case expect expected)
  set(root "${WORK}/${case}")
  file(REMOVE_RECURSE "${root}")
  set(may_Low Low)
  set(may_Mid Mid Low)
  set(may_Side Side Low)
  set(may_High High Mid Side Low)
  set(rules)
  foreach(layer Low Mid Side High)
    file(MAKE_DIRECTORY "${root}/${layer}" "${root}/include/${layer}")
    foreach(allowed IN LISTS may_${layer})
      file(CREATE_LINK "${root}/${allowed}" "${root}/include/${layer}/${allowed}" SYMBOLIC)
    endforeach()
    list(JOIN may_${layer} " " allowed)
    string(APPEND rules "${layer}|${root}/${layer}|${allowed}\n")
  endforeach()
  file(WRITE "${root}/rules" "${rules}")
  file(WRITE "${root}/orders" "${root}/High/Line|High/Line|Base Top\n")
  file(WRITE "${root}/Low/Base.h" "#pragma once\ninline int low() { return 1; }\n")
  file(WRITE "${root}/Mid/Plain.h" "#pragma once\n#include \"Low/Base.h\"\n")
  file(WRITE "${root}/High/View.h" "#pragma once\ninline int view() { return 2; }\n")
  set(files ${ARGN})
  set(sources)
  set(batches)
  while(files)
    list(POP_FRONT files path content)
    string(REPLACE "@SEMI@" ";" content "${content}")
    string(REPLACE "@OPEN@" "[" content "${content}")
    string(REPLACE "@CLOSE@" "]" content "${content}")
    string(REPLACE "@FF@" "${form_feed}" content "${content}")
    string(REPLACE "@ROOT@" "${root}" content "${content}")
    file(WRITE "${root}/${path}" "${content}")
    if(path MATCHES "^batch/")
      list(APPEND batches ${path})
    elseif(path MATCHES "\\.cpp$")
      list(APPEND sources ${path})
    endif()
  endwhile()
  # A case with batches compiles those alone, as the build compiles a
  # batch instead of its files.
  if(batches)
    set(sources ${batches})
  endif()

  execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${root}/rules -DORDERS=${root}/orders -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(compiled)
  if(result EQUAL 0)
    foreach(source IN LISTS sources)
      # batch/<layer>/<name>: a batch compiled as a file of <layer>.
      string(REGEX REPLACE "^batch/" "" layer "${source}")
      string(REGEX REPLACE "/.*$" "" layer "${layer}")
      string(MAKE_C_IDENTIFIER "${source}" object)
      set(object "${root}/${object}.o")
      execute_process(
        COMMAND sh ${WRAPPER} ${root}/rules ${root}/orders ${layer}
                ${COMPILER} -std=c++20 -I${root}/include/${layer} -MD -MT ${object} -MF ${object}.d
                -o ${object} -c ${root}/${source}
        WORKING_DIRECTORY "${root}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
      if(NOT result EQUAL 0)
        if(EXISTS "${object}")
          set(compiled "the failed compile of ${source} left its object")
        endif()
        break()
      endif()
    endforeach()
  endif()

  set(problem)
  if(expect STREQUAL "pass" AND NOT result EQUAL 0)
    set(problem "expected to pass, failed:\n${output}")
  elseif(expect STREQUAL "fail" AND result EQUAL 0)
    set(problem "expected to fail, passed")
  elseif(compiled)
    set(problem "${compiled}")
  elseif(expected)
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      set(problem "output lacks \"${expected}\":\n${output}")
    endif()
  endif()
  if(problem)
    set(failures ${failures} "${case}: ${problem}" PARENT_SCOPE)
  endif()
endfunction()

check_compiled_case(compiled_clean pass ""
  Low/Value.cpp "#include \"Low/Base.h\"\nint value() { return low()@SEMI@ }\n"
  Mid/Model.cpp "#\\\ninclude \"Mid/Plain.h\"\nint model() { return low()@SEMI@ }\n"
  High/View.cpp "#include \"High/View.h\"\n#include \"Mid/Plain.h\"\n#include \"Low/Base.h\"\n"
  High/Line/Base/Thing.h "#pragma once\n#include \"Low/Base.h\"\n"
  High/Line/Top/Other.cpp "#inc\\\nlude \"High/Line/Base/Thing.h\"\n")
# Spellings the compiler reads as an include and the lines of text do not
# show: a line break spliced into the directive or into its word, a comment
# over a line break, a carriage return alone ending the line before, a form
# feed after the "#". Each climbs through the include folder's link of its
# own layer into the layer above.
check_compiled_case(spliced_after_hash fail "Mid/Model.cpp: Mid may not include High: the compiler opened"
  Mid/Model.cpp "#\\\ninclude \"Mid/../High/View.h\"\nint model() { return view()@SEMI@ }\n")
check_compiled_case(spliced_in_word fail "Mid/Model.cpp: Mid may not include High: the compiler opened"
  Mid/Model.cpp "#include \"Mid/Plain.h\"\n#inc\\\nlude \"Mid/../High/View.h\"\n")
check_compiled_case(comment_over_line_break fail "Low/Value.cpp: Low may not include High: the compiler opened"
  Low/Value.cpp "# /* one note\n   on two lines */ include \"Low/../High/View.h\"\n")
check_compiled_case(carriage_return_alone fail "Mid/Model.cpp: Mid may not include High: the compiler opened"
  Mid/Model.cpp "// the view\r#include \"Mid/../High/View.h\"\n")
check_compiled_case(form_feed_after_hash fail "Side/Thing.cpp: Side may not include High: the compiler opened"
  Side/Thing.cpp "#@FF@include \"Side/../High/View.h\"\n")
# Reached through a header of the layer's own, and against a line's order.
check_compiled_case(spliced_in_own_header fail "Mid/Door.h: Mid may not include High: the compiler opened"
  Mid/Model.cpp "#include \"Mid/Door.h\"\n"
  Mid/Door.h "#pragma once\n#\\\ninclude \"Mid/../High/View.h\"\n")
check_compiled_case(spliced_line_upward fail
  "High/Line/Base/Thing.cpp: High/Line/Base may not include High/Line/Top, which stands above it"
  High/Line/Base/Thing.cpp "#\\\ninclude \"High/Line/Top/Other.h\"\n"
  High/Line/Top/Other.h "#pragma once\n")

# A batch is one compile of several files (the build's unity batches, and
# the batch of each layer's headers that no file beside them compiles).
# A file of a batch in a line of folders is held to its own folder's
# place, and a refusal names the file that holds the include, not the
# batch.
check_compiled_case(batch_line_upward fail
  "High/Line/Base/Thing.cpp: High/Line/Base may not include High/Line/Top, which stands above it"
  High/Line/Top/Other.h "#pragma once\n"
  High/Line/Base/Thing.cpp "#\\\ninclude \"High/Line/Top/Other.h\"\n"
  High/Line/Top/More.cpp "#include \"High/Line/Top/Other.h\"\n"
  batch/High/unity_0.cxx "/* generated */\n\n#include \"@ROOT@/High/Line/Top/More.cpp\"\n\n#include \"@ROOT@/High/Line/Base/Thing.cpp\"\n")
check_compiled_case(batch_line_downward pass ""
  High/Line/Base/Thing.h "#pragma once\n"
  High/Line/Top/More.cpp "#\\\ninclude \"High/Line/Base/Thing.h\"\n"
  batch/High/unity_0.cxx "#include \"@ROOT@/High/Line/Top/More.cpp\"\n")
check_compiled_case(batch_names_the_file_that_holds_the_include fail
  "Mid/Door.h: Mid may not include High: the compiler opened"
  Mid/Model.cpp "#include \"Mid/Plain.h\"\n#include \"Mid/Door.h\"\n"
  Mid/Other.cpp "#include \"Mid/Plain.h\"\n"
  Mid/Door.h "#pragma once\n#\\\ninclude \"Mid/../High/View.h\"\n"
  batch/Mid/unity_0.cxx "#include \"@ROOT@/Mid/Other.cpp\"\n#include \"@ROOT@/Mid/Model.cpp\"\n")
# A header that only a layer above includes is compiled in its own layer's
# batch of such headers.
check_compiled_case(header_only_a_layer_above_includes fail
  "Mid/Hook.h: Mid may not include High: the compiler opened"
  Mid/Hook.h "#pragma once\n#\\\ninclude \"Mid/../High/View.h\"\n"
  High/Use.cpp "#include \"Mid/Hook.h\"\n"
  batch/Mid/headers.cpp "#include \"@ROOT@/Mid/Hook.h\"\n")
# A blank in the checkout's path: the dependency file escapes it, and the
# check still reads every file.
check_compiled_case("blank in path" fail "Mid/Model.cpp: Mid may not include High: the compiler opened"
  Mid/Model.cpp "#\\\ninclude \"Mid/../High/View.h\"\n")
check_compiled_case("blank in path, clean" pass ""
  Mid/Model.cpp "#include \"Mid/Plain.h\"\nint model() { return low()@SEMI@ }\n")

if(failures)
  string(REPLACE ";" "\n" listing "${failures}")
  message(FATAL_ERROR "${listing}")
endif()
message(STATUS "All include check cases hold.")
