#pragma once
// A series member's entry in its experiment's plot legend takes a dragged data
// row as the observable rows do, for that member and that observable: the way
// to give one member of a series a file of its own.

#include <optional>

class ZUI;

// Makes the legend entry of observable `observable` of member `member` (its
// place in the series, master 0) of the series of master experiment `master`
// a target of data drags.
void acceptDataDropsOnLegendEntry(ZUI* entry, int master, int observable, int member);

// The experiment a drop on `target` goes to: nullopt when the target is no
// legend entry, -1 when the member it names is no longer in the series.
std::optional<int> legendEntryMember(ZUI* target);
