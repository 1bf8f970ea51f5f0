# Warning flags shared by every first-party target.
function(nevrel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
  if(NEVREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
