// The plug-in's layout script, run without a window after the shell's, as the
// program runs them: it parses cleanly, defines every name the frame
// addresses, holds the palette and fonts the code reads, and its buttons and
// checks send the messages the handlers take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fitting/config/varidome_settings.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/panels/frame/layout_names.h"
#include "plug_pellan/_mox/ui/frame/layout_check.h"

namespace {

const std::string kSource = PELLAN_SOURCE_DIR;

// Filled by the fontLoad hook, which captures nothing and so needs a variable at namespace scope.
// SetUp clears it before the scripts run, so it holds the fonts of the current test's run.
std::vector<std::string> loadedFonts;

// Widgets, the modal stack and the message queue are static state that outlives a test, so SetUp
// and TearDown both empty them. Only widgets without a parent are told to die here; their children
// are left to them.
void killAllWidgets() {
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        // The walk goes over the slots of the hash, and an empty slot gives null.
        if (auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i))) {
            if (!w->parent) w->die();
        }
    }
    // Collected after the walk, so the table is not emptied while the loop is still reading it.
    // The queue is drained last, which also removes whatever the dying widgets sent.
    ZUI::zuiGarbageCollect();
    ZUI::modalStackTop = 0;
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// A message taken from the queue. The table is a plain owning pointer: copying a Message copies
// only the pointer, so each table must be deleted once, through freeAll.
struct Message {
    std::string type;
    ZHashTable* table;
};

// Builds the whole widget tree afresh for each test from the two scripts. Tests then act on a
// widget with click or drawCheck, which leave messages in the queue, and either read those with
// drain or let them take effect with dispatchQueued.
class LayoutScript : public ::testing::Test {
protected:
    // What the error trap caught while the plug-in's script ran; empty when it parsed cleanly. The
    // shell's script runs before the trap is set and is not covered.
    std::string scriptErrors;

    void SetUp() override {
        // The widget classes must be registered before a script can create widgets of them.
        zuiWidgetsRegister();
        killAllWidgets();
        ZUI_SCALING = 1.f;
        loadedFonts.clear();
        zuiHooks = ZUIHooks{};
        // Stands in for real font loading, which needs a window: it only notes the name. It has to
        // be in place before the scripts run, because they are what loads the fonts.
        zuiHooks.fontLoad = [](const char* name, const char*, float, int, int) { loadedFonts.emplace_back(name); };

        ZHashTable shellVars(8);
        shellVars.putS("core", (kSource + "/src/oxulib/zui").c_str());
        // The shell goes first because the plug-in's column is hung below pluginExtraZUI, which
        // belongs to the shell.
        ZUI::zuiExecuteFile((kSource + "/src/tovracore/data/main.zui").c_str(), &shellVars);

        ZHashTable pluginVars(8);
        pluginVars.putS("plugin", (kSource + "/src/plug_pellan/_mox/ui/data/").c_str());
        pluginVars.putS("version", "test");
        ZUI::zuiSetErrorTrap(1);
        ZUI::zuiExecuteFile((kSource + "/src/plug_pellan/_mox/ui/data/_mox.zui").c_str(), &pluginVars);
        // The pointer is null when nothing was trapped, and a std::string must not be built from
        // null. The text is copied before the trap is switched off.
        scriptErrors = ZUI::zuiErrorMsg ? ZUI::zuiErrorMsg : "";
        ZUI::zuiSetErrorTrap(0);
        // Messages queued while the scripts loaded are thrown away, so that a test's first drain
        // finds only what the test caused.
        std::vector<Message> fromScripts = drain();
        freeAll(fromScripts);
    }

    void TearDown() override {
        killAllWidgets();
        zuiHooks = ZUIHooks{};
    }

    // A missing name is recorded as a failure, but null still comes back: gtest's fatal ASSERT
    // needs a function returning void, so a caller that must stop there asserts on the result
    // itself.
    static ZUI* find(const char* name) {
        ZUI* w = ZUI::zuiFindByName(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The queued messages, taken out of the queue (the caller frees them).
    static std::vector<Message> drain() {
        // The order of the queue is kept, so the first element is the message sent first.
        std::vector<Message> out;
        while (ZHashTable* m = zMsgDequeue()) out.push_back({m->getS("type", ""), m});
        return out;
    }

    // Clearing the list as well leaves no dangling pointers behind, and a second call does
    // nothing.
    static void freeAll(std::vector<Message>& messages) {
        for (Message& m : messages) delete m.table;
        messages.clear();
    }

    // Routes the queued messages through the widget tree, as the shell does.
    static void dispatchQueued() {
        // The queue is emptied before anything is dispatched. A message that a handler queues
        // meanwhile is therefore not handled in this pass; it waits for the next drain or
        // dispatch.
        std::vector<Message> messages = drain();
        for (Message& m : messages) ZUI::zuiDispatchTree(m.table);
        freeAll(messages);
    }

    // A left press followed by a release, handed straight to the widget. Position and visibility
    // play no part, so buttons in hidden panels can be clicked too. The resulting messages are
    // only queued.
    static void click(ZUI* w) {
        // On the stack and never queued: tables from the queue get deleted, which would be wrong
        // for this one.
        ZHashTable press(8);
        press.putS("type", "ZUIMouseClickOn");
        press.putS("dir", "D");
        press.putS("which", "L");
        w->handleMsg(&press);
        ZHashTable release(8);
        release.putS("type", "ZUIMouseReleaseDrag");
        w->handleMsg(&release);
    }

    // A check sends its selection messages when it is drawn.
    static void drawCheck(ZUI* check) { static_cast<ZUIButton*>(check)->checkSendSelectedMsg(); }

    // Depth-first search below `under`, which is not itself considered; the first match wins and
    // null means none. The label must match whole, so "Accept" does not stop at a button reading
    // "Accept All".
    static ZUI* buttonLabelled(ZUI* under, const std::string& text) {
        for (ZUI* c = under->headChild; c; c = c->next) {
            if (std::string(c->getS("class", "")) == "ZUIButton" && text == c->getS("text", "")) return c;
            if (ZUI* found = buttonLabelled(c, text)) return found;
        }
        return nullptr;
    }

    // A widget counts as shown only if neither it nor any ancestor is hidden, so one inside a
    // closed section is not shown whatever its own flag says.
    static bool shown(const char* name) {
        for (ZUI* a = ZUI::zuiFindByName(name); a; a = a->parent) {
            if (a->hidden) return false;
        }
        // For an unknown name the loop never runs, so the lookup is repeated to answer false.
        // Unlike find, this records no failure.
        return ZUI::zuiFindByName(name) != nullptr;
    }
};

TEST_F(LayoutScript, ParsesCleanlyAndDefinesEveryNameTheFrameAddresses) {
    EXPECT_EQ(scriptErrors, "");
    std::vector<std::string> absentFrameNames;
    const std::vector<std::string> absent = absentLayoutNames();
    for (const auto& entry : mox::panels::layoutNames()) {
        // The table also lists names with other users; only those the frame addresses are judged
        // here.
        if (entry.user != mox::panels::LayoutNameUser::Frame) continue;
        for (const std::string& name : absent) {
            if (name == entry.name) absentFrameNames.push_back(name);
        }
    }
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // missing names.
    EXPECT_EQ(absentFrameNames, std::vector<std::string>{});

    // The column hangs below the shell's plug-in area, which the shell empties at each switch.
    ZUI* column = find("moxZUIScrollable");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->parent, ZUI::zuiFindByName("pluginExtraZUI"));
    EXPECT_EQ(find("moxZUI")->parent, column);
    EXPECT_TRUE(shown("moxZUI"));
    for (const char* dialog : {"moxTutorial", "moxMinimalUI", "moxColorPicker", "batchEditDialog",
                               "moxFreeEnergyDialog", "fitResultPanel"}) {
        EXPECT_FALSE(shown(dialog)) << dialog;
    }
    EXPECT_STREQ(find("colorPickerControl")->getS("class", ""), "ZUIColor");
    EXPECT_STREQ(find("moxCalculationToggleButton")->getS("text", ""), "Pause");
}

TEST_F(LayoutScript, HoldsThePaletteAndFontsTheCodeReads) {
    for (const char* colour :
         {"plotBackground", "plotLegendColor", "plotAxisColor", "plotMajorColor", "plotMinorColor", "yellowText",
          "darkGreenText", "buttonGreen", "buttonYellow", "buttonRed", "buttonGreenPressed", "buttonYellowPressed",
          "buttonRedPressed", "buttonBlue", "buttonBluePressed", "darkRedText", "purpleText", "invisible",
          "moxSelected", "moxPanelGreyMedium", "dataFrameSelected", "dataFrameNormal",
          "expGraphBackgroundExcluded"}) {
        // Only the presence of the key is checked; the script may change the colour itself without
        // failing here.
        EXPECT_TRUE(ZUI::colorPaletteHash.has(colour)) << colour;
    }
    for (const char* font : {"subheader", "verbold"}) {
        EXPECT_NE(std::find(loadedFonts.begin(), loadedFonts.end(), font), loadedFonts.end()) << font;
    }
    // This is the state the bold and colour switches start from: the first press turns controls
    // into verbold and yellowText into darkGreenText.
    ZUI* twiddler = find("styleMoxTwiddler");
    ASSERT_NE(twiddler, nullptr);
    EXPECT_STREQ(twiddler->getS("font", ""), "controls");
    EXPECT_STREQ(twiddler->getS("varTextColor", ""), "yellowText");
    EXPECT_STREQ(twiddler->getS("varTextColorEditMode", ""), "yellowText");
}

// A colour key neither the widget nor an ancestor holds draws white: a
// disabled button of a window that sets its button colours but not the
// disabled ones shows as an empty white bar, its label white on white.
TEST(LayoutScriptText, EveryWindowSettingButtonColoursSetsTheDisabledOnes) {
    // Works on the text of the script, not on widgets, so it needs neither the fixture nor a run
    // of the scripts.
    std::ifstream in(std::string(PELLAN_SOURCE_DIR) + "/src/plug_pellan/_mox/ui/data/_mox.zui");
    ASSERT_TRUE(in);
    // Exactly two spaces before the colon: only definitions at that depth open a new window.
    // Widgets nested deeper do not match and leave the current window as it is.
    const std::regex window(R"(^  :(\w+) = ZUI)");
    // Exactly four spaces: a key set with a plus sign directly on the window, not one set on a
    // nested widget.
    const std::regex inherited(R"(^    \+(\w+) = )");
    std::map<std::string, std::set<std::string>> keys;
    std::string current;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // A line either opens a window or adds a key to the one open now. Keys found before the
        // first window are dropped, as there is nothing to file them under.
        if (std::regex_search(line, m, window)) current = m[1];
        else if (!current.empty() && std::regex_search(line, m, inherited)) keys[current].insert(m[1]);
    }
    // Guards the patterns themselves: if the script's indentation changed, they would match
    // nothing and the check below would pass without having looked at anything.
    ASSERT_GT(keys.size(), 10u);
    std::vector<std::string> lacking;
    for (const auto& [name, set] : keys) {
        // A window that does not set buttonColor is outside the rule. One that does adds an entry
        // for each of the two disabled keys it lacks.
        if (!set.count("buttonColor")) continue;
        for (const char* key : {"buttonDisabledColor", "buttonDisabledTextColor"})
            if (!set.count(key)) lacking.push_back(name + " " + key);
    }
    EXPECT_EQ(lacking, std::vector<std::string>{});
}

TEST_F(LayoutScript, ButtonsSendTheirCommands) {
    struct Case {
        const char* under;
        const char* label;
        const char* type;
    };
    // Each label is looked up under its own panel, since short ones such as "OK" or "Open" may
    // occur elsewhere in the tree.
    for (const Case& c : {Case{"projectContainerPanel", "New", "Mox_NewProject"},
                          Case{"projectContainerPanel", "Open", "Mox_Open"},
                          Case{"projectContainerPanel", "Save", "Mox_Save"},
                          Case{"projectContainerPanel", "Save As", "Mox_SaveAs"},
                          Case{"projectContainerPanel", "Python", "Mox_ShowPythonStatus"},
                          Case{"projectContainerPanel", "Pause", "Mox_suspendCalculationToggle"},
                          Case{"moxTutorial", "OK", "Mox_TutorialOK"}}) {
        SCOPED_TRACE(c.label);
        ZUI* button = buttonLabelled(find(c.under), c.label);
        ASSERT_NE(button, nullptr);
        click(button);
        std::vector<Message> sent = drain();
        std::vector<std::string> types;
        for (const Message& m : sent) {
            // ZUIDirty may be sent at any point, so it is left out before looking at the front.
            // Further messages after the command are allowed.
            if (m.type != "ZUIDirty") types.push_back(m.type);
        }
        freeAll(sent);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.front(), c.type);
    }
}

TEST_F(LayoutScript, TutorialOKClosesTheTutorial) {
    ZUI* tutorial = find("moxTutorial");
    // The tutorial starts hidden, so without this the final check would hold even if the button
    // did nothing.
    tutorial->hidden = 0;
    click(buttonLabelled(tutorial, "OK"));
    // The click only queues messages; the tutorial closes once they are routed through the tree.
    dispatchQueued();
    EXPECT_TRUE(tutorial->hidden);
}

// Each case pairs a toggle with a widget that lies inside its section. Whether the section is open
// is judged by that inner widget being shown, which takes in every hidden ancestor on the way up.
TEST_F(LayoutScript, EachSectionToggleOpensAndClosesItsOwnSection) {
    struct Case {
        const char* toggle;
        const char* inside;
    };
    const std::vector<Case> cases = {
        {"toggleProjectEditor", "modelFilename"},   {"toggleModelEditor", "reactionDisplay"},
        {"toggleDataFitEditor", "totalSSEValue"},   {"toggleVaridomeEditor", "viewVaridome"},
        {"toggleExperimentEditor", "plotSingleExp"}, {"toggleDataRepository", "plotSingleData"},
    };
    // First drawing: each section follows its toggle's initial state.
    for (const Case& c : cases) drawCheck(find(c.toggle));
    dispatchQueued();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggle);
        ZUI* toggle = find(c.toggle);
        // The starting state is read, not assumed, as sections may start open or closed.
        const bool open = toggle->getI("selected", 0) != 0;
        EXPECT_EQ(shown(c.inside), open);
        // Two clicks bring the toggle back: a section that starts open is closed in round 0 and
        // open again in round 1. The next case thus begins from the initial layout.
        for (int round = 0; round < 2; ++round) {
            click(toggle);
            // The click changes the selection, but the show or hide message is sent only when the
            // check is drawn, and acts only when dispatched. All three steps are needed in this
            // order.
            drawCheck(toggle);
            dispatchQueued();
            const bool nowOpen = toggle->getI("selected", 0) != 0;
            EXPECT_EQ(nowOpen, round == 0 ? !open : open);
            EXPECT_EQ(shown(c.inside), nowOpen);
            // The toggle stays reachable when its section is closed.
            EXPECT_TRUE(shown(c.toggle));
            // Other sections are left as they were.
            for (const Case& other : cases) {
                if (other.toggle == c.toggle) continue;
                // Each other section must still agree with its own toggle, which catches a toggle
                // wired to a neighbour's section.
                EXPECT_EQ(shown(other.inside), find(other.toggle)->getI("selected", 0) != 0) << other.toggle;
            }
        }
    }
}

TEST_F(LayoutScript, ViewOptionChecksSetTheProjectOption) {
    for (const char* name : {"continuousSim", "rateBoundariesDisplay", "rateDependencyDisplay", "repoShowData2d",
                             "repoShowSpectra3d", "repoShowSpectraFits"}) {
        SCOPED_TRACE(name);
        ZUI* check = find(name);
        ASSERT_NE(check, nullptr);
        for (int value : {1, 0}) {
            // Sets the state directly instead of clicking, so the value under test does not depend
            // on how the check starts.
            check->putI("selected", value);
            drawCheck(check);
            std::vector<Message> sent = drain();
            // Matches are counted instead of reading the first message, because a check may send
            // others too: continuousSim also sends Mox_RealtimeSimulation, and sends it first.
            int matching = 0;
            for (const Message& m : sent) {
                // The default of -1 makes a message without a value match neither 1 nor 0.
                if (m.type == "Mox_SetProjectOption" && std::string(m.table->getS("key", "")) == name &&
                    m.table->getI("val", -1) == value) {
                    ++matching;
                }
            }
            freeAll(sent);
            EXPECT_EQ(matching, 1) << "val=" << value;
        }
    }
}

TEST_F(LayoutScript, StyledTextsTakeTheirStylesFontAfterTheStylePass) {
    // The style pass happens in this update; until then a widget may hold just the name of its
    // style.
    ZUI::zuiUpdate(1.0);
    int styled = 0;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i));
        if (!w || std::string(w->getS("style", "")) != "styleSubheader") continue;
        ++styled;
        EXPECT_STREQ(w->getS("font", ""), "subheader") << (w->name ? w->name : "");
        // A style lends its own properties only, never its ancestors' placement.
        EXPECT_FALSE(w->has("layoutManual_x")) << (w->name ? w->name : "");
    }
    // Without this the test would pass if no widget used the style at all.
    EXPECT_GT(styled, 0);
}

}  // namespace

// ---- the fit panel, its options and settings editors, the model switches

namespace {

// The first queued message of `type` (ZUIDirty aside), as "key=value" pairs
// of the keys asked for; "" when none was sent.
std::string sentFields(std::vector<Message>& sent, const std::vector<const char*>& keys) {
    // Only the first message that is not ZUIDirty is described. A key that the message lacks is
    // written as <absent>, so an unexpected field fails a comparison just as a missing one does.
    // With no keys the result is the bare type.
    for (const Message& m : sent) {
        if (m.type == "ZUIDirty") continue;
        std::string out = m.type;
        for (const char* key : keys) out += std::string(" ") + key + "=" + m.table->getS(key, "<absent>");
        return out;
    }
    // Lets a test state that nothing was sent by expecting an empty string.
    return "";
}

}  // namespace

TEST_F(LayoutScript, DefinesEveryNameOfTheFitPanelsAndModelSwitches) {
    const std::vector<std::string> absent = absentLayoutNames();
    for (const char* name :
         {"performModelFit1", "performModelFit2", "stopMultiFit", "acceptFit", "refineFit", "discardFit", "revertFit",
          "exportFit", "fitResultActions", "g_fitResultPanel", "g_fitResultTitle", "fitResultsContainer_model",
          "fitResultPanel", "fitStatus", "multifit", "SSEDisplay", "plotBestModelFit", "plotStdErrBoundTraces",
          "plotVaridomeBoundTraces", "performAnalyticFit", "stopSingleFit", "rd_performAnalyticFit",
          "rd_stopSingleFit", "rd_fitResultPanel", "observableOptionsPanel", "rawDataContainerPanel", "dataList",
          "obsConstDynamicTablePanel", "initConcDynamicTablePanel", "normalizeData",
          "fitSpectraComponentsPerExperiment", "fitSpectraAllowNegativeAbsorbance", "fitSpectraTotal3D",
          "useLevmarFitter", "fitSolverClassic", "fitSolverModern", "fitSolverFast", "levmarBox", "levmarLn",
          "levmarCycle", "levmarLinear", "levmarInitialMu", "levmarTol1", "levmarTol2", "levmarTol3", "levmarCycles",
          "levmarPaths", "thermoCyclesPanel", "pathConstraintsPanel", "rateBoundariesDisplay",
          "ratesDynamicTablePanel", "reactionText", "editReactionDlg", "varidomeSSEThreshold", "varidomeGridRes",
          "varidomeMaxParamMult", "varidomeMinParamMult", "paramBoundsThreshold", "modelVisual",
          "visualizeModelGroup", "modelFitIcons", "modelReactionNumbers", "modelRepeatReactionUI", "continuousSim",
          "displayOptimize", "clearModel", "reactionDisplay"}) {
        // Asks only that the name exists. Where the widget sits and whether it is shown is left to
        // the tests below.
        EXPECT_EQ(std::find(absent.begin(), absent.end(), name), absent.end()) << name;
    }
}

TEST_F(LayoutScript, BeforeAnyFitOnlyTheFitButtonsShow) {
    ZUI* section = find("moxFitSection");
    // The section itself must be open, or every name would count as not shown: the first list
    // would fail and the second would prove nothing.
    section->hidden = 0;
    for (const char* name : {"performModelFit1", "performModelFit2", "fitStatus", "plotBestModelFit"}) {
        EXPECT_TRUE(shown(name)) << name;
    }
    for (const char* name : {"stopMultiFit", "acceptFit", "refineFit", "discardFit", "revertFit", "exportFit",
                             "g_fitResultPanel", "fitResultPanel", "observableOptionsPanel", "stopSingleFit",
                             "rawDataFittingPanel", "thermoCyclesPanel", "pathConstraintsPanel"}) {
        EXPECT_FALSE(shown(name)) << name;
    }
    // The results title and table sit inside the panel the fit panel shows.
    for (const char* inside : {"g_fitResultTitle", "fitResultsContainer_model"}) {
        bool under = false;
        // Climbs from the widget to the root looking for the panel. Parentage is tested rather
        // than visibility, because the panel is still hidden at this point.
        for (ZUI* a = find(inside); a; a = a->parent) under |= a == find("g_fitResultPanel");
        EXPECT_TRUE(under) << inside;
    }
}

TEST_F(LayoutScript, FitButtonsSendTheirCommands) {
    struct Case {
        const char* button;
        const char* expected;
    };
    // Every expected string spells out all three fields. That separates the twin buttons:
    // performAnalyticFit sends repo=0 and rd_performAnalyticFit sends repo=1 with the same type.
    for (const Case& c : {
             Case{"performModelFit1", "Mox_PerformModelFit domain=1 repo=<absent> fitToModel=<absent>"},
             Case{"performModelFit2", "Mox_PerformModelFit domain=2 repo=<absent> fitToModel=<absent>"},
             Case{"stopMultiFit", "Mox_StopFitting domain=<absent> repo=<absent> fitToModel=<absent>"},
             Case{"acceptFit", "Mox_CopyFitToModel domain=<absent> repo=<absent> fitToModel=<absent>"},
             Case{"refineFit", "Mox_RefineFit domain=<absent> repo=<absent> fitToModel=<absent>"},
             Case{"discardFit", "Mox_DiscardFit domain=<absent> repo=<absent> fitToModel=<absent>"},
             Case{"revertFit", "Mox_RevertParams domain=<absent> repo=<absent> fitToModel=<absent>"},
             Case{"exportFit", "Mox_ExportFitResultsAs domain=<absent> repo=0 fitToModel=1"},
             Case{"rd_exportFit", "Mox_ExportRepoFitResultsAs domain=<absent> repo=<absent> fitToModel=<absent>"},
             Case{"performAnalyticFit", "Mox_PerformAnalyticFit domain=<absent> repo=0 fitToModel=<absent>"},
             Case{"rd_performAnalyticFit", "Mox_PerformAnalyticFit domain=<absent> repo=1 fitToModel=<absent>"},
             Case{"stopSingleFit", "Mox_StopFitting domain=<absent> repo=<absent> fitToModel=<absent>"},
             Case{"rd_stopSingleFit", "Mox_StopFitting domain=<absent> repo=<absent> fitToModel=<absent>"},
         }) {
        ZUI* button = find(c.button);
        ASSERT_NE(button, nullptr);
        // Some of these, such as stopMultiFit, are hidden before a fit; the click reaches them all
        // the same because it goes directly to the widget.
        click(button);
        std::vector<Message> sent = drain();
        EXPECT_EQ(sentFields(sent, {"domain", "repo", "fitToModel"}), c.expected) << c.button;
        freeAll(sent);
    }
}

TEST_F(LayoutScript, FitOptionAndModelSwitchesSendTheirValue) {
    struct Case {
        const char* check;
        const char* type;
        const char* which;  // the constraint number, or nullptr
    };
    // The four levmar checks share one message type and are told apart only by `which`, from 0 to
    // 3. The others must send no `which` at all.
    for (const Case& c : {
             Case{"normalizeData", "Mox_FitNormalize", nullptr},
             Case{"fitSpectraComponentsPerExperiment", "Mox_FitSpectraComponentsPerExperiment", nullptr},
             Case{"fitSpectraAllowNegativeAbsorbance", "Mox_FitSpectraAllowNegativeAbsorbance", nullptr},
             Case{"fitSpectraTotal3D", "Mox_FitSpectraTotal3D", nullptr},
             Case{"useLevmarFitter", "Mox_FitUseLevmar", nullptr},
             Case{"levmarBox", "Mox_FitLevmarOption", "0"},
             Case{"levmarLn", "Mox_FitLevmarOption", "1"},
             Case{"levmarCycle", "Mox_FitLevmarOption", "2"},
             Case{"levmarLinear", "Mox_FitLevmarOption", "3"},
             Case{"plotBestModelFit", "Mox_PlotBestModelFit", nullptr},
             Case{"plotStdErrBoundTraces", "Mox_PlotStdErrBoundsFits", nullptr},
             Case{"plotVaridomeBoundTraces", "Mox_PlotVaridomeBoundingFits", nullptr},
             Case{"modelVisual", "Mox_VisualizeModel", nullptr},
             Case{"modelFitIcons", "Mox_ModelFitIcons", nullptr},
             Case{"modelReactionNumbers", "Mox_ModelReactionNumbers", nullptr},
             Case{"modelRepeatReactionUI", "Mox_RepeatReactionUI", nullptr},
             Case{"continuousSim", "Mox_RealtimeSimulation", nullptr},
             Case{"displayOptimize", "Mox_DisplayOptimize", nullptr},
         }) {
        ZUI* check = find(c.check);
        ASSERT_NE(check, nullptr);
        // Going back to 1 at the end shows that each change is reported, not just the first one in
        // either direction.
        for (int value : {1, 0, 1}) {
            check->putI("selected", value);
            drawCheck(check);
            std::vector<Message> sent = drain();
            // For levmarLn at 0 this gives "Mox_FitLevmarOption which=1 val=0".
            const std::string expected = std::string(c.type) + " which=" + (c.which ? c.which : "<absent>") +
                                         " val=" + std::to_string(value);
            EXPECT_EQ(sentFields(sent, {"which", "val"}), expected) << c.check;
            freeAll(sent);
        }
    }
}

TEST_F(LayoutScript, SolverChoiceIsOneOfThreeAndSendsItsNumber) {
    const std::vector<const char*> radios = {"fitSolverClassic", "fitSolverModern", "fitSolverFast"};
    // The new project's solver is shown first, as the first drawing does.
    EXPECT_EQ(find(radios[0])->getI("selected", 0), 1);
    // The first drawing sends the initial selection; those messages are dropped so that they are
    // not taken for the answer to a click.
    for (const char* r : radios) drawCheck(find(r));
    std::vector<Message> first = drain();
    freeAll(first);
    // Starts away from 0, the solver selected at first, so that each of the three clicks is a real
    // change.
    for (std::size_t chosen : {2u, 1u, 0u}) {
        click(find(radios[chosen]));
        // All three are drawn, as in a frame. After choosing 2, the classic button is drawn first
        // and has just lost its selection; if it sent anything of its own, that would be the first
        // message and the comparison would fail.
        for (const char* r : radios) drawCheck(find(r));
        std::vector<Message> sent = drain();
        EXPECT_EQ(sentFields(sent, {"val"}), "Mox_FitSolver val=" + std::to_string(chosen));
        freeAll(sent);
        for (std::size_t i = 0; i < radios.size(); ++i) {
            EXPECT_EQ(find(radios[i])->getI("selected", 0) != 0, i == chosen) << radios[i];
        }
    }
}

TEST_F(LayoutScript, SettingsEditorsHaveTheSettingsTypeAndNameTheirField) {
    // A bound editor writes through its pointer in its own type, so an int
    // setting needs an int editor. Each takes a value the session keeps and
    // refuses, sending nothing, one the session would have to change.
    struct Case {
        const char* editor;
        const char* type;
        const char* expected;
        const char* valid;
        const char* refused;
        const char* says;
    };
    for (const Case& c : {
             Case{"levmarInitialMu", "double", "Mox_SolverSettingsEdited field=<absent>", "7", "-5", "at least 1e-15"},
             Case{"levmarTol1", "double", "Mox_SolverSettingsEdited field=<absent>", "7", "0", "at least 1e-15"},
             Case{"levmarTol2", "double", "Mox_SolverSettingsEdited field=<absent>", "7", "11", "at most 10"},
             Case{"levmarTol3", "double", "Mox_SolverSettingsEdited field=<absent>", "7", "1e5", "at most 10000"},
             Case{"varidomeSSEThreshold", "double", "Mox_VaridomeSettingsEdited field=sseTolerance", "0.5", "1",
                  "below 1"},
             Case{"varidomeGridRes", "int", "Mox_VaridomeSettingsEdited field=gridSteps", "7", "0", "at least 1"},
             Case{"varidomeMaxParamMult", "int", "Mox_VaridomeSettingsEdited field=searchMultMax", "7", "2.5",
                  "whole number"},
             Case{"varidomeMinParamMult", "double", "Mox_VaridomeSettingsEdited field=searchMultMin", "7", "-1",
                  "above 0"},
             Case{"paramBoundsThreshold", "double", "Mox_VaridomeSettingsEdited field=colorBoundary", "0.5", "7",
                  "at most 0.999"},
             Case{"freeEnergyTemperature", "double", "Mox_freeEnergyTemp field=<absent>", "310", "0", "above 0"},
             Case{"freeEnergyTransmission", "double", "Mox_freeEnergyTrans field=<absent>", "0.5", "2",
                  "at most 1"},
         }) {
        ZUI* editor = find(c.editor);
        ASSERT_NE(editor, nullptr);
        EXPECT_STREQ(editor->getS("class", ""), "ZUIVar") << c.editor;
        EXPECT_STREQ(editor->getS("type", ""), c.type) << c.editor;
        EXPECT_STREQ(editor->getS("style", ""), "styleMoxTwiddler") << c.editor;
        // The message type alone, cut at the first space: "Mox_VaridomeSettingsEdited
        // field=gridSteps" gives "Mox_VaridomeSettingsEdited".
        const std::string settingType = std::string(c.expected).substr(0, std::string(c.expected).find(' '));
        // The valid text must come first: the checks after the loop expect the value it left
        // together with the reason given for the refused one.
        for (const char* text : {c.valid, c.refused}) {
            ZHashTable typed(8);
            typed.putS("type", "ZUIVar_EditCallback");
            typed.putS("text", text);
            editor->handleMsg(&typed);
            std::vector<Message> sent = drain();
            // Compares pointers, not characters, which is enough to tell which of the two texts
            // this round is typing.
            if (text == c.valid) {
                EXPECT_EQ(sentFields(sent, {"field"}), c.expected) << c.editor;
            } else {
                // A refusal may still send other messages; only the one announcing an edited
                // setting must be missing.
                EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [&](const Message& m) { return m.type == settingType; }))
                    << c.editor << " " << text;
            }
            freeAll(sent);
        }
        // The refused text leaves the earlier value standing. For levmarTol2, 7 is taken, 11 is
        // refused as above 10, and the cell still holds 7.
        EXPECT_EQ(editor->getD("val", 0.0), std::strtod(c.valid, nullptr)) << c.editor;
        EXPECT_STREQ(editor->getS("refusal", ""), c.says) << c.editor;
    }
}

// The Varidome threshold is minChi2/Chi2 of the fits admitted: its cell takes
// what the run can use and no more, saying why where the number was typed.
TEST_F(LayoutScript, TheVaridomeThresholdCellTakesOnlyWhatARunCanUse) {
    // Casting null gives null, so the assertion on the next line still catches a missing cell.
    ZUIVar* cell = static_cast<ZUIVar*>(find("varidomeSSEThreshold"));
    ASSERT_NE(cell, nullptr);
    // The cell's limits come from the script and the run's from the fitting code. Both bounds and
    // whether each is itself excluded must agree, or the cell would admit a value the run cannot
    // take.
    const xcore::NumberRange range = cell->typedRange();
    EXPECT_EQ(range.low, fitting::kSSEToleranceRange.low);
    EXPECT_EQ(range.high, fitting::kSSEToleranceRange.high);
    EXPECT_EQ(range.lowExclusive, fitting::kSSEToleranceRange.lowExclusive);
    EXPECT_EQ(range.highExclusive, fitting::kSSEToleranceRange.highExclusive);
    struct Case {
        const char* typed;
        const char* says;  // empty: taken
    };
    // The last value the cell accepted, which it must keep through a refusal. In this test the
    // name hides the fixture's shown().
    double shown = cell->getDouble();
    // Traced: 0.5 is taken, 1 is refused and leaves 0.5, 0.999 is taken, and the last three are
    // refused and leave 0.999. Typing 0.999 straight after a refusal also shows that a good value
    // clears the old reason.
    for (const Case& c : {Case{"0.5", ""}, Case{"1", "below 1"}, Case{"0.999", ""}, Case{"1.0001", "below 1"},
                          Case{"2", "below 1"}, Case{"one", "not a number"}}) {
        SCOPED_TRACE(c.typed);
        ZHashTable typed(8);
        typed.putS("type", "ZUIVar_EditCallback");
        typed.putS("text", c.typed);
        cell->handleMsg(&typed);
        std::vector<Message> sent = drain();
        const bool taken = std::string(c.says).empty();
        const bool edited = std::any_of(sent.begin(), sent.end(), [](const Message& m) {
            return m.type == "Mox_VaridomeSettingsEdited";
        });
        EXPECT_EQ(edited, taken);
        freeAll(sent);
        if (taken) shown = std::strtod(c.typed, nullptr);
        EXPECT_EQ(cell->getDouble(), shown);
        EXPECT_STREQ(cell->getS("refusal", ""), c.says);
    }
}

TEST_F(LayoutScript, FitGroupsReachTheirWidgets) {
    // Group messages change the members, not the section around them, so the section is opened for
    // shown() to depend on the members.
    find("moxFitSection")->hidden = 0;
    struct Case {
        const char* group;
        std::vector<const char*> members;
    };
    // Each group is shown and then hidden, so both directions are seen whichever state the members
    // start in; multifit starts shown and fitResultActions starts hidden.
    for (const Case& c : {Case{"fitResultActions", {"acceptFit", "refineFit", "discardFit", "revertFit", "exportFit"}},
                          Case{"levmarCycles", {"thermoCyclesPanel"}},
                          Case{"levmarPaths", {"pathConstraintsPanel"}},
                          Case{"multifit", {"performModelFit1", "performModelFit2"}}}) {
        SCOPED_TRACE(c.group);
        zMsgQueue("type=ZUIShow toZUIGroup=%s", c.group);
        dispatchQueued();
        for (const char* m : c.members) EXPECT_TRUE(shown(m)) << m;
        zMsgQueue("type=ZUIHide toZUIGroup=%s", c.group);
        dispatchQueued();
        for (const char* m : c.members) EXPECT_FALSE(shown(m)) << m;
    }
}

TEST_F(LayoutScript, BatchFitDialogStartsHiddenAndItsButtonsDecide) {
    EXPECT_FALSE(shown("batchFitDialog"));
    const std::vector<std::string> absent = absentLayoutNames();
    EXPECT_EQ(std::find(absent.begin(), absent.end(), "batchFitDialog"), absent.end());
    struct Case {
        const char* label;
        const char* expected;
    };
    // Accept and Discard share a message type and differ in `phase`, while Accept All has a type
    // of its own and no phase.
    for (const Case& c : {Case{"Accept", "Mox_BatchProcess phase=fitAccepted"},
                          Case{"Discard", "Mox_BatchProcess phase=fitDiscarded"},
                          Case{"Accept All", "Mox_BatchFitUnassisted phase=<absent>"}}) {
        ZUI* button = buttonLabelled(find("batchFitDialog"), c.label);
        ASSERT_NE(button, nullptr) << c.label;
        click(button);
        std::vector<Message> sent = drain();
        EXPECT_EQ(sentFields(sent, {"phase"}), c.expected) << c.label;
        freeAll(sent);
    }
}

TEST_F(LayoutScript, ImportMapperDialogStartsHiddenAndItsFieldsSendTheirMessages) {
    const std::vector<std::string> absent = absentLayoutNames();
    for (const char* name : {"importMapperDlg2", "importFilename2", "headerText", "importParametersForStandardData",
                             "importAvgN2", "importTimeOffset2", "importWavelen2", "importTypeSeries", "importTypeSMH",
                             "importTypeITC", "importDynamicTablePanel2", "dragHorizontal", "importTotalDatapoints2",
                             "importResultDatapoints2", "datapointCountWarning2", "mapperImportButton2"}) {
        EXPECT_EQ(std::find(absent.begin(), absent.end(), name), absent.end()) << name;
    }
    EXPECT_FALSE(shown("importMapperDlg2"));
    EXPECT_FALSE(shown("dragHorizontal"));
    EXPECT_STREQ(find("importDynamicTablePanel2")->getS("layout", ""), "table");
    // Import starts disabled, so a file cannot be imported before something enables the button.
    EXPECT_EQ(find("mapperImportButton2")->getI("disabled", 0), 1);

    struct Case {
        const char* label;
        const char* expected;
    };
    for (const Case& c : {Case{"Import", "Mox_FinishImportData2"}, Case{"Cancel", "Mox_CancelImportData2"}}) {
        ZUI* button = buttonLabelled(find("importMapperDlg2"), c.label);
        ASSERT_NE(button, nullptr) << c.label;
        // Import is enabled by hand so that the click has an effect; for Cancel this changes
        // nothing that is tested.
        button->putI("disabled", 0);
        click(button);
        std::vector<Message> sent = drain();
        EXPECT_EQ(sentFields(sent, {}), c.expected) << c.label;
        freeAll(sent);
    }

    // The averaging count is an integer of at least 1; it and both fields revalidate on an edit.
    ZUI* average = find("importAvgN2");
    EXPECT_STREQ(average->getS("class", ""), "ZUIVar");
    EXPECT_STREQ(average->getS("type", ""), "int");
    EXPECT_EQ(average->getI("val", 0), 1);
    // A count below 1 is refused where typed and sends nothing; one it takes revalidates.
    for (const auto& [text, sends] : {std::pair{"0", ""}, std::pair{"1", "Mox_ValidateImportColumnData2"}}) {
        ZHashTable typed(8);
        typed.putS("type", "ZUIVar_EditCallback");
        typed.putS("text", text);
        average->handleMsg(&typed);
        std::vector<Message> edited = drain();
        EXPECT_EQ(sentFields(edited, {}), sends) << text;
        freeAll(edited);
    }
    for (const char* field : {"importTimeOffset2", "importWavelen2"}) {
        // For these two only the message set on the editor is compared; no text is typed into
        // them.
        EXPECT_STREQ(find(field)->getS("class", ""), "ZUITextEditor") << field;
        EXPECT_STREQ(find(field)->getS("sendMsg", ""), "type=Mox_ValidateImportColumnData2") << field;
    }
    EXPECT_EQ(average->getI("val", 0), 1);

    // Each type button says which it is when it becomes selected.
    for (const char* button : {"importTypeSeries", "importTypeSMH", "importTypeITC"}) {
        click(find(button));
        // The click selects the button, and the message goes out when it is drawn. Its `it` field
        // carries the button's own name.
        drawCheck(find(button));
        std::vector<Message> sent = drain();
        EXPECT_EQ(sentFields(sent, {"it"}), std::string("Mox_ImportDataType it=") + button);
        freeAll(sent);
    }
}
