/*
 * Builds the mixing-step section of one experiment: the row of step buttons, a tab and a page per
 * step, and for an equilibrium experiment the titration options. mixingStepSectionCreate checks
 * the index and hands the same editable model to these parts, which add their widgets in screen
 * order. The condition, dilution and time editors hold addresses of values inside the model, and
 * their messages report that a value has changed. Widgets must therefore not outlive the
 * experiments and steps they point into: after steps are added or removed, the section has to be
 * built anew.
 */
#include "plug_pellan/_mox/ui/experiments/mixing_step_section.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/value_ranges.h"
#include "plug_pellan/_mox/panels/experiments/experiment_texts.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/experiments/reagent_table.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "project/document/project_limits.h"
#include "trace_log/trace_log.h"

namespace {

using kinetics::ParameterKind;

// Indices written without a separator collide (experiment 1 step 11 and
// experiment 11 step 1): the later widget goes unnamed rather than stop the
// program on a duplicate name.
ZUI* addNamed(ZUI* parent, const char* className, const std::string& name)
{
    if (findWidget(name)) {
        trace("mixingStepSectionCreate: the name %s is taken; the widget stays unnamed\n", name.c_str());
        // The widget still works through its own messages, but a lookup of the name finds the
        // earlier one.
        return addChild(parent, className);
    }
    return addChild(parent, className, name.c_str());
}

ZUI* addButton(ZUI* parent, const char* className, const char* text)
{
    ZUI* button = addChild(parent, className);
    button->putS("text", text);
    return button;
}

ZUI* addCheck(ZUI* parent, const char* text, bool selected, const std::string& onSelect,
              const std::string& onUnselect)
{
    ZUI* check = addButton(parent, "ZUICheck", text);
    check->putI("selected", selected ? 1 : 0);
    check->putS("sendMsgOnSelect", onSelect.c_str());
    check->putS("sendMsgOnUnselect", onUnselect.c_str());
    return check;
}

ZUI* addTwiddler(ZUI* parent, double* value, const std::string& name = {})
{
    ZUI* editor = name.empty() ? addChild(parent, "ZUIVar") : addNamed(parent, "ZUIVar", name);
    editor->putS("style", "styleMoxTwiddler");
    // The editor gets the address, not a copy, so value must stay where it is for as long as the
    // widget exists.
    editor->putP("valPtr", value);
    editor->putS("type", "double");
    editor->putI("stdNotationPowLimit", 3);
    editor->putI("significantDigits", 4);
    editor->putI("formatShortest", 1);
    return editor;
}

void buttonRow(ZUI* panel, kinetics::Experiment& x, int e)
{
    const int steps = static_cast<int>(x.mixsteps.size());
    ZUI* row = addChild(panel, "ZUIPanel");
    row->putS("style", "styleGroupL");
    row->putI("layout_padX", 4);

    ZUI* add = addButton(row, "ZUIButton", "New Mix");
    add->putS("sendMsg", "type=Mox_NewMixingStep");
    // The button is disabled once the project's limit is reached, so it cannot ask for a step
    // beyond it.
    if (steps >= static_cast<int>(xcore::document::kMaxMixsteps)) add->putI("disabled", 1);
    ZUI* del = addButton(row, "ZUIButton", "Del Mix");
    del->putS("sendMsg", "type=Mox_DelMixingStep");
    // The last remaining step cannot be deleted from here, which keeps at least one tab in the
    // section.
    if (steps <= 1) del->putI("disabled", 1);

    // The value -1 stands for all steps; other values are the index of the one step plotted.
    const int domain = mox::mixstepDomain(theDocument().model, e);
    ZUI* all = addNamed(row, "ZUICheck", fmt::format("Mox_MixstepShowAll{}", e));
    all->putS("layout_cellFill", "");
    all->putS("layout_cellAlign", "sw");
    all->putS("text", "Plot All Mix Steps");
    all->putI("selected", domain == -1 ? 1 : 0);
    // The number runs against the check: val=0 goes with plotting all steps and val=1 with
    // plotting one.
    all->putS("sendMsgOnSelect", "type=Mox_MixstepDomain val=0");
    all->putS("sendMsgOnUnselect", "type=Mox_MixstepDomain val=1");
    if (x.metadata.isEquilibrium) {
        // An equilibrium experiment plots one step at a time.
        all->putI("disabled", 1);
        // A stored "all" is replaced by the last step: with three steps the domain becomes 2 and
        // the check is cleared. The document is changed during the build, so what is drawn and
        // what is stored agree.
        if (domain == -1 && steps > 0) {
            all->putI("selected", 0);
            theSession().apply(mox::session::SetMixstepDomain{e, steps - 1});
        }
    }
    // A fresh check sends its state when first drawn; the state shown is the
    // stored one, and its echo would move an equilibrium's step to the selected one.
    all->putI(all->getI("selected", 0) ? "sentSelectedMsg" : "sentUnselectedMsg", 1);
}

bool seriesConditionRow(ZUI* table, kinetics::System& model, ParameterKind kind, int e, int s)
{
    // Null means that this step has no such condition. The row is then left out and does not count
    // towards the hint under the table.
    kinetics::ParameterInfo* p = mox::getExperimentParameter(model, kind, e, s);
    if (!p) return false;
    // These numbers travel as seriesType in the messages below, so they must stay in step with the
    // handlers. They do not follow the order of the rows.
    const int type = kind == ParameterKind::Voltage ? 1 : kind == ParameterKind::Temperature ? 2 : 3;
    addText(table, mox::stepConditionLabel(kind));
    ZUI* editor = addSeriesEditor(table);
    // The caption is already in the table, so the condition still counts.
    if (!editor) return true;
    editor->putP("valPtr", &p->value);
    // A voltage may take any sign; kelvin and a solvent's concentration may not.
    if (type == 2) putValueRange(editor, mox::kTemperatureRange);
    if (type == 3) putValueRange(editor, mox::kConcentrationRange);
    // Text entered as a series goes out with the experiment index. The two messages for a single
    // value carry the step index in ms= instead, and the running one adds twiddle=1.
    editor->putS("sendMsg",
                 fmt::format("type=Mox_VoltageOrTemperatureSeriesEdit exp={} seriesType={}", e, type).c_str());
    editor->putS("sendMsgOnEditComplete",
                 fmt::format("type=Mox_ExpValueEdited; type=Mox_VoltageOrTemperatureEdit ms={} seriesType={}", s, type)
                     .c_str());
    // The solvent message has always begun with a blank; the layout script may match it.
    editor->putS("sendMsgOnVarChanging",
                 fmt::format("{}type=Mox_ExpValueTwiddled; type=Mox_VoltageOrTemperatureEdit ms={} seriesType={} "
                             "twiddle=1",
                             type == 3 ? " " : "", s, type)
                     .c_str());
    editor->putS("layout_cellFill", "w");
    sendSeriesText(editor, mox::stepParameterSeriesText(model, kind, e, s));
    return true;
}

// A line in the caption colour under a table of the page.
void captionLine(ZUI* page, const std::string& name, const std::string& text)
{
    ZUI* hint = addNamed(page, "ZUIText", name);
    hint->putS("text", text.c_str());
    hint->putS("textColor", "moxCaption");
    hint->putI("wordWrap", 1);
    hint->putS("layout_cellFill", "w");
}

// The step's conditions; how many of them take a series (voltage, solvent
// concentration, temperature).
int conditionsTable(ZUI* page, kinetics::System& model, kinetics::Experiment& x, int e, int s)
{
    ZUI* table = addChild(page, "ZUIPanel");
    table->putS("layout", "table");
    table->putI("table_cols", 2);
    table->putF("table_colWeight1", 6.f);
    table->putF("table_colWeight2", 15.f);
    table->putI("panelColor", 0);
    // A reference, not a copy: the editors below take the addresses of this step's dilution and
    // duration.
    kinetics::Mixstep& step = x.mixsteps[static_cast<std::size_t>(s)];

    // The first step has no earlier mixture to dilute, so its table begins with the conditions.
    if (s > 0) {
        addText(table, "Dilution");
        ZUI* dilution = addTwiddler(table, &step.dilution);
        putValueRange(dilution, mox::kDilutionRange);
        // Both strings begin with the same dilution message; the second part tells a finished edit
        // from a running one.
        dilution->putS("sendMsgOnEditComplete",
                       fmt::format("type=Mox_MixstepDilutionEdited mixstep={}; type=Mox_ExpValueEdited", s).c_str());
        dilution->putS("sendMsgOnVarChanging",
                       fmt::format("type=Mox_MixstepDilutionEdited mixstep={}; type=Mox_ExpValueTwiddled", s).c_str());
        dilution->putS("layout_cellFill", "w");
    }
    int conditions = 0;
    // The order of this list is the order of the rows on the page.
    for (const ParameterKind kind : {ParameterKind::Voltage, ParameterKind::SolventConcentration, ParameterKind::Temperature})
        if (seriesConditionRow(table, model, kind, e, s)) ++conditions;

    addText(table, "Time");
    ZUI* duration = addTwiddler(table, &step.duration, fmt::format("Mox_MixstepDuration{}{}", e, s));
    putValueRange(duration, mox::kDurationRange);
    duration->putS("sendMsgOnEditComplete", fmt::format("type=Mox_SimulationDurationEdited mixstep={}", s).c_str());
    duration->putS("sendMsgOnVarChanging",
                   fmt::format("type=Mox_SimulationDurationEdited mixstep={} twiddle=1", s).c_str());
    duration->putS("layout_cellFill", "w");
    duration->putS("suffix", mox::panels::unitSuffix(mox::panels::kTimeUnit).c_str());
    return conditions;
}

void stepTabs(ZUI* panel, kinetics::System& model, kinetics::Experiment& x, int e)
{
    ZUI* tabs = addChild(panel, "ZUITabPanel");
    tabs->putS("style", "moxStyleIndent3");
    tabs->putS("buttonSide", "t");
    ZUI* buttons = addChild(tabs, "ZUIPanel");
    buttons->putS("style", "styleGroupL");

    const int steps = static_cast<int>(x.mixsteps.size());
    int selected = static_cast<int>(kinetics::getI(x.metadata, "mixstepSelected", 0));
    // A stale selection shows the first step; the project keeps what it holds.
    if (selected < 0 || selected >= steps) selected = 0;
    for (int s = 0; s < steps; ++s) {
        ZUI* tab = addNamed(buttons, "ZUITabButton", fmt::format("Mox_MixstepTabButton{}{}", e, s));
        // Captions count from 1 while names and messages count from 0: step 0 reads "t1".
        tab->putS("text", fmt::format("t{}", s + 1).c_str());
        tab->putI("layout_forceW", 37);
        tab->putS("layout_cellFill", "h");
        // The group includes the experiment number, which keeps the tabs of different experiments
        // in separate groups.
        tab->putS("group", fmt::format("mixstepTabGroup{}", e).c_str());
        // The page created below gets the same number, which pairs it with this tab.
        tab->putI("slavePanel", s);
        const std::string select =
            fmt::format("type=Mox_MixingStepSelect which={} tracemsg='Mox_MixingStepSelect mix {}'", s, s);
        tab->putS("sendMsgOnSelect", select.c_str());
        if (s == selected) tab->putI("selected", 1);

        ZUI* page = addNamed(tabs, "ZUIPanel", fmt::format("Mox_MixstepPanel{}{}", e, s));
        // The pages of the other steps are built in full too and merely start hidden, so their
        // editors exist from the start.
        if (s != selected) page->putI("hidden", 1);
        page->putI("slavePanel", s);
        page->putS("pack_side", "t");
        page->putI("pack_fillOpposite", 1);
        page->putI("panelColor", 0);
        page->putS("group", "mixstepPanels");
        page->putI("frame", 1);

        ZUI* label = addNamed(page, "ZUIText", fmt::format("Mox_MixstepLabel{}{}", e, s));
        label->putS("style", "styleSubheader");
        label->putS("text", mox::mixstepLabelText(model, e, s).c_str());

        // Each page has its own Tab ring.
        std::vector<ZUI*> editors;
        // Has to run before the tabbing is set up, since it is given the list the ring is made
        // from. The editors of the conditions table are created later and are not part of this
        // ring.
        mixstepConcentrationsPanelPopulate(page, e, s, editors, 0);
        setupZUIVarTabbing(editors);
        captionLine(page, fmt::format("Mox_ConcentrationsHint{}{}", e, s),
                    mox::seriesEntryHint(mox::SeriesEntryCells::Concentrations));

        addChild(page, "ZUILine")->putI("lineEmbossed", 1);
        // The call in the condition builds the table, and its count decides whether a hint
        // follows. It has to run even for a step without series conditions, because the time row
        // is made there as well.
        if (conditionsTable(page, model, x, e, s) > 0)
            captionLine(page, fmt::format("Mox_ConditionsHint{}{}", e, s),
                        mox::seriesEntryHint(mox::SeriesEntryCells::Conditions));
        // Under the Time row: a titration reads its points at the end of the step.
        if (const std::string titration = mox::titrationStepHint(model, e, s); !titration.empty())
            captionLine(page, fmt::format("Mox_TitrationTimeHint{}{}", e, s), titration);
    }
}

void titrationOptions(ZUI* panel, const kinetics::Experiment& x, int e)
{
    const kinetics::ExperimentMetadata& md = x.metadata;
    // A missing entry reads as 0, so both titration checks start unselected on an experiment that
    // never set them.
    addCheck(panel, "Incremental Titration", kinetics::getI(md, "incrementalTitration", 0) != 0,
             fmt::format("type=Mox_IncrementalTitration exp={} val=1", e),
             fmt::format("type=Mox_IncrementalTitration exp={} val=0", e));
    const bool custom = kinetics::getI(md, "useTitrationProfile", 0) != 0;
    addCheck(panel, "Custom Titration Profile", custom, fmt::format("type=Mox_TitrationProfile exp={} val=1", e),
             fmt::format("type=Mox_TitrationProfile exp={} val=0", e));

    ZUI* row = addChild(panel, "ZUIPanel");
    row->putS("group", "titrationProfile");
    row->putS("layout", "pack");
    row->putS("pack_side", "l");
    ZUI* choose = addButton(row, "ZUIButton", "Choose");
    choose->putS("group", "titrationProfile");
    choose->putS("sendMsg", "type=Mox_ChooseTitrationProfile");
    ZUI* path = addNamed(row, "ZUIText", fmt::format("TitrationProfile{}", e));
    path->putS("group", "titrationProfile");
    path->putS("textColor", "0xFFFFFFFF");
    path->putI("layout_forceW", 265);
    // Set as a property, never through a message: any path arrives as it is.
    const std::string profile = kinetics::getS(md, "titrationProfile", "(no profile chosen)");
    // Shows the end of a long path, where the file name stands. The string is a named local so
    // that its characters are still there when the tail is read.
    path->putS("text", getTail(profile.c_str(), 28, true));
    // The row itself stays visible; only its button and its text are hidden.
    if (!custom) {
        choose->putI("hidden", 1);
        path->putI("hidden", 1);
    }
}

}  // namespace

// Adds widgets without removing earlier ones. Called again while the old section still exists, it
// would find the names taken and leave the new widgets unnamed.
void mixingStepSectionCreate(ZUI* experimentPanel, int experiment)
{
    // The editable document is needed because the editors write through pointers into it.
    kinetics::System& model = documentForInPlaceEdits().model;
    // A null panel or an index outside the list ends the call without building anything. The check
    // precedes the cast below, where a negative index would turn into a huge one.
    if (!experimentPanel || experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return;
    kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(experiment)];
    // May set the stored plot domain of an equilibrium experiment before the step pages are built.
    buttonRow(experimentPanel, x, experiment);
    stepTabs(experimentPanel, model, x, experiment);
    if (x.metadata.isEquilibrium) titrationOptions(experimentPanel, x, experiment);
}
