#pragma once

// The widget of a name in the live tree, or null.

#include <string>

#include "oxulib/zui/zui.h"

inline ZUI* named(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }
