/*
 * Turns numbers into cell text, prints table rows padded to the table's column widths, and finds
 * the median of a set of figures.
 */
#include "bench_table.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace benchtable {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Must come before the even branch, which would index before the start of an empty vector.
    if (n == 0) return NAN;
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string format(const char* conversion, ...)
{
    // vsnprintf cuts longer text at 255 characters.
    char buffer[256];
    va_list args;
    va_start(args, conversion);
    std::vsnprintf(buffer, sizeof buffer, conversion, args);
    va_end(args);
    return buffer;
}

Cell::Cell(double value, const char* conversion) : text(format(conversion, value)) {}

void Table::row(const std::vector<Cell>& cells, std::string_view note) const
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int width = i < widths_.size() ? widths_[i] : 0;
        const std::string& text = cells[i].text;
        const std::size_t span = static_cast<std::size_t>(std::abs(width));
        // Width -8 puts five blanks after "abc", width 8 puts them before it; text wider than its
        // column is kept whole and shifts the rest.
        const std::string pad(text.size() < span ? span - text.size() : 0, ' ');
        if (i != 0) line += ' ';
        line += width < 0 ? text + pad : pad + text;
    }
    // A short last cell aligned left leaves no trailing blanks.
    if (note.empty()) line.erase(line.find_last_not_of(' ') + 1);
    line += note;
    std::printf("%s\n", line.c_str());
}

}  // namespace benchtable
