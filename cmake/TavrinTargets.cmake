# Shared target helpers. The tree builds with no warning under -Wall -Wextra
# -Wpedantic on GCC and clang. Warnings become errors only where we ask for
# it: the test command (tools/test.sh, which CI runs) sets TAVRIN_WERROR=ON; a
# user's plain build only prints them, so a new compiler's new warning does
# not stop it.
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
option(TAVRIN_WERROR "Treat warnings as errors (tools/test.sh turns this on)" OFF)

# ---- Include roots ---------------------------------------------------------
# Headers are named from the repository root (#include "platform/Text.h"),
# but the root is no global include path: each target sees only what its
# include roots hold.
#
# - Program code (the portable libraries, the front ends, tools, tests, fuzz
#   targets, benchmarks) sees the whole tree through tavrin_source_tree, which
#   every portable library passes on to whoever links it.
# - A stack library is built the way a vendor's would be: it sees the
#   interface a stack library exposes (stackabi/, which includes the C calls
#   the program offers it) and its own folder, and nothing else. Each of those
#   folders gets a root of its own in the build tree that holds nothing but a
#   link to the source folder (tavrin_folder_root), so "stackabi/..." and
#   "standins/..." resolve while "bluetooth/..." or "platform/..." in a
#   stand-in finds no file and stops the build.
add_library(tavrin_source_tree INTERFACE)
target_include_directories(tavrin_source_tree INTERFACE ${CMAKE_SOURCE_DIR})

# tavrin_folder_root(<target> <INTERFACE|PUBLIC|PRIVATE> <folder>): adds to the
# target's include path a root that holds only <folder>, a symbolic link to
# the source folder (so edits need no copy step; diagnostics name such a
# header by its path under <build>/include-roots/).
function(tavrin_folder_root target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# One static library per portable folder, from every .cpp file in it. A
# folder without sources yet gives an interface library, so that targets
# can name it before its code lands.
function(tavrin_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tavrin_source_tree ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  tavrin_warnings(${name})
  target_link_libraries(${name} PUBLIC tavrin_source_tree ${ARGN})
endfunction()
