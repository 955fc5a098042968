# Compiler settings for the project's own targets only; dependencies keep their own flags.
set(QUORVEL_SANITIZERS "" CACHE STRING "Sanitizers for the project's own code, e.g. address,undefined")
# The suite's larger targets are unity builds (test-suite/CMakeLists.txt says why). The lint preset
# turns them off, so that clang-tidy finds a compile command for each source.
option(QUORVEL_UNITY_BUILDS "Compile the test suite's larger targets as unity builds" ON)

# Where the linker collects unused sections, each function and object gets a section of its own
# and programs and libraries keep only what they use, of FTXUI's static libraries too (when those
# are built with sections).
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:--gc-sections" QUORVEL_HAVE_GC_SECTIONS)

# The linker: GNU ld takes most of a second for each sanitized program, whose runtime and debug
# information are large, and the suite links a few dozen. Our targets take the first of mold, lld
# and gold that the compiler can use (three to five times as fast), or else the compiler's own. In
# a parent project the library links as the parent's targets do.
set(QUORVEL_LINKER_OPTIONS "")
if(PROJECT_IS_TOP_LEVEL)
  foreach(linker mold lld gold)
    string(TOUPPER "QUORVEL_HAVE_LD_${linker}" have)
    check_linker_flag(CXX "-fuse-ld=${linker}" ${have})
    if(${have})
      set(QUORVEL_LINKER_OPTIONS -fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

# valgrind before 3.20 cannot read all of the DWARF 5 that Clang writes by default (GCC's it
# reads), so with Clang, where such a valgrind is found, the debug information is DWARF 4.
set(QUORVEL_VALGRIND_DEBUG_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(VALGRIND_PROGRAM valgrind)
  if(VALGRIND_PROGRAM)
    execute_process(COMMAND ${VALGRIND_PROGRAM} --version OUTPUT_VARIABLE quorvel_valgrind_version
                    ERROR_QUIET)
    string(REGEX MATCH "[0-9]+\\.[0-9]+" quorvel_valgrind_version "${quorvel_valgrind_version}")
    if(quorvel_valgrind_version VERSION_LESS 3.20)
      set(QUORVEL_VALGRIND_DEBUG_OPTIONS -fdebug-default-version=4)
    endif()
  endif()
endif()

# UNSANITIZED: the target is a tool that only drives sanitized programs (the pty harness), and is
# built without the sanitizers, which would multiply its cost and find nothing of the project's.
function(quorvel_target_defaults target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNSANITIZED" "" "")
  # Stated explicitly so that every compiler and tool, clang-tidy included, sees C++17.
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON
                                             CXX_EXTENSIONS OFF)
  target_compile_options(
    ${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                      $<$<BOOL:${QUORVEL_WARNINGS_AS_ERRORS}>:-Werror>)
  if(QUORVEL_HAVE_GC_SECTIONS)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    target_link_options(${target} PRIVATE LINKER:--gc-sections)
  endif()
  target_compile_options(${target} PRIVATE ${QUORVEL_VALGRIND_DEBUG_OPTIONS})
  target_link_options(${target} PRIVATE ${QUORVEL_LINKER_OPTIONS})
  # The test suite's own code (test-suite/ sets QUORVEL_TEST_CODE) is compiled without optimising:
  # it mostly waits on the programs it drives, and optimising GoogleTest's templates costs more
  # than twice the CPU of compiling them. Its debug information is the line tables, which every
  # stack trace needs (a sanitizer's report, a debugger's backtrace), without the types and local
  # variables of GoogleTest's templates: a tenth less to compile, assemble and link. The library and
  # the program keep the build's flags.
  if(QUORVEL_TEST_CODE)
    target_compile_options(${target} PRIVATE -O0 $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  endif()
  if(QUORVEL_SANITIZERS AND NOT arg_UNSANITIZED)
    target_compile_options(${target} PRIVATE -fsanitize=${QUORVEL_SANITIZERS}
                                             -fno-sanitize-recover=all -fno-omit-frame-pointer)
    quorvel_sanitizer_runtime(${target})
  endif()
endfunction()

# The sanitizer runtime goes into programs, as Clang does by default. GCC links AddressSanitizer's
# and UndefinedBehaviorSanitizer's as two shared libraries, each with megabytes of zeroed data
# that LeakSanitizer's scan at exit reads page by page: linked statically, and so once, a
# sanitized process costs a third less CPU (65 to 44 ms for a run of the report). A shared library
# then leaves the runtime to the program that loads it, which exports the whole runtime: the
# linker alone would export only what the libraries named at link time call, and a sanitized
# library loaded in their place (the logging double) may call more.
function(quorvel_sanitizer_runtime target)
  get_target_property(type ${target} TYPE)
  string(REPLACE "," ";" sanitizers "${QUORVEL_SANITIZERS}")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR "thread" IN_LIST sanitizers)
    target_link_options(${target} PRIVATE -fsanitize=${QUORVEL_SANITIZERS})
  elseif(type STREQUAL "EXECUTABLE")
    set(static "")
    if("address" IN_LIST sanitizers)
      list(APPEND static -static-libasan)
    endif()
    if("undefined" IN_LIST sanitizers)
      list(APPEND static -static-libubsan)
    endif()
    target_link_options(
      ${target} PRIVATE -fsanitize=${QUORVEL_SANITIZERS} ${static}
      LINKER:--dynamic-list=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sanitizer_runtime.dynamic)
    set_property(TARGET ${target} APPEND
                 PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sanitizer_runtime.dynamic)
  endif()
endfunction()
