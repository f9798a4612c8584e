# Warnings are errors in our own code: the tree builds clean with -Wall -Wextra.
function(tavrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror=return-type)
  if(TAVRIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(TAVRIN_WERROR "Treat warnings as errors" ON)
