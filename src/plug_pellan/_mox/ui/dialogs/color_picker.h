#pragma once
// The colour picker dialog "moxColorPicker" of the layout script, opened for
// one colour at a time.

#include <string_view>

// Opens the picker on `current` (packed 0xRRGGBBAA). Every change of the colour
// sends `okMsg` with the colour appended; Cancel sends `current` back (so the
// receiver of `okMsg` sees the colour restored) and closes; Reset sets `reset`.
void pickColor(std::string_view title, std::string_view okMsg, unsigned int current, unsigned int reset);
