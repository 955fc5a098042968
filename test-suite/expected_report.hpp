#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The ten lines that the test executable writes before anything else, without line feeds. The
// benchmark's baseline prints them too, and its script reads them from this file: each constant
// is a string literal, or a braced list of string literals and constants defined before it.
inline constexpr std::string_view kReportRule =
    "------------------------------------------------------";
inline constexpr std::array<std::string_view, 10> kReportLines = {
    kReportRule,
    "Running tests on song",
    "song creation with empty constructor",
    "song creation with parameterized constructor",
    "song setter/getter tests",
    kReportRule,
    kReportRule,
    "Running tests on album",
    "album creation with default constructor",
    kReportRule};

inline std::vector<std::string> expectedReportLines() {
  return {kReportLines.begin(), kReportLines.end()};
}
