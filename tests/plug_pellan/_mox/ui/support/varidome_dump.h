#pragma once
// The Varidome boundary table as a widget dump shows it.

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace moxtest {

// Name, lower and upper bound of each row of the table, in order.
inline std::vector<std::vector<std::string>> varidomeTableRows(const std::filesystem::path& dump)
{
    std::vector<std::string> texts;
    for (const auto& row : dumpSubtree(readDumpRows(dump), "varidomeBoundariesTable"))
        if (row.cls == "ZUIText") texts.push_back(row.text);
    std::vector<std::vector<std::string>> rows;
    // The first three texts are the column heads.
    for (std::size_t i = 3; i + 2 < texts.size(); i += 3) rows.push_back({texts[i], texts[i + 1], texts[i + 2]});
    return rows;
}

}  // namespace moxtest
