/*
 * Builds the tables of observable constants and initial concentrations from the project document,
 * for the full panel and the minimal interface. A build empties its panel and creates the widgets
 * anew, placing the constants' cells in sequence, five to a row. The value editors point straight
 * into the document's constants, while fixed toggles, bounds and buttons send messages that name a
 * constant or experiment. The table builders return line counts, from which the minimal interface
 * can be sized.
 */
#include "plug_pellan/_mox/core/mox_util.h"
#include "plug_pellan/_mox/ui/fit/fit_parameter_tables.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "oxulib/debug/zassert.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/fit/fit_parameter_rows.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

using mox::session::SetFitParamBound;
namespace panels = mox::panels;

namespace {

constexpr const char* kConstantsPanel = "obsConstDynamicTablePanel";
constexpr const char* kMinimalDialog = "moxMinimalUI";
// Rows exist only through the number of cells added: a row with more or fewer than five shifts all
// rows after it.
constexpr int kColumns = 5;

// A null widget counts as not hidden. fullPanelShows() is therefore true when there is no panel
// pointer, and minimalUIShowing() has to test its dialog for null itself.
bool hiddenWidget(ZUI* w) { return w && w->getI("hidden", 0) != 0; }

// Empty cells up to the end of the row.
void fillRow(ZUI* panel, int cells, const char* cls = "ZUIText")
{
    for (int i = 0; i < cells; ++i) {
        ZUI* cell = addChild(panel, cls);
        if (std::string(cls) == "ZUIText") cell->putS("text", "");
    }
}

// Takes one cell only; in a five-column table the caller has to add the other four.
ZUI* subheader(ZUI* panel, const std::string& text)
{
    ZUI* label = addText(panel, text);
    label->putS("style", "styleSubheader");
    return label;
}

// The number editors of this panel family share their look.
ZUI* numberEditor(ZUI* panel, int significantDigits, const char* width)
{
    ZUI* editor = addChild(panel, "ZUIVar");
    editor->putS("style", "styleMoxTwiddler");
    editor->putS("type", "double");
    editor->putI("stdNotationPowLimit", 3);
    editor->putI("significantDigits", significantDigits);
    editor->putI("formatShortest", 1);
    editor->putS("layout_forceW", width);
    return editor;
}

// Adds a complete row: the button in the first cell and four empty ones after it.
void button(ZUI* panel, const char* text, const std::string& message)
{
    ZUI* b = addChild(panel, "ZUIButton");
    b->putS("text", text);
    b->putS("sendMsg", message.c_str());
    fillRow(panel, kColumns - 1);
}

int dataFactorUI(ZUI* panel, bool offset)
{
    const xcore::document::ProjectDocument& document = theDocument();
    const panels::DataFactorRows rows = panels::dataFactorRows(document.model, document.repository, offset);
    for (const int id : rows.missingTraces)
        trace("WARNING: createScaledDataUI encountered a nullpointer for trace ID %d\n", id);
    for (const panels::DataFactorGroup& group : rows.groups) {
        subheader(panel, fmt::format("Experiment {} : {}", group.ordinal, offset ? "Data Offset" : "Data Scaling"));
        fillRow(panel, kColumns - 1);
        for (const panels::DataFactorRow& row : group.rows) {
            addText(panel, row.name);
            addText(panel, row.value);
            // Name and value take two cells, so three empty ones complete the row.
            fillRow(panel, kColumns - 2);
        }
        // The message carries group.experiment, while the heading shows group.ordinal; the
        // displayed number must not be used to address the experiment.
        button(panel, offset ? "Revert Offset" : "Revert Scaling",
               fmt::format("type=Mox_Revert{}Factor exp={}", offset ? "Offset" : "Scale", group.experiment));
    }
    return rows.lines();
}

}  // namespace

bool fullPanelShows() { return !hiddenWidget(moxUi().uiPanel); }

// When both are visible the full panel takes precedence: the minimal interface counts as showing
// only while the full panel is hidden and the dialog exists and is visible.
bool minimalUIShowing()
{
    ZUI* dialog = ZUI::zuiFindByName(kMinimalDialog);
    return !fullPanelShows() && dialog && !hiddenWidget(dialog);
}

void rebuildObservableConstantsTable()
{
    if (ZUI* panel = ZUI::zuiFindByName(kConstantsPanel)) {
        observableConstantsTableCreate(panel);
        ZUI::layoutRequest();
    }
}

ZUI* ocInteriorTablePanel(ZUI* parent, const char* optionName, const char* title)
{
    // Created without a parent and attached at the end, so that the optional check box becomes the
    // parent's child first and stands before the table it controls.
    ZUI* table = ZUI::factory(nullptr, "ZUIPanel");
    table->putI("layout_padX", 8);
    table->putI("layout_padY", 2);
    table->putI("panelColor", 0);
    table->putS("layout", "table");
    table->putI("table_cols", kColumns);
    // The weights add up to 16, so the name column weighs as much as the other four together.
    table->putF("table_colWeight1", 8.f);
    table->putF("table_colWeight2", 0.5f);
    table->putF("table_colWeight3", 3.5f);
    table->putF("table_colWeight4", 0.5f);
    table->putF("table_colWeight5", 3.5f);
    table->putS("pack_side", "t");
    table->putI("pack_fillOpposite", 1);
    table->putI("pack_fillLast", 1);
    table->putS("layout_cellFill", "wh");
    // Without a title there is no check box, no stored option and no way to hide the table here;
    // optionName is then unused.
    if (title) {
        const std::string option = std::string(optionName) + "Select";
        const int shown = panels::subpanelOption(theViewOptions(), theDocument(), option, 1);
        // Named after the table, so observableConstantsTableCreate can find the check box again
        // and remove it together with an empty table.
        ZUI* check = addChild(parent, "ZUICheck", fmt::format("{}Check", table->name).c_str());
        check->putS("text", title);
        check->putS("style", "styleSubheader");
        check->putS("checkTextColor", "0x202060FF");
        check->putI("selected", shown);
        const std::string toggle =
            fmt::format("type=Mox_ConstantSubpanelToggle optionName={} panelName={}", option, table->name);
        check->putS("sendMsgOnSelect", (toggle + " show=1").c_str());
        check->putS("sendMsgOnUnselect", (toggle + " show=0").c_str());
        if (shown == 0) table->putI("hidden", 1);
    }
    table->attachTo(parent);
    return table;
}

void createOcBoundariesUI(ZUI* panel, bool upper, const kinetics::ParameterInfo& p)
{
    const std::string key = p.name + (upper ? "U" : "L");
    mox::session::ProjectSession& session = theSession();
    // Both at once: the configuration stores a name's bounds as a pair. Not
    // while a job runs, which refuses them: the table built after it fills them.
    const auto defaults = session.runningJob() == mox::session::RunningJob::None
                              ? panels::missingConstantBounds(session.document().fitSetup.config, p.name, p.value)
                              : std::nullopt;
    if (defaults) {
        // Both bounds are stored even though this call draws only one of them, so the second call
        // for the same constant finds its bound in place.
        session.apply(SetFitParamBound{p.name + "L", defaults->first});
        session.apply(SetFitParamBound{p.name + "U", defaults->second});
    }
    // Read after the defaults were stored, so a newly filled bound shows at once. One that is
    // still missing, as can happen while a job runs, shows 0.0.
    const double bound = session.document().fitSetup.config.getParamBound(key, 0.0);
    const panels::EditorRange range =
        panels::boundEditorRange(p.value, upper, mox::allowNegativeObservableConstant(p.name));

    // The spacer, the label, the editor and the two spacers at the end make up one row of five
    // cells.
    addChild(panel, "ZUI");
    subheader(panel, upper ? " U" : " L");
    ZUI* editor = numberEditor(panel, 3, "90");
    editor->putD("val", bound);
    editor->putD("rangeLow", range.low);
    editor->putD("rangeHigh", range.high);
    editor->putS("sendMsgOnEditComplete", fmt::format("type=Mox_ConstantBoundaryEdit name={}", key).c_str());
    fillRow(panel, 2, "ZUI");
}

void ocTableRowCreate(kinetics::ParameterInfo& p, int index, ZUI* panel, bool withBounds, std::vector<ZUI*>* tabs)
{
    // Only a fitted constant gets bounds. Its upper bound is added before the value row and its
    // lower bound after it, so it takes three rows where a fixed constant takes one.
    const bool bounds = withBounds && p.fit;
    if (bounds) createOcBoundariesUI(panel, true, p);

    addText(panel, p.name);
    ZUI* fixed = addFixedToggle(panel);
    // The toggle means "fixed", the opposite of p.fit: a fitted constant starts unselected.
    fixed->putI("selected", p.fit ? 0 : 1);
    fixed->putI("lastSelectedState", p.fit ? 0 : 1);
    fixed->putS("sendMsgOnSelect", fmt::format("type=Mox_HoldOutputFactorFixedChanged fixed=1 index={}", index).c_str());
    fixed->putS("sendMsgOnUnselect",
                fmt::format("type=Mox_HoldOutputFactorFixedChanged fixed=0 index={}", index).c_str());

    ZUI* value = numberEditor(panel, 4, "200");
    // The editor keeps the address of the value, so p must be the document's own constant and must
    // outlive the widget. The messages below carry only the index, with twiddle=1 while the value
    // is changing and twiddle=0 once the edit is complete.
    value->putP("valPtr", &p.value);
    value->putS("sendMsgOnEditComplete", fmt::format("type=Mox_ObsConstValueEdit index={} twiddle=0", index).c_str());
    value->putS("sendMsgOnVarChanging", fmt::format("type=Mox_ObsConstValueEdit index={} twiddle=1", index).c_str());
    if (!mox::allowNegativeObservableConstant(p.name)) value->putD("rangeLow", 0.0);
    if (tabs) tabs->push_back(value);
    // Name, toggle and editor fill three cells; these two complete the row.
    fillRow(panel, 2);

    if (bounds) createOcBoundariesUI(panel, false, p);
}

int ocExperimentScaleOrOffsetCreate(const std::vector<kinetics::ParameterInfo*>& constants, int experiment,
                                    ZUI* panel, bool offset)
{
    // Same order as constants, only with const pointers, so the indices in a group are valid for
    // both vectors and can also serve as message indices.
    const std::vector<const kinetics::ParameterInfo*> view(constants.begin(), constants.end());
    for (const panels::FactorConstantsGroup& group : panels::factorConstantGroups(view, offset)) {
        if (group.experiment != experiment) continue;
        // The heading counts from 1 while the message below keeps the index from 0: experiment 0
        // is headed "Experiment 1" and sends exp=0.
        subheader(panel, fmt::format("Experiment {} {} Factors", experiment + 1, offset ? "Offset" : "Scale"));
        fillRow(panel, kColumns - 1);
        for (const int i : group.indices)
            ocTableRowCreate(*constants[static_cast<std::size_t>(i)], i, panel, false, nullptr);
        if (group.applyToData)
            button(panel, "Apply To Data",
                   fmt::format("type=Mox_Apply{}Factor exp={}", offset ? "Offset" : "Scale", experiment));
        // Ends at the first group of this experiment. If there is none, no widget is added and the
        // result is 0 lines.
        return group.lines();
    }
    return 0;
}

int scaleOffsetBoundaryUICreate(ZUI* panel)
{
    const fitting::FitConfig& config = theDocument().fitSetup.config;
    fillRow(panel, kColumns);
    struct Bounds {
        const char* title;
        const char* key;
        double lower;
        double upper;
    };
    for (const Bounds& b : {Bounds{"Scale Boundaries", "scaleConstant", config.scaleConstantLB, config.scaleConstantUB},
                            Bounds{"Offset Boundaries", "offsetConstant", config.offsetConstantLB,
                                   config.offsetConstantUB}}) {
        subheader(panel, b.title);
        // The title and two pairs of label and editor, lower before upper, make exactly one row of
        // five cells, so no filler is needed.
        for (const bool upper : {false, true}) {
            subheader(panel, upper ? "U" : "L");
            ZUI* editor = numberEditor(panel, 3, "90");
            editor->putD("val", upper ? b.upper : b.lower);
            editor->putD("rangeLow", -1000.0);
            editor->putD("rangeHigh", 1000.0);
            editor->putS("sendMsgOnEditComplete",
                         fmt::format("type=Mox_ScaleOffsetBoundaryEdit name={}{}", b.key, upper ? "U" : "L").c_str());
        }
    }
    return 0;
}

void rebuildFitParameterTables()
{
    rebuildObservableConstantsTable();
    if (ZUI* panel = ZUI::zuiFindByName("initConcDynamicTablePanel")) initialConcentrationsTableCreate(panel);
    ZUI::layoutRequest();
}

int createScaledDataUI(ZUI* panel) { return dataFactorUI(panel, false); }

int createOffsetDataUI(ZUI* panel) { return dataFactorUI(panel, true); }

int observableConstantsTableCreate(ZUI* panel)
{
    ZASSERT(panel);
    // The old value editors hold pointers into the document's constants, so they are removed
    // before the document is opened for in-place edits.
    panel->killChildren();
    std::vector<kinetics::ParameterInfo*> constants = mox::getObservableConstants(documentForInPlaceEdits().model);
    const xcore::ViewOptions& view = theViewOptions();
    const bool full = fullPanelShows();

    panels::FitStatusShape shape;
    shape.allPlain = true;
    shape.fullPanel = full;
    // The stored choice takes effect only in the full panel; the minimal interface leaves the
    // bound rows out whatever the option says.
    shape.withBounds = full && view.getI("constantBoundariesDisplay", 0) != 0;
    std::vector<int> standard;
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const panels::ConstantKind kind = panels::classifyObservableConstant(constants[i]->name).kind;
        // One constant that is not a plain number is enough to bring up the status section, but
        // only the standard ones get a row in it. With no constants at all, allPlain stays true
        // and the section is left out.
        if (kind != panels::ConstantKind::PlainNumber) shape.allPlain = false;
        if (kind == panels::ConstantKind::Standard) standard.push_back(static_cast<int>(i));
    }
    shape.standardCount = static_cast<int>(standard.size());
    // Shown again once the model has constants worth listing.
    if (ZUI* line = ZUI::zuiFindByName("obsConstLine")) line->putI("hidden", shape.allPlain ? 1 : 0);

    if (!shape.allPlain) {
        subheader(panel, "Observable Constants Fit Status");
        if (!standard.empty()) {
            std::vector<ZUI*> tabs;
            if (shape.withBounds) {
                // With bounds, each constant has a table of its own under a separating line;
                // without them, all constants share one table.
                for (const int i : standard) {
                    addChild(panel, "ZUILine")->putI("lineEmbossed", 1);
                    ZUI* table = ocInteriorTablePanel(panel, "ocStd", nullptr);
                    ocTableRowCreate(*constants[static_cast<std::size_t>(i)], i, table, true, &tabs);
                }
            } else {
                ZUI* table = ocInteriorTablePanel(panel, "ocStd", nullptr);
                for (const int i : standard)
                    ocTableRowCreate(*constants[static_cast<std::size_t>(i)], i, table, false, &tabs);
            }
            // Tabbing follows the order in which the rows were added and covers the value editors
            // only, not the bound editors.
            setupZUIVarTabbing(tabs);
            if (full) {
                ZUI* toggle = addChild(panel, "ZUIButton");
                toggle->putS("group", "fitBoundaries");
                toggle->putI("toggle", 1);
                toggle->putS("text", "Constant Boundaries");
                toggle->putI("selected", shape.withBounds ? 1 : 0);
                toggle->putS("sendMsgOnSelect", "type=Mox_constantBoundariesDisplay val=1");
                toggle->putS("sendMsgOnUnselect", "type=Mox_constantBoundariesDisplay val=0");
                addText(panel, "");
            }
        }
    }
    // Worked out from the shape and not by counting widgets, so a change to the rows built above
    // has to be matched in the calculation behind this call.
    const int statusLines = panels::fitStatusLines(shape);

    // Built and filled in every case and removed again below if it turns out to have no lines.
    ZUI* scale = ocInteriorTablePanel(panel, "ocScale", "Show Scale/Offset Constants");
    const std::vector<const kinetics::ParameterInfo*> listed(constants.begin(), constants.end());
    int scaleLines = 0;
    // All scale groups come before all offset groups. Each call looks its group up again by
    // experiment and returns the lines it added.
    for (const bool offset : {false, true})
        for (const panels::FactorConstantsGroup& group : panels::factorConstantGroups(listed, offset))
            scaleLines += ocExperimentScaleOrOffsetCreate(constants, group.experiment, scale, offset);
    scaleLines += createScaledDataUI(scale);
    scaleLines += createOffsetDataUI(scale);
    scaleOffsetBoundaryUICreate(scale);
    // Stored for handleMox_AdjustMinimalUIForPanelToggle, which reads it when the panel is shown
    // or hidden; 12 counted lines are stored as 17.
    scale->putI("lineCount", scaleLines + 5);

    // The rows of scaleOffsetBoundaryUICreate are not part of scaleLines, so they alone do not
    // keep the table. The check box goes first because its name is derived from the table, which
    // must still exist at that point.
    if (scaleLines == 0) {
        if (ZUI* check = ZUI::zuiFindByName(fmt::format("{}Check", scale->name).c_str())) check->die();
        scale->die();
    }
    // "ocScaleSelect" is the option that ocInteriorTablePanel forms from "ocScale", so the count
    // can depend on whether that table is open.
    return panels::observableConstantsLines(statusLines, scaleLines, view.getI("ocScaleSelect", 0) != 0);
}

int initialConcentrationsTableCreate(ZUI* panel)
{
    ZASSERT(panel);
    panel->killChildren();
    const int display = theViewOptions().getI("initConcFitDisplay", 0);
    // Set before the early return below, so the check box matches the stored option even when no
    // table is built.
    if (ZUI* check = ZUI::zuiFindByName("showInitConcFitStatus")) check->putI("selected", display);
    // The check box shows and hides the table; a project opened with it on shows it.
    panel->putI("hidden", display != 0 ? 0 : 1);
    // Every structural edit rebuilds this table; while hidden it is built when shown.
    if (display == 0) return 0;

    const kinetics::System& model = theDocument().model;
    int lines = 0;
    int ordinal = 0;
    std::vector<ZUI*> editors;
    for (std::size_t e = 0; e < model.experiments.size(); ++e) {
        const kinetics::Experiment& experiment = model.experiments[e];
        // Only experiments without a master are listed and numbered, but the hook below gets the
        // model index. If the second of three experiments has a master, the third is headed
        // "Experiment 2" and passed on as e = 2.
        if (experiment.masterId != -1) continue;
        addText(panel, fmt::format("Experiment {}", ++ordinal))->putS("font", "subheader");
        const int steps = static_cast<int>(experiment.mixsteps.size());
        for (int k = 0; k < steps; ++k) {
            // The first step stands directly under the experiment's heading; headings for steps
            // begin with "Mixing step 2" at k = 1.
            if (k > 0) addText(panel, fmt::format(" Mixing step {}", k + 1));
            panelHooks().mixstepConcentrationsPanelPopulate(panel, static_cast<int>(e), k, editors, 1);
        }
        // An experiment without mixing steps still counts one line for its heading.
        lines += std::max(steps, 1);
    }
    setupZUIVarTabbing(editors);
    // Each editor the hook collected counts as one line. Two experiments with 1 and 3 steps give
    // 4; with 6 editors that makes 10, and 12 with the percentage field of the full panel.
    lines += static_cast<int>(editors.size());

    if (fullPanelShows()) {
        ZUI* boundary = addChild(panel, "ZUIPanel");
        boundary->putI("layout_padY", 10);
        boundary->putI("panelColor", 0);
        addText(boundary, "Concentration boundaries (percent)  ");
        ZUI* percent = numberEditor(boundary, 4, "80");
        percent->putD("val", theSession().settings().solver.concentrationBoundaryPercent);
        percent->putS("sendMsgOnEditComplete", "type=Mox_fitConcentrationBoundaryPercent");
        percent->putD("rangeHigh", 100.0);
        percent->putD("rangeLow", 0.1);
        lines += 2;
    }
    return lines;
}
