// The mixing-step section of an experiment panel and the reagent table on
// widgets without a window: the step buttons and tabs, which page shows, the
// step conditions, the titration options, the hold-fixed column, the series
// texts sent to the editors, and a damaged project built without stopping.

#include "plug_pellan/_mox/ui/experiments/mixing_step_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/experiments/reagent_table.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/widget_lookup.h"

namespace {

using kinetics::ParameterKind;
using kinetics::simtest::speciesIndex;

// A null pointer counts as not alive, and so does a widget whose "dead" entry is nonzero. The tree
// walk can therefore pass over widgets that are still linked to their parent but already marked
// dead.
bool alive(ZUI* w) { return w && w->getI("dead", 0) == 0; }

// Single values and series use two widget classes. Both count as editors, so the walk below stops
// at either and searches by message find either.
bool isEditor(ZUI* w) { return w->isS("class", "ZUIVar") || w->isS("class", "ZUIVarSeries"); }

// Every live widget under `root`, depth first; value editors as one widget.
void collect(ZUI* root, std::vector<ZUI*>& out)
{
    for (ZUI* c = root->headChild; c; c = c->next) {
        // A dead widget is skipped together with its children, since the walk goes on before it
        // descends.
        if (!alive(c)) continue;
        out.push_back(c);
        // The walk does not enter an editor, so the widgets inside it are not listed and their
        // texts cannot add matches to a search by text.
        if (!isEditor(c)) collect(c, out);
    }
}

// The root itself is not in the list. A null root gives an empty list, so looking inside a page
// that was not built ends in a failed count and not in a crash.
std::vector<ZUI*> widgetsOf(ZUI* root)
{
    std::vector<ZUI*> out;
    if (root) collect(root, out);
    return out;
}

std::vector<ZUI*> allWithText(ZUI* root, const std::string& text)
{
    std::vector<ZUI*> out;
    // The whole text must match. A widget without a text reads as empty, so a search for an empty
    // text would return those widgets too.
    for (ZUI* w : widgetsOf(root))
        if (text == w->getS("text", "")) out.push_back(w);
    return out;
}

// None or several matches fail the test with the text as message, but the test goes on: several
// give the first in tree order, none gives null.
ZUI* oneWithText(ZUI* root, const std::string& text)
{
    const std::vector<ZUI*> found = allWithText(root, text);
    EXPECT_EQ(found.size(), 1u) << text;
    return found.empty() ? nullptr : found.front();
}

// The value editors whose "sendMsg" (or, with `key`, another message) holds `part`.
std::vector<ZUI*> editorsSending(ZUI* root, const std::string& part, const char* key = "sendMsg")
{
    std::vector<ZUI*> out;
    // The part may stand anywhere in the message, so "which=1" would also match "which=10". The
    // models searched by reagent number have three reagents, which keeps the numbers 0 to 2
    // distinct.
    for (ZUI* w : widgetsOf(root))
        if (isEditor(w) && std::string(w->getS(key, "")).find(part) != std::string::npos) out.push_back(w);
    return out;
}

// The tests share the session's document: load replaces its model, a test adjusts the model
// through the references below, and build then makes the widgets from it. Changes meant to show
// must come before build or fitTable, because the widgets are looked up as they were built.
class MixingStepSection : public frametest::FrameTest {
protected:
    // One experiment per entry, each the durations of its steps, over A + pH = C.
    static kinetics::System& load(const std::vector<std::vector<double>>& steps, const char* reactions = "A + pH = C",
                                  int rateDependType = -1)
    {
        // The assignment replaces the whole model, so its repository pointer is set again to the
        // document's own before the session is told of the new document. The reference returned is
        // to the model inside the document, not to a copy, so edits through it reach the code
        // under test.
        documentForInPlaceEdits().model = kinetics::simtest::makeModel(reactions, steps, {"C"}, rateDependType);
        documentForInPlaceEdits().model.repository = &documentForInPlaceEdits().repository;
        theSession().documentReplaced();
        return documentForInPlaceEdits().model;
    }

    // The reference points into the model's list of experiments. createSeries adds experiments to
    // that list and may move it, so take the reference after the series is made, as the
    // equilibrium test does.
    static kinetics::Experiment& experiment(int e)
    {
        return documentForInPlaceEdits().model.experiments[static_cast<std::size_t>(e)];
    }

    static kinetics::ParameterInfo& concentration(int e, int ms, const char* species)
    {
        kinetics::System& model = documentForInPlaceEdits().model;
        kinetics::ParameterInfo* p = kinetics::findExperimentParameter(model, ParameterKind::InitialConcentration, e,
                                                                       ms, speciesIndex(model, species));
        // A missing parameter fails the test but still yields a reference, to a shared
        // placeholder, so that a caller can read or assign without following a null pointer. A
        // function that returns a value cannot use ASSERT_NE to stop.
        EXPECT_NE(p, nullptr) << species;
        static kinetics::ParameterInfo none;
        return p ? *p : none;
    }

    ZUI* build(int e = 0)
    {
        // The panel carries the experiment's number in its name. The queue is taken after the
        // section is made, so that the messages posted while building can be searched by find and
        // seriesTextOf.
        ZUI* panel = widget(("Mox_ExperimentPanel" + std::to_string(e)).c_str(), "ZUIPanel");
        mixingStepSectionCreate(panel, e);
        takeQueue();
        return panel;
    }

    // The reagent table of one step with the hold-fixed column, as the fit panel builds it.
    ZUI* fitTable(int e, int ms, int* result = nullptr)
    {
        ZUI* panel = widget(nullptr, "ZUIPanel");
        std::vector<ZUI*> editors;
        // The last argument, 1, asks for the hold-fixed column. The value returned tells whether
        // the table has a present reagent that is fitted; it is handed out through `result` when
        // the caller wants it.
        const int r = mixstepConcentrationsPanelPopulate(panel, e, ms, editors, 1);
        if (result) *result = r;
        takeQueue();
        return panel;
    }

    // The cell before the concentration editor of the reagent: its fit cell.
    static ZUI* fitCellOf(ZUI* table, int reagent)
    {
        const std::vector<ZUI*> editors = editorsSending(table, "which=" + std::to_string(reagent));
        // This relies on the order of the widgets in a row: the fit cell is the sibling directly
        // before the editor. Unless exactly one editor matches the result is null, which the
        // callers assert against.
        if (editors.size() != 1) return nullptr;
        return editors.front()->prev;
    }

    // The series text queued for the editor, or "(none)".
    std::string seriesTextOf(ZUI* editor) const
    {
        // The message is matched by the editor's name, so an editor must have its own name to be
        // told apart. "(none)" means that no message was queued, which differs from a queued
        // message with an empty text.
        const int i = find("ZUIVarSeries_SetSeries", {{"toZUI", editor->name}});
        return i < 0 ? "(none)" : queued[static_cast<std::size_t>(i)]->getS("text", "");
    }
};

// The smallest experiment fixes the lower limit: with a single step the delete button is disabled,
// there is no earlier step to dilute from, and the one page shows.
TEST_F(MixingStepSection, OneStepHasOneTabNoDilutionAndCannotBeDeleted)
{
    load({{2.0}});
    ZUI* panel = build();

    ZUI* tab = named("Mox_MixstepTabButton00");
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isS("class", "ZUITabButton"));
    EXPECT_STREQ(tab->getS("text", ""), "t1");
    EXPECT_EQ(tab->getI("selected", 0), 1);
    EXPECT_STREQ(tab->getS("group", ""), "mixstepTabGroup0");
    EXPECT_STREQ(tab->getS("sendMsgOnSelect", ""),
                 "type=Mox_MixingStepSelect which=0 tracemsg='Mox_MixingStepSelect mix 0'");
    EXPECT_EQ(named("Mox_MixstepTabButton01"), nullptr);
    ZUI* page = named("Mox_MixstepPanel00");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getI("hidden", 0), 0);
    EXPECT_STREQ(named("Mox_MixstepLabel00")->getS("text", ""), "Mixing step 1 [ t=0 ]");

    EXPECT_TRUE(allWithText(panel, "Dilution").empty());
    EXPECT_EQ(oneWithText(panel, "Del Mix")->getI("disabled", 0), 1);
    EXPECT_EQ(oneWithText(panel, "New Mix")->getI("disabled", 0), 0);
    ZUI* all = named("Mox_MixstepShowAll0");
    ASSERT_NE(all, nullptr);
    // Showing all steps goes with a mixstepDomain of -1. Building must leave that value alone for
    // an ordinary experiment, as the check further down confirms; an equilibrium experiment has it
    // changed.
    EXPECT_EQ(all->getI("selected", 0), 1);
    EXPECT_EQ(all->getI("disabled", 0), 0);
    // Not an equilibrium experiment: no titration options, and nothing written.
    EXPECT_TRUE(allWithText(panel, "Incremental Titration").empty());
    EXPECT_EQ(named("TitrationProfile0"), nullptr);
    EXPECT_EQ(experiment(0).mixstepDomain, -1);

    // The conditions: only the time, bound to the step's duration.
    const std::vector<ZUI*> time =
        editorsSending(page, "Mox_SimulationDurationEdited mixstep=0", "sendMsgOnEditComplete");
    ASSERT_EQ(time.size(), 1u);
    // The editor holds the address of the duration inside the document, so the test compares
    // pointers and not values. An editor bound to a copy would show the same number and still
    // fail.
    EXPECT_EQ(time.front()->getp("valPtr"), &experiment(0).mixsteps[0].duration);
    // load was called with its default rate dependence of -1, so the rates depend on neither
    // voltage nor temperature and the page has no row for them.
    EXPECT_TRUE(allWithText(page, "Voltage (mV)").empty());
    EXPECT_TRUE(allWithText(page, "Temperature (K)").empty());
}

TEST_F(MixingStepSection, SelectedStepShowsItsPageOnly)
{
    load({{1.0, 0.5, 2.0}});
    // The selected step is read from the experiment's metadata while the section is built, so it
    // is stored first. It counts from 0: 2 is the third step.
    kinetics::putI(experiment(0).metadata, "mixstepSelected", 2);
    ZUI* panel = build();

    // A heading gives the time at which its step starts, the sum of the durations before it: 0,
    // then 1, then 1 + 0.5 = 1.5. The last duration, 2, appears in no heading.
    const char* starts[] = {"0", "1", "1.5"};
    for (int s = 0; s < 3; ++s) {
        const std::string id = "0" + std::to_string(s);
        ZUI* tab = named("Mox_MixstepTabButton" + id);
        ZUI* page = named("Mox_MixstepPanel" + id);
        ASSERT_TRUE(tab && page) << s;
        EXPECT_EQ(tab->getS("text", ""), "t" + std::to_string(s + 1));
        // Tab and page carry the same slavePanel number, the step's index. The default of -1 makes
        // a missing number fail, even for step 0.
        EXPECT_EQ(tab->getI("slavePanel", -1), s);
        EXPECT_EQ(page->getI("slavePanel", -1), s);
        EXPECT_EQ(tab->getI("selected", 0), s == 2 ? 1 : 0) << s;
        EXPECT_EQ(page->getI("hidden", 0), s == 2 ? 0 : 1) << s;
        EXPECT_EQ(named("Mox_MixstepLabel" + id)->getS("text", ""),
                  "Mixing step " + std::to_string(s + 1) + " [ t=" + starts[s] + " ]");
        // Dilution from the second step on, bound to the step's own factor.
        const std::vector<ZUI*> dilution = allWithText(page, "Dilution");
        ASSERT_EQ(dilution.size(), s > 0 ? 1u : 0u) << s;
        if (s > 0) {
            // The editor is the sibling right after its label. Comparing addresses shows that each
            // step edits its own factor and not that of a neighbour.
            EXPECT_EQ(dilution.front()->next->getp("valPtr"), &experiment(0).mixsteps[s].dilution);
        }
    }
    EXPECT_EQ(oneWithText(panel, "Del Mix")->getI("disabled", 0), 0);
}

// Sixteen is the upper limit of steps: adding is disabled there while deleting stays possible.
TEST_F(MixingStepSection, SixteenStepsDisableNewMix)
{
    load({std::vector<double>(16, 1.0)});
    ZUI* panel = build();
    EXPECT_EQ(oneWithText(panel, "New Mix")->getI("disabled", 0), 1);
    EXPECT_EQ(oneWithText(panel, "Del Mix")->getI("disabled", 0), 0);
    // The name joins experiment and step without a separator, so "015" is experiment 0, step index
    // 15, the sixteenth tab.
    EXPECT_NE(named("Mox_MixstepTabButton015"), nullptr);
}

TEST_F(MixingStepSection, EquilibriumPlotsOneStepAndShowsTitrationOptions)
{
    kinetics::System& model = load({{1.0, 1.0, 1.0}});
    // The series varies A in the second step, index 1, which is why its editor is looked for on
    // page "01" further down.
    mox::createSeries(model, 0, 2, speciesIndex(model, "A"), 1, 0);
    kinetics::Experiment& x = experiment(0);
    x.metadata.isEquilibrium = true;
    x.metadata.eqStart = 0.0;
    x.metadata.eqEnd = 100.0;
    x.metadata.eqStep = 10.0;
    // An equilibrium plot needs one step, so the value for all steps cannot stay. Building the
    // section writes 2 into the model, the index of the last of the three steps, and disables the
    // button that shows all.
    x.mixstepDomain = -1;
    x.metadata.incrementalTitration = true;
    ZUI* panel = build();

    ZUI* all = named("Mox_MixstepShowAll0");
    ASSERT_NE(all, nullptr);
    // The default of 1 is the opposite of what is expected, so the check passes just when a 0 was
    // really stored and not when the entry is missing.
    EXPECT_EQ(all->getI("selected", 1), 0);
    EXPECT_EQ(all->getI("disabled", 0), 1);
    EXPECT_EQ(x.mixstepDomain, 2);

    EXPECT_EQ(oneWithText(panel, "Incremental Titration")->getI("selected", 0), 1);
    ZUI* custom = oneWithText(panel, "Custom Titration Profile");
    EXPECT_EQ(custom->getI("selected", 1), 0);
    EXPECT_STREQ(custom->getS("sendMsgOnSelect", ""), "type=Mox_TitrationProfile exp=0 val=1");
    ZUI* path = named("TitrationProfile0");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path->getS("text", ""), "(no profile chosen)");
    EXPECT_EQ(path->getI("hidden", 0), 1);
    // With no custom profile in use, the path and its button are still built but hidden.
    EXPECT_EQ(oneWithText(panel, "Choose")->getI("hidden", 0), 1);

    // The titrated reagent's editor shows the range and the step count is migrated.
    const std::vector<ZUI*> editors = editorsSending(named("Mox_MixstepPanel01"), "which=0");
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(seriesTextOf(editors.front()), "@0-100,11");
    // The old form stores the size of a step, the new one the number of points, both ends
    // included: (100 - 0) / 10 + 1 = 11. The old value is cleared, so the two cannot disagree
    // later.
    EXPECT_EQ(x.metadata.eqSteps, 11);
    EXPECT_FALSE(x.metadata.eqStep.has_value());
}

TEST_F(MixingStepSection, TitrationProfilePathShowsItsTail)
{
    const std::string longPath = "/" + std::string(400, 'd') + "/profile.txt";
    struct Case {
        std::string path;
        std::string shown;
    };
    // The last 31 characters are kept, with "..." before them when something was cut. 31
    // characters fit whole and 32 lose one. The path under /home has 16 + 24 = 40, so its first 9,
    // "/home/use", go and "r/data/" plus 24 remain. The apostrophe shows that a quote in a path
    // survives.
    for (const Case& c : std::vector<Case>{
             {"it's", "it's"},
             {std::string(31, 'p'), std::string(31, 'p')},
             {std::string(32, 'p'), "..." + std::string(31, 'p')},
             {"/home/user/data/" + std::string(24, 'x'), "...r/data/" + std::string(24, 'x')},
             {longPath, "..." + longPath.substr(longPath.size() - 31)},
         }) {
        kinetics::System& model = load({{1.0}});
        mox::createSeries(model, 0, 2, speciesIndex(model, "A"), 0, 0);
        experiment(0).metadata.isEquilibrium = true;
        experiment(0).metadata.useTitrationProfile = true;
        experiment(0).metadata.titrationProfile = c.path;
        ZUI* panel = build();
        ZUI* path = named("TitrationProfile0");
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->getS("text", ""), c.shown) << c.path.size();
        EXPECT_EQ(path->getI("hidden", 0), 0);
        EXPECT_EQ(oneWithText(panel, "Choose")->getI("hidden", 0), 0);
        // Each round builds widgets with the same names. The old panel is removed so that the next
        // lookup finds the new path widget.
        panel->die();
    }
}

TEST_F(MixingStepSection, FitColumnHoldsOnlyPresentUntitratedReagents)
{
    kinetics::System& model = load({{1.0}}, "A + B = C");
    // The three reagents cover the three cases: A is present and fitted, B has a concentration of
    // 0 and so nothing to fit, and C is present but held.
    concentration(0, 0, "A").value = 5.0;
    concentration(0, 0, "A").fit = true;
    concentration(0, 0, "B").value = 0.0;
    concentration(0, 0, "C").value = 2.0;
    concentration(0, 0, "C").fit = false;
    int result = -1;
    ZUI* table = fitTable(0, 0, &result);
    EXPECT_EQ(result, 1);

    ZUI* a = fitCellOf(table, speciesIndex(model, "A"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isS("class", "ZUICheckMulti"));
    // The box means "hold fixed", the reverse of the model's `fit`: A is fitted, so its box is
    // clear and selecting it sends fixed=1, while C with fit false shows a selected box.
    EXPECT_EQ(a->getI("selected", 1), 0);
    EXPECT_STREQ(a->getS("sendMsgOnSelect", ""), "type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=0");
    ZUI* b = fitCellOf(table, speciesIndex(model, "B"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isS("class", "ZUIText"));
    // The default "?" tells an empty text that was set from a text that is missing.
    EXPECT_STREQ(b->getS("text", "?"), "");
    ZUI* c = fitCellOf(table, speciesIndex(model, "C"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getI("selected", 0), 1);
    // fitUI tells the handler which column the row has.
    EXPECT_NE(std::string(editorsSending(table, "which=1").front()->getS("sendMsgOnEditComplete", "")).find("fitUI=0"),
              std::string::npos);
    EXPECT_NE(std::string(editorsSending(table, "which=0").front()->getS("sendMsgOnEditComplete", "")).find("fitUI=1"),
              std::string::npos);

    // Only held reagents fitted: nothing to report.
    concentration(0, 0, "A").fit = false;
    fitTable(0, 0, &result);
    EXPECT_EQ(result, 0);

    // The titrated reagent of an equilibrium experiment has nothing to hold.
    mox::createSeries(model, 0, 2, speciesIndex(model, "A"), 0, 0);
    experiment(0).metadata.isEquilibrium = true;
    // A is given a concentration again so that its empty cell can come from the titration alone.
    // With 0 it would get a text cell anyway, as B did.
    concentration(0, 0, "A").value = 5.0;
    ZUI* titrated = fitCellOf(fitTable(0, 0), speciesIndex(model, "A"));
    ASSERT_NE(titrated, nullptr);
    EXPECT_TRUE(titrated->isS("class", "ZUIText"));
}

TEST_F(MixingStepSection, EditorsCarryTheirMessagesAndSeriesTexts)
{
    kinetics::System& model = load({{1.0, 1.0}});
    mox::createSeries(model, 0, 3, speciesIndex(model, "A"), 0, 0);
    // The members are asked for because a series is spread over several experiments: each of the
    // three holds one value of the list, and their order gives the order of the text, "1,2,5".
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(model, 0, true);
    const double values[] = {1.0, 2.0, 5.0};
    for (int i = 0; i < 3; ++i) {
        concentration(members[static_cast<std::size_t>(i)], 0, "A").value = values[i];
        // The model stores the concentration behind the pH in micromolar: 0.1 µM is 1e-7 M, and
        // -log10(1e-7) = 7, the value the editor must show.
        concentration(members[static_cast<std::size_t>(i)], 0, "pH").value = 0.1;
    }
    build();

    ZUI* first = named("Mox_MixstepPanel00");
    ZUI* second = named("Mox_MixstepPanel01");
    const std::vector<ZUI*> a = editorsSending(first, "type=Mox_InitialConcSeriesEdit exp=0 which=0");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(seriesTextOf(a.front()), "1,2,5");
    // A series editor is bound to the value of the experiment whose panel it is on, number 0,
    // while the whole list reaches it as a queued text.
    EXPECT_EQ(a.front()->getp("valPtr"), &concentration(0, 0, "A").value);
    EXPECT_STREQ(a.front()->getS("sendMsgOnEditComplete", ""),
                 "type=Mox_ExpValueEdited exp=0; type=Mox_InitialConcEdit ex=0 ic=0 ms=0 fitUI=-1");
    EXPECT_GE(find("ZUIStyleChanged", {{"which", "styleMoxTwiddler"}, {"toZUI", a.front()->name}}), 0);
    // Concentrations show their unit after the number, the step's time too.
    EXPECT_STREQ(a.front()->getS("suffix", ""), " \xB5M");
    ASSERT_NE(named("Mox_MixstepDuration00"), nullptr);
    EXPECT_STREQ(named("Mox_MixstepDuration00")->getS("suffix", ""), " s");

    // pH edits the pH, held by default; it has no unit.
    const std::vector<ZUI*> pH = editorsSending(first, "type=Mox_InitialConcSeriesEditpH exp=0 which=1");
    ASSERT_EQ(pH.size(), 1u);
    EXPECT_STREQ(pH.front()->getS("suffix", ""), "");
    EXPECT_DOUBLE_EQ(pH.front()->getD("val", 0.0), 7.0);
    // The number shown, 7, is not the number stored, 0.1. Binding the editor to the stored value
    // would show or overwrite the concentration, so it keeps its own "val" instead.
    EXPECT_EQ(pH.front()->getp("valPtr"), nullptr);
    EXPECT_EQ(seriesTextOf(pH.front()), "[7]");

    // Purging takes from an earlier step: never offered in the first.
    for (ZUI* editor : editorsSending(first, "Mox_InitialConcSeriesEdit"))
        EXPECT_FALSE(editor->has("allowReagentPurge")) << editor->getS("sendMsg", "");
    // The shorter message name is also the beginning of the pH one, so this finds the editors of
    // A, pH and C, three in all.
    const std::vector<ZUI*> later = editorsSending(second, "Mox_InitialConcSeriesEdit");
    ASSERT_EQ(later.size(), 3u);
    for (ZUI* editor : later) EXPECT_EQ(editor->getI("allowReagentPurge", 0), 1);
}

TEST_F(MixingStepSection, VoltageSeriesReachesItsEditor)
{
    // The last argument, 0, makes the rates depend on voltage; without it the model would have no
    // voltages to edit. The series is put on step index 1, so the two steps must differ in what
    // their editors receive.
    kinetics::System& model = load({{1.0, 1.0}}, "A = B", 0);
    mox::createSeries(model, 0, 3, 0, 1, 1);
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(model, 0, true);
    const double values[] = {0.0, 50.0, 100.0};
    for (int i = 0; i < 3; ++i)
        mox::getExperimentParameter(model, ParameterKind::Voltage, members[static_cast<std::size_t>(i)], 1)->value =
            values[i];
    build();

    const std::vector<ZUI*> voltage =
        editorsSending(named("Mox_MixstepPanel01"), "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=1");
    ASSERT_EQ(voltage.size(), 1u);
    EXPECT_EQ(seriesTextOf(voltage.front()), "0,50,100");
    EXPECT_EQ(voltage.front()->getp("valPtr"),
              &mox::getExperimentParameter(model, ParameterKind::Voltage, 0, 1)->value);
    // The label is the sibling directly before the editor in the row.
    EXPECT_STREQ(voltage.front()->prev->getS("text", ""), "Voltage (mV)");
    // Step 0 keeps one voltage over the series: no list.
    const std::vector<ZUI*> first =
        editorsSending(named("Mox_MixstepPanel00"), "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(seriesTextOf(first.front()), "(none)");
}

TEST_F(MixingStepSection, ChainCopiesHideTheirReagentsUnlessAsked)
{
    std::string text;
    // Each reaction stands on its own line and has its own two reagents, so whether a reagent
    // shows depends on one reaction alone.
    for (int i = 0; i < 10; ++i) text += "S" + std::to_string(i) + " = T" + std::to_string(i) + "\n";
    kinetics::System& model = load({{1.0}}, text.c_str());
    model.metadata.preprocessedLinkedReactionCount = 4;
    model.metadata.preprocessedLinkedReactionStride = 2;
    // S3 belongs to the repeated part of the chain and is reported as 0, S8 lies beyond it and
    // gives 1. In the table S3 is therefore absent, while S1, from the start of the chain, and T9,
    // from after it, each have a row.
    EXPECT_EQ(reagentIsUsedByNonChainReaction(speciesIndex(model, "S3")), 0);
    EXPECT_EQ(reagentIsUsedByNonChainReaction(speciesIndex(model, "S8")), 1);

    ZUI* table = fitTable(0, 0);
    EXPECT_EQ(allWithText(table, "S3").size(), 0u);
    EXPECT_EQ(allWithText(table, "S1").size(), 1u);
    EXPECT_EQ(allWithText(table, "T9").size(), 1u);

    // The setting is read when a table is built, so a new table is needed to see S3 return.
    model.metadata.modelRepeatReactionUI = true;
    EXPECT_EQ(allWithText(fitTable(0, 0), "S3").size(), 1u);
}

TEST_F(MixingStepSection, MismatchedInitialConditionsBuildTheRowsTheyCan)
{
    load({{1.0}}, "A + B = C");
    // A damaged project: B's concentration is missing.
    std::vector<kinetics::ParameterInfo>& params = experiment(0).parameters;
    // Both the kind and the name are tested, so other parameters named B would stay. The species B
    // itself remains in the model, which makes the two lists disagree.
    params.erase(std::remove_if(params.begin(), params.end(),
                                [](const kinetics::ParameterInfo& p) {
                                    return p.kind == ParameterKind::InitialConcentration && p.name == "B";
                                }),
                 params.end());
    ZUI* panel = build();
    ZUI* page = named("Mox_MixstepPanel00");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(allWithText(page, "A").size(), 1u);
    EXPECT_EQ(allWithText(page, "B").size(), 0u);
    // C comes after the gap. Finding it shows that the table skips the missing reagent and does
    // not stop at it; two editors remain of three.
    EXPECT_EQ(allWithText(page, "C").size(), 1u);
    EXPECT_EQ(editorsSending(panel, "Mox_InitialConcSeriesEdit").size(), 2u);
}

// The model has one experiment, so index 5 is out of range. A null panel or such an index must
// return before anything is built: the panel stays without children, the list of editors stays
// empty and the result is 0.
TEST_F(MixingStepSection, MissingPanelOrExperimentBuildsNothing)
{
    load({{1.0}});
    mixingStepSectionCreate(nullptr, 0);
    ZUI* panel = widget("Mox_ExperimentPanel5", "ZUIPanel");
    mixingStepSectionCreate(panel, 5);
    EXPECT_EQ(panel->headChild, nullptr);
    std::vector<ZUI*> editors;
    EXPECT_EQ(mixstepConcentrationsPanelPopulate(panel, 5, 0, editors, 1), 0);
    EXPECT_TRUE(editors.empty());
}

}  // namespace
