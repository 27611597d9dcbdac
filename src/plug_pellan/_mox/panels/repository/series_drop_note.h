#pragma once
// What a drop of measured data on an experiment assigned, as the line under the
// experiment's observables tells it: which traces went to which members, by
// their series values, and what the series has become.
//   "5 traces to the 5 members, L = 1 ... 54 µM"
//   "F to member 3 of 5, L = 8 µM, in place of C; one file with a column per
//    member assigns all 5"
//   "F to member 1 of 5, L = 1 µM; a file dropped on a member's entry under the
//    plot goes to that member, one with a column per member to all 5"
//   "F to the experiment, in place of C; the series now has 1 member"

#include <string>
#include <vector>

#include "plug_pellan/_mox/model/series_member_names.h"

namespace mox::panels {

struct SeriesDrop {
    // How many traces went, and to how many experiments the series had before and has now.
    int traces = 0;
    int membersBefore = 0;
    int members = 0;
    // The position (from 0) of the one member that took a single trace; -1 when each
    // member took one.
    int member = -1;
    // The values of the members that took traces, in series order; empty when the
    // series varies nothing.
    std::vector<SeriesMemberValue> values;
    // The single trace's name and the one it replaced there (empty: none, or the same).
    std::string traceName;
    std::string replacedName;
};

// "L = 1 ... 54 µM" for three or more values that rise or fall throughout, else
// each value ("L = 2, 4, 2 µM"); empty without values.
std::string seriesValuesText(const std::vector<SeriesMemberValue>& values);

std::string seriesDropText(const SeriesDrop& drop);

}  // namespace mox::panels
