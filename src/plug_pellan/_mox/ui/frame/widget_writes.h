#pragma once
// Writes that leave a widget untouched when it holds the value already: any
// write marks the widget, and the next layout pass lays it out again.

#include <string_view>

class ZUI;

// Puts `text` under `key` unless the widget's value there is that text.
void putTextIfNew(ZUI* widget, const char* key, std::string_view text);
