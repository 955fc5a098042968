# Compiler settings for the project's own targets only; dependencies keep their own flags.
set(QUORVEL_SANITIZERS "" CACHE STRING "Sanitizers for the project's own code, e.g. address,undefined")

function(quorvel_target_defaults target)
  # Stated explicitly so that every compiler and tool, clang-tidy included, sees C++17.
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON
                                             CXX_EXTENSIONS OFF)
  target_compile_options(
    ${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                      $<$<BOOL:${QUORVEL_WARNINGS_AS_ERRORS}>:-Werror>)
  if(QUORVEL_SANITIZERS)
    target_compile_options(${target} PRIVATE -fsanitize=${QUORVEL_SANITIZERS}
                                             -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${QUORVEL_SANITIZERS})
  endif()
endfunction()
