#pragma once

#include <string>
#include <vector>

// The ten lines that the test executable writes before anything else, without line feeds.
inline std::vector<std::string> expectedReportLines() {
  const std::string rule(54, '-');
  return {rule,
          "Running tests on song",
          "song creation with empty constructor",
          "song creation with parameterized constructor",
          "song setter/getter tests",
          rule,
          rule,
          "Running tests on album",
          "album creation with default constructor",
          rule};
}
