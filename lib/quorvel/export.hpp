#pragma once

// Marks what leaves the shared library. The library is compiled with hidden visibility, so only
// what carries this mark is exported (and its version script keeps it to Song's members).
// quorvel_EXPORTS is defined while the library itself is compiled.
#if defined(_WIN32)
#if defined(quorvel_EXPORTS)
#define QUORVEL_EXPORT __declspec(dllexport)
#else
#define QUORVEL_EXPORT __declspec(dllimport)
#endif
#else
#define QUORVEL_EXPORT __attribute__((visibility("default")))
#endif
