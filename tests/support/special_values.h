#pragma once

// The non-finite numbers the tests feed and expect, defined once: test files of
// a folder are compiled together.

#include <limits>

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
