#include "plug_pellan/_mox/core/mox_util.h"
#include "plug_pellan/_mox/ui/experiments/observables_section.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/vm/vm_observable.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/experiments/observable_texts.h"
#include "plug_pellan/_mox/ui/experiments/drop_note.h"
#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

// Where the options panel of one observable is open, as its own properties say.
struct OpenOptions {
    ZUI* panel = nullptr;
    bool shown = false;
    int observable = -1;
};

// Indices written without a separator collide (experiment 1 observable 12 and
// experiment 11 observable 2): the later widget goes unnamed rather than stop
// the program on a duplicate name.
ZUI* addNamed(ZUI* parent, const char* className, const std::string& name)
{
    if (!findWidget(name)) return addChild(parent, className, name.c_str());
    trace("observablesSectionCreate: the name %s is taken; the widget stays unnamed\n", name.c_str());
    return addChild(parent, className);
}

ZUI* subheader(ZUI* parent, const char* text)
{
    ZUI* heading = addText(parent, text);
    heading->putS("style", "styleSubheader");
    return heading;
}

std::string editorName(int e, int i) { return fmt::format("Mox_ExperimentObservablesEdit{}{}", e, i); }

// Observables without an entry are plotted; the entry is written so that
// later reads see what the check shows.
bool plotFlag(kinetics::ExperimentMetadata& md, int i)
{
    return md.plottedObservables.try_emplace(i, true).first->second;
}

unsigned int checkColor(const kinetics::System& model, int e, int i)
{
    const auto& colors = model.experiments[static_cast<std::size_t>(e)].metadata.observableColors;
    const auto custom = colors.find(i);
    if (custom != colors.end() && custom->second != 0) return static_cast<unsigned int>(custom->second);
    return getPlotColorI(mox::observablePlotColorIndex(model, e, i), 255);
}

ZUI* rowPanel(ZUI* parent, int i)
{
    ZUI* row = addChild(parent, "ZUIPanel");
    row->putS("style", "styleRepoDataDragAccept");
    row->putI("observableIndex", i);
    row->putS("layout", "table");
    row->putI("table_cols", 2);
    row->putI("table_colWeight1", 4);
    row->putI("table_colWeight2", 16);
    row->putS("*layout_cellFill", "wh");
    row->putI("*pack_fillOpposite", 1);
    row->putI("panelColor", 0);
    return row;
}

void addPlotCheck(ZUI* parent, kinetics::System& model, int e, int i)
{
    ZUI* check = addNamed(parent, "ZUICheck", fmt::format("Mox_ExperimentObservablesCheck{}{}", e, i));
    check->putI("selected", plotFlag(model.experiments[static_cast<std::size_t>(e)].metadata, i) ? 1 : 0);
    check->putS("font", "subheader");
    check->putS("layout_cellFill", "");
    check->putS("layout_cellAlign", "w");
    check->putU("checkTextColor", checkColor(model, e, i));
    check->putS("text", mox::observableCheckText(model, theDocument().repository, e, i).c_str());
    check->putS("sendMsgOnSelect", fmt::format("type=Mox_ObservablePlotCheckChanged which={} selected=1", i).c_str());
    check->putS("sendMsgOnUnselect",
                fmt::format("type=Mox_ObservablePlotCheckChanged which={} selected=0", i).c_str());
    check->putS("sendMsgOnRightClick", fmt::format("type=Mox_ObservableEditColor which={}", i).c_str());
}

ZUI* addOptionsButton(ZUI* parent, int e, int i, bool emptyRow)
{
    ZUI* button = addChild(parent, "ZUIButton", fmt::format("Exp{}Obs{}aFit", e, i).c_str());
    button->putI("toggle", 1);
    setObservableOptionsButton(button, i, false);
    if (emptyRow) button->putI("disabled", 1);
    return button;
}

void addExpressionEditor(ZUI* row, const kinetics::Experiment& x, const std::vector<int>& errors, int e, int i,
                         int rows)
{
    ZUI* editor = addNamed(row, "ZUITextEditor", editorName(e, i));
    // The Tab ring runs over this experiment's rows only.
    if (i + 1 < rows) editor->putS("tabToZUI", editorName(e, i + 1).c_str());
    if (i > 0) editor->putS("tabToZUIBack", editorName(e, i - 1).c_str());
    editor->putS("style", "styleTextEdit");
    const bool real = i < static_cast<int>(x.observables.size());
    if (real && i < static_cast<int>(errors.size()) && errors[static_cast<std::size_t>(i)] != 0)
        editor->putS("textEditTextColor", "yellowText");
    // Set as a property: any expression arrives as it is.
    editor->putS("text", real ? x.observables[static_cast<std::size_t>(i)].c_str() : "");
    editor->putI("multiline", 1);
    // Wrapped for its length, but one expression: Enter accepts it as leaving does.
    editor->putI("enterAccepts", 1);
    editor->putI("disableTextScroll", 1);
    editor->putS("sendMsg", fmt::format("type=Mox_ObservableExpressionChanged which={}", i).c_str());
    editor->putI("acceptEditOnClickOutside", 1);
    editor->putI("restoreTextOnCancel", 1);
    editor->styleUpdate();
}

// Offered as selected when the expression holds extinction coefficients, as
// unselected when it could take them; absent otherwise.
void addExtinctionCheck(ZUI* panel, kinetics::System& model, int e, int i)
{
    int selected = -1;
    if (kinetics::clearExtinctionCoefsFromObservable(model, e, i, true)) {
        selected = 1;
    } else if (kinetics::addExtinctionCoefsToObservable(model, e, i, true)) {
        selected = 0;
    }
    if (selected < 0) return;
    ZUI* check = addChild(panel, "ZUICheck");
    check->putI("selected", selected);
    check->putI("sentSelectedMsg", selected);
    check->putI("sentUnselectedMsg", 1 - selected);
    check->putS("text", "Use reagent spectra extinction coefficients");
    check->putS("sendMsgOnSelect", fmt::format("type=Mox_CreateExtCoefsForObs exp={} obs={}", e, i).c_str());
    check->putS("sendMsgOnUnselect", fmt::format("type=Mox_RemoveExtCoefsFromObs exp={} obs={}", e, i).c_str());
}

OpenOptions openOptions()
{
    OpenOptions open;
    open.panel = findWidget("observableOptionsPanel");
    if (!open.panel) return open;
    open.shown = open.panel->getI("hidden", 0) == 0;
    open.observable = open.panel->getI("whichObservable", -1);
    return open;
}

// The options sit right under the observable they belong to.
void moveOptionsHere(ZUI* panel, ZUI* button, const OpenOptions& open)
{
    setObservableOptionsButton(button, open.observable, true);
    // The panel outlives the experiment panel it now sits in.
    holdObservableOptionsPanel();
    open.panel->attachTo(panel);
}

}  // namespace

void setObservableOptionsButton(ZUI* button, int observable, bool open)
{
    const std::string show = fmt::format("type=Mox_ShowObservableOptions which={}", observable);
    const std::string hide = fmt::format("type=Mox_HideObservableOptions which={}", observable);
    button->putS("text", open ? "Back" : "aFit");
    button->putI("selected", open ? 1 : 0);
    button->putS("sendMsg", (open ? hide : show).c_str());
    // A click on a toggle flips it and sends only the message of its new
    // state, never "sendMsg": selecting opens the options, unselecting closes
    // them. The state set here has been announced already.
    button->putS("sendMsgOnSelect", show.c_str());
    button->putS("sendMsgOnUnselect", hide.c_str());
    button->putI("sentSelectedMsg", open ? 1 : 0);
    button->putI("sentUnselectedMsg", open ? 0 : 1);
}

namespace {

void addObservableRows(ZUI* panel, kinetics::System& model, int e)
{
    const OpenOptions open = openOptions();
    subheader(panel, "Observables");
    ZUI* hint = addNamed(panel, "ZUIText", fmt::format("Mox_ObservablesHint{}", e));
    hint->putS("text", mox::observablesHint().c_str());
    hint->putS("textColor", "moxCaption");
    hint->putI("wordWrap", 1);
    hint->putS("layout_cellFill", "w");

    const kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(e)];
    const int n = static_cast<int>(x.observables.size());
    const int m = kinetics::observablesTransformedCount(x, nullptr, nullptr);
    // Without transformed observables an empty row takes a new one.
    const int rows = m == 0 ? n + 1 : n;
    const std::vector<int> errors = kinetics::observableCompileErrorFlags(x, model);
    const bool extinction = x.seriesMixstep >= 0 && !x.metadata.isEquilibrium && !x.metadata.isPulseChase;
    const bool optionsHere = open.panel && open.shown && e == theDocument().project.experimentSelected;

    for (int i = 0; i < rows; ++i) {
        if (m > 0 && i == n - m) subheader(panel, "SVD-Fit Observables");
        ZUI* row = rowPanel(panel, i);
        ZUI* head = addChild(row, "ZUIPanel");
        head->putS("pack_side", "t");
        head->putI("panelColor", 0);
        addPlotCheck(head, model, e, i);
        ZUI* button = addOptionsButton(head, e, i, i == n);
        addExpressionEditor(row, x, errors, e, i, rows);
        if (i == n) continue;

        if (extinction) addExtinctionCheck(panel, model, e, i);
        if (optionsHere && i == open.observable) moveOptionsHere(panel, button, open);
        addChild(panel, "ZUILine")->putI("lineEmbossed", 1);
    }
    // What the last drop on this series assigned, in the caption colour under the rows it went to.
    if (const std::string note = dropNoteFor(e); !note.empty()) {
        ZUI* line = addNamed(panel, "ZUIText", dropNoteWidgetName(e));
        line->putS("text", note.c_str());
        line->putS("textColor", "moxCaption");
        line->putI("wordWrap", 1);
        line->putS("layout_cellFill", "w");
    }

    const mox::ObservableDataFlags flags = mox::observableDataFlags(model, theDocument().repository, e);
    kinetics::ExperimentMetadata& md = model.experiments[static_cast<std::size_t>(e)].metadata;
    md.hasObservableSpectra = flags.spectra;
    md.hasObservableData = flags.data;
}

// Every panel shows the model's constants; numbers and SVD amplitudes are
// not edited here.
void addObservableConstants(ZUI* panel, kinetics::System& model)
{
    const std::vector<kinetics::ParameterInfo*> constants = mox::getObservableConstants(model);
    if (constants.empty()) return;
    subheader(panel, "Observable Constants");
    ZUI* table = addChild(panel, "ZUIPanel");
    table->putS("layout", "table");
    table->putI("table_cols", 3);
    table->putI("table_colWeight1", 1);
    table->putI("table_colWeight2", 4);
    table->putI("table_colWeight3", 12);
    table->putI("panelColor", 0);

    std::vector<ZUI*> editors;
    for (std::size_t j = 0; j < constants.size(); ++j) {
        kinetics::ParameterInfo& p = *constants[j];
        if (isNumericValue(p.name.c_str()) || p.name.find("svd_") != std::string::npos) continue;
        addChild(table, "ZUI");
        addText(table, p.name);
        ZUI* editor = addChild(table, "ZUIVar");
        editor->putS("style", "styleMoxTwiddler");
        // Valid until the next rebuild: every edit of the parameters rebuilds the panel.
        editor->putP("valPtr", &p.value);
        editor->putS("type", "double");
        editor->putS("sendMsgOnEditComplete", fmt::format("type=Mox_ObsConstValueEdit index={} twiddle=0", j).c_str());
        editor->putS("sendMsgOnVarChanging", fmt::format("type=Mox_ObsConstValueEdit index={} twiddle=1", j).c_str());
        editor->putD("rangeHigh", 1e15);
        editor->putD("rangeLow", mox::allowNegativeObservableConstant(p.name) ? -1e15 : 0.0);
        editor->putI("stdNotationPowLimit", 3);
        editor->putI("significantDigits", 4);
        editor->putI("formatShortest", 1);
        editor->putS("layout_cellFill", "w");
        editors.push_back(editor);
    }
    setupZUIVarTabbing(editors);
}

}  // namespace

void observablesSectionCreate(ZUI* experimentPanel, int experiment)
{
    kinetics::System& model = documentForInPlaceEdits().model;
    if (!experimentPanel || experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return;
    addObservableRows(experimentPanel, model, experiment);
    addObservableConstants(experimentPanel, model);
}
