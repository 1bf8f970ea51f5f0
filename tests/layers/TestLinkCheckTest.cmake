# Runs the test link check (nevrel_check_test_links in
# cmake/NevrelLayerCheck.cmake) in small projects written here, one case a
# project, and compares its verdict.
#
#   cmake -DMODULES=<cmake folder> -DWORK=<scratch folder> -P TestLinkCheckTest.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT MODULES OR NOT WORK)
  message(FATAL_ERROR "MODULES and WORK must be set.")
endif()

set(failures)

# check_case(<case> <expect: pass|fail> <expected text or ""> <targets> <file> <content> [<file> <content>]...)
# Two layers, Low below High, each a library of one file. <targets> is the
# CMake code that adds the test targets; the check runs on those named in
# the variable `tests`.
function(check_case case expect expected targets)
  set(root "${WORK}/${case}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/Low/Low.h" "#pragma once\n")
  file(WRITE "${root}/Low/Low.cpp" "#include \"Low/Low.h\"\n")
  file(WRITE "${root}/High/High.h" "#pragma once\n#include \"Low/Low.h\"\n")
  file(WRITE "${root}/High/High.cpp" "#include \"High/High.h\"\n")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path content)
    file(WRITE "${root}/${path}" "${content}")
  endwhile()
  # No language: the check runs while configuring, nothing is compiled.
  file(WRITE "${root}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(LinkCase NONE)\n"
    "include(${MODULES}/NevrelLayerCheck.cmake)\n"
    "add_library(LowLayer STATIC Low/Low.cpp)\n"
    "target_include_directories(LowLayer PUBLIC \${CMAKE_SOURCE_DIR})\n"
    "nevrel_include_layer(LowLayer \${CMAKE_SOURCE_DIR}/Low)\n"
    "add_library(HighLayer STATIC High/High.cpp)\n"
    "target_link_libraries(HighLayer PUBLIC LowLayer)\n"
    "nevrel_include_layer(HighLayer \${CMAKE_SOURCE_DIR}/High LowLayer)\n"
    "${targets}\n"
    "nevrel_check_test_links(\${tests})\n"
    "message(STATUS \"Test links checked\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${root} -B ${root}/build
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "A test links more than its files include" refused)
  string(FIND "${output}" "Test links checked" checked)
  set(problem)
  if(expect STREQUAL "pass" AND (NOT refused EQUAL -1 OR checked EQUAL -1))
    set(problem "expected to pass:\n${output}")
  elseif(expect STREQUAL "fail" AND refused EQUAL -1)
    set(problem "expected to fail:\n${output}")
  endif()
  if(NOT problem AND expected)
    string(REPLACE "\n" " " flat "${output}")
    string(REGEX REPLACE "[ ]+" " " flat "${flat}")
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
      set(problem "output lacks \"${expected}\":\n${output}")
    endif()
  endif()
  if(problem)
    set(failures ${failures} "${case}: ${problem}" PARENT_SCOPE)
  endif()
endfunction()

set(low_test "add_executable(LowTests LowTests.cpp)\nset(tests LowTests)\n")

check_case(links_its_layer pass ""
  "${low_test}target_link_libraries(LowTests PRIVATE LowLayer)"
  LowTests.cpp "#include \"Low/Low.h\"\n")
check_case(links_a_layer_above fail "LowTests links HighLayer, but its files reach LowLayer"
  "${low_test}target_link_libraries(LowTests PRIVATE HighLayer)"
  LowTests.cpp "#include \"Low/Low.h\"\n")
check_case(helper_reaches_the_layer pass ""
  "${low_test}target_link_libraries(LowTests PRIVATE HighLayer)"
  LowTests.cpp "#include \"Helper.h\"\n"
  Helper.h "#pragma once\n"
  Helper.cpp "#include \"Helper.h\"\n#include \"High/High.h\"\n")
check_case(through_a_test_library fail "LowTests links HighLayer, but its files reach LowLayer"
  "add_library(Support STATIC Support/Kit.cpp)\ntarget_link_libraries(Support PUBLIC HighLayer)\n${low_test}target_link_libraries(LowTests PRIVATE LowLayer Support)"
  LowTests.cpp "#include \"Low/Low.h\"\n"
  Support/Kit.cpp "#include \"High/High.h\"\n")
check_case(test_library_linking_more fail "Support links HighLayer, but its files reach no layer"
  "add_library(Support STATIC Support/Kit.cpp)\ntarget_link_libraries(Support PUBLIC HighLayer)\nadd_executable(HighTests HighTests.cpp)\ntarget_link_libraries(HighTests PRIVATE Support)\nset(tests HighTests)"
  HighTests.cpp "#include \"High/High.h\"\n"
  Support/Kit.cpp "#include <string>\n")

if(failures)
  string(REPLACE ";" "\n" listing "${failures}")
  message(FATAL_ERROR "Test link check cases failed:\n${listing}")
endif()
message(STATUS "Test link check: all cases passed.")
