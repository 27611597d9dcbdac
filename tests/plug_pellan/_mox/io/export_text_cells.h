#pragma once
// Reading exported tables back in tests: what a writer put into a FILE*, its lines, and
// the cells of a line as a script splits them (at tabs, or at runs of blanks in
// fixed-width mode).

#include <gtest/gtest.h>

#include <cmath>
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

// The digits of a number as the "%g" form writes it, without the exponent;
// the trailing zeros of a whole number ("999000") hold places only.
inline std::string writtenMantissa(const std::string& text, int& placeholders)
{
    std::string mantissa = text.substr(0, text.find_first_of("eE"));
    placeholders = 0;
    if (mantissa.find('.') == std::string::npos)
        while (mantissa.size() > 1 && mantissa.back() == '0') {
            mantissa.pop_back();
            ++placeholders;
        }
    return mantissa;
}

// The place of the last digit a number is written to: 0.001 for "1.235",
// 10 for "1.2346e+05", 1000 for "999000".
inline double lastDigitPlace(const std::string& text)
{
    const std::size_t e = text.find_first_of("eE");
    const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
    int placeholders = 0;
    const std::string mantissa = writtenMantissa(text, placeholders);
    const std::size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    return std::pow(10.0, exponent + placeholders - decimals);
}

// The significant digits written: 4 for "1.235" and "0.001235", 3 for "999000".
inline int significantDigitsOf(const std::string& text)
{
    int placeholders = 0;
    int digits = 0;
    bool leading = true;
    for (const char c : writtenMantissa(text, placeholders)) {
        if (c < '0' || c > '9') continue;
        if (c != '0') leading = false;
        if (!leading) ++digits;
    }
    return digits;
}

// A value written beside its standard error: within half the error of the
// value, its last digit at or below the error's first, and no more than one
// digit past that beyond the tables' three.
inline void expectValueForItsError(const std::string& shown, double value, double error)
{
    EXPECT_LE(std::fabs(std::stod(shown) - value), 0.5 * error) << shown;
    const double place = lastDigitPlace(shown);
    EXPECT_LE(place, error) << shown;
    if (significantDigitsOf(shown) > 3) {
        EXPECT_GT(place, error / 20.0) << shown;
    }
}

}  // namespace exporttest
