# Shared target helpers. Warnings are errors in our own code: the tree builds clean with -Wall -Wextra.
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

# One static library per portable folder, from every .cpp file in it. A
# folder without sources yet gives an interface library, so that targets
# can name it before its code lands.
function(tavrin_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  tavrin_warnings(${name})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
