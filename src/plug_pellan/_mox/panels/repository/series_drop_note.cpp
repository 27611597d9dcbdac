/*
 * Formats the note on a finished drop from the counts, names and values in SeriesDrop.
 * seriesDropText has three forms: one named trace on a lone experiment, one trace on a chosen
 * member, and traces spread over the members. The last two insert the text of seriesValuesText,
 * which shortens a steadily rising or falling list to its two ends.
 */
#include "plug_pellan/_mox/panels/repository/series_drop_note.h"

#include <cstddef>

#include <fmt/format.h>

namespace mox::panels {
namespace {

std::string counted(int n, const char* one, const char* many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

// The comparison is strict: equal neighbours clear both flags, so 1, 1, 2 does not count as
// monotonic. Fewer than two values return true, which is why the caller checks the size as well.
bool monotonic(const std::vector<SeriesMemberValue>& values)
{
    bool rising = true;
    bool falling = true;
    for (std::size_t k = 1; k < values.size(); ++k) {
        rising = rising && values[k].value > values[k - 1].value;
        falling = falling && values[k].value < values[k - 1].value;
    }
    return rising || falling;
}

}  // namespace

std::string seriesValuesText(const std::vector<SeriesMemberValue>& values)
{
    if (values.empty()) return {};
    const SeriesMemberValue& first = values.front();
    std::string list;
    // 1, 3, 9 becomes "1 ... 9", but 2, 4, 2 is listed in full because its ends alone would hide
    // the 4. Two values are listed too, as there is nothing between them to leave out.
    if (values.size() >= 3 && monotonic(values)) {
        list = fmt::format("{:g} ... {:g}", first.value, values.back().value);
    } else {
        for (std::size_t k = 0; k < values.size(); ++k)
            list += fmt::format("{}{:g}", k == 0 ? "" : ", ", values[k].value);
    }
    // Symbol and unit are taken from the first value and stand for the whole list, so the values
    // must share them.
    return first.unit.empty() ? fmt::format("{} = {}", first.symbol, list)
                              : fmt::format("{} = {} {}", first.symbol, list, first.unit);
}

std::string seriesDropText(const SeriesDrop& drop)
{
    const std::string values = seriesValuesText(drop.values);
    std::string text;
    // An experiment alone has no members to tell apart.
    if (drop.members == 1 && drop.traces == 1 && !drop.traceName.empty()) {
        text = drop.traceName + " to the experiment";
        if (!drop.replacedName.empty()) text += ", in place of " + drop.replacedName;
        // Any earlier count other than 1 means that the drop changed the size of the series, which
        // the note then mentions.
        if (drop.membersBefore != 1) text += "; the series now has 1 member";
        return text;
    }
    // `member` counts from 0 and the text from 1: 2 of 5 reads "member 3 of 5". A value of -1 goes
    // on to the form for several members.
    if (drop.member >= 0) {
        text = fmt::format("{} to member {} of {}", drop.traceName, drop.member + 1, drop.members);
        if (!values.empty()) text += ", " + values;
        if (!drop.replacedName.empty()) text += ", in place of " + drop.replacedName;
        // A single file fills one member; the series as a whole takes a file of columns. On the
        // first member it may have been meant for another: say where those take theirs.
        if (drop.member == 0)
            return text + fmt::format("; a file dropped on a member's entry under the plot goes to that member, "
                                      "one with a column per member to all {}",
                                      drop.members);
        return text + fmt::format("; one file with a column per member assigns all {}", drop.members);
    }
    text = fmt::format("{} to the {}", counted(drop.traces, "trace", "traces"),
                       counted(drop.members, "member", "members"));
    if (!values.empty()) text += ", " + values;
    // The size is mentioned only when it changed: 3 before and 5 now adds "; the series now has 5
    // members".
    if (drop.members != drop.membersBefore)
        text += fmt::format("; the series now has {}", counted(drop.members, "member", "members"));
    return text;
}

}  // namespace mox::panels
