# nevrel_add_gtest(NAME <exe> LABEL <area> SOURCES <files...> LIBS <libs...> [XVFB])
# Builds one GoogleTest binary and registers each of its tests with ctest,
# labelled with the area so `ctest -L <area>` runs that area alone.
# With XVFB the binary runs on a private X server (tests/support/xvfb-run-test);
# screenshots (NevrelGuiTestSupport, linked by the binaries that take them)
# go to "screenshots" beside the test binary.
#
# The tests are built from the test set (scripts/deps test): GoogleTest
# with GoogleMock, and the XTest headers of the screen tests' second X
# client. A desktop often has GoogleTest without the rest, so the tests turn
# on only when the whole set is there; otherwise the application still
# configures and builds, and the tests and benchmarks are left out
# (NEVREL_TESTING is OFF). Nothing the application is built from depends on
# them, so once the set is installed the same build adds the tests and
# recompiles none of the application's files (the packages test
# Packages.TestSetAddedLater checks both).
find_package(GTest QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NEVREL_XTEST QUIET IMPORTED_TARGET xcb xcb-keysyms xcb-xtest)
set(_nevrel_test_set_missing)
if(NOT GTest_FOUND)
  list(APPEND _nevrel_test_set_missing "GoogleTest (libgtest-dev)")
elseif(NOT TARGET GTest::gmock)
  list(APPEND _nevrel_test_set_missing "GoogleMock (libgmock-dev)")
endif()
if(NOT NEVREL_XTEST_FOUND)
  list(APPEND _nevrel_test_set_missing "xcb-xtest (libxcb-xtest0-dev)")
endif()
if(_nevrel_test_set_missing)
  set(NEVREL_TESTING OFF)
  list(JOIN _nevrel_test_set_missing ", " _nevrel_test_set_missing)
  message(STATUS "Test set incomplete, missing ${_nevrel_test_set_missing}: "
    "the tests and benchmarks are left out (scripts/deps test installs them)")
else()
  set(NEVREL_TESTING ON)
  include(GoogleTest)
endif()
unset(_nevrel_test_set_missing)

# Instrumented binaries run two to three times slower and check for leaks
# at exit, on a loaded machine more so: their tests get three times the time.
if(NEVREL_ASAN)
  set(NEVREL_TEST_TIME_FACTOR 3)
else()
  set(NEVREL_TEST_TIME_FACTOR 1)
endif()

function(nevrel_add_gtest)
  cmake_parse_arguments(T "XVFB" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_SOURCES OR NOT NEVREL_TESTING)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${NEVREL_TEST_TIME_FACTOR}")
  math(EXPR _discovery "60 * ${NEVREL_TEST_TIME_FACTOR}")
  add_executable(${T_NAME} ${T_SOURCES})
  nevrel_label_tests(${T_LABEL} ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  nevrel_warnings(${T_NAME})
  nevrel_test_code(${T_NAME})
  # Readable Qt values in assertion messages (not for the Qt-free binaries
  # configured before Qt is found).
  if(TARGET Qt6::Core)
    nevrel_test_headers(${T_NAME})
  endif()
  set(_env QT_QPA_PLATFORM=offscreen TZ=Europe/Berlin ${T_ENV})
  if(T_XVFB)
    # Listing and every test run on a private X server of their own, so
    # windows are real and screenshots show what a person would see.
    set_target_properties(${T_NAME} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/xvfb-run-test)
  endif()
  # NO_PRETTY_VALUES: a parameterised test is named as GoogleTest names it
  # (Suite.Test/Name), without the "  # GetParam() = ..." that would put
  # spaces into its name; ctest cannot keep the running time of a test whose
  # name has spaces, and starts such a test last in every run.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${_discovery}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${_env}")
endfunction()

# nevrel_label_tests(<label> <targets...>)
# Files test binaries under their ctest label, so that one label's binaries
# build alone: cmake --build <dir> --target tests-<label> (the targets are
# made by nevrel_add_label_targets at the end of the configuration).
function(nevrel_label_tests label)
  set_property(GLOBAL APPEND PROPERTY NEVREL_TEST_LABELS ${label})
  set_property(GLOBAL APPEND PROPERTY NEVREL_TESTS_${label} ${ARGN})
endfunction()

# Labels whose test binaries this build leaves out: they are not built by
# default (their tests-<label> target still builds them) and ctest does not
# list the tests found in them (a test added by hand around such a binary
# keeps its label: run ctest with -LE for those labels). CI on a small
# machine leaves out the labels its sanitizer lane builds and runs
# instrumented (.ci/run).
set(NEVREL_TEST_LABELS_LEFT_OUT "" CACHE STRING
  "Test labels whose binaries are neither built by default nor listed (a ;-list)")

function(nevrel_add_label_targets)
  get_property(labels GLOBAL PROPERTY NEVREL_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  set(kept)
  foreach(label IN LISTS labels)
    get_property(targets GLOBAL PROPERTY NEVREL_TESTS_${label})
    add_custom_target(tests-${label})
    add_dependencies(tests-${label} ${targets})
    if(NOT label IN_LIST NEVREL_TEST_LABELS_LEFT_OUT)
      list(APPEND kept ${targets})
    endif()
  endforeach()
  foreach(label IN LISTS NEVREL_TEST_LABELS_LEFT_OUT)
    get_property(targets GLOBAL PROPERTY NEVREL_TESTS_${label})
    foreach(target IN LISTS targets)
      # A binary another label runs too stays.
      if(target IN_LIST kept)
        continue()
      endif()
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      # Its discovered tests: without the binary ctest would list a failing
      # <target>_NOT_BUILT in their place.
      get_target_property(folder ${target} BINARY_DIR)
      get_property(includes DIRECTORY ${folder} PROPERTY TEST_INCLUDE_FILES)
      list(FILTER includes EXCLUDE REGEX "/${target}\\[[0-9]+\\]_include\\.cmake$")
      set_property(DIRECTORY ${folder} PROPERTY TEST_INCLUDE_FILES ${includes})
    endforeach()
  endforeach()
endfunction()
