# Warnings are errors in our own code: the tree builds clean with -Wall -Wextra.
function(tavrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror=return-type)
  # GCC 12 reports -Wrestrict inside libstdc++'s own std::string code at -O3
  # (GCC bug 105651), never in ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(TAVRIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(TAVRIN_WERROR "Treat warnings as errors" ON)
