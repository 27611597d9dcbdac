#pragma once
// Tables of text cells in a plain text file: one line per row, one separator
// character between cells, no quoting.

#include <string>
#include <vector>

namespace pellan::io {

using CsvRow = std::vector<std::string>;
using CsvTable = std::vector<CsvRow>;

// A missing or unreadable file, or one that is not a regular file, gives an
// empty table; no more is read than the file held when it was opened. A separator at the very
// end of a line adds no empty last cell; a CR before the LF stays in the line.
CsvTable read_from_csv(const std::string& path, char separator);

// False, and nothing written, when a cell holds the separator, CR or LF:
// without quoting it would read back as other cells. The file is replaced
// safely; a row without cells writes nothing.
bool write_to_csv(const std::string& path, const CsvTable& rows, char separator);
// The text write_to_csv writes; false when a cell holds the separator, CR or LF.
bool csvText(const CsvTable& rows, char separator, std::string& text);

}  // namespace pellan::io
