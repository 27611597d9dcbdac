#pragma once
// How often a text stands in another, for checks such as "a box shown once".

#include <cstddef>
#include <string>

namespace testsupport {

inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace testsupport
