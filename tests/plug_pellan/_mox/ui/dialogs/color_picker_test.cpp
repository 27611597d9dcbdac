// The colour picker opened on a colour: what it shows, and Cancel putting the
// colour back after the user changed it.

#include "plug_pellan/_mox/ui/dialogs/color_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/dialogs/dialog_widgets_fixture.h"

namespace {

// The colour of each "ObsColorPicked" message: r, g, b, a.
std::vector<std::vector<float>> picked;

class ColorPicker : public dialogtest::DialogWidgets {
protected:
    void SetUp() override
    {
        DialogWidgets::SetUp();
        dialog_ = make("ZUIPanel", "moxColorPicker");
        dialog_->putI("hidden", 1);
        title_ = make("ZUIText", "colorPickerTitle", dialog_);
        control_ = make("ZUIColor", "colorPickerControl", dialog_);
        cancel_ = make("ZUIButton", "colorPickerCancel", dialog_);
        reset_ = make("ZUIButton", "colorPickerReset", dialog_);
        picked.clear();
        zMsgSetHandler("ObsColorPicked", [](ZHashTable* m) {
            picked.push_back({m->getF("r"), m->getF("g"), m->getF("b"), m->getF("a")});
        });
    }
    static void expectPicked(std::vector<float> rgba)
    {
        ASSERT_EQ(picked.size(), 1u);
        for (std::size_t i = 0; i < rgba.size(); ++i) EXPECT_NEAR(picked[0][i], rgba[i], 1e-5f) << i;
    }
    void expectShows(float hue, float sat, float val, float alpha)
    {
        EXPECT_NEAR(control_->getF("hue"), hue, 1e-5f);
        EXPECT_NEAR(control_->getF("sat"), sat, 1e-5f);
        EXPECT_NEAR(control_->getF("val"), val, 1e-5f);
        EXPECT_NEAR(control_->getF("alpha"), alpha, 1e-5f);
    }
    // Queues a button's message text, as a click does, and dispatches it.
    static void press(ZUI* button)
    {
        zMsgQueue("%s", button->getS("sendMsg", ""));
        pump();
    }

    ZUI* dialog_ = nullptr;
    ZUI* title_ = nullptr;
    ZUI* control_ = nullptr;
    ZUI* cancel_ = nullptr;
    ZUI* reset_ = nullptr;
};

TEST_F(ColorPicker, OpensOnTheColourAndCancelRestoresIt)
{
    // 0x3366CC80: r 0.2, g 0.4, b 0.8, alpha 128/255. Blue is the largest:
    // value 0.8, saturation (0.8 - 0.2) / 0.8, hue (4 + (0.2 - 0.4) / 0.6) / 6 = 11/18.
    pickColor("Observable 2", "type=ObsColorPicked exp=0 obs=1", 0x3366CC80u, 0xFF0000FFu);
    EXPECT_STREQ(title_->getS("text", ""), "Observable 2");
    EXPECT_STREQ(control_->getS("sendMsg", ""), "type=ObsColorPicked exp=0 obs=1");
    expectShows(11.f / 18.f, 0.75f, 0.8f, 128.f / 255.f);
    EXPECT_EQ(dialogtest::peekBrief(), std::vector<std::string>{"zuiPredefinedDialogOpen dialogName=moxColorPicker"});
    pump();
    ASSERT_EQ(dialog_->hidden, 0);

    // The user drags to another colour, then cancels.
    zMsgQueue("type=ZUIColor_SetColor toZUI=colorPickerControl colorI=%u", 0x00FF00FFu);
    pump();
    expectShows(1.f / 3.f, 1.f, 1.f, 1.f);
    picked.clear();
    press(cancel_);
    expectShows(11.f / 18.f, 0.75f, 0.8f, 128.f / 255.f);
    // The owner hears the colour restored.
    expectPicked({0.2f, 0.4f, 0.8f, 128.f / 255.f});
    EXPECT_EQ(dialog_->hidden, 1);
}

TEST_F(ColorPicker, ResetSetsTheResetColour)
{
    pickColor("Observable 1", "type=ObsColorPicked exp=0 obs=0", 0x3366CCFFu, 0xFF000080u);
    pump();
    picked.clear();
    press(reset_);
    expectShows(0.f, 1.f, 1.f, 128.f / 255.f);
    expectPicked({1.f, 0.f, 0.f, 128.f / 255.f});
    EXPECT_EQ(dialog_->hidden, 0) << "Reset keeps the picker open";
}

}  // namespace
