// The plug-in's keyboard shortcuts: messages, session commands and whether
// the press is marked used.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/frame/keyboard_shortcuts.h"

namespace {

using mox::panels::keyboardShortcut;
using mox::panels::ShortcutContext;
using mox::panels::ShortcutToggles;

// Sets the experiment count alone; the other fields keep their defaults, and a test that needs a
// project file, a hidden panel or the varidome display sets it afterwards.
ShortcutContext withExperiments(int n)
{
    ShortcutContext context;
    context.experimentCount = n;
    return context;
}

TEST(KeyboardShortcuts, EachKeyQueuesItsMessagesAndMarksThePress)
{
    struct Case {
        const char* key;
        // One entry may hold several messages joined by "; ", as for ctrl_e, so the number of
        // entries is not the number of messages.
        std::vector<std::string> messages;
        bool used;
    };
    const std::vector<Case> cases = {
        {"ctrl_B", {"type=Mox_ToggleBoldFonts"}, true},
        {"ctrl_F", {"type=Mox_ToggleFontColor"}, true},
        {"ctrl_K", {"type=Mox_AddSimulationDataForExperiment"}, true},
        {"ctrl_a", {"type=Mox_ModelDirty exp=-1"}, true},
        {"ctrl_b", {"type=Mox_ExpViewRebuild"}, true},
        {"ctrl_d", {"type=Mox_ToggleUI"}, true},
        {"ctrl_e", {"type=Mox_ExpViewRebuild; type=Mox_UpdateChi2Computation"}, true},
        {"ctrl_s", {"type=Mox_Save"}, true},
        {"cmd_s", {"type=Mox_Save"}, true},
        {"ctrl_t", {"type=Mox_ExpViewRebuild"}, true},
        // Outside the table, and case matters.
        {"ctrl_x", {}, false},
        {"ctrl_S", {}, false},
        {"b", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Fresh toggles for each case keep the flips made by ctrl_b and ctrl_t from reaching later
        // cases.
        ShortcutToggles toggles;
        // The count must not be zero here, or ctrl_d would queue nothing and its row would fail.
        const auto effect = keyboardShortcut(c.key, withExperiments(2), toggles);
        EXPECT_EQ(effect.messages, c.messages);
        EXPECT_EQ(effect.used, c.used);
        EXPECT_FALSE(effect.reopen);
        EXPECT_EQ(effect.toggleResidualPlotsWhereMeasured, std::string(c.key) == "ctrl_e");
    }
}

TEST(KeyboardShortcuts, TheDisplayTogglesFlipOnEveryPress)
{
    // The toggle state lives with the caller and is changed through the argument, so the same
    // object must be passed on every press. It starts with observableSSE on and plotSimSteps off,
    // which is why the first ctrl_b yields false and the first ctrl_t yields true.
    ShortcutToggles toggles;
    const ShortcutContext context = withExperiments(1);
    EXPECT_EQ(keyboardShortcut("ctrl_b", context, toggles).setAllDisplayObservableSSE, false);
    EXPECT_EQ(keyboardShortcut("ctrl_b", context, toggles).setAllDisplayObservableSSE, true);
    EXPECT_EQ(keyboardShortcut("ctrl_t", context, toggles).setAllPlotSimSteps, true);
    EXPECT_EQ(keyboardShortcut("ctrl_t", context, toggles).setAllPlotSimSteps, false);
    // Other keys leave both alone.
    const auto other = keyboardShortcut("ctrl_a", context, toggles);
    EXPECT_FALSE(other.setAllDisplayObservableSSE);
    EXPECT_FALSE(other.setAllPlotSimSteps);
    // Two presses bring each toggle back to its start: true, false, true for observableSSE and
    // false, true, false for plotSimSteps.
    EXPECT_TRUE(toggles.observableSSE);
    EXPECT_FALSE(toggles.plotSimSteps);
}

TEST(KeyboardShortcuts, TheMinimalUiNeedsExperimentsAndRelaysOutTheVaridomeDisplay)
{
    ShortcutToggles toggles;
    ShortcutContext context = withExperiments(0);
    // Set before the first press to show that the missing experiments hold back the layout message
    // too, not just the UI toggle.
    context.varidomeShown = true;
    auto effect = keyboardShortcut("ctrl_d", context, toggles);
    EXPECT_TRUE(effect.messages.empty());
    // The press counts as used although nothing was queued.
    EXPECT_TRUE(effect.used);

    context.experimentCount = 3;
    effect = keyboardShortcut("ctrl_d", context, toggles);
    // The toggle is queued ahead of the new layout. The second entry depends on varidomeShown: in
    // the key table above, where it keeps its default, ctrl_d queues the toggle alone.
    EXPECT_EQ(effect.messages, (std::vector<std::string>{
                                   "type=Mox_ToggleUI", "type=Mox_varidomeViewMode cmd=DisplayLayout __countdown__=1"}));
}

TEST(KeyboardShortcuts, ReloadReopensASavedProjectAndNeverMarksThePress)
{
    struct Case {
        const char* key;
        const char* file;
        bool exists;
        bool hidden;
        bool reopens;
        std::vector<std::string> messages;
    };
    // An empty path and a path whose file is gone both reopen nothing. The apostrophe in
    // "run's.mec" must come back unchanged, since the path is returned in its own field and not
    // written into a message. A hidden main panel adds the message that sets the minimal UI.
    const std::vector<Case> cases = {
        {"ctrl_r", "", false, false, false, {}},
        {"ctrl_r", "/gone/run.mec", false, false, false, {}},
        {"ctrl_r", "/p/run's.mec", true, false, true, {}},
        {"cmd_r", "/p/run.mec", true, true, true, {"type=Mox_ToggleUI minimal=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.file);
        ShortcutToggles toggles;
        ShortcutContext context = withExperiments(1);
        context.projectFile = c.file;
        // Existence is told through this flag, so the paths in the table need no files on disk.
        context.projectFileExists = c.exists;
        context.mainPanelHidden = c.hidden;
        const auto effect = keyboardShortcut(c.key, context, toggles);
        EXPECT_FALSE(effect.used);
        // Stops the test on a mismatch, so the dereference below is reached only when a path is
        // there.
        ASSERT_EQ(effect.reopen.has_value(), c.reopens);
        if (c.reopens) {
            EXPECT_EQ(*effect.reopen, c.file);
        }
        EXPECT_EQ(effect.messages, c.messages);
    }
}

}  // namespace
