# Compiles through ccache when it is installed. Paths under the source root
# are hashed relative to it and the working directory is left out, so a
# clone in another folder (CI's fresh checkout, a second worktree) hits what
# an earlier one compiled. The sloppiness lets precompiled headers be cached
# (gcc needs -fpch-preprocess for that, given to the targets using them in
# NevrelPrecompiledHeaders) and ignores a header's timestamps, which every
# fresh checkout renews.
option(NEVREL_CCACHE "Compile through ccache when it is installed" ON)
find_program(CCACHE_PROGRAM ccache)
if(NEVREL_CCACHE AND CCACHE_PROGRAM)
  set(_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  set(NEVREL_CCACHE_PCH_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess>)
endif()
