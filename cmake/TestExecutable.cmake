# The test executable is built more than once: on the record library itself, and in the test
# suite on a double of it. Its entry point includes the test routines, so it builds as one unit.
find_package(Threads REQUIRED)

# quorvel_add_test_executable(<target> <record library>...)
function(quorvel_add_test_executable target)
  add_executable(${target} ${quorvel_SOURCE_DIR}/tests/test.cpp)
  target_link_libraries(${target} PRIVATE ${ARGN} quorvel_terminal ftxui::component Threads::Threads)
  quorvel_target_defaults(${target})
endfunction()
