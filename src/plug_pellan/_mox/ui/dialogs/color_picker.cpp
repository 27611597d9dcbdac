/*
 * Loads one colour into the widgets of the shared colour picker dialog, rewires its buttons for
 * this caller, and then queues the message that opens it.
 */
#include "plug_pellan/_mox/ui/dialogs/color_picker.h"

#include <string>

#include "oxulib/image/zrgbhsv.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "trace_log/trace_log.h"

void pickColor(std::string_view title, std::string_view okMsg, unsigned int current, unsigned int reset)
{
    ZUI* titleText = ZUI::zuiFindByName("colorPickerTitle");
    ZUI* control = ZUI::zuiFindByName("colorPickerControl");
    ZUI* cancel = ZUI::zuiFindByName("colorPickerCancel");
    ZUI* resetButton = ZUI::zuiFindByName("colorPickerReset");
    // Checked before the first write, so an incomplete layout leaves the picker untouched.
    if (!titleText || !control || !cancel || !resetButton) {
        trace("pickColor: the layout has no complete colour picker\n");
        return;
    }
    titleText->putS("text", std::string(title).c_str());
    const std::string controlName = control->name;
    // Two messages in one string: the first restores the opening colour, the second closes the
    // dialog. The packed colour is written as an unsigned decimal, 0xFF0000FF as 4278190335.
    cancel->putKeyStr("sendMsg", "type=ZUIColor_SetColor toZUI=%s colorI=%u; type=zuiDialogClose dialogName=moxColorPicker",
                      controlName.c_str(), current);
    control->putS("sendMsg", std::string(okMsg).c_str());
    resetButton->putKeyStr("sendMsg", "type=ZUIColor_SetColor toZUI=%s colorI=%u", controlName.c_str(), reset);

    float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
    // The control takes hue, saturation and value, so the packed colour is split into channels
    // first; alpha bypasses the second conversion.
    zRGBAI_to_RGBAF(static_cast<int>(current), r, g, b, a);
    float hue = 0.f, sat = 0.f, val = 0.f;
    zRGBF_to_HSVF(r, g, b, hue, sat, val);
    control->putF("val", val);
    control->putF("sat", sat);
    control->putF("hue", hue);
    control->putF("alpha", a);
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=moxColorPicker");
}
