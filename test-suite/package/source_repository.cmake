# Makes REPOSITORY a git repository whose HEAD holds the source tree SOURCE_DIR as it is, changes not
# yet committed included; it needs no history in the source (a tarball). What .gitignore leaves out
# stays out, and so does BUILD_DIR where it lies inside the source. The repository stays from one
# run to the next, so that git reads again only the files that changed. Fixed names and dates give
# the same tree the same commit, which a parent that fetched it before has checked out already.
# REPOSITORY/commit.cmake names the commit as QUORVEL_GIT_TAG, for a parent's cmake -C.
# Usage: cmake -DSOURCE_DIR=... -DREPOSITORY=... -DBUILD_DIR=... -P source_repository.cmake
cmake_minimum_required(VERSION 3.25)
find_package(Git REQUIRED)

function(git)
  execute_process(COMMAND ${GIT_EXECUTABLE} --git-dir=${REPOSITORY}/.git --work-tree=${SOURCE_DIR}
                          ${ARGN} OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
                          RESULT_VARIABLE status)
  if(NOT status EQUAL 0 AND NOT ARGN MATCHES "--verify")
    message(FATAL_ERROR "git ${ARGN} failed: ${status}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS ${REPOSITORY}/.git)
  file(REMOVE_RECURSE ${REPOSITORY})
  execute_process(COMMAND ${GIT_EXECUTABLE} init -q ${REPOSITORY} COMMAND_ERROR_IS_FATAL ANY)
  cmake_path(IS_PREFIX SOURCE_DIR "${BUILD_DIR}" NORMALIZE build_inside)
  if(build_inside)
    file(RELATIVE_PATH build ${SOURCE_DIR} ${BUILD_DIR})
    file(APPEND ${REPOSITORY}/.git/info/exclude "/${build}/\n")
  endif()
endif()
git(add -A)
git(write-tree)
set(tree ${out})
git(rev-parse -q --verify HEAD^{tree})
if(NOT out STREQUAL tree)
  set(ENV{GIT_AUTHOR_NAME} quorvel)
  set(ENV{GIT_AUTHOR_EMAIL} quorvel@localhost)
  set(ENV{GIT_COMMITTER_NAME} quorvel)
  set(ENV{GIT_COMMITTER_EMAIL} quorvel@localhost)
  set(ENV{GIT_AUTHOR_DATE} 2000-01-01T00:00:00Z)
  set(ENV{GIT_COMMITTER_DATE} 2000-01-01T00:00:00Z)
  git(-c commit.gpgsign=false commit-tree -m "the source tree as it is" ${tree})
  git(update-ref HEAD ${out})
endif()
git(rev-parse HEAD)
file(CONFIGURE OUTPUT ${REPOSITORY}/commit.cmake
     CONTENT "set(QUORVEL_GIT_TAG ${out} CACHE STRING \"The commit to take\" FORCE)\n")
