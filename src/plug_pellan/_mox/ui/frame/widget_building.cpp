/*
 * Looks up, creates and fills widgets of the ZUI tree for panels built by code. The lookups return
 * null for a name the layout lacks, while the builders attach their widget through addChild before
 * setting its properties and hand the pointer back for further settings. Text given as a
 * string_view is copied into a std::string first, because the ZUI calls take C strings and a view
 * need not end in a terminator.
 */
#include "plug_pellan/_mox/ui/frame/widget_building.h"

#include <string>
#include <vector>

#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

ZUI* findWidget(std::string_view name) { return ZUI::zuiFindByName(std::string(name).c_str()); }

void setWidgetText(const char* name, std::string_view text)
{
    ZUI* widget = findWidget(name);
    if (!widget) return;
    widget->putS("text", std::string(text).c_str());
    widget->dirty();
}

ZUI* addChild(ZUI* parent, const char* className, const char* name)
{
    ZUI* widget = ZUI::factory(name, className);
    widget->attachTo(parent);
    return widget;
}

ZUI* addPlotButton(ZUI* plot, const char* text)
{
    ZUI* button = addChild(plot, "ZUIButton");
    button->putS("font", "verdana8");
    button->putS("text", text);
    button->putS("buttonColor", "buttonBlue");
    button->putS("buttonPressedColor", "buttonBluePressed");
    button->putU("buttonTextColor", 0xffffffffu);
    return button;
}

ZUI* addText(ZUI* parent, std::string_view text)
{
    ZUI* widget = addChild(parent, "ZUIText");
    widget->putS("text", std::string(text).c_str());
    return widget;
}

void putValueRange(ZUI* editor, const xcore::NumberRange& range)
{
    editor->putD("rangeLow", range.low);
    editor->putD("rangeHigh", range.high);
    editor->putI("rangeLowExclusive", range.lowExclusive ? 1 : 0);
    editor->putI("rangeHighExclusive", range.highExclusive ? 1 : 0);
}

ZUI* emptiedPanel(const char* name)
{
    ZUI* panel = ZUI::zuiFindByName(name);
    if (panel) panel->killChildren();
    return panel;
}

ZUI* addFixedToggle(ZUI* parent)
{
    ZUI* toggle = addChild(parent, "ZUICheckMulti");
    toggle->putI("textureID", moxUi().fixedConstantTex);
    toggle->putF("scaleX", 1.11f);
    toggle->putF("scaleY", 1.11f);
    toggle->putF("textureAspectW", 1.f);
    toggle->putF("textureAspectH", 0.515625f);
    toggle->putI("stateCount", 2);
    return toggle;
}

// Null entries are dropped before the ring is numbered, so neighbours close up over the gap. With
// three widgets, entry 0 tabs to 1 and back to (0 + 3 - 1) % 3 = 2; adding n first keeps the
// unsigned index from wrapping below zero.
void setupZUIVarTabbing(std::span<ZUI* const> widgets)
{
    std::vector<ZUI*> ring;
    for (ZUI* widget : widgets) {
        if (widget) ring.push_back(widget);
    }
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        ZUI* editor = ring[i]->headChild;
        if (!editor) continue;
        editor->putS("tabToZUI", ring[(i + 1) % n]->name);
        editor->putS("tabToZUIBack", ring[(i + n - 1) % n]->name);
    }
}
