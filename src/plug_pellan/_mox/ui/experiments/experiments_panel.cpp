/*
 * Builds and tears down the experiments panel from the project document. viewExperimentsCreate
 * repairs the selection, sets flags on the fixed layout, fills a tab and a panel per master
 * experiment, adds the plots and last queues the states of the neighbouring panels.
 * viewExperimentsRemove finds those widgets again by names ending in the experiment index and
 * kills them, so it has to run before the next build reuses the names. The two share a count in
 * the UI state that still covers experiments deleted in between. Editors get copies of the stored
 * values and report edits as message strings, not through pointers into the model.
 */
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"
#include "plug_pellan/_mox/ui/experiments/experiment_sub_panels.h"
#include "plug_pellan/_mox/ui/experiments/mixing_step_section.h"
#include "plug_pellan/_mox/ui/experiments/observables_section.h"
#include "plug_pellan/_mox/ui/experiments/single_molecule_rates.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model/rate_dependence.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

// Widgets of the fixed layout set directly; a layout without one skips it.
void setFlag(const char* name, const char* key, bool on)
{
    if (ZUI* w = findWidget(name)) w->putI(key, on ? 1 : 0);
}

// Takes a widget that must exist: unlike the overload by name, it dereferences the pointer
// unchecked.
void setFlag(ZUI* w, const char* key, bool on) { w->putI(key, on ? 1 : 0); }

// An empty text serves as the gap; the parent's layout places it like any other child.
ZUI* spacer(ZUI* parent) { return addText(parent, ""); }

ZUI* embossedLine(ZUI* parent)
{
    ZUI* line = addChild(parent, "ZUILine");
    line->putI("lineEmbossed", 1);
    return line;
}

ZUI* plainPanel(ZUI* parent)
{
    ZUI* panel = addChild(parent, "ZUIPanel");
    panel->putI("panelColor", 0);
    return panel;
}

// A check sending "type=<type> val=1" when selected and "val=0" when not.
ZUI* valueCheck(ZUI* parent, const char* text, bool selected, const char* type, const char* name = nullptr)
{
    ZUI* check = addChild(parent, "ZUICheck", name);
    check->putS("text", text);
    setFlag(check, "selected", selected);
    // With type Mox_AutoScale this gives "type=Mox_AutoScale val=1". The message carries no
    // experiment number, so whoever handles it must know the experiment by other means.
    check->putS("sendMsgOnSelect", fmt::format("type={} val=1", type).c_str());
    check->putS("sendMsgOnUnselect", fmt::format("type={} val=0", type).c_str());
    return check;
}

// The caller sets "val" with the put that matches type: putI for "int", putD for "double".
ZUI* twiddler(ZUI* parent, const char* type, const char* name = nullptr)
{
    ZUI* editor = addChild(parent, "ZUIVar", name);
    editor->putS("style", "styleMoxTwiddler");
    editor->putS("type", type);
    return editor;
}

// The same message on a finished edit and while the value changes.
void sendWhileChanging(ZUI* editor, const char* message)
{
    editor->putS("sendMsgOnEditComplete", message);
    editor->putS("sendMsgOnVarChanging", message);
}

// True for the two kinds of experiment that get no curve smoothing and no concentration series
// scaling or offset in this panel.
bool isTimeless(const kinetics::ExperimentMetadata& md) { return md.isEquilibrium || md.isPulseChase; }

// The caption counts tabs while the names and messages carry the list index. With masters at 0, 3
// and 5 the tabs read 1, 2 and 3, but select experiments 0, 3 and 5.
ZUI* addTabButton(ZUI* tabs, int e, int ordinal, bool selected)
{
    ZUI* tab = addChild(tabs, "ZUITabButton", fmt::format("Mox_ExperimentTabButton{}", e).c_str());
    tab->putS("text", std::to_string(ordinal).c_str());
    // Three messages in a fixed order: hide the whole group, show this panel, then select the
    // experiment. The shown panel belongs to the group itself, so hiding after showing would leave
    // nothing visible.
    tab->putS("sendMsgOnSelect",
              fmt::format("type=ZUIHide toZUIGroup=experimentPanels; type=ZUIShow toZUI=Mox_ExperimentPanel{0} "
                          "tracemsg='ZUIShow for MoxExperimentPanel{0}'; type=Mox_ExperimentSelect expNum={0}",
                          e)
                  .c_str());
    setFlag(tab, "selected", selected);
    return tab;
}

// The panel comes back empty; buildExperimentPanel fills it. Its name must match the one that the
// tab's ZUIShow message addresses.
ZUI* addExperimentPanel(ZUI* controls, int e, bool shown)
{
    ZUI* panel = addChild(controls, "ZUIPanel", fmt::format("Mox_ExperimentPanel{}", e).c_str());
    setFlag(panel, "hidden", !shown);
    panel->putS("pack_side", "t");
    panel->putI("pack_fillOpposite", 1);
    panel->putI("pack_fillLast", 1);
    panel->putS("layout_cellFill", "wh");
    panel->putI("panelColor", 0);
    panel->putI("layout_padY", 0);
    // Has to equal the group in the tab's ZUIHide message, or this panel would stay visible when
    // another tab is selected.
    panel->putS("group", "experimentPanels");
    return panel;
}

void addDescription(ZUI* panel, int e, const kinetics::ExperimentMetadata& md)
{
    ZUI* editor = addChild(panel, "ZUITextEditor", fmt::format("Mox_ExperimentDesc{}", e).c_str());
    editor->putS("style", "styleTextEdit");
    // An experiment without a stored description shows an empty editor.
    editor->putS("text", md.description.value_or("").c_str());
    editor->putI("acceptEditOnClickOutside", 1);
    editor->putS("layout_cellFill", "w");
    editor->putS("sendMsg", "type=Mox_ExperimentDescEdit");
    spacer(panel);
}

// A caption and its editor side by side in one table cell.
ZUI* labelledTwiddler(ZUI* parent, const char* caption, const char* type)
{
    // The editor is returned, not the cell. A caller that needs the cell goes through
    // editor->parent, as the smoothing option does to hide its caption.
    ZUI* cell = plainPanel(parent);
    addText(cell, caption);
    return twiddler(cell, type);
}

// The cells follow the order of creation, two to a row, so adding or leaving out one child shifts
// the pairs after it. A labelled editor counts as one cell because labelledTwiddler wraps it in
// its own panel.
void addOptionsTable(ZUI* panel, int e, const kinetics::ExperimentMetadata& md)
{
    ZUI* table = plainPanel(panel);
    table->putI("layout_padY", -2);
    table->putS("layout", "table");
    table->putI("table_cols", 2);
    table->putI("table_colDistributeEvenly", 1);

    addText(table, "Integrator Tolerance");
    ZUI* tolerance = twiddler(table, "double", fmt::format("integratorErrorTol{}", e).c_str());
    tolerance->putI("stdNotationPowLimit", 3);
    tolerance->putI("significantDigits", 2);
    tolerance->putI("formatShortest", 1);
    // viewExperimentsCreate applies the display defaults, with the session's tolerance among them,
    // before the panels are built. The 0.0 remains for an experiment that still has none, and lies
    // below the range set next.
    tolerance->putD("val", md.integratorErrorTolerance.value_or(0.0));
    tolerance->putD("rangeLow", 1e-20);
    tolerance->putD("rangeHigh", 1e-4);
    tolerance->putS("sendMsgOnEditComplete", "type=Mox_IntegratorErrorTolerance");
    tolerance->putI("layout_forceW", 70);

    ZUI* plot = addChild(table, "ZUICheck", fmt::format("Mox_ExperimentPlotCheck{}", e).c_str());
    plot->putS("text", "Plot this experiment");
    setFlag(plot, "selected", md.expPlot);
    // Built by hand, not with valueCheck, because these messages say "selected=" and name the
    // experiment by expNum.
    plot->putKeyStr("sendMsgOnSelect", "type=Mox_ExperimentPlotCheck selected=1 expNum=%d", e);
    plot->putKeyStr("sendMsgOnUnselect", "type=Mox_ExperimentPlotCheck selected=0 expNum=%d", e);
    valueCheck(table, "Overlay all plots", md.plotCombined.value_or(false), "Mox_PlotCombined");

    // Counts as on when nothing is stored; addExperimentPlot uses the same default, and the two
    // must agree for the check to match the plot.
    valueCheck(table, "Autoscale", md.autoScalePlot.value_or(true), "Mox_AutoScale",
               fmt::format("Mox_ExperimentPlotScale{}", e).c_str());
    valueCheck(table, "Show sim steps", md.plotSimSteps.value_or(false), "Mox_PlotSimSteps");

    // The user's preference stands in only where the experiment has no setting of its own.
    const bool thickByDefault = AppConfig::instance().mox.userDefault_thickLines;
    valueCheck(table, "Thick Lines", md.thickLines.value_or(thickByDefault), "Mox_ThickLines");
    ZUI* smoothing = labelledTwiddler(table, "Curve smoothing  ", "int");
    smoothing->putI("val", md.plotSmoothing.value_or(0));
    smoothing->putD("rangeHigh", 10.0);
    smoothing->putD("rangeLow", 0.0);
    smoothing->putD("epsilon", 0.5);
    smoothing->putI("layout_forceW", 30);
    sendWhileChanging(smoothing, "type=Mox_PlotSmoothing");
    // The emptied cell remains a child of the table, so the options created after it keep their
    // columns.
    if (isTimeless(md)) {
        // The caption and the editor, not their cell.
        for (ZUI* w = smoothing->parent->headChild; w; w = w->next) setFlag(w, "hidden", true);
    }

    valueCheck(table, "Log10 Timescale", md.plotLogX.value_or(false), "Mox_PlotLogX");
    ZUI* lowerLimit = labelledTwiddler(table, "Log10 lower limit  ", "double");
    // The value is an exponent of ten: the default -3 puts the lower limit at 0.001, and the range
    // runs from 1e-10 to 1e10.
    lowerLimit->putD("val", md.minLogscaleExponentX.value_or(-3.0));
    lowerLimit->putD("rangeHigh", 10.0);
    lowerLimit->putD("rangeLow", -10.0);
    lowerLimit->putI("significantDigits", 2);
    lowerLimit->putI("formatShortest", 1);
    sendWhileChanging(lowerLimit, "type=Mox_MinExpLogX");
    lowerLimit->putI("layout_forceW", 30);

    valueCheck(table, "Plot Residuals", md.plotResiduals.value_or(false), "Mox_PlotResiduals");
}

// The custom fit-weighting profile: its switch and, in a panel the switch
// shows, the profile's coefficients.
void addFitWeightProfile(ZUI* group, int e, const kinetics::ExperimentMetadata& md)
{
    // A missing entry and a stored 0 both mean that the profile is off.
    const bool on = md.customWeightingProfile.value_or(0) != 0;
    const std::string panelName = fmt::format("fitWeightProfilePanel{}", e);
    ZUI* check = addChild(group, "ZUICheck", fmt::format("fitWeightProfile{}", e).c_str());
    check->putS("text", "Custom Weighting Profile");
    setFlag(check, "selected", on);
    // The message names the coefficients panel created below, so both have to use the same
    // panelName.
    check->putS("sendMsgOnSelect", fmt::format("type=Mox_FitWeightProfile val=1 panel={}", panelName).c_str());
    check->putS("sendMsgOnUnselect", fmt::format("type=Mox_FitWeightProfile val=0 panel={}", panelName).c_str());
    // Its first drawing sends nothing: "off" on an experiment without a
    // profile would build one.
    check->putI("sentSelectedMsg", on ? 1 : 0);
    // Only the state shown is marked as sent. With the profile on, the marks are 1 and 0, so a
    // later switch to off still sends its message.
    check->putI("sentUnselectedMsg", on ? 0 : 1);

    ZUI* coefficients = addChild(group, "ZUIPanel", panelName.c_str());
    coefficients->putI("panelColor", 0);
    coefficients->putS("layout", "table");
    coefficients->putI("table_cols", 2);
    setFlag(coefficients, "hidden", !on);
    struct Coefficient {
        const char* which;
        const char* caption;
        // Shown when the metadata holds no value for this coefficient.
        double unset;
    };
    // The short key builds three strings: for "decay" in experiment 2 they are the widget
    // fitWeightProfile_decay2, the metadata entry customWeightingProfile_decay and the message
    // part which=decay. Renaming a key would therefore lose the stored value. Without an entry the
    // decay shows 1.0 and the other two show 0.0.
    for (const Coefficient& c : {Coefficient{"b", "Profile b", 0.0}, Coefficient{"minWeight", "Minimum weight", 0.0},
                                 Coefficient{"decay", "Decay", 1.0}}) {
        addText(coefficients, c.caption);
        ZUI* editor = twiddler(coefficients, "double", fmt::format("fitWeightProfile_{}{}", c.which, e).c_str());
        editor->putD("val", kinetics::getD(md, fmt::format("customWeightingProfile_{}", c.which), c.unset));
        editor->putI("significantDigits", 4);
        editor->putI("formatShortest", 1);
        editor->putI("layout_forceW", 80);
        // Running changes and the finished edit have different message types here, unlike
        // sendWhileChanging, so a handler can tell them apart.
        editor->putS("sendMsgOnVarChanging", fmt::format("type=Mox_FitWeightProfileEdit which={}", c.which).c_str());
        editor->putS("sendMsgOnEditComplete",
                     fmt::format("type=Mox_FitWeightProfileEditComplete which={}", c.which).c_str());
    }
}

void addSeriesAndGlobalFitGroup(ZUI* panel, int e, const kinetics::Experiment& experiment)
{
    const kinetics::ExperimentMetadata& md = experiment.metadata;
    spacer(panel);
    ZUI* group = plainPanel(panel);
    group->putS("style", "styleGroupTChecks");
    group->putI("layout_forceW", 340);
    group->putI("pack_fillOpposite", 1);

    embossedLine(group);
    spacer(group);
    // Scaling and offset relate the members of a concentration series.
    const bool noSeriesFit = experiment.seriesMixstep < 0 || isTimeless(md);
    ZUI* scaling = valueCheck(group, "Conc. Series Scaling Factor (multiplier)", md.fitSeriesWithScaling,
                              "Mox_FitSeriesWithScaling", fmt::format("seriesScaling{}", e).c_str());
    ZUI* offset = valueCheck(group, "Conc. Series Offset (add/subtract)", md.fitSeriesWithOffset,
                             "Mox_FitSeriesWithOffset", fmt::format("seriesOffset{}", e).c_str());
    // The checks are disabled but keep their selected state, so they still show what the metadata
    // stores.
    if (noSeriesFit) {
        setFlag(scaling, "disabled", true);
        setFlag(offset, "disabled", true);
    }
    valueCheck(group, "Exclude from Global Fitting", md.excludeFromGlobalFits.value_or(false),
               "Mox_ExcludeFromGlobalFits");
    spacer(group);
    ZUI* weight = labelledTwiddler(group, "Global Fit Weight  ", "double");
    // An unset weight shows as 1.0. The range below starts at 0.001, so a weight of zero cannot be
    // entered; leaving an experiment out is the job of the exclusion check above.
    weight->putD("val", md.fitWeight.value_or(1.0));
    sendWhileChanging(weight, "type=Mox_FitWeight");
    weight->putI("stdNotationPowLimit", 3);
    weight->putI("significantDigits", 4);
    weight->putI("formatShortest", 1);
    weight->putD("rangeHigh", 1000.0);
    weight->putD("rangeLow", 0.001);
    weight->putI("layout_forceW", 80);
    addFitWeightProfile(group, e, md);
    spacer(group);
}

void addSingleMoleculeSection(ZUI* panel, int e, const kinetics::ExperimentMetadata& md)
{
    embossedLine(panel);
    valueCheck(panel, "Single Molecule Data", md.singleMolecule, "Mox_SingleMolecule");
    ZUI* subheader = addText(panel, "Select 0-rates to partition mechanism:");
    subheader->putS("style", "styleSubheader");
    // The heading and the table share this group, so one message to the group can show or hide
    // both together.
    subheader->putS("group", "singleMolecule");
    ZUI* rates = plainPanel(panel);
    rates->putS("group", "singleMolecule");
    rates->putI("layout_padX", 8);
    rates->putI("layout_padY", 2);
    rates->putS("layout", "table");
    rates->putI("table_cols", 3);
    rates->putI("table_colWeight1", 6);
    rates->putI("table_colWeight2", 1);
    rates->putI("table_colWeight3", 1);
    // The two widgets are hidden but still exist, and the rates table is filled below even when
    // the experiment holds no single molecule data.
    if (!md.singleMolecule) {
        setFlag(subheader, "hidden", true);
        setFlag(rates, "hidden", true);
    }
    singleMoleculeRatesTableCreate(e, rates);
    spacer(panel);
}

// Everything under one experiment's tab. The sections built elsewhere may
// edit the model, so the experiment is looked up again after them.
void buildExperimentPanel(ZUI* panel, int e)
{
    // Valid for the four sections that follow. The index e must come from the current list, as it
    // is not checked here.
    const kinetics::Experiment& experiment = theDocument().model.experiments[static_cast<std::size_t>(e)];
    addDescription(panel, e, experiment.metadata);
    addOptionsTable(panel, e, experiment.metadata);
    addSeriesAndGlobalFitGroup(panel, e, experiment);
    addSingleMoleculeSection(panel, e, experiment.metadata);

    // From here on only the index is handed over. Do not use the reference taken above past this
    // call, since a change to the experiment list could leave it dangling.
    mixingStepSectionCreate(panel, e);

    ZUI* above = embossedLine(panel);
    above->putI("lineSpaceTop", 10);
    above->putI("lineSpaceBot", 8);
    experimentSubPanelsCreate(panel, e);
    ZUI* below = embossedLine(panel);
    below->putI("lineSpaceTop", 8);
    below->putI("lineSpaceBot", 8);

    observablesSectionCreate(panel, e);
}

void addExperimentPlot(int e)
{
    createExperimentPlotUI(e, 0, 1);
    // Looked up after the plot is created, so no reference is held across that call.
    const kinetics::ExperimentMetadata& md = theDocument().model.experiments[static_cast<std::size_t>(e)].metadata;
    if (md.plotTransformedObservablesState == 3 && md.autoScalePlot.value_or(true))
        updateAutoScaleValues(e, true, true, true);
}

// The closing state of the neighbouring panels, queued after the build.
void queueNeighbourStates(int n, bool noData)
{
    const xcore::document::ProjectDocument& document = theDocument();
    // Blocks both start buttons while the varidome is displayed and when there is no experiment.
    // viewExperimentsCreate has already set the same two flags from the count alone; these queued
    // values arrive later and take over.
    const int varidomeStartDisabled = (moxUi().displayVaridome || n == 0) ? 1 : 0;
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=SSEDisplay", noData ? 1 : 0);
    zMsgQueue("type=ZUISet key=disabled val=%d toZUIGroup=multifit", noData ? 1 : 0);
    // The whole group is shown first, and the narrower groups after it are then hidden where they
    // have nothing to show. In the opposite order this message would reveal any widget that is in
    // both.
    zMsgQueue("type=ZUISet key=hidden val=0 toZUIGroup=varidome");
    // Its widgets read the grids, so they wait for complete ones.
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=varidomeHasData",
              document.varidomeResults.gridsComplete ? 0 : 1);
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=varidomePlotListUI",
              document.scatterPlots.plots.empty() ? 1 : 0);
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=varidomeView", moxUi().displayVaridome ? 0 : 1);
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=computeVaridome", varidomeStartDisabled);
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=computeVaridome2", varidomeStartDisabled);
    // These three are hidden after each build, whatever the project holds.
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=displayAFitGuesses");
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=devOnlyFittingOptions");
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=nlchi2");
}

void killNamed(const std::string& name)
{
    // A missing widget is skipped, so callers may try names that were not built this time.
    if (ZUI* w = findWidget(name)) w->die();
}

// Experiments the builder made widgets for since the last removal: the list
// may have shrunk under them.
struct BuiltExperiments {
    int count = 0;
};

// Returns a reference into the UI state, so callers raise and reset the count by plain assignment.
int& builtExperiments() { return moxUi().state<BuiltExperiments>().count; }

}  // namespace

void viewExperimentsCreate()
{
    const xcore::document::ProjectDocument& document = theDocument();
    const int n = static_cast<int>(document.model.experiments.size());
    // Keeps the larger number if a build follows another without a removal: after 5 experiments
    // and then 3, the count stays 5 and the removal still reaches the names ending in 3 and 4.
    builtExperiments() = std::max(builtExperiments(), n);

    // A stale or forged selection would index past the list.
    const int selected = document.project.experimentSelected;
    // With an empty list nothing is applied, because index 0 would not exist either.
    if (n >= 1 && (selected < 0 || selected >= n)) theSession().apply(mox::session::SelectExperiment{0});

    linkedReactionRatesTableCreate(findWidget("ratesDynamicTablePanel"), false);
    rateDependencyTableCreate("rateDependencyDynamicTablePanel", "rateDependencyOptions");
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=holdFixedUI");
    updateFitUIButtons();

    // At zero experiments copying and deleting are off while a new one can still be added,
    // provided the model is valid. At kMaxExperiments copying and adding are off and deleting
    // stays on.
    setFlag("copyExp", "disabled", n == 0 || n >= mox::kMaxExperiments);
    setFlag("delExp", "disabled", n == 0);
    setFlag("newExp", "disabled", n >= mox::kMaxExperiments || !theSession().modelValid());
    setFlag("computeVaridome", "disabled", n == 0);
    setFlag("computeVaridome2", "disabled", n == 0);
    setFlag("experimentsTabPanel", "hidden", n == 0 || !theSession().modelValid());

    ZUI* tabs = findWidget("experimentsTabs");
    ZUI* controls = findWidget("experimentControls");
    if (n > 0 && (!tabs || !controls)) trace("viewExperimentsCreate: the layout lacks the experiment tabs\n");

    // Read only now, because the SelectExperiment command above may have replaced the stored
    // value.
    const int current = document.project.experimentSelected;
    // Must come before the loop: the panels copy stored values into their editors when built, so
    // defaults filled in later would not show.
    theSession().apply(mox::session::FillExperimentDisplayDefaults{
        theSession().settings().simulation.integratorErrorTolerance});
    bool anyData = false;
    int ordinal = 0;
    for (const int e : kinetics::getMasterExperimentIndices(document.model, false)) {
        ++ordinal;
        // A layout without the tabs loses the editors only; the plots and the data flag below do
        // not depend on them.
        if (tabs && controls) {
            // Decides both the selected tab and the visible panel, so the two agree. The second
            // part shows the first experiment when the selection is still -1.
            const bool shown = e == current || (e == 0 && current == -1);
            addTabButton(tabs, e, ordinal, shown);
            buildExperimentPanel(addExperimentPanel(controls, e, shown), e);
        }
        addExperimentPlot(e);
        // Kept up to date by the data assignments and the experiment's sub-panels.
        anyData |= document.model.experiments[static_cast<std::size_t>(e)].metadata.hasObservableData.value_or(false);
    }

    // Comes before the states are queued, because several of those messages address the varidome
    // groups.
    panelHooks().createVaridomeUI();
    queueNeighbourStates(n, !anyData);
}

void viewExperimentsRemove()
{
    // Only the builder makes these panels, one per experiment it was given, so its count
    // bounds the names to look up; every name beyond would be a missed probe of the name
    // index, on each refresh of the data list while the project has no experiments.
    // Runs at shutdown after the session (and its document) is gone: makes none.
    const mox::session::ProjectSession* current = existingSession();
    // Without a session the list counts as empty, and the number of experiments built decides
    // alone how far the loop goes.
    const int shown = current ? static_cast<int>(current->document().model.experiments.size()) : 0;
    // If 5 experiments were built and the list now holds 3, the loop still runs over 0 to 4.
    const int last = std::max(shown, builtExperiments());
    // Reset once the number is taken, so another removal without a build in between looks up no
    // more names than the current list has.
    builtExperiments() = 0;
    // Experiments that are not masters have no tab or panel, so their names are looked up and
    // skipped.
    for (int i = 0; i < last; ++i) {
        killNamed(fmt::format("Mox_ExperimentPlotPanel{}", i));
        killNamed(fmt::format("Mox_ExperimentPanel{}", i));
        killNamed(fmt::format("Mox_ExperimentTabButton{}", i));
    }
    // These names carry no experiment number, so they are handled once, outside the loop.
    for (const char* name : {"Mox_ZUIVaridomeSingleParam", "Mox_ZUIVaridomeChi2", "Mox_ZUIVaridome2D",
                             "Mox_ZUIVaridome3D", "Mox_ZUIVaridomeNorm"}) {
        killNamed(name);
    }
    // Collects once after the last die() call, not after each widget.
    ZUI::zuiGarbageCollect();
}
