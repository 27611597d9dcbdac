#pragma once
// Small steps of the panels that build widgets by code: the dynamic tables
// are rebuilt from an emptied panel on every refresh.

#include <span>
#include <string_view>

#include "primitives/typed_number.h"

class ZUI;

// The widget of that name; null when the layout lacks it.
ZUI* findWidget(std::string_view name);
// Shows `text` in the named widget and redraws it; nothing when the layout lacks it.
void setWidgetText(const char* name, std::string_view text);
// A new widget of the class, attached as the last child of `parent`.
ZUI* addChild(ZUI* parent, const char* className, const char* name = nullptr);
// A new small "ZUIButton" on a plot showing `text`, in the plot panels' button
// colours (a plot outside their styled panel would draw white text on white).
ZUI* addPlotButton(ZUI* plot, const char* text);
// A new "ZUIText" showing `text`, attached to `parent`.
ZUI* addText(ZUI* parent, std::string_view text);
// Gives a value cell the range of its kind: what it takes when typed into
// and where a drag stops.
void putValueRange(ZUI* editor, const xcore::NumberRange& range);
// The named panel with its children gone; null when the layout lacks it.
ZUI* emptiedPanel(const char* name);
// A new "ZUICheckMulti" drawn as the hold-fixed padlock (two states),
// attached to `parent`; the caller sets its state and messages.
ZUI* addFixedToggle(ZUI* parent);
// Closes the widgets into a ring: each one's first child tabs forward to the
// next widget and back to the previous one, the last wrapping to the first.
// Null entries are left out; a widget without a child stays in the ring as
// a target but has no editor to set.
void setupZUIVarTabbing(std::span<ZUI* const> widgets);
