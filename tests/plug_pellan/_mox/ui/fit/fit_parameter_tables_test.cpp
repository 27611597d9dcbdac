// The fit panel's parameter tables on widgets without a window: what the
// observable-constant table lists for a model's constants and data, the bounds
// it stores as soon as it shows them, the initial-concentration table, and
// what their messages change.

#include "plug_pellan/_mox/ui/fit/fit_parameter_tables.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/fit/fit_parameter_messages.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "support/special_values.h"

namespace {

// Builds the constant and concentration tables on widgets without a window and reads them back by
// walking the widget tree. collect gathers the live widgets in depth-first order, and the text and
// editor searches work on its list, so their results follow the order of the table. A test loads a
// model, adjusts its constants in place, and then builds a table directly or through a message.
// Building is not only drawing: with the bounds on display it also writes default bounds into the
// fit configuration. Widgets marked dead may still hang in the tree, hence the test here.
bool alive(ZUI* w) { return w && w->getI("dead", 0) == 0; }

// Every live widget under `root`, depth first; value editors as one widget.
void collect(ZUI* root, std::vector<ZUI*>& out)
{
    for (ZUI* c = root->headChild; c; c = c->next) {
        // Skips everything below a dead widget too, so rows left from an earlier build do not
        // count.
        if (!alive(c)) continue;
        out.push_back(c);
        // An editor's inner parts stay out of the list, so their texts do not mix with those of
        // the table.
        if (!c->isS("class", "ZUIVar")) collect(c, out);
    }
}

std::vector<ZUI*> widgetsOf(ZUI* root)
{
    std::vector<ZUI*> out;
    collect(root, out);
    return out;
}

// The non-empty texts under `root`, in order.
std::vector<std::string> textsOf(ZUI* root)
{
    std::vector<std::string> out;
    for (ZUI* w : widgetsOf(root)) {
        const std::string text = w->getS("text", "");
        if (!text.empty()) out.push_back(text);
    }
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The widget with that text, or null.
ZUI* withText(ZUI* root, const std::string& text)
{
    // Takes the first match in depth-first order. For a text that occurs more than once, such as a
    // reagent's name, search a smaller root.
    for (ZUI* w : widgetsOf(root))
        if (text == w->getS("text", "")) return w;
    return nullptr;
}

// The value editors sending an edit message that contains `part`.
std::vector<ZUI*> editorsSending(ZUI* root, const std::string& part)
{
    std::vector<ZUI*> out;
    // A plain substring search: "index=1" would match "index=10" as well, so `part` must be
    // distinct enough for the model in use.
    for (ZUI* w : widgetsOf(root))
        if (std::string(w->getS("sendMsgOnEditComplete", "")).find(part) != std::string::npos) out.push_back(w);
    return out;
}

class FitParameterTables : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        // The frame comes first; the widgets below are added to it for each test.
        FrameTest::SetUp();
        constants_ = widget("obsConstDynamicTablePanel", "ZUIPanel");
        line_ = widget("obsConstLine", "ZUILine");
        concentrations_ = widget("initConcDynamicTablePanel", "ZUIPanel");
        showConcentrations_ = widget("showInitConcFitStatus", "ZUICheck");
    }

    // One two-step experiment per entry of `experiments`, all observing `observable`.
    static void loadModel(const std::string& observable, int experiments = 1)
    {
        // One inner list per experiment; its two entries make the two mixing steps.
        std::vector<std::vector<double>> steps(static_cast<std::size_t>(experiments), {1.0, 1.0});
        documentForInPlaceEdits().model = kinetics::simtest::makeModel("A = B", steps, {observable});
        documentForInPlaceEdits().model.repository = &documentForInPlaceEdits().repository;
        // Gives each step one data reference, so that a test can fill in element 0 directly.
        for (kinetics::Experiment& e : documentForInPlaceEdits().model.experiments)
            for (kinetics::Mixstep& step : e.mixsteps) step.dataRefs.resize(1);
        // Last, so that the session takes in the finished model and its data references.
        theSession().documentReplaced();
    }

    static kinetics::ParameterInfo& constant(const std::string& name)
    {
        // Returns the parameter itself, not a copy, so that tests can set its value or fit flag.
        // The reference must not be kept across another loadModel, which replaces the model.
        for (kinetics::ParameterInfo* p : mox::getObservableConstants(documentForInPlaceEdits().model))
            if (p->name == name) return *p;
        ADD_FAILURE() << "no constant " << name;
        // Something to refer to after the failure has been recorded; static, so that the reference
        // outlives the call.
        static kinetics::ParameterInfo none;
        return none;
    }

    static int indexOf(const std::string& name)
    {
        // The place in this list is the index that the messages of the table carry. A name that is
        // not in it gives -1.
        const auto list = mox::getObservableConstants(theDocument().model);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->name == name) return static_cast<int>(i);
        return -1;
    }

    static const fitting::FitConfig& config() { return theDocument().fitSetup.config; }

    // The check box and the scale panel after it, or nulls.
    std::pair<ZUI*, ZUI*> scalePanel()
    {
        // The check box and its panel exist only when there are scale or offset rows, so both
        // results can be null.
        ZUI* check = withText(constants_, "Show Scale/Offset Constants");
        if (!check) return {nullptr, nullptr};
        // The panel is the check box's next live sibling; dead widgets between the two are passed
        // over.
        ZUI* panel = check->next;
        while (panel && !alive(panel)) panel = panel->next;
        return {check, panel};
    }

    ZUI* constants_ = nullptr;
    ZUI* line_ = nullptr;
    ZUI* concentrations_ = nullptr;
    ZUI* showConcentrations_ = nullptr;
};

TEST_F(FitParameterTables, PlainNumberConstantsHideTheLineAndTheHeader)
{
    // The factor 2 has no name, so there is nothing to list: no lines, no texts and a hidden
    // separator.
    loadModel("2*A");
    EXPECT_EQ(observableConstantsTableCreate(constants_), 0);
    // The default 0 makes the check fail if the flag was never set. The later check for a visible
    // line uses 1 for the same reason.
    EXPECT_EQ(line_->getI("hidden", 0), 1);
    EXPECT_TRUE(textsOf(constants_).empty());

    // A named constant brings them back.
    loadModel("eps*A");
    EXPECT_GT(observableConstantsTableCreate(constants_), 0);
    EXPECT_EQ(line_->getI("hidden", 1), 0);
    EXPECT_EQ(textsOf(constants_),
              (std::vector<std::string>{"Observable Constants Fit Status", "eps", "Constant Boundaries"}));
}

TEST_F(FitParameterTables, FittedConstantsShowTheirBoundsAndHeldOnesOnlyTheirRow)
{
    loadModel("eps*A + held*B");
    constant("eps").value = 2.0;
    // A constant that is not fitted needs no bounds.
    constant("held").fit = false;
    mox::session::stateOf(theSession()).viewOptions.putI("constantBoundariesDisplay", 1);

    const int lines = observableConstantsTableCreate(constants_);
    // With the bounds on, the two constants together take 8 lines; the 1 and the 3 are the header
    // and the boundary switch, as in a table without bounds.
    EXPECT_EQ(lines, 2 * 4 + 1 + 3);
    const std::vector<std::string> texts = textsOf(constants_);
    // A missing text gives the position past the end. The two counts below rule that out for the
    // bound rows, so the neighbour checks mean what they say.
    const auto at = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
    // The fitted constant sits between its " U" and " L" rows; the held one has none.
    ASSERT_TRUE(contains(texts, "eps"));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), " U"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), " L"), 1);
    // Upper bound, constant, lower bound, directly one after another.
    EXPECT_EQ(at(" U") + 1, at("eps"));
    EXPECT_EQ(at("eps") + 1, at(" L"));
    EXPECT_TRUE(contains(texts, "held"));

    // Shown bounds are the stored ones, stored at once.
    EXPECT_EQ(config().getParamBound("epsL", kNaN), 0.0);
    // 1000 times the value 2.0, with 0 as the lower end for a positive constant.
    EXPECT_EQ(config().getParamBound("epsU", kNaN), 2000.0);
    // NaN is the default passed in, so it comes back only when nothing has been stored.
    EXPECT_TRUE(std::isnan(config().getParamBound("heldL", kNaN)));
    const std::vector<ZUI*> upper = editorsSending(constants_, "name=epsU");
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(upper[0]->getD("val", 0.0), 2000.0);

    // The fixed toggle and the value editor carry the constant's index.
    const int index = indexOf("held");
    bool toggleFound = false;
    for (ZUI* w : widgetsOf(constants_)) {
        if (!w->isS("class", "ZUICheckMulti")) continue;
        // Picks the "fixed" half of the pair for this one constant; the index ties it to the right
        // row.
        if (std::string(w->getS("sendMsgOnSelect", "")) !=
            "type=Mox_HoldOutputFactorFixedChanged fixed=1 index=" + std::to_string(index))
            continue;
        toggleFound = true;
        // Selected, because a constant whose fit flag is off is a fixed one.
        EXPECT_EQ(w->getI("selected", 0), 1);
    }
    // Without this the test would pass even if the loop found no toggle to check.
    EXPECT_TRUE(toggleFound);
    ASSERT_EQ(editorsSending(constants_, "Mox_ObsConstValueEdit index=" + std::to_string(index)).size(), 1u);
}

TEST_F(FitParameterTables, DefaultBoundsFollowTheSignAndKeepStoredOnes)
{
    // "offset_b" is no experiment's offset: a standard constant that may be negative.
    loadModel("eps*A + offset_b + k2*B");
    constant("eps").value = 3.0;
    constant("offset_b").value = -0.5;
    constant("k2").value = 4.0;
    // Stores only the lower half of the pair; building the table must leave the pair as this call
    // made it.
    theSession().apply(mox::session::SetFitParamBound{"k2L", -1.0});
    mox::session::stateOf(theSession()).viewOptions.putI("constantBoundariesDisplay", 1);
    observableConstantsTableCreate(constants_);

    EXPECT_EQ(config().getParamBound("epsL", kNaN), 0.0);
    // The value 3.0 gives 0 to 3000. For -0.5 the pair is turned round: -500 below and 0 above.
    EXPECT_EQ(config().getParamBound("epsU", kNaN), 3000.0);
    EXPECT_EQ(config().getParamBound("offset_bL", kNaN), -500.0);
    EXPECT_EQ(config().getParamBound("offset_bU", kNaN), 0.0);
    // A stored -1 is a real bound; the pair's other half is what storing it entered.
    EXPECT_EQ(config().getParamBound("k2L", kNaN), -1.0);
    // The default rule would give 4 * 1000 = 4000; 1e15 shows that the upper half was already
    // there and was kept.
    EXPECT_EQ(config().getParamBound("k2U", kNaN), 1e15);

    // The lower editor of a constant that may be negative reaches below 0.
    const std::vector<ZUI*> lower = editorsSending(constants_, "name=offset_bL");
    ASSERT_EQ(lower.size(), 1u);
    // The range has to go beyond the stored -500, so that the user can still lower the bound.
    EXPECT_LT(lower[0]->getD("rangeLow", 0.0), -500.0);
    const std::vector<ZUI*> lowerEps = editorsSending(constants_, "name=epsL");
    ASSERT_EQ(lowerEps.size(), 1u);
    // The default -1 cannot pass for the expected 0, so the range must really have been set.
    EXPECT_EQ(lowerEps[0]->getD("rangeLow", -1.0), 0.0);
}

TEST_F(FitParameterTables, OffsetsAtTheNeutralValueOfferNoApplyButton)
{
    loadModel("A + offset_1a");
    // The button is absent at 0.001 and present at 0, so 0.001 is the value this table treats as
    // neutral.
    constant("offset_1a").value = 0.001;
    observableConstantsTableCreate(constants_);
    auto [check, panel] = scalePanel();
    // alive is false for a null pointer, so this also stops the test when there is no panel.
    ASSERT_TRUE(alive(panel));
    EXPECT_TRUE(contains(textsOf(panel), "Experiment 1 Offset Factors"));
    EXPECT_FALSE(contains(textsOf(panel), "Apply To Data"));
    // Scale and offset constants are not standard ones.
    EXPECT_FALSE(contains(textsOf(constants_), "Constant Boundaries"));

    constant("offset_1a").value = 0.0;
    observableConstantsTableCreate(constants_);
    // Looked up again, because the rebuild put a new panel in place of the old one.
    panel = scalePanel().second;
    ASSERT_TRUE(alive(panel));
    ZUI* apply = withText(panel, "Apply To Data");
    ASSERT_NE(apply, nullptr);
    // The message counts experiments from 0, while the heading above calls the same one Experiment
    // 1.
    EXPECT_STREQ(apply->getS("sendMsg", ""), "type=Mox_ApplyOffsetFactor exp=0");
    // Header, row, button: 4 lines, plus the panel's own 5.
    EXPECT_EQ(panel->getI("lineCount", 0), 4 + 5);
}

TEST_F(FitParameterTables, DataFactorRowsAndTheEmptyScalePanel)
{
    loadModel("eps*A", 2);
    // The second experiment follows the first as its master, so the factors of both are listed
    // under Experiment 1.
    documentForInPlaceEdits().model.experiments[1].masterId = documentForInPlaceEdits().model.experiments[0].id;
    const int plain = documentForInPlaceEdits().repository.add(kinetics::Trace(1, 1));
    kinetics::Trace amplitudes(1, 1);
    // This property marks the trace as SVD amplitudes. Its reference below has a scale of 0.5,
    // which is not neutral and yet must not be listed.
    amplitudes.properties().doubleProperties["singularValue"] = 1.0;
    const int svd = documentForInPlaceEdits().repository.add(std::move(amplitudes));
    auto ref = [](int e, int step) -> kinetics::MixstepDataRef& {
        return documentForInPlaceEdits().model.experiments[e].mixsteps[step].dataRefs[0];
    };
    // The third entry is the scale and the fourth the offset, so 1 and 0 are neutral here.
    ref(0, 0) = {plain, 0.0, 1.0, 0.0};
    ref(1, 0) = {svd, 0.0, 0.5, 0.0};

    // Neutral factors and SVD amplitudes list nothing: the scale panel and its check box go.
    const int statusLines = observableConstantsTableCreate(constants_);
    // Header, the row of eps and three lines for the boundary switch.
    EXPECT_EQ(statusLines, 1 + 1 + 3);
    EXPECT_EQ(scalePanel().first, nullptr);
    for (ZUI* w : widgetsOf(constants_)) EXPECT_STRNE(w->getS("text", ""), "Show Scale/Offset Constants");

    // A scale of 2 in the second experiment becomes scale_1b; the offset of -0.25 in the first
    // becomes offset_1a. The number is the master's and the letter tells the experiments of the
    // group apart.
    ref(1, 1) = {plain, 0.0, 2.0, 0.0};
    ref(0, 1) = {plain, 0.0, 1.0, -0.25};
    mox::session::stateOf(theSession()).viewOptions.putI("ocScaleSelect", 1);
    const int lines = observableConstantsTableCreate(constants_);
    auto [check, panel] = scalePanel();
    ASSERT_TRUE(alive(panel));
    EXPECT_EQ(check->getI("selected", 0), 1);
    // The two names are tied together: the check box is called after its panel, with "Check"
    // added.
    EXPECT_EQ(std::string(check->name), std::string(panel->name) + "Check");
    const std::vector<std::string> texts = textsOf(panel);
    const std::vector<std::string> expected = {"Experiment 1 : Data Scaling", "scale_1b", "2", "Revert Scaling",
                                               "Experiment 1 : Data Offset", "offset_1a", "-0.25", "Revert Offset"};
    // The eight texts must follow each other without a gap, but other texts may stand before or
    // after them.
    EXPECT_TRUE(std::search(texts.begin(), texts.end(), expected.begin(), expected.end()) != texts.end());
    // The scaled data belong to the second experiment, but the message names the master, exp=0.
    EXPECT_STREQ(withText(panel, "Revert Scaling")->getS("sendMsg", ""), "type=Mox_RevertScaleFactor exp=0");
    EXPECT_STREQ(withText(panel, "Revert Offset")->getS("sendMsg", ""), "type=Mox_RevertOffsetFactor exp=0");
    // The common bound editors of scale and offset constants.
    EXPECT_EQ(editorsSending(panel, "Mox_ScaleOffsetBoundaryEdit").size(), 4u);
    // Two sections, each with a heading, a row and a button, at 4 lines apiece.
    const int s = 4 + 4;
    EXPECT_EQ(panel->getI("lineCount", 0), s + 5);
    // The shown panel adds 8 + 8 lines to the table's 5, so 21 in all; the panel's own count is 8
    // + 5 = 13.
    EXPECT_EQ(lines, statusLines + s + 8);
}

TEST_F(FitParameterTables, SubpanelToggleShowsAlwaysAndRecordsOnlyAChange)
{
    // The option is already on, so the first toggle has no change to record and queues only the
    // show message.
    mox::session::stateOf(theSession()).viewOptions.putI("ocScaleSelect", 1);
    drain();
    send("type=Mox_ConstantSubpanelToggle optionName=ocScaleSelect panelName=somePanel show=1");
    takeQueue();
    EXPECT_EQ(queued.size(), 1u);
    EXPECT_EQ(find("ZUIShow", {{"toZUI", "somePanel"}}), 0);

    send("type=Mox_ConstantSubpanelToggle optionName=ocScaleSelect panelName=somePanel show=0");
    takeQueue();
    // Now the value differs, so it is recorded first and the panel is hidden after that.
    EXPECT_EQ(find("Mox_SetProjectOption", {{"key", "ocScaleSelect"}, {"val", "0"}}), 0);
    EXPECT_EQ(find("ZUIHide", {{"toZUI", "somePanel"}}), 1);
    EXPECT_EQ(count("Mox_AdjustMinimalUIForPanelToggle"), 0);
}

TEST_F(FitParameterTables, HoldFixedIgnoresAnIndexOutsideTheConstants)
{
    loadModel("eps*A");
    drain();
    // One index beyond the list and one below it: neither may change a constant or queue anything.
    send("type=Mox_HoldOutputFactorFixedChanged index=5 fixed=1");
    send("type=Mox_HoldOutputFactorFixedChanged index=-1 fixed=1");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_TRUE(constant("eps").fit);

    // The index is looked up in the model instead of being typed in.
    send(("type=Mox_HoldOutputFactorFixedChanged fixed=1 index=" + std::to_string(indexOf("eps"))).c_str());
    EXPECT_FALSE(constant("eps").fit);
    takeQueue();
    EXPECT_EQ(find("Mox_ModelDirty", {{"exp", "-2"}}), 0);
}

TEST_F(FitParameterTables, BoundEditsReachTheConfigurationAndTheSession)
{
    // The value comes from `val` alone, exponent form included; `key` and `oldval` have no part in
    // the result.
    send("type=Mox_ConstantBoundaryEdit name=epsU key=x val=2.5e+01 oldval=1");
    EXPECT_EQ(config().getParamBound("epsU", kNaN), 25.0);
    // The name selects one of the common bounds, which have fields of their own and are not stored
    // per constant.
    send("type=Mox_ScaleOffsetBoundaryEdit name=offsetConstantL val=-0.5");
    EXPECT_EQ(config().offsetConstantLB, -0.5);
    send("type=Mox_fitConcentrationBoundaryPercent val=12.5");
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.concentrationBoundaryPercent, 12.5);
}

TEST_F(FitParameterTables, BoundaryDisplaySwitchRebuildsTheTable)
{
    loadModel("eps*A");
    observableConstantsTableCreate(constants_);
    EXPECT_FALSE(contains(textsOf(constants_), " U"));
    send("type=Mox_constantBoundariesDisplay val=1");
    // The message records the option and rebuilds the table itself; no direct call builds it here.
    EXPECT_EQ(theViewOptions().getI("constantBoundariesDisplay", 0), 1);
    EXPECT_TRUE(contains(textsOf(constants_), " U"));
    // The rebuild also stores the bounds, just as a direct build does.
    EXPECT_FALSE(std::isnan(config().getParamBound("epsU", kNaN)));
}

TEST_F(FitParameterTables, MinimalInterfaceShowsNoBoundsNorSwitches)
{
    loadModel("eps*A");
    ZUI* main = make("moxZUI");
    // A hidden main panel is what puts the tables into their minimal form.
    main->putI("hidden", 1);
    moxUi().uiPanel = main;
    // Switched on, so that the missing bounds below are due to the minimal interface and not to
    // the option.
    mox::session::stateOf(theSession()).viewOptions.putI("constantBoundariesDisplay", 1);

    // Header and row only; the three lines of the boundary switch are left out.
    EXPECT_EQ(observableConstantsTableCreate(constants_), 1 + 1);
    EXPECT_EQ(textsOf(constants_), (std::vector<std::string>{"Observable Constants Fit Status", "eps"}));
    // No bound is shown, so none is stored either.
    EXPECT_TRUE(std::isnan(config().getParamBound("epsU", kNaN)));

    initialConcentrationsTableCreate(concentrations_);
    EXPECT_TRUE(editorsSending(concentrations_, "Mox_fitConcentrationBoundaryPercent").empty());

    // A sub-panel toggle resizes the shown minimal dialog by the panel's lines.
    ZUI* dialog = widget("moxMinimalUI", "ZUIPanel");
    dialog->putF("layoutManual_h", 100.f);
    ZUI* sub = widget("someSubpanel", "ZUIPanel");
    sub->putI("lineCount", 10);
    send("type=Mox_AdjustMinimalUIForPanelToggle panel=someSubpanel show=0");
    // Ten lines take off 152, which is 15.2 for each line. The tolerance allows for float
    // rounding.
    EXPECT_NEAR(dialog->getF("layoutManual_h", 0.f), 100.f - 152.f, 1e-3);
    // A panel that does not exist has no line count, so the height stays as it is.
    send("type=Mox_AdjustMinimalUIForPanelToggle panel=noSuchPanel show=1");
    EXPECT_NEAR(dialog->getF("layoutManual_h", 0.f), 100.f - 152.f, 1e-3);
}

TEST_F(FitParameterTables, InitialConcentrationTableAndItsSwitch)
{
    loadModel("A", 2);
    // Only the master's steps are listed; without this link the second experiment would have rows
    // of its own.
    documentForInPlaceEdits().model.experiments[1].masterId = documentForInPlaceEdits().model.experiments[0].id;
    mox::session::stateOf(theSession()).viewOptions.putI("initConcFitDisplay", 1);
    // Two steps of the one master, a row per reagent of each, and the boundary editor.
    EXPECT_EQ(initialConcentrationsTableCreate(concentrations_), 2 + 4 + 2);
    // The first step stands under the experiment's heading and the second under its own, each with
    // one row for A and one for B.
    EXPECT_EQ(textsOf(concentrations_), (std::vector<std::string>{"Experiment 1", "A", "B", " Mixing step 2", "A", "B",
                                                                  "Concentration boundaries (percent)  "}));
    EXPECT_EQ(showConcentrations_->getI("selected", 0), 1);
    EXPECT_EQ(concentrations_->getI("hidden", 1), 0);
    const std::vector<ZUI*> percent = editorsSending(concentrations_, "Mox_fitConcentrationBoundaryPercent");
    ASSERT_EQ(percent.size(), 1u);
    // The editor starts from the solver setting, the same one its message writes.
    EXPECT_EQ(percent[0]->getD("val", 0.0), mox::session::stateOf(theSession()).settings.solver.concentrationBoundaryPercent);

    send("type=Mox_ShowInitConcFitStatus show=0");
    // The default 1 would show up here if the option had not been stored as 0.
    EXPECT_EQ(theViewOptions().getI("initConcFitDisplay", 1), 0);
}

// Every structural edit rebuilds the tables: the hidden one stays empty until
// the check shows it.
TEST_F(FitParameterTables, FitButtonRefreshRebuildsBothTables)
{
    loadModel("eps*A");
    updateFitUIButtons();
    EXPECT_TRUE(contains(textsOf(constants_), "eps"));
    // The display option is off by default, so the refresh leaves this table empty and its panel
    // hidden.
    EXPECT_TRUE(textsOf(concentrations_).empty());
    EXPECT_EQ(concentrations_->getI("hidden", 0), 1);

    send("type=Mox_ShowInitConcFitStatus show=1");
    EXPECT_TRUE(contains(textsOf(concentrations_), "Experiment 1"));
    EXPECT_TRUE(contains(textsOf(concentrations_), "A"));
    // A second refresh keeps the table, because the message above stored the option as well as
    // building the rows.
    updateFitUIButtons();
    EXPECT_TRUE(contains(textsOf(concentrations_), "Experiment 1"));
}

}  // namespace
