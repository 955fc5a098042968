# Provides FTXUI 6 as the targets ftxui::screen, ftxui::dom and ftxui::component.
#
# An installed FTXUI 6 is used when CMake finds one. Otherwise FTXUI 6.1.9 is built here, from
# upstream's repository at the commit of its release tag, or, offline, from the source tree named by
# FETCHCONTENT_SOURCE_DIR_FTXUI (an unpacked FTXUI 6 release, such as Debian's ftxui source
# package), with the build settings of FTXUIBuildSettings.cmake.

# The screen's terminal plumbing (tests/terminal/) relies on how FTXUI 6.1.9 behaves inside:
# another release may build and still differ there.
set(QUORVEL_FTXUI_KNOWN_VERSION 6.1.9)
function(quorvel_check_ftxui_version version)
  if(NOT version VERSION_EQUAL QUORVEL_FTXUI_KNOWN_VERSION)
    message(WARNING "FTXUI ${version} is not ${QUORVEL_FTXUI_KNOWN_VERSION}, the release whose "
                    "behaviour the screen relies on (the top of tests/terminal/screen_loop.cpp "
                    "lists it). Run the terminal tests before relying on this build.")
  endif()
endfunction()

set(QUORVEL_FTXUI_GIT_REPOSITORY "https://github.com/ArthurSonzogni/FTXUI.git"
    CACHE STRING "Repository that FTXUI is fetched from when no FTXUI 6 is installed")
# The commit of tag v6.1.9: a tag can be moved, a commit cannot.
set(QUORVEL_FTXUI_GIT_COMMIT 5cfed50702f52d51c1b189b5f97f8beaf5eaa2a6
    CACHE STRING "Commit of FTXUI 6 that is fetched from QUORVEL_FTXUI_GIT_REPOSITORY")

string(
  CONCAT
  quorvel_ftxui_ways
  "Provide FTXUI 6 in one of three ways:\n"
  "  1. install it (Debian and Ubuntu: libftxui-dev, or tools/setup.sh), or point "
  "CMAKE_PREFIX_PATH at an FTXUI 6 installation,\n"
  "  2. let CMake fetch FTXUI 6.1.9 from ${QUORVEL_FTXUI_GIT_REPOSITORY} (needs git and the "
  "network),\n"
  "  3. set FETCHCONTENT_SOURCE_DIR_FTXUI to an unpacked FTXUI 6 source tree (works offline).")

include(FetchContent)
# find_package() first, with these arguments (the screen is written against FTXUI 6: another major
# release has another API); the source only where that finds none, or where
# FETCHCONTENT_SOURCE_DIR_FTXUI names one, which also skips the search.
# No SYSTEM here: CMake 3.25 passes it on to git, which then clones into a folder of the wrong name.
# FTXUI's targets are marked SYSTEM once made available instead, which works on every version.
set(quorvel_ftxui_find_args 6...<7 CONFIG)
FetchContent_Declare(
  ftxui
  GIT_REPOSITORY ${QUORVEL_FTXUI_GIT_REPOSITORY}
  GIT_TAG ${QUORVEL_FTXUI_GIT_COMMIT}
  FIND_PACKAGE_ARGS ${quorvel_ftxui_find_args})

# FetchContent stops with pages of git's output when the clone fails; asking the repository first
# turns "no network" into one clear message. That is only where FetchContent's search will find
# nothing (the same search, QUIET) and a clone is to come: no source given, none fetched before.
FetchContent_GetProperties(ftxui)
if(NOT ftxui_POPULATED
   AND NOT FETCHCONTENT_SOURCE_DIR_FTXUI
   AND NOT FETCHCONTENT_FULLY_DISCONNECTED
   AND NOT EXISTS ${FETCHCONTENT_BASE_DIR}/ftxui-src/CMakeLists.txt)
  find_package(ftxui ${quorvel_ftxui_find_args} QUIET)
  if(NOT ftxui_FOUND)
    find_package(Git QUIET)
    set(quorvel_ftxui_reachable FALSE)
    if(GIT_EXECUTABLE)
      # Never a prompt for credentials: a repository that asks for them counts as unreachable.
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env GIT_TERMINAL_PROMPT=0 ${GIT_EXECUTABLE} ls-remote --heads
                ${QUORVEL_FTXUI_GIT_REPOSITORY}
        RESULT_VARIABLE quorvel_ftxui_ls_remote
        OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
      if(quorvel_ftxui_ls_remote EQUAL 0)
        set(quorvel_ftxui_reachable TRUE)
      endif()
    endif()
    if(NOT quorvel_ftxui_reachable)
      message(FATAL_ERROR "FTXUI 6 is not installed, and its source cannot be fetched from "
                          "${QUORVEL_FTXUI_GIT_REPOSITORY} (no git, or no network).\n"
                          "${quorvel_ftxui_ways}")
    endif()
  endif()
endif()

block(SCOPE_FOR VARIABLES PROPAGATE ftxui_FOUND ftxui_VERSION ftxui_SOURCE_DIR)
  # The build settings of FTXUI wherever this project builds it (the set-up's build uses them
  # too); here also no install rules, so that installing this project installs nothing of FTXUI.
  set(CMAKE_PROJECT_ftxui_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/FTXUIBuildSettings.cmake)
  set(FTXUI_ENABLE_INSTALL OFF CACHE BOOL "Set by ${PROJECT_NAME}" FORCE)
  FetchContent_MakeAvailable(ftxui)
endblock()

if(ftxui_FOUND)
  message(STATUS "FTXUI ${ftxui_VERSION}: ${ftxui_DIR}")
  quorvel_check_ftxui_version(${ftxui_VERSION})
  return()
endif()

get_directory_property(version DIRECTORY ${ftxui_SOURCE_DIR} DEFINITION PROJECT_VERSION)
if(NOT version MATCHES "^6\\.")
  message(FATAL_ERROR "The FTXUI source in ${ftxui_SOURCE_DIR} is version '${version}', not 6.\n"
                      "${quorvel_ftxui_ways}")
endif()
message(STATUS "FTXUI ${version}: built from ${ftxui_SOURCE_DIR}")
quorvel_check_ftxui_version(${version})
foreach(library screen dom component)
  # FTXUI's headers are not ours, and our warnings (errors in CI) are not theirs.
  set_target_properties(${library} PROPERTIES SYSTEM ON)
  target_compile_options(${library} PRIVATE ${QUORVEL_VALGRIND_DEBUG_OPTIONS})
endforeach()
