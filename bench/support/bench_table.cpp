#include "bench_table.h"

#include <cstdio>
#include <cstdlib>

namespace benchtable {

Cell::Cell(double value, const char* format)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    text = buffer;
}

void Table::row(const std::vector<Cell>& cells, std::string_view note) const
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int width = i < widths_.size() ? widths_[i] : 0;
        const std::string& text = cells[i].text;
        const std::size_t span = static_cast<std::size_t>(std::abs(width));
        const std::string pad(text.size() < span ? span - text.size() : 0, ' ');
        if (i != 0) line += ' ';
        line += width < 0 ? text + pad : pad + text;
    }
    line += note;
    std::printf("%s\n", line.c_str());
}

}  // namespace benchtable
