# What a first build costs. Measured with g++ 12 on the project's own files
# (CPU seconds per file or per build, no compiler cache; a first scripts/run
# went from about 3,800 to about 1,100 CPU seconds):
#   - debug info: line tables (-g1) instead of full debug info (-g) take a
#     fifth to a third off a library file and a third off a test file, and
#     the application shrinks from 187 to 25 MB; backtraces (gdb, sanitizer
#     reports) still show functions with file and line, only local variables
#     and types are gone. NEVREL_FULL_DEBUG_INFO=ON brings them back for a
#     debugging session.
#   - batches: about half of a file's time goes to the Qt and standard
#     headers it includes; compiling a library's or test binary's files in
#     batches of NEVREL_UNITY_BATCH_SIZE parses them once per batch.
#     NEVREL_UNITY=OFF compiles every file on its own (an edit then
#     recompiles one file instead of its batch, and a missing #include that
#     a batch hides shows).
#   - test code: the tests' own files at -O0 (the libraries they test stay at
#     the build type's level) take a third less than at -O2 and a fifth to a
#     third less than at -O1 (27 s instead of 31 for the shell's batch, 4 s
#     instead of 6 for small ones); the tests mostly wait for what they test.
#   - linking: mold, when installed, links in about half the CPU time of ld.
option(NEVREL_FULL_DEBUG_INFO "Full debug info (locals, types) instead of line tables" OFF)
option(NEVREL_UNITY "Compile the libraries' and tests' files in batches" ON)
set(NEVREL_UNITY_BATCH_SIZE 8 CACHE STRING "Files per batch when NEVREL_UNITY is on")
set(NEVREL_TEST_OPTIMIZATION -O0 CACHE STRING
  "Optimisation of the tests' own files in optimised builds (empty: the build type's)")

if(NOT NEVREL_FULL_DEBUG_INFO)
  foreach(lang C CXX)
    foreach(config RELWITHDEBINFO DEBUG)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2"
        CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# Instrumented builds (NEVREL_ASAN, with UndefinedBehaviorSanitizer as the
# sanitizer lane adds it) compile at -O1, the level the sanitizers' own
# documentation advises, and the tests' own files at -O0 always: instrumentation
# multiplies what g++'s optimiser has to do. Measured with g++ 12 with both
# sanitizers on one core (CPU seconds per batch of eight files): library
# batches 79 and 62 at -O2, 37 and 40 at -O1; a test batch 196 at -O1, 89 at
# -O0. A report still names function, file and line.
if(NEVREL_ASAN)
  foreach(lang C CXX)
    foreach(config RELWITHDEBINFO RELEASE MINSIZEREL)
      string(REGEX REPLACE "(^| )-O[23s]( |$)" "\\1-O1\\2"
        CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
  set(NEVREL_TEST_CODE_OPTIMIZATION -O0)
else()
  set(NEVREL_TEST_CODE_OPTIMIZATION ${NEVREL_TEST_OPTIMIZATION})
endif()

if(NEVREL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${NEVREL_UNITY_BATCH_SIZE})
endif()

option(NEVREL_MOLD "Link with mold when it is installed" ON)
find_program(NEVREL_MOLD_PROGRAM mold)
if(NEVREL_MOLD AND NEVREL_MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Without its background child, so the link's CPU time counts against the
  # build that ran it (time, CI's accounting) instead of vanishing.
  add_link_options(-fuse-ld=mold LINKER:--no-fork)
endif()

# nevrel_test_code(<target>)
# The target is test code: its own files are compiled at
# NEVREL_TEST_OPTIMIZATION in optimised builds (-O0 in instrumented ones).
function(nevrel_test_code target)
  if(NEVREL_TEST_CODE_OPTIMIZATION)
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${NEVREL_TEST_CODE_OPTIMIZATION}>)
  endif()
  if(NEVREL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GoogleTest's TEST_F classes are global and derive from fixtures that
    # the files keep in anonymous namespaces. g++ warns about that whenever
    # the fixture is not in the main file, which in a batch it never is; each
    # file still defines its own fixtures and test names, which GoogleTest
    # requires to be unique in a binary anyway.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# nevrel_compile_alone(<target> <files...>)
# Files (relative to the calling folder) that stay out of the batches, for
# file-local helpers or constants that share a name with another file's.
function(nevrel_compile_alone target)
  if(NOT NEVREL_TESTING AND NOT TARGET ${target})
    # A test binary of a build without the tests.
    return()
  endif()
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
