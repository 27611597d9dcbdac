#pragma once
// The two widgets a drag of a data list row onto an observable goes between, found in a
// widget dump: the row's content panel, which emits the row, and the observable's row,
// which accepts it.

#include <cstddef>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace moxtest {

struct DataDragEnds {
    std::string emitter;
    std::string acceptor;
};

// The row of the data list whose description text is named `description`
// ("DataRepoItemExpDesc<id>"; any row's, the first, when empty) and the row of observable 0
// of the shown experiment; a name is empty where the dump has no such widget.
inline DataDragEnds dataDragEnds(const std::vector<DumpRow>& rows, const std::string& description)
{
    const auto ancestor = [&](std::size_t at, int levels) {
        const int depth = rows[at].depth - levels;
        while (at > 0 && rows[at].depth != depth) --at;
        return rows[at].name;
    };
    const auto describes = [&](const std::string& name) {
        return description.empty() ? name.rfind("DataRepoItemExpDesc", 0) == 0 : name == description;
    };
    DataDragEnds ends;
    bool inList = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == "dataList") inList = true;
        // The content panel holds the row's plot and its texts (the description last).
        if (inList && ends.emitter.empty() && describes(rows[i].name)) ends.emitter = ancestor(i, 3);
        if (rows[i].name == "Mox_ExperimentObservablesEdit00") ends.acceptor = ancestor(i, 1);
    }
    return ends;
}

}  // namespace moxtest
