#pragma once
// Widgets named by a prefix and a number ("Mox_DataPlotPanel12"), as the loops over the
// collections or experiments find one per item: the name is put together without the heap.

#include <string_view>

class ZUI;

// The widget named `prefix` followed by the decimal `number`; null when there is none.
ZUI* findNumberedWidget(std::string_view prefix, int number);
