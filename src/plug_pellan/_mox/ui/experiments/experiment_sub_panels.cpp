/*
 * Builds the row of three toggles in an experiment's panel and the framed panels that belong to
 * them: simulation export, data generation and reagent endpoints. experimentSubPanelsCreate checks
 * its arguments, reads the view options and data flags, and has one helper build each panel from
 * the small widget builders at the top. Number editors point straight at values kept elsewhere,
 * while buttons send messages, so the code here keeps no state of its own. Widgets that must be
 * found later carry the experiment index in their names.
 */
#include "plug_pellan/_mox/ui/experiments/experiment_sub_panels.h"

#include <string>

#include <fmt/format.h>

#include "oxulib/strings/tbutil.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/panels/experiments/observable_texts.h"
#include "plug_pellan/_mox/ui/experiments/data_generation.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/python_messages.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/settings/simulation_settings_panel.h"

namespace {

void setFlag(ZUI* w, const char* key, bool on) { w->putI(key, on ? 1 : 0); }

// Without a name the widget goes by the one the toolkit gives it, which addSpectralOptions reads
// back to address its options panel.
ZUI* plainPanel(ZUI* parent, const char* name = nullptr)
{
    ZUI* panel = addChild(parent, "ZUIPanel", name);
    panel->putI("panelColor", 0);
    return panel;
}

// Three columns of equal width; both callers put exactly three buttons in it, so they fill one
// row.
ZUI* buttonRow(ZUI* parent)
{
    ZUI* row = plainPanel(parent);
    row->putS("layout", "table");
    row->putS("*layout_cellFill", "wh");
    row->putI("table_cols", 3);
    row->putI("table_colDistributeEvenly", 1);
    return row;
}

// Cells fill in the order the children are added, so callers add a label and then its editor. The
// columns weigh 5 to secondWeight: 5 gives two halves, 3 gives the labels five eighths of the
// width.
ZUI* labelTable(ZUI* parent, int secondWeight, const char* name = nullptr)
{
    ZUI* table = plainPanel(parent, name);
    table->putS("layout", "table");
    table->putI("table_cols", 2);
    table->putI("table_colWeight1", 5);
    table->putI("table_colWeight2", secondWeight);
    table->putI("layout_indentL", 10);
    return table;
}

// A framed sub-panel, hidden until its toggle opens it.
ZUI* framedPanel(ZUI* parent, const std::string& name, const char* heading)
{
    ZUI* panel = plainPanel(parent, name.c_str());
    panel->putI("panelFrame", 2);
    panel->putI("hidden", 1);
    panel->putS("layout", "pack");
    panel->putS("pack_side", "t");
    panel->putI("layout_padX", 5);
    panel->putI("layout_padY", 5);
    addText(panel, heading)->putS("style", "styleSubheader");
    return panel;
}

// Both messages have the same type and only the selecting one carries show=1, which is how the
// receiver tells opening from closing. The disabled key is written only when it applies.
ZUI* toggle(ZUI* parent, const char* text, const char* type, bool selected, bool disabled)
{
    ZUI* button = addChild(parent, "ZUIButton");
    button->putS("text", text);
    button->putI("toggle", 1);
    setFlag(button, "selected", selected);
    if (disabled) button->putI("disabled", 1);
    button->putS("sendMsgOnSelect", fmt::format("type={} show=1", type).c_str());
    button->putS("sendMsgOnUnselect", fmt::format("type={}", type).c_str());
    return button;
}

ZUI* coloredButton(ZUI* parent, const char* text, const char* message, const char* color)
{
    ZUI* button = addChild(parent, "ZUIButton");
    button->putS("text", text);
    button->putS("sendMsg", message);
    button->putS("buttonColor", color);
    // The pressed colour is found by name: buttonGreen needs a buttonGreenPressed beside it, so a
    // new colour has to come as a pair.
    button->putS("buttonPressedColor", fmt::format("{}Pressed", color).c_str());
    return button;
}

// The pointer is untyped, so type must name what it really points to: "int" for an int, "float"
// for a float. The value must outlive the widget, which keeps the address.
ZUI* twiddler(ZUI* parent, const char* type, void* value)
{
    ZUI* editor = addChild(parent, "ZUIVar");
    editor->putS("style", "styleMoxTwiddler");
    editor->putP("valPtr", value);
    editor->putS("type", type);
    editor->putI("formatShortest", 1);
    return editor;
}

void addExportPanel(ZUI* experimentPanel, int e)
{
    ZUI* panel = framedPanel(experimentPanel, fmt::format("Mox_ExportSimPanel{}", e), "Export Simulation");
    panel->putS("layout_cellFill", "w");

    ZUI* steps = labelTable(panel, 3);
    addText(steps, "Simulation Steps");
    // Edits the export setting in place, so the panels of all experiments show and change the same
    // step count, between 10 and 2000.
    ZUI* count = twiddler(steps, "int", simulationExportStepsPtr());
    count->putD("rangeLow", 10.0);
    count->putD("rangeHigh", 2000.0);
    count->putI("layout_forceW", 50);

    ZUI* checks = plainPanel(panel);
    checks->putS("layout", "pack");
    checks->putS("pack_side", "t");
    checks->putS("layout_cellFill", "w");
    checks->putI("layout_indentL", 10);
    ZUI* sigma = addChild(checks, "ZUICheck");
    sigma->putS("text", "Export Data Sigma");
    sigma->putP("selectedPtr", simulationExportDataSigmaPtr());
    // Selecting and unselecting send the same message: the new state is behind selectedPtr, and
    // the message only names the field that was edited.
    sigma->putS("sendMsgOnSelect", "type=Mox_SimulationSettingsEdited field=exportDataSigma");
    sigma->putS("sendMsgOnUnselect", "type=Mox_SimulationSettingsEdited field=exportDataSigma");

    coloredButton(panel, "Export", "type=Mox_ExportSimulation", "buttonGreen");

    ZUI* version = addChild(panel, "ZUIText");
    // Placed by hand, apart from the packed children of the panel.
    version->putI("layoutManual", 1);
    version->putS("layoutManual_x", "R120");
    version->putS("layoutManual_y", "R-5");
    version->putS("layoutManual_w", "R200");
    version->putS("layoutManual_h", "R20");
    version->putS("textColor", "0xAAAAADFF");
    // Until the interpreter has told its versions there is nothing to show.
    const std::string versions = mox::pythonEnsureAvailable() ? pythonVersions() : "";
    // Without versions the text is empty, so that the prefix "export ver" does not stand alone.
    const std::string text = versions.empty() ? "" : "export ver " + versions;
    version->putS("text", text.c_str());
}

void addGenerationFields(ZUI* panel)
{
    // A reference, not a copy: the editors below keep the addresses of its fields. The panels of
    // all experiments therefore share one set of values.
    GeneratedDataValues& generated = moxUi().generatedData;
    ZUI* choice = labelTable(panel, 5);
    choice->putS("style", "styleGroupTChecks");
    ZUI* fixed = addChild(choice, "ZUIRadioButton");
    fixed->putS("text", "Fixed stepsize count");
    setFlag(fixed, "selected", generated.fixedStepsize != 0);
    // Each radio button reports only its selection, with val=1 here and val=0 for the other;
    // losing the selection needs no message, since the other button sends its own.
    fixed->putS("sendMsgOnSelect", "type=Mox_genDataFixedStepsize val=1");
    ZUI* count = twiddler(choice, "int", &generated.points);
    count->putD("rangeLow", 1.0);
    count->putD("rangeHigh", 10000.0);
    count->putI("layout_forceW", 80);
    count->putS("layout_cellAlign", "s");
    ZUI* own = addChild(choice, "ZUIRadioButton");
    own->putS("text", "Simulation steps");
    setFlag(own, "selected", generated.fixedStepsize == 0);
    own->putS("sendMsgOnSelect", "type=Mox_genDataFixedStepsize val=0");
    // Fills the second cell of the second row, as the simulation's own steps have no count to
    // edit.
    addText(choice, "");

    struct Field {
        const char* label;
        float* value;
        double low;
        double high;
    };
    const Field fields[] = {{"Sigma ", &generated.sigma, 0.0, -1.0},
                            {"DeadTime ", &generated.deadTime, 0.0, -1.0},
                            {"Wavelength", &generated.wavelength, 100.0, 800.0}};
    ZUI* values = labelTable(panel, 3);
    for (const Field& f : fields) {
        addText(values, f.label);
        ZUI* editor = twiddler(values, "float", f.value);
        editor->putI("stdNotationPowLimit", 3);
        editor->putI("significantDigits", 4);
        editor->putI("layout_forceW", 80);
        editor->putD("rangeLow", f.low);
        // A high that is not above low means no upper limit: Sigma and DeadTime, with 0 and -1,
        // get only the lower limit 0, while Wavelength is held between 100 and 800.
        if (f.high > f.low) editor->putD("rangeHigh", f.high);
    }
}

void addSpectralOptions(ZUI* panel, int e)
{
    const auto& project = theDocument().project;
    // The messages of this check only show or hide the options below; the index in its name lets
    // other code find it and read its state.
    ZUI* check = addChild(panel, "ZUICheck", fmt::format("SpectralData{}", e).c_str());
    check->putS("text", "Generate 3D Spectral Data");
    setFlag(check, "selected", project.generateSpectralData != 0);

    ZUI* options = plainPanel(panel);
    // Taken from the same project flag as the check, so the two agree at the start; from then on
    // the check's messages keep them in step.
    setFlag(options, "hidden", project.generateSpectralData == 0);
    options->putS("layout", "pack");
    options->putS("pack_side", "t");
    options->putI("layout_indentL", 10);
    // The options panel has no name of its own: the check addresses the toolkit's.
    check->putS("sendMsgOnSelect", fmt::format("type=ZUIShow toZUI={}", options->name).c_str());
    check->putS("sendMsgOnUnselect", fmt::format("type=ZUIHide toZUI={}", options->name).c_str());

    ZUI* difference = addChild(options, "ZUICheck", fmt::format("SpectralDifference{}", e).c_str());
    difference->putS("text", "Difference Spectra");
    setFlag(difference, "selected", project.generateSpectralDifference != 0);

    ZUI* folder = addChild(options, "ZUIText", fmt::format("SpectraFolder{}", e).c_str());
    folder->putS("textColor", "0x202060FF");
    const std::string path =
        project.spectraFolder.empty() ? "<no spectral-components folder chosen>" : project.spectraFolder;
    // Set as a property: the path reaches the widget as it is.
    folder->putS("text", getTail(path.c_str(), 40, true));
    // The message has no path in it, so choosing the folder is left to the handler.
    ZUI* choose = addChild(options, "ZUIButton");
    choose->putS("text", "Choose Folder");
    choose->putS("sendMsg", "type=Mox_SpectraFolder");
}

void addGenerationPanel(ZUI* experimentPanel, int e, const mox::ObservableDataFlags& flags)
{
    ZUI* panel = framedPanel(experimentPanel, fmt::format("Mox_GenDataPanel{}", e), "Generate Data");
    addGenerationFields(panel);
    addSpectralOptions(panel, e);

    ZUI* row = buttonRow(panel);
    // None of the three messages names an experiment, so e does not reach their handlers; it
    // serves only for widget names.
    coloredButton(row, "Generate", "type=Mox_GenerateData", "buttonGreen");
    ZUI* clearData = coloredButton(row, "Clear Data", "type=Mox_ClearData", "buttonRed");
    // Disabled according to what the experiment holds while the panel is being built; spectra are
    // judged separately below.
    if (!flags.data) clearData->putI("disabled", 1);
    ZUI* clearSpectra = coloredButton(row, "Clear Spectra", "type=Mox_ClearSpectra", "buttonRed");
    if (!flags.spectra) clearSpectra->putI("disabled", 1);
}

// The table gets a name with the index, such as Mox_EndpointPanelTable2, because it is left empty
// here and has to be found again to be filled.
void addEndpointPanel(ZUI* experimentPanel, int e)
{
    ZUI* panel = framedPanel(experimentPanel, fmt::format("Mox_EndpointPanel{}", e), "Reagent Endpoints");
    // Filled by the endpoint update.
    labelTable(panel, 3, fmt::format("Mox_EndpointPanelTable{}", e).c_str());
    coloredButton(panel, "Export", "type=Mox_ExportEndpointsAs", "buttonGreen");
}

}  // namespace

void experimentSubPanelsCreate(ZUI* experimentPanel, int experiment)
{
    const xcore::document::ProjectDocument& document = theDocument();
    // A null parent or an index outside the model builds nothing. The sign is tested before the
    // cast to an unsigned index below.
    if (!experimentPanel || experiment < 0 || experiment >= static_cast<int>(document.model.experiments.size()))
        return;
    const xcore::ViewOptions& view = theViewOptions();
    const bool observables = !document.model.experiments[static_cast<std::size_t>(experiment)].observables.empty();

    ZUI* toggles = buttonRow(experimentPanel);
    // Export and generation need observables. With the view option on but no observables, the
    // toggle is built unselected and disabled, while the stored option stays untouched; the
    // endpoints toggle is never disabled.
    toggle(toggles, "Export Sim", "Mox_ExportSimPanel", view.Mox_ExportSimPanel != 0 && observables, !observables);
    toggle(toggles, "Gen/Clear Data", "Mox_GenerateDataPanel", view.Mox_GenerateDataPanel != 0 && observables,
           !observables);
    toggle(toggles, "Endpoints", "Mox_EndpointPanel", view.Mox_EndpointPanel != 0, false);

    // The observables section stores the same flags into the experiment once its rows are built.
    const mox::ObservableDataFlags flags = mox::observableDataFlags(document.model, document.repository, experiment);
    // All three panels are built whatever the toggles say, and start hidden.
    addExportPanel(experimentPanel, experiment);
    addGenerationPanel(experimentPanel, experiment, flags);
    addEndpointPanel(experimentPanel, experiment);
}
