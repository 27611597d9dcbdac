/*
 * Two message handlers step the font or text colour of one shared style to its next value, worked
 * out from the current one, and announce the change; without that style they do nothing.
 */
#include "plug_pellan/_mox/ui/frame/font_style_toggles.h"

#include <string>
#include <string_view>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/frame/view_sync_font_style.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"

namespace {

constexpr const char* kTwiddlerStyle = "styleMoxTwiddler";

// A string_view need not end in a zero, so it is copied into a string first.
void putText(ZUI* widget, const char* key, std::string_view text)
{
    widget->putS(key, std::string(text).c_str());
}

}  // namespace

void handleMox_ToggleBoldFonts(ZHashTable*)
{
    ZUI* style = ZUI::zuiFindByName(kTwiddlerStyle);
    if (!style) return;
    putText(style, "font", mox::panels::nextTwiddlerFont(style->getS("font", "")));
    zMsgQueue("type=ZUIStyleChanged which=%s", kTwiddlerStyle);
    zMsgQueue("type=ZUILayout");
}

void handleMox_ToggleFontColor(ZHashTable*)
{
    ZUI* style = ZUI::zuiFindByName(kTwiddlerStyle);
    if (!style) return;
    const std::string_view color = mox::panels::nextTwiddlerTextColor(style->getS("varTextColor", ""));
    putText(style, "varTextColor", color);
    // Edit mode has its own colour key, kept equal so that the text does not change colour while
    // edited.
    putText(style, "varTextColorEditMode", color);
    zMsgQueue("type=ZUIStyleChanged which=%s", kTwiddlerStyle);
    // The old views are torn down before new ones are built.
    clearModelUI();
    createModelUI();
}

namespace {
const ZMsgRegister registerFontStyleToggles{
    {"Mox_ToggleBoldFonts", handleMox_ToggleBoldFonts},
    {"Mox_ToggleFontColor", handleMox_ToggleFontColor},
};
}  // namespace
