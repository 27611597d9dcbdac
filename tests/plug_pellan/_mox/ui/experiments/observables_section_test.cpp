// The observables section of an experiment panel on widgets without a window:
// one row per observable and the empty row, transformed observables under their
// heading, the check labels, colours and plot entries, the extinction checks,
// the observable options panel moved under its observable and kept observableAlive
// through rebuilds, and the observable-constant editors bound to the model.

#include "plug_pellan/_mox/ui/experiments/observables_section.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/fixtures/composite_fixture.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/widget_lookup.h"

namespace {

// A missing "dead" attribute reads as 0, so a widget that was not marked counts as alive. Null
// counts as not alive, so the result of a failed lookup can be passed straight in.
bool observableAlive(ZUI* w) { return w && w->getI("dead", 0) == 0; }

// A null widget gives "(none)" and a widget without text gives "", so a failed name lookup shows
// up as a mismatch in the comparison instead of a crash.
std::string textOf(ZUI* w) { return w ? w->getS("text", "") : "(none)"; }

// The two indices are joined without a separator, so experiment 1 row 12 and experiment 11 row 2
// both end in "112". CollidingNamesLeaveTheLaterWidgetUnnamed depends on this.
std::string checkName(int e, int i) { return "Mox_ExperimentObservablesCheck" + std::to_string(e) + std::to_string(i); }
std::string editorName(int e, int i) { return "Mox_ExperimentObservablesEdit" + std::to_string(e) + std::to_string(i); }
// Here "Obs" stands between the indices, so the names stay distinct: "Exp1Obs12aFit" against
// "Exp11Obs2aFit".
std::string buttonName(int e, int i) { return "Exp" + std::to_string(e) + "Obs" + std::to_string(i) + "aFit"; }

// The panel's direct children in order, as short tags: "h:<text>" for a
// heading, "hint" for the caption under the first, "row<i>", "ext<selected>",
// "line", "options", "constants", or
// the class.
std::vector<std::string> outline(ZUI* panel)
{
    std::vector<std::string> out;
    // Only direct children are walked, so whatever sits inside a row or inside the options panel
    // does not appear in the outline.
    for (ZUI* c = panel->headChild; c; c = c->next) {
        // A child marked dead is left out even while it is still linked into the list.
        if (!observableAlive(c)) continue;
        if (c->name && std::string(c->name) == "observableOptionsPanel") {
            // The name tests come before the class tests, so the options panel and the hint get
            // their own tags whatever their class. A widget may have no name, so the pointer is
            // checked before a string is made from it.
            out.push_back("options");
        } else if (c->name && std::string(c->name).rfind("Mox_ObservablesHint", 0) == 0) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test: anything may follow "Mox_ObservablesHint" in the name.
            out.push_back("hint");
        } else if (c->isS("class", "ZUIText")) {
            out.push_back("h:" + textOf(c));
        } else if (c->has("observableIndex")) {
            // Rows are told by the attribute they carry, not by their class. The index comes from
            // the widget itself, so a row in the wrong place shows up as a wrong number.
            out.push_back("row" + std::to_string(c->getI("observableIndex", -1)));
        } else if (c->isS("class", "ZUICheck")) {
            out.push_back("ext" + std::to_string(c->getI("selected", -1)));
        } else if (c->isS("class", "ZUILine")) {
            out.push_back("line");
        } else if (c->getI("table_cols", 0) == 3) {
            // The constants table is known by its three columns: an empty cell, the name and the
            // editor.
            out.push_back("constants");
        } else {
            out.push_back(c->getS("class", "?"));
        }
    }
    return out;
}

using Outline = std::vector<std::string>;

// Runs the section builder on a document made in memory. load replaces the model, a test may then
// adjust metadata or the options panel, and build creates an experiment panel from that state. The
// builder reads the document and the options panel while it runs, so everything a test wants to
// see must be set before build. The panels stay registered in panels_ until drop or TearDown
// removes them.
class ObservablesSection : public frametest::FrameTest {
protected:
    // The experiment panels go first, then the options panel is released, and the frame is torn
    // down last. The loop ends because drop takes the panel it is given out of panels_.
    void TearDown() override
    {
        while (!panels_.empty()) drop(panels_.back());
        // Removes the panels that viewExperimentsCreate made. These are not in panels_, so the
        // loop above does not reach them.
        viewExperimentsRemove();
        // An options panel left immortal would outlive the test.
        releaseObservableOptionsPanel();
        FrameTest::TearDown();
    }

    // One experiment per entry of `observables` over A + B = C, one step each.
    static kinetics::System& load(const std::vector<std::vector<std::string>>& observables)
    {
        // The document is changed in place, and its whole model is replaced. References into the
        // model taken before a load, such as those from experiment(), must not be used after it.
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel("A + B = C", {}, {});
        for (const std::vector<std::string>& list : observables) {
            kinetics::Experiment e;
            // Ids and step indices are taken from the model's own counters, so the counters stay
            // ahead of what has been handed out and a later addition gets a fresh number.
            e.id = document.model.nextExperimentId++;
            kinetics::Mixstep step;
            step.index = e.nextMixstepIndex++;
            step.duration = 1.0;
            e.mixsteps.push_back(step);
            e.observables = list;
            document.model.experiments.push_back(std::move(e));
        }
        // The model refers to the trace repository of its own document. The pointer has to be set
        // after the model was assigned above, since that assignment overwrites it.
        document.model.repository = &document.repository;
        // Compiling waits until all experiments are in the model, so that names used in their
        // expressions, such as kobs, become parameters. The session is told afterwards, when the
        // model is complete.
        mox::reparameterizeAndCompile(document.model);
        theSession().documentReplaced();
        return document.model;
    }

    // Panels built and not yet dropped, in the order of building. If a failed ASSERT leaves a test
    // early, TearDown finds the remaining ones here.
    std::vector<ZUI*> panels_;

    static kinetics::Experiment& experiment(int e)
    {
        return documentForInPlaceEdits().model.experiments[static_cast<std::size_t>(e)];
    }

    // The panel as the builder names it; it lives until dropped.
    ZUI* build(int e = 0)
    {
        // The widget gets the name "Mox_ExperimentPanel" plus the index, for example
        // "Mox_ExperimentPanel0". It is recorded before it is filled, so TearDown can remove it
        // whatever the builder does.
        ZUI* panel = ZUI::factory(("Mox_ExperimentPanel" + std::to_string(e)).c_str(), "ZUIPanel");
        panels_.push_back(panel);
        observablesSectionCreate(panel, e);
        // Takes away the messages queued while building, so that a later count sees only what the
        // test itself caused.
        takeQueue();
        return panel;
    }

    void drop(ZUI* panel)
    {
        // The panel must be one that build returned and that was not dropped yet, because erasing
        // at the end position is not allowed.
        panels_.erase(std::find(panels_.begin(), panels_.end(), panel));
        panel->die();
        // Collecting at once completes the removal, so the widget names are free again when the
        // next build of the same experiment wants them.
        ZUI::zuiGarbageCollect();
    }

    // The fixed layout's options panel, open (or not) on an observable.
    ZUI* optionsPanel(int hidden, int which)
    {
        // The options panel outlives the experiment panels, so a second call within a test finds
        // the existing widget and only changes its state.
        ZUI* options = named("observableOptionsPanel");
        if (!options) options = widget("observableOptionsPanel", "ZUIPanel");
        options->putI("hidden", hidden);
        options->putI("whichObservable", which);
        // Without the hold the options panel would go down with the experiment panel it was moved
        // into. TearDown releases it again.
        holdObservableOptionsPanel();
        return options;
    }

    // A measured trace recorded at a wavelength for every observable of the experiment.
    static void measuredAtWavelength(int e)
    {
        // The wavelength has to be set before the trace is moved into the repository. From then on
        // the trace is reached only through the returned id.
        kinetics::Trace trace = kinetics::testing::rampTrace(0, 5, [](double t) { return t; });
        trace.properties().doubleProperties["wavelength"] = 400.0;
        const int id = documentForInPlaceEdits().repository.add(std::move(trace));
        for (kinetics::Mixstep& step : experiment(e).mixsteps) {
            // There must be one data reference per observable before ids can be assigned. All of
            // them share the same trace, which is enough to count as measured data.
            step.dataRefs.resize(experiment(e).observables.size());
            for (kinetics::MixstepDataRef& ref : step.dataRefs) ref.traceId = id;
        }
    }
};

TEST_F(ObservablesSection, ThreeObservablesGiveThreeRowsAndAnEmptyOne)
{
    load({{"A", "B", "A + C"}});
    // Only observable 1 gets an entry. The other rows have none, which lets the test check what
    // the builder fills in for them.
    experiment(0).metadata.plottedObservables[1] = false;
    ZUI* panel = build();

    // The empty row takes the index after the last observable, here 3, and no line follows it.
    EXPECT_EQ(outline(panel), (Outline{"h:Observables", "hint", "row0", "line", "row1", "line", "row2", "line", "row3"}));
    const char* expressions[] = {"A", "B", "A + C", ""};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ZUI* check = named(checkName(0, i));
        ZUI* button = named(buttonName(0, i));
        ZUI* editor = named(editorName(0, i));
        ASSERT_TRUE(check && button && editor);
        EXPECT_TRUE(check->isS("class", "ZUICheck"));
        EXPECT_TRUE(button->isS("class", "ZUIButton"));
        EXPECT_TRUE(editor->isS("class", "ZUITextEditor"));
        // Check and button share a column of the row; the editor fills the other.
        EXPECT_EQ(check->parent, button->parent);
        // The check and button sit one level deeper than the editor: their column and the editor
        // are both children of the row.
        EXPECT_EQ(check->parent->parent, editor->parent);
        EXPECT_EQ(editor->parent->getI("observableIndex", -1), i);

        EXPECT_EQ(textOf(check), "S" + std::to_string(i + 1));
        // The check shows the plotted flag: row 1 was switched off above, and rows without an
        // entry start as on.
        EXPECT_EQ(check->getI("selected", -1), i == 1 ? 0 : 1);
        EXPECT_EQ(std::string(check->getS("sendMsgOnSelect", "")),
                  "type=Mox_ObservablePlotCheckChanged which=" + std::to_string(i) + " selected=1");
        EXPECT_EQ(std::string(check->getS("sendMsgOnUnselect", "")),
                  "type=Mox_ObservablePlotCheckChanged which=" + std::to_string(i) + " selected=0");
        EXPECT_EQ(std::string(check->getS("sendMsgOnRightClick", "")),
                  "type=Mox_ObservableEditColor which=" + std::to_string(i));
        EXPECT_EQ(check->getU("checkTextColor", 0), getPlotColorI(i, 255));

        EXPECT_EQ(textOf(button), "aFit");
        EXPECT_EQ(button->getI("toggle", 0), 1);
        // The empty row has no observable whose options could be shown, so only its button is
        // disabled.
        EXPECT_EQ(button->getI("disabled", 0), i == 3 ? 1 : 0);
        EXPECT_EQ(std::string(button->getS("sendMsg", "")),
                  "type=Mox_ShowObservableOptions which=" + std::to_string(i));

        EXPECT_EQ(textOf(editor), expressions[i]);
        EXPECT_EQ(std::string(editor->getS("sendMsg", "")),
                  "type=Mox_ObservableExpressionChanged which=" + std::to_string(i));
        EXPECT_EQ(editor->getI("multiline", 0), 1);
        EXPECT_EQ(editor->getI("restoreTextOnCancel", 0), 1);
        EXPECT_FALSE(editor->has("textEditTextColor"));
        // The Tab ring stays within the rows of this experiment.
        EXPECT_EQ(std::string(editor->getS("tabToZUI", "(none)")), i < 3 ? editorName(0, i + 1) : "(none)");
        EXPECT_EQ(std::string(editor->getS("tabToZUIBack", "(none)")), i > 0 ? editorName(0, i - 1) : "(none)");
    }
    EXPECT_EQ(named(checkName(0, 4)), nullptr);

    // Every row without an entry, the empty one included, is now plotted.
    const auto& plotted = experiment(0).metadata.plottedObservables;
    // Four entries for three observables: the builder stores a flag for the empty row too, and
    // leaves the existing false for row 1 alone.
    EXPECT_EQ(plotted.size(), 4u);
    for (int i : {0, 2, 3}) EXPECT_TRUE(plotted.at(i)) << i;
    EXPECT_FALSE(plotted.at(1));
}

TEST_F(ObservablesSection, TransformedObservablesComeLastUnderTheirHeadingWithoutAnEmptyRow)
{
    // The expressions with an svd_ name are the transformed ones. They are rows 2 to 4 here, and
    // the row indices run on across the second heading.
    load({{"A", "B", "svd_1*A", "svd_2*A", "svd_3*B"}});
    experiment(0).metadata.eigenCountSVD = 5;
    experiment(0).metadata.observableColors[1] = static_cast<std::int32_t>(0x11223344);
    experiment(0).metadata.observableColors[0] = 0;
    ZUI* panel = build();

    EXPECT_EQ(outline(panel), (Outline{"h:Observables", "hint", "row0", "line", "row1", "line", "h:SVD-Fit Observables",
                                       "row2", "line", "row3", "line", "row4", "line",
                                       "h:Observable Constants", "constants"}));
    EXPECT_EQ(named(checkName(0, 5)), nullptr);
    // The last row is a real observable this time, so its button works, unlike that of an empty
    // row.
    EXPECT_EQ(named(buttonName(0, 4))->getI("disabled", 0), 0);
    // A colour of 0 is no colour; the transformed ones continue after the eigen count.
    EXPECT_EQ(named(checkName(0, 0))->getU("checkTextColor", 0), getPlotColorI(0, 255));
    EXPECT_EQ(named(checkName(0, 1))->getU("checkTextColor", 0), 0x11223344u);
    // The colour index is the eigen count plus the position among the transformed rows: row 2
    // gives 5 + 0 = 5 and row 4 gives 5 + 2 = 7.
    EXPECT_EQ(named(checkName(0, 2))->getU("checkTextColor", 0), getPlotColorI(5, 255));
    EXPECT_EQ(named(checkName(0, 4))->getU("checkTextColor", 0), getPlotColorI(7, 255));
    EXPECT_EQ(experiment(0).metadata.plottedObservables.size(), 5u);
}

TEST_F(ObservablesSection, ChecksReadTheAssignedDataAndTheFlagsAreStored)
{
    load({{"A", "B", "C"}, {"A"}});
    const int trace = documentForInPlaceEdits().repository.add(kinetics::Trace(1));
    kinetics::Experiment& x = experiment(0);
    x.mixsteps[0].dataRefs.resize(3);
    x.mixsteps[0].dataRefs[1].traceId = trace;
    x.mixsteps[0].dataRefs[2].traceId = trace;
    x.metadata.observableSpectraIds[2] = trace;
    // This id belongs to no trace in the repository. An id alone must not earn the "s" in the
    // label, so row 0 stays plain "S1".
    x.metadata.observableSpectraIds[0] = trace + 50;
    build(0);
    build(1);

    EXPECT_EQ(textOf(named(checkName(0, 0))), "S1");
    // The suffix is built from what is assigned: "c" for a data trace, "s" for a spectrum.
    // Observable 2 has both and reads "S3_cs".
    EXPECT_EQ(textOf(named(checkName(0, 1))), "S2_c");
    EXPECT_EQ(textOf(named(checkName(0, 2))), "S3_cs");
    EXPECT_EQ(textOf(named(checkName(0, 3))), "S4");
    EXPECT_EQ(experiment(0).metadata.hasObservableData, std::optional<bool>(true));
    EXPECT_EQ(experiment(0).metadata.hasObservableSpectra, std::optional<bool>(true));
    // Experiment 1 has nothing assigned, and the builder stores an explicit false for it, not an
    // unset flag.
    EXPECT_EQ(experiment(1).metadata.hasObservableData, std::optional<bool>(false));
    EXPECT_EQ(experiment(1).metadata.hasObservableSpectra, std::optional<bool>(false));
}

TEST_F(ObservablesSection, ExpressionsThatDoNotCompileAreYellow)
{
    // "A + " lacks its right-hand operand and cannot compile. The colour attribute is set only in
    // that case; a good expression has no such attribute at all.
    load({{"A + ", "B"}});
    build();
    EXPECT_STREQ(named(editorName(0, 0))->getS("textEditTextColor", ""), "yellowText");
    EXPECT_FALSE(named(editorName(0, 1))->has("textEditTextColor"));
}

TEST_F(ObservablesSection, ExtinctionChecksOnlyForPlainSeries)
{
    // One combination of conditions per case. The expected outline stops before the constants,
    // which the loop appends because A_ec puts them into each case.
    struct Case {
        const char* what;
        bool series;
        bool equilibrium;
        bool pulseChase;
        bool measured;
        Outline expected;
    };
    const std::vector<Case> cases = {
        // "A_ec * A" holds coefficients; "A" takes them only with data at a wavelength.
        {"series with data", true, false, false, true,
         {"h:Observables", "hint", "row0", "ext1", "line", "row1", "ext0", "line", "row2"}},
        {"series without data", true, false, false, false,
         {"h:Observables", "hint", "row0", "ext1", "line", "row1", "line", "row2"}},
        {"no series", false, false, false, true, {"h:Observables", "hint", "row0", "line", "row1", "line", "row2"}},
        {"equilibrium", true, true, false, true, {"h:Observables", "hint", "row0", "line", "row1", "line", "row2"}},
        {"pulse chase", true, false, true, true, {"h:Observables", "hint", "row0", "line", "row1", "line", "row2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Panels of the previous round must be gone before load replaces the model they were built
        // from.
        viewExperimentsRemove();
        kinetics::System& model = load({{"A_ec * A", "A"}});
        if (c.series) mox::createSeries(model, 0, 3, kinetics::simtest::speciesIndex(model, "A"), 0, 0);
        experiment(0).metadata.isEquilibrium = c.equilibrium;
        experiment(0).metadata.isPulseChase = c.pulseChase;
        if (c.measured) measuredAtWavelength(0);
        // Deciding whether a check is selected must not rewrite the expression, so a copy is kept
        // to compare with after the build.
        const std::vector<std::string> before = experiment(0).observables;
        ZUI* panel = build();
        Outline expected = c.expected;
        // A_ec is a constant of the model.
        expected.insert(expected.end(), {"h:Observable Constants", "constants"});
        EXPECT_EQ(outline(panel), expected);
        // Asked only: the expressions stay as they were.
        EXPECT_EQ(experiment(0).observables, before);
        for (ZUI* w = panel->headChild; w; w = w->next) {
            if (!w->isS("class", "ZUICheck")) continue;
            const int selected = w->getI("selected", -1);
            // An extinction check follows its row directly, so the row before it tells which
            // observable its messages must name.
            const int i = w->prev->getI("observableIndex", -1);
            EXPECT_EQ(textOf(w), "Use reagent spectra extinction coefficients");
            // The state a check starts in is marked as already sent: selected 1 goes with
            // sentSelectedMsg 1 and sentUnselectedMsg 0, selected 0 with the reverse.
            EXPECT_EQ(w->getI("sentSelectedMsg", -1), selected);
            EXPECT_EQ(w->getI("sentUnselectedMsg", -1), 1 - selected);
            EXPECT_EQ(std::string(w->getS("sendMsgOnSelect", "")),
                      "type=Mox_CreateExtCoefsForObs exp=0 obs=" + std::to_string(i));
            EXPECT_EQ(std::string(w->getS("sendMsgOnUnselect", "")),
                      "type=Mox_RemoveExtCoefsFromObs exp=0 obs=" + std::to_string(i));
        }
        drop(panel);
    }
}

TEST_F(ObservablesSection, OpenOptionsStandUnderTheirObservableOfTheSelectedExperimentOnly)
{
    load({{"A", "B", "C"}, {"A", "B"}});
    // Both experiments have an observable 1, so only the selection decides which of the two panels
    // receives the options.
    documentForInPlaceEdits().project.experimentSelected = 1;
    ZUI* options = optionsPanel(0, 1);
    ZUI* other = build(0);
    ZUI* selected = build(1);

    // The options stand between the row they belong to and its closing line, so the line still
    // separates observable 1 from the next row.
    EXPECT_EQ(outline(selected), (Outline{"h:Observables", "hint", "row0", "line", "row1", "options", "line", "row2"}));
    ZUI* back = named(buttonName(1, 1));
    EXPECT_EQ(textOf(back), "Back");
    EXPECT_EQ(back->getI("selected", 0), 1);
    EXPECT_STREQ(back->getS("sendMsg", ""), "type=Mox_HideObservableOptions which=1");
    EXPECT_EQ(textOf(named(buttonName(1, 0))), "aFit");
    // The same observable of another experiment keeps its button.
    EXPECT_EQ(textOf(named(buttonName(0, 1))), "aFit");
    EXPECT_EQ(named(buttonName(0, 1))->getI("selected", 0), 0);
    EXPECT_EQ(options->parent, selected);
    const Outline elsewhere = outline(other);
    EXPECT_EQ(std::count(elsewhere.begin(), elsewhere.end(), "options"), 0);

    // The experiment panel goes; the options panel stays, detached, for the next build.
    drop(selected);
    // The same widget must be found, not a new one of that name. The check is fatal because the
    // lines below dereference the pointer.
    ASSERT_EQ(named("observableOptionsPanel"), options);
    EXPECT_TRUE(observableAlive(options));
    EXPECT_EQ(options->parent, nullptr);
}

// A click on the options button sends what its "sendMsg" says: "aFit" opens
// the observable's options, "Back" closes them.
TEST_F(ObservablesSection, ClickingTheOptionsButtonOpensOrClosesItsOptions)
{
    load({{"A", "B"}});
    documentForInPlaceEdits().project.experimentSelected = 0;
    struct Case {
        int hidden;
        const char* label;
        const char* message;
    };
    for (const Case& c : {Case{1, "aFit", "Mox_ShowObservableOptions"}, Case{0, "Back", "Mox_HideObservableOptions"}}) {
        SCOPED_TRACE(c.label);
        // The state is set before the build, since the button's label and message are chosen while
        // the row is created.
        optionsPanel(c.hidden, 1);
        ZUI* panel = build(0);
        auto* button = dynamic_cast<ZUIButton*>(named(buttonName(0, 1)));
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(textOf(button), c.label);
        // Drawn before the click, as on screen.
        button->checkSendSelectedMsg();
        for (const char* mouse : {"type=ZUIMouseClickOn dir=D which=L", "type=ZUIMouseReleaseDrag"}) {
            // Each mouse message gets a fresh table, so no key of the press is left over in the
            // release.
            ZHashTable m;
            zStrHashSplit(mouse, &m);
            button->handleMsg(&m);
        }
        button->checkSendSelectedMsg();
        takeQueue();
        EXPECT_EQ(count(c.message, {{"which", "1"}}), 1);
        // The two counts together must be 1, so the opposite message was not sent as well.
        EXPECT_EQ(count("Mox_ShowObservableOptions") + count("Mox_HideObservableOptions"), 1);
        drop(panel);
    }
}

TEST_F(ObservablesSection, ClosedOrStrayOptionsStayWhereTheyAre)
{
    struct Case {
        const char* what;
        int hidden;
        int which;
    };
    // A separate parent for the options panel: if the builder moved it by mistake, its parent
    // would no longer be this widget.
    ZUI* home = widget(nullptr, "ZUIPanel");
    // Two observables: index 2 is the empty row, 5 none at all.
    for (const Case c : {Case{"hidden", 1, 0}, Case{"on the empty row", 0, 2}, Case{"past the rows", 0, 5},
                         Case{"on none", 0, -1}}) {
        SCOPED_TRACE(c.what);
        viewExperimentsRemove();
        load({{"A", "B"}});
        documentForInPlaceEdits().project.experimentSelected = 0;
        ZUI* options = optionsPanel(c.hidden, c.which);
        options->attachTo(home);
        ZUI* panel = build();
        EXPECT_EQ(options->parent, home);
        // Three buttons for two observables: the empty row is included, and it must not turn to
        // "Back" even when the options name its index 2.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(textOf(named(buttonName(0, i))), "aFit") << i;
        EXPECT_EQ(outline(panel), (Outline{"h:Observables", "hint", "row0", "line", "row1", "line", "row2"}));
        drop(panel);
    }
}

TEST_F(ObservablesSection, ObservableConstantsTableInEveryPanel)
{
    // Only experiment 0 uses constants, but they belong to the model, so the panel of experiment 1
    // must show the same table.
    kinetics::System& model = load({{"kobs*A + offset_1 + svd_a1*B"}, {"B"}});
    kinetics::ParameterInfo number;
    number.kind = kinetics::ParameterKind::ObservableConstant;
    number.name = "2";
    model.parameters.push_back(number);
    // Collected after the push_back above, because growing the parameter list may move its
    // elements and leave earlier pointers stale.
    const std::vector<kinetics::ParameterInfo*> constants = mox::getObservableConstants(model);
    std::vector<std::string> names;
    for (const kinetics::ParameterInfo* p : constants) names.push_back(p->name);
    // Three names from the expression and the added "2" make four. The table shows just kobs and
    // offset_1: the svd_ name and the numeric name are left out.
    ASSERT_EQ(names.size(), 4u);

    for (int e : {0, 1}) {
        SCOPED_TRACE(e);
        ZUI* panel = build(e);
        const Outline shape = outline(panel);
        ASSERT_GE(shape.size(), 2u);
        EXPECT_EQ(shape[shape.size() - 2], "h:Observable Constants");
        EXPECT_EQ(shape.back(), "constants");
        ZUI* table = panel->tailChild;

        // Triples: an empty cell, the name, the editor.
        std::vector<std::string> shown;
        // Steps from one triple to the next. The ASSERT in the body makes sure that the two
        // following cells exist before the step uses them.
        for (ZUI* cell = table->headChild; cell; cell = cell->next->next->next) {
            ASSERT_TRUE(cell->next && cell->next->next);
            EXPECT_TRUE(cell->isS("class", "ZUI"));
            ZUI* editor = cell->next->next;
            const std::string name = textOf(cell->next);
            shown.push_back(name);
            // The index in the messages is the position in the full list of constants, not the
            // table row, so the names left out still take up a number.
            const auto j = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
            ASSERT_LT(j, names.size());
            EXPECT_TRUE(editor->isS("class", "ZUIVar"));
            // The editor works on the value inside the model's parameter itself. That is why the
            // editors must be rebuilt whenever the parameters move.
            EXPECT_EQ(editor->getp("valPtr"), &constants[j]->value);
            EXPECT_STREQ(editor->getS("type", ""), "double");
            EXPECT_EQ(std::string(editor->getS("sendMsgOnEditComplete", "")),
                      "type=Mox_ObsConstValueEdit index=" + std::to_string(j) + " twiddle=0");
            EXPECT_EQ(std::string(editor->getS("sendMsgOnVarChanging", "")),
                      "type=Mox_ObsConstValueEdit index=" + std::to_string(j) + " twiddle=1");
            EXPECT_EQ(editor->getD("rangeHigh", 0.0), 1e15);
            // Of the two names shown, the offset may go below zero, down to -1e15, while kobs
            // starts at 0.
            EXPECT_EQ(editor->getD("rangeLow", 1.0), name == "offset_1" ? -1e15 : 0.0) << name;
            EXPECT_EQ(editor->getI("significantDigits", 0), 4);
        }
        // Sorted first, so the test does not fix the order in which the table lists the constants.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{"kobs", "offset_1"}));
    }
}

TEST_F(ObservablesSection, WithoutObservablesOrConstantsOnlyTheEmptyRow)
{
    // The inner braces are one experiment with an empty observable list, not an empty list of
    // experiments.
    load({{}});
    ZUI* panel = build();
    ASSERT_TRUE(mox::getObservableConstants(theDocument().model).empty());
    EXPECT_EQ(outline(panel), (Outline{"h:Observables", "hint", "row0"}));
    EXPECT_EQ(textOf(named(checkName(0, 0))), "S1");
    EXPECT_EQ(named(checkName(0, 0))->getI("selected", 0), 1);
    EXPECT_EQ(named(buttonName(0, 0))->getI("disabled", 0), 1);
    EXPECT_EQ(textOf(named(editorName(0, 0))), "");
    EXPECT_FALSE(named(editorName(0, 0))->has("tabToZUI"));
    EXPECT_TRUE(experiment(0).metadata.plottedObservables.at(0));
    EXPECT_EQ(experiment(0).metadata.hasObservableData, std::optional<bool>(false));

    // An experiment that is not there builds nothing.
    ZUI* stray = widget(nullptr, "ZUIPanel");
    // Index 4 lies past the single experiment, and the next call passes no panel. Both must return
    // without adding a child.
    observablesSectionCreate(stray, 4);
    observablesSectionCreate(nullptr, 0);
    EXPECT_EQ(stray->headChild, nullptr);
}

// Experiment 1 observable 12 and experiment 11 observable 2 write the same name.
TEST_F(ObservablesSection, CollidingNamesLeaveTheLaterWidgetUnnamed)
{
    // Twelve lists are needed for experiment 11 to exist, and thirteen observables in experiment 1
    // give it a row 12.
    std::vector<std::vector<std::string>> lists(12, std::vector<std::string>{"A", "B", "C"});
    lists[1] = std::vector<std::string>(13, "A");
    load(lists);
    // The build order decides who gets the shared name: experiment 1 comes first and keeps it, as
    // the label "S13" of its row 12 shows.
    build(1);
    ZUI* later = build(11);
    ZUI* first = named(checkName(1, 12));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(first), "S13");
    EXPECT_FALSE(later->isMyAncestor(first));
    // The button names do not collide, so row 2 of the later panel can still be found by its
    // button.
    EXPECT_EQ(textOf(named(buttonName(11, 2))), "aFit");
}

// Through the whole builder: the options panel moves in, survives the removal
// of the panels and moves in again; the constant editors point into the live
// parameters after each rebuild.
TEST_F(ObservablesSection, RebuildsKeepTheOptionsPanelAndRebindTheEditors)
{
    for (const char* name : {"experimentsTabPanel", "experimentsTabs", "experimentControls"}) make(name);
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    load({{"kobs*A", "B"}});
    documentForInPlaceEdits().project.experimentSelected = 0;
    ZUI* options = optionsPanel(0, 0);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        viewExperimentsCreate();
        takeQueue();
        ZUI* panel = named("Mox_ExperimentPanel0");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(options->parent, panel);
        EXPECT_EQ(textOf(named(buttonName(0, 0))), "Back");
        // The constants table is the panel's last child, and the table ends with the editor of its
        // last triple. With kobs as the only constant that is the editor for kobs.
        ZUI* editor = panel->tailChild->tailChild;
        ASSERT_TRUE(editor && editor->isS("class", "ZUIVar"));
        EXPECT_EQ(editor->getp("valPtr"), &mox::getObservableConstants(theDocument().model).front()->value);

        // The panels go before the parameters move below, so no editor is left pointing at a
        // parameter's old place.
        viewExperimentsRemove();
        EXPECT_EQ(named("Mox_ExperimentPanel0"), nullptr);
        ASSERT_EQ(named("observableOptionsPanel"), options);
        EXPECT_EQ(options->parent, nullptr);
        // The parameters move, as a re-parameterisation moves them.
        mox::reparameterizeAndCompile(documentForInPlaceEdits().model);
    }
}

}  // namespace
