// The minimal interface: switching between it and the main panel, its
// reaction-times table and its height.

#include "plug_pellan/_mox/ui/dialogs/minimal_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "plug_pellan/_mox/panels/dialogs/reaction_times_fixture.h"
#include "oxulib/support/scratch_dir.h"
#include "plug_pellan/_mox/ui/dialogs/dialog_widgets_fixture.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace {

using dialogtest::experimentWithSteps;

using dialogtest::drainBrief;
using dialogtest::send;

// Copies the sibling list into a vector for access by index. The pointers hold only until the
// panel is rebuilt, so take a new copy after each rebuild or toggle.
std::vector<ZUI*> children(ZUI* panel)
{
    std::vector<ZUI*> out;
    for (ZUI* c = panel->headChild; c; c = c->next) out.push_back(c);
    return out;
}

// Builds the few named panels that the toggle works on, starting with the main panel shown and the
// minimal one hidden. The times table is filled from the global document, so its model is set here
// and emptied again in TearDown.
class MinimalUI : public dialogtest::DialogWidgets {
protected:
    void SetUp() override
    {
        DialogWidgets::SetUp();
        ZUI* root = make("ZUIPanel", "minimalTestRoot");
        main_ = make("ZUIPanel", "moxZUI", root);
        plugin_ = make("ZUIPanel", "pluginPanel", root);
        dialog_ = make("ZUIPanel", "moxMinimalUI", root);
        dialog_->putI("hidden", 1);
        for (const char* name :
             {"minimalRatesDynamicTablePanel", "minimalConstantsDynamicTablePanel", "minimalReactionTimesDynamicTablePanel"})
            make("ZUIPanel", name, dialog_);
        times_ = ZUI::zuiFindByName("minimalReactionTimesDynamicTablePanel");
        // The fixture's fresh context has no main panel, and the toggle is fatal without one.
        moxUi().uiPanel = main_;
        documentForInPlaceEdits().model = kinetics::System{};
        // Two steps give the times table three lines: its heading, 0.5 and 2.0.
        documentForInPlaceEdits().model.experiments.push_back(experimentWithSteps("Jump", -1, {0.5, 2.0}));
    }
    void TearDown() override
    {
        documentForInPlaceEdits().model = kinetics::System{};
        DialogWidgets::TearDown();
    }

    ZUI* main_ = nullptr;
    ZUI* plugin_ = nullptr;
    ZUI* dialog_ = nullptr;
    ZUI* times_ = nullptr;
};

// In the order they are queued, with redraw notices left out. The values are zeros and plain
// flags, so the same list serves at any scaling.
const std::vector<std::string> kToMinimal = {
    "ZUISet key=hidden val=1 toZUI=moxZUI",
    "ZUISet key=layoutManual_x val=0 toZUI=pluginPanel",
    "ZUISet key=layoutManual_w val=W 0 - toZUI=pluginPanel",
    "ZUIShow toZUI=moxMinimalUI",
};

TEST_F(MinimalUI, PlainToggleAlternatesBetweenTheTwoInterfaces)
{
    // At this scaling the expected offset is R660, which is 440 times 1.5. The base TearDown puts
    // the old scaling back.
    ZUI_SCALING = 1.5f;
    const std::vector<std::string> toMain = {
        "zuiDialogClose dialogName=moxMinimalUI",
        "ZUISet key=hidden val=0 toZUI=moxZUI",
        "ZUISet key=layoutManual_x val=R660 toZUI=pluginPanel",
        "ZUISet key=layoutManual_w val=W R660 - toZUI=pluginPanel",
    };
    // The second round starts from what the first left behind, so a switch back that restored only
    // part of the state would show here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        send("type=Mox_ToggleUI");
        // Hidden at once, so rebuilders running before the queue see the minimal interface.
        EXPECT_EQ(main_->hidden, 1);
        EXPECT_FALSE(children(times_).empty());
        // peekBrief() puts the messages back in the queue; drainBrief() would leave the pump below
        // nothing to apply.
        EXPECT_EQ(dialogtest::peekBrief(), kToMinimal);
        pump();
        EXPECT_EQ(main_->hidden, 1);
        EXPECT_EQ(dialog_->hidden, 0);
        EXPECT_STREQ(plugin_->getS("layoutManual_w", ""), "W 0 -");

        send("type=Mox_ToggleUI");
        // The table is emptied by the handler itself, before the queue runs. Showing the main
        // panel again is a queued message, so that is checked only after the pump.
        EXPECT_TRUE(children(times_).empty());
        EXPECT_EQ(dialogtest::peekBrief(), toMain);
        pump();
        EXPECT_EQ(main_->hidden, 0);
        EXPECT_EQ(dialog_->hidden, 1);
        EXPECT_STREQ(plugin_->getS("layoutManual_x", ""), "R660");
        EXPECT_STREQ(plugin_->getS("layoutManual_w", ""), "W R660 -");
    }
}

TEST_F(MinimalUI, MinimalWhileShownRebuildsAndStaysMinimal)
{
    // With minimal=1 the message names the interface instead of alternating, so the second send
    // below does not go back. The queued messages are thrown away here, and what is checked
    // afterwards is what the handler did directly.
    send("type=Mox_ToggleUI minimal=1");
    EXPECT_EQ(drainBrief(), kToMinimal);
    const int height = dialog_->getI("layoutManual_h", 0);
    const std::size_t rows = children(times_).size();

    // One more mixing step: one more line of 17 pixels.
    documentForInPlaceEdits().model.experiments.push_back(experimentWithSteps("Pulse", -1, {1.0}));
    send("type=Mox_ToggleUI minimal=1");
    EXPECT_EQ(drainBrief(), kToMinimal);
    EXPECT_EQ(main_->hidden, 1);
    // Each line is two widgets, a label and an editor, so one more step adds two children.
    EXPECT_EQ(children(times_).size(), rows + 2);
    EXPECT_EQ(dialog_->getI("layoutManual_h", 0), height + 17);
    // The height is a whole number of 17 pixel lines, at least 5 + 3 = 8 of them, or 136 pixels.
    EXPECT_EQ(height % 17, 0);
    EXPECT_GE(height / 17, 5 + 3) << "five extra lines and the three of the times table";
}

TEST_F(MinimalUI, ReactionTimesTableEditsEachStepDurationOfTheModel)
{
    kinetics::System model;
    model.experiments.push_back(experimentWithSteps("Rapid mix", -1, {0.1}));
    model.experiments.push_back(experimentWithSteps("Series", -1, {1.0, 2.0, 3.0}));
    // Has the name and steps of the experiment before it but 1 in place of -1, and gets no lines
    // of its own.
    model.experiments.push_back(experimentWithSteps("Series", 1, {1.0, 2.0, 3.0}));

    // A rebuild starts from an empty panel.
    reactionTimesTableCreate(times_, model);
    // The return value counts lines: the heading, one for Rapid mix and three for Series make 5.
    // At two widgets a line that is 10 children, and a second build that kept the old ones would
    // have more.
    ASSERT_EQ(reactionTimesTableCreate(times_, model), 5);
    const std::vector<ZUI*> w = children(times_);
    ASSERT_EQ(w.size(), 2u + 2u * 4u);
    EXPECT_STREQ(w[0]->getS("class", ""), "ZUIText");
    EXPECT_STREQ(w[0]->getS("text", ""), "Reaction Times");
    EXPECT_STREQ(w[0]->getS("style", ""), "styleSubheader");
    // The default "?" would show if the text were missing, so this asks for a text that is set and
    // empty.
    EXPECT_STREQ(w[1]->getS("text", "?"), "");

    struct Row {
        const char* label;
        double* duration;
        int mixstep;
    };
    // The addresses are taken after the last push_back, since adding an experiment can move the
    // others. A single step is labelled with the bare name; several are numbered from 1, while
    // mixstep counts from 0.
    const std::vector<Row> rows = {{"Rapid mix", &model.experiments[0].mixsteps[0].duration, 0},
                                   {"Series Step 1", &model.experiments[1].mixsteps[0].duration, 0},
                                   {"Series Step 2", &model.experiments[1].mixsteps[1].duration, 1},
                                   {"Series Step 3", &model.experiments[1].mixsteps[2].duration, 2}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        // The heading takes w[0] and w[1], so row i has its label at 2 + 2i and its editor at 3 +
        // 2i; row 2 is w[6] and w[7].
        ZUI* label = w[2 + 2 * i];
        ZUI* editor = w[3 + 2 * i];
        EXPECT_STREQ(label->getS("text", ""), rows[i].label);
        EXPECT_STREQ(editor->getS("class", ""), "ZUIVar");
        EXPECT_EQ(editor->getp("valPtr"), rows[i].duration);
        EXPECT_STREQ(editor->getS("style", ""), "styleMoxTwiddler");
        EXPECT_STREQ(editor->getS("type", ""), "double");
        EXPECT_EQ(editor->getI("stdNotationPowLimit", 0), 3);
        EXPECT_EQ(editor->getI("significantDigits", 0), 4);
        EXPECT_EQ(editor->getI("formatShortest", 0), 1);
        EXPECT_DOUBLE_EQ(editor->getD("rangeLow", 0.0), 1e-9);
        EXPECT_STREQ(editor->getS("layout_cellFill", ""), "w");
        const std::string step = std::to_string(rows[i].mixstep);
        EXPECT_EQ(std::string(editor->getS("sendMsgOnEditComplete", "")),
                  "type=Mox_SimulationDurationEdited mixstep=" + step);
        // The message sent while the value is changing differs from the one for a finished edit
        // only by twiddle=1.
        EXPECT_EQ(std::string(editor->getS("sendMsgOnVarChanging", "")),
                  "type=Mox_SimulationDurationEdited mixstep=" + step + " twiddle=1");
    }
    // The editor writes the model in place.
    static_cast<ZUIVar*>(w[7])->setDouble(4.5);
    // w[7] is the editor of row 2, Series Step 2, so the duration at index 1 goes from 2.0 to 4.5.
    EXPECT_DOUBLE_EQ(model.experiments[1].mixsteps[1].duration, 4.5);

    // An empty model still gets the heading line. This rebuild also removes the editors that point
    // into the local model before it goes out of scope.
    kinetics::System empty;
    EXPECT_EQ(reactionTimesTableCreate(times_, empty), 1);
    EXPECT_EQ(children(times_).size(), 2u);
}

TEST_F(MinimalUI, HeightGrowsAndShrinksByLines)
{
    dialog_->putI("layoutManual_h", 289);
    // Five lines add 76 to 289, and taking five away must remove the same 76 with no rounding left
    // over.
    adjustMinimalUIHeightByLines(5);
    EXPECT_FLOAT_EQ(dialog_->getF("layoutManual_h", 0.f), 365.f);
    adjustMinimalUIHeightByLines(-5);
    EXPECT_FLOAT_EQ(dialog_->getF("layoutManual_h", 0.f), 289.f);
}

using MinimalUIDeathTest = MinimalUI;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the second name for
// the fixture.
TEST_F(MinimalUIDeathTest, ToggleWithoutTheMainPanelIsFatal)
{
    ScratchDir scratch;
    moxUi().uiPanel = nullptr;
    // The statement runs in a child process, so entering the scratch folder leaves the test's own
    // working folder alone. The text is matched against what the child writes to stderr.
    EXPECT_DEATH((scratch.enter(), send("type=Mox_ToggleUI")), "uiPanel");
}

}  // namespace
