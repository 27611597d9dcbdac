/*
 * Sorts the non-empty lines of a surveyed table into header lines, lines the import takes, and
 * lines it leaves out with a reason. importLineAccount walks three stretches, before, inside and
 * after the data block, and carries one running ordinal through them. Inside the block each line
 * is split and tested by rowFault against the imported columns, and the reason text it returns is
 * also the key under which leaveOut gathers lines. Table indexes count from 0, while the line
 * numbers in the account count from 1.
 */
#include "plug_pellan/_mox/panels/data_import/import_line_account.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace mox {

using kinetics::ImportCellFault;
using kinetics::ImportTable;

namespace {

// The imported columns under the names, with what their reasons call them.
struct AccountColumn {
    int xColumn = 0;
    std::string xName;
    int dataColumn = 0;
    std::string dataName;
};

// Flattens the groups to one entry per data column, each with its x column. The group indexes come
// from this same list of names, so they are valid for looking up the x name.
std::vector<AccountColumn> accountColumns(const ImportMapping& mapping)
{
    std::vector<AccountColumn> columns;
    for (const ImportColumnGroup& group : importColumnGroups(mapping.names).groups) {
        const std::string xName = trimmedImportName(mapping.names[static_cast<std::size_t>(group.xColumn)]);
        for (const ImportDataColumn& data : group.dataColumns)
            columns.push_back({group.xColumn, xName, data.column, data.name});
    }
    return columns;
}

// A cell beyond the end of a short line is empty too: a trailing tab is gone with the line's
// trailing white space.
std::string missingCellWords(const std::vector<std::string_view>& row, int column)
{
    // Meant only for a cell that importRowFault has reported missing: text that is neither empty
    // nor "null" is called NaN without being tested.
    const std::string_view cell = kinetics::safeGet(row, column);
    if (cell.empty()) return "an empty cell";
    if (kinetics::equalsIgnoringCase(cell, "null")) return "a null cell";
    return "a NaN cell";
}

// Why the row gives no point in some imported column (the first such column); empty when it
// gives one in each.
std::string rowFault(const std::vector<std::string_view>& row, const std::vector<AccountColumn>& columns,
                     kinetics::ImportConfig config)
{
    const std::string afterOffset = config.timeOffset != 0.0 ? " after the offset" : "";
    for (const AccountColumn& column : columns) {
        config.timeColumn = column.xColumn;
        config.dataColumn = column.dataColumn;
        switch (kinetics::importRowFault(row, config)) {
        // This continue belongs to the loop around the switch, so a column without a fault leads
        // on to the next column.
        case ImportCellFault::None: continue;
        case ImportCellFault::MissingTime: return missingCellWords(row, column.xColumn) + " in " + column.xName;
        case ImportCellFault::MissingValue:
            // The data column is named only when there are several: "an empty cell in A" for two
            // columns, plain "an empty cell" for one.
            return missingCellWords(row, column.dataColumn) + (columns.size() > 1 ? " in " + column.dataName : "");
        case ImportCellFault::TimeBelowZero: return column.xName + " below 0" + afterOffset;
        case ImportCellFault::TimeAboveLimit: return column.xName + " above 1e10" + afterOffset;
        }
    }
    return {};
}

// Reasons are matched by their exact text, and the groups stay in the order in which each reason
// first appeared.
void leaveOut(std::vector<ImportLeftOut>& leftOut, const std::string& reason, int line, int ordinal)
{
    auto group = std::find_if(leftOut.begin(), leftOut.end(),
                              [&reason](const ImportLeftOut& g) { return g.reason == reason; });
    // The iterator returned by insert must be used from here on, since growing the vector can
    // invalidate the old one.
    if (group == leftOut.end()) group = leftOut.insert(leftOut.end(), ImportLeftOut{reason, {}});
    group->lines.add(line, ordinal);
}

bool isDataLine(std::string_view line) { return kinetics::importDataLineFieldCount(line) > 0; }

}  // namespace

ImportLineAccount importLineAccount(const ImportTable& table, const ImportMapping& mapping)
{
    ImportLineAccount account;
    const std::vector<std::string_view>& lines = table.lines;
    // Without a data block the account keeps its default values.
    if (table.firstDataLine < 0 || table.lastDataLine < table.firstDataLine) return account;
    const int end = static_cast<int>(lines.size());
    // Clamped to the lines at hand, so that a lastDataLine beyond them cannot lead to reading past
    // the end.
    const int blockEnd = std::min(table.lastDataLine + 1, end);
    account.titleLine = table.titleLine + 1;
    account.sigmaLine = table.sigmaLine + 1;
    account.firstDataLine = table.firstDataLine + 1;
    account.lastDataLine = table.lastDataLine + 1;

    int ordinal = 0;
    for (int i = 0; i < std::min(table.firstDataLine, end); ++i) {
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        if (line.empty()) continue;
        // The title and sigma lines have fields of their own, so they stay out of the header list
        // but still use up an ordinal.
        if (i != table.titleLine && i != table.sigmaLine) {
            account.header.add(i + 1, ordinal);
            if (isDataLine(line)) ++account.headerNumberLines;
        }
        ++ordinal;
    }

    const std::vector<AccountColumn> columns = accountColumns(mapping);
    kinetics::ImportConfig config;
    config.timeOffset = kinetics::readLeadingNumber(mapping.timeOffset);
    // With no column imported, lines cannot be judged as taken or left out, so takenLines keeps
    // its default and only dataLines is counted.
    if (!columns.empty()) account.takenLines = 0;
    std::vector<std::string_view> row;
    for (int i = table.firstDataLine; i < blockEnd; ++i) {
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        if (line.empty()) continue;
        ++account.dataLines;
        if (!columns.empty()) {
            kinetics::splitImportFieldViews(line, row);
            const std::string fault = rowFault(row, columns, config);
            if (fault.empty()) ++account.takenLines;
            else leaveOut(account.leftOut, fault, i + 1, ordinal);
        }
        ++ordinal;
    }

    // After the block: the rest of the last run, when a line of zeros ended it, then text.
    bool text = false;
    int zeroLine = -1;
    for (int i = blockEnd; i < end; ++i) {
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        if (line.empty()) continue;
        text = text || !isDataLine(line);
        if (!text && zeroLine < 0) zeroLine = i;
        const std::string reason =
            text ? "text after the data" : fmt::format("a line of zeros (line {}) ends the data", zeroLine + 1);
        leaveOut(account.leftOut, reason, i + 1, ordinal);
        ++ordinal;
    }
    return account;
}

}  // namespace mox
