#pragma once
// Reading exported tables back in tests: what a writer put into a FILE*, its lines, and
// the cells of a line as a script splits them (at tabs, or at runs of blanks in
// fixed-width mode).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace exporttest {

// The bytes `write` puts into an in-memory file.
inline std::string capture(const std::function<void(std::FILE*)>& write)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    write(file);
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

inline std::vector<std::string> cells(const std::string& line, bool useTabs)
{
    std::vector<std::string> result;
    if (useTabs) {
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            result.push_back(line.substr(start, tab - start));
        EXPECT_EQ(start, line.size()) << "a tab-mode line ends with a tab";
        return result;
    }
    std::istringstream in(line);
    for (std::string cell; in >> cell;) result.push_back(cell);
    return result;
}

}  // namespace exporttest
