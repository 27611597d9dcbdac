/*
 * Turns a text file into rows of cells and rows back into text. Reading loads the file into one
 * string, cuts it at each LF and hands the lines to splitLine; writing builds the whole text in
 * csvText first, so a refused cell is found before writeFileSafely is called.
 */
#include "project/io/csv_table.h"

#include <exception>

#include "project/io/regular_file.h"
#include "project/io/safe_write.h"

namespace pellan::io {

namespace {

// With a comma as separator, "a,,b" gives "a", "" and "b", but "a," gives just "a", since pos then
// equals the line's size and the loop ends. An empty line gives a row without cells.
CsvRow splitLine(const std::string& line, char separator) {
    CsvRow cells;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t next = line.find(separator, pos);
        if (next == std::string::npos) {
            cells.push_back(line.substr(pos));
            break;
        }
        cells.push_back(line.substr(pos, next - pos));
        pos = next + 1;
    }
    return cells;
}

}  // namespace

CsvTable read_from_csv(const std::string& path, char separator) {
    // Never more than the regular file held when opened: a pipe or a device gives no table.
    const RegularFile file = openRegularFile(path);
    if (!file.isOpen()) return {};
    CsvTable rows;
    try {
        std::string text(static_cast<std::size_t>(file.size()), '\0');
        const long long n = readFully(file.fd(), text.data(), text.size());
        if (n < 0) return {};
        // The file may have shrunk since it was opened; the cut keeps the unfilled NUL padding out
        // of the cells.
        text.resize(static_cast<std::size_t>(n));
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            rows.push_back(splitLine(text.substr(start, end - start), separator));
            start = end + 1;
        }
    } catch (const std::exception&) {
        // Rows gathered so far are dropped too, so a failed allocation gives no partial table.
        return {};
    }
    return rows;
}

bool csvText(const CsvTable& rows, char separator, std::string& text) {
    text.clear();
    for (const CsvRow& row : rows) {
        if (row.empty()) continue;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string& cell = row[i];
            if (cell.find_first_of(std::string{separator, '\r', '\n'}) != std::string::npos) return false;
            if (i > 0) text.push_back(separator);
            text += cell;
        }
        text.push_back('\n');
    }
    return true;
}

bool write_to_csv(const std::string& path, const CsvTable& rows, char separator) {
    std::string text;
    return csvText(rows, separator, text) && writeFileSafely(path, text.data(), text.size()).ok;
}

}  // namespace pellan::io
