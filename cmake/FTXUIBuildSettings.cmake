# How FTXUI is built wherever this project builds it: by the set-up, from Debian's source into
# .deps/ftxui (tools/setup/ftxui.sh), and by CMake itself where no FTXUI 6 is installed
# (cmake/FTXUI.cmake). Either way CMAKE_PROJECT_ftxui_INCLUDE names this file, so that it runs at
# the end of FTXUI's project(), in FTXUI's own directory: what it sets holds for FTXUI's targets
# alone, never for the project's.

# Static libraries, which can go into a shared library too.
set(BUILD_SHARED_LIBS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# A unity build compiles the sources in a few batches, in half the time: most of the time goes
# into parsing the same headers again for each source.
set(CMAKE_UNITY_BUILD ON)
# A section for each function and object lets the linker drop what a program does not use; without
# them it takes a whole batch of sources for any one function in it.
string(APPEND CMAKE_CXX_FLAGS " -ffunction-sections -fdata-sections")
# The libraries only, without a word at configure time.
foreach(option FTXUI_BUILD_EXAMPLES FTXUI_BUILD_DOCS FTXUI_BUILD_TESTS FTXUI_BUILD_TESTS_FUZZER)
  set(${option} OFF CACHE BOOL "Set by the quorvel project" FORCE)
endforeach()
set(FTXUI_QUIET ON CACHE BOOL "Set by the quorvel project" FORCE)
