/*
 * Drives the free-energy dialog through message handlers: a refresh computes one activation energy
 * per reaction, rebuilds the paths from the path text, stores the ligand concentrations in the
 * session and fills the dialog. Option handlers apply their change to the session and, where the
 * energies depend on it, queue a plain Mox_freeEnergy message that runs the refresh again. Ligand
 * names and concentrations live in UI state shared by the computation and the editors, which hold
 * addresses into the map, so clearing the map must be followed by rebuilding the editors.
 * Exporting takes the cached profile or computes one when there is none.
 */
#include "plug_pellan/_mox/ui/free_energy/dlg_freeenergy.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/python_bridge.h"
#include "plug_pellan/_mox/model/free_energy.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/reaction_text.h"
#include "plug_pellan/_mox/panels/fit/export_filename.h"
#include "plug_pellan/_mox/panels/frame/export_replacements.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_paths.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_render.h"
#include "plug_pellan/_mox/ui/model/reaction_editor.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

constexpr const char* kDialog = "moxFreeEnergyDialog";
constexpr const char* kOutputPathKey = "Mox_outputSimPath";
// Replaces a missing or zero concentration: the Eyring relation takes a logarithm, which has no
// finite value at zero. The text form below is what the note displays, so the two must change
// together.
constexpr double kMissingConcentration = 1e-9;
constexpr const char* kMissingConcentrationText = "1e-9";
// Without ligands the dialog is 485 + 10 = 495 high; two ligands give 485 + 2 x 17 = 519, the
// extra being left out once there is a row.
constexpr float kDialogHeight = 485.f;
constexpr float kLigandRowHeight = 17.f;
constexpr float kNoLigandExtra = 10.f;

const kinetics::System& model() { return theDocument().model; }
const kinetics::SystemMetadata& options() { return model().metadata; }

// An unset option means kcal/mol.
bool joules() { return options().feJoules.value_or(false); }
std::string unitText() { return joules() ? "kJoules/mol" : "kcal/mol"; }

ZUI* dialogPart(const char* local) { return findWidget(fmt::format("{}/{}", kDialog, local)); }

// The ligand concentration the dialog starts from: the stored one, else the
// initial concentration in mixing step 0 of the selected experiment, else 1e-9.
double initialLigandConcentration(const std::string& name)
{
    const kinetics::System& m = model();
    double value = 0.0;
    bool found = false;
    // A stored entry ends the search even when it is zero: it then becomes 1e-9 below and the
    // experiment is not consulted.
    if (const auto stored = m.metadata.freeEnergyLigands.find(name); stored != m.metadata.freeEnergyLigands.end()) {
        value = stored->second;
        found = true;
    } else if (const int e = selectedExperiment(); e >= 0) {
        const auto species = std::find(m.species.begin(), m.species.end(), name);
        if (species != m.species.end()) {
            const int s = static_cast<int>(species - m.species.begin());
            if (const kinetics::ParameterInfo* p = mox::getInitialCondition(m, e, 0, s)) {
                value = p->value;
                found = true;
            }
        }
    }
    if (!found || value == 0.0) {
        trace("Warning: setting 0-rate to 1e-9 to compute free energy. (%s:%d)\n", __FILE__, __LINE__);
        value = kMissingConcentration;
    }
    return value;
}

// Returns the ligand's concentration and, on first use, enters it in both the map and the name
// list, so that a listed name has a value for its editor to point at.
double ligandConcentration(const std::string& name, int initLigands)
{
    auto& concentrations = freeEnergyLigandConcentrations();
    const auto held = concentrations.find(name);
    // Without initialisation a held value is used as it is; a ligand not held
    // yet (an option changed before the dialog was opened) is looked up as the
    // opening does.
    if (!initLigands && held != concentrations.end()) return held->second;
    const double value = initialLigandConcentration(name);
    // A nonzero held value is not overwritten. Several reactions sharing a ligand list its name
    // once, at the place of its first use.
    if (held == concentrations.end() || held->second == 0.0) {
        concentrations[name] = value;
        auto& names = freeEnergyLigandNames();
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return value;
}

// What the barriers refer to: the Eyring relation on k as the model holds it
// (1/s) and, for a second-order step, on k times its ligand's concentration in
// its row; a ligand without a stored or initial concentration takes 1e-9.
std::string standardStateText()
{
    const std::string unit = mox::panels::kConcentrationUnit;
    return fmt::format("Standard state: k in 1/s; a second-order step uses k x [ligand] at the {0} below, not 1 M "
                       "(unset: {1} {0}).",
                       unit, kMissingConcentrationText);
}

// One zero rate is enough to block the whole diagram, since its barrier would need the logarithm
// of zero.
bool anyZeroRate()
{
    for (std::size_t r = 0; r < model().reactions.size(); ++r)
        if (mox::reactionRate(model(), static_cast<int>(r)) == 0.0) return true;
    return false;
}

// The text shown when no path text is stored. An empty preprocess input counts as unset and gives
// way to reactionText.
std::string defaultPathText()
{
    const auto& md = options();
    return md.preprocessReactionsInputText && !md.preprocessReactionsInputText->empty()
               ? *md.preprocessReactionsInputText
               : md.reactionText;
}

// Returns the stored path text while it still fits the model. A stored text that is empty or no
// longer usable is cleared from the session here, so this call can change the document, and the
// default is returned instead.
std::string pathTextToShow()
{
    const std::optional<std::string>& stored = options().freeEnergyReactionText;
    if (stored && !stored->empty() && mox::freeEnergyTextMatchesModel(*stored, model()).usable()) return *stored;
    if (stored) theSession().apply(session::SetFreeEnergyReactionText{std::nullopt});
    return defaultPathText();
}

// Each caller fills one argument and passes nullopt for the other three, so one call carries one
// changed option.
void applyOption(std::optional<std::int32_t> pathOverlap, std::optional<bool> kJ, std::optional<double> temperature,
                 std::optional<double> transmission)
{
    session::SetFreeEnergyOption option;
    option.pathOverlap = pathOverlap;
    option.joules = kJ;
    option.temperature = temperature;
    option.trans = transmission;
    theSession().apply(std::move(option));
}

}  // namespace

namespace {

// The vector keeps the ligands in order of first use, which sets the order of the editor rows; the
// map alone would give them sorted by name.
struct FreeEnergyLigands {
    std::vector<std::string> names;
    std::map<std::string, double> concentrations;
};

}  // namespace

std::vector<std::string>& freeEnergyLigandNames() { return moxUi().state<FreeEnergyLigands>().names; }

std::map<std::string, double>& freeEnergyLigandConcentrations()
{
    return moxUi().state<FreeEnergyLigands>().concentrations;
}

// Energy i belongs to reaction i of the model, so the list is first sized to the reaction count. A
// reaction without a second reactant uses c = 1, which leaves k as it is; with one, k = 2 and c =
// 1e-9 enter the barrier as 2e-9.
void computeFreeEnergies(int initLigands)
{
    const kinetics::System& m = model();
    const double temperature = options().feTemp.value_or(mox::kDefaultFreeEnergyTemperature);
    // This branch just logs; the same temperature value goes on to both calls in the loop.
    if (temperature == mox::kBodyTemperatureOption) trace("bumping temp by 273 to convert to Kelvin...\n");
    const double transmission = options().feTrans.value_or(1.0);
    std::vector<double>& energies = freeEnergies();
    energies.assign(m.reactions.size(), 0.0);
    // A profile cached before this point was drawn from the old energies.
    invalidateFreeEnergyProfile();
    for (std::size_t i = 0; i < m.reactions.size(); ++i) {
        const int ligand = m.reactions[i].reactant1;
        double c = 1.0;
        if (ligand >= 0 && static_cast<std::size_t>(ligand) < m.species.size())
            c = ligandConcentration(m.species[static_cast<std::size_t>(ligand)], initLigands);
        energies[i] = mox::activationFreeEnergy(mox::rateConstantAtTemperature(m, static_cast<int>(i), temperature), c,
                                                temperature, transmission, joules());
    }
}

// Lays out two header cells, then a name and an editor per ligand. The old children go first
// because their editors may point at map entries that no longer exist. With no ligands the panel
// stays empty, without headers.
void rebuildLigandConcUI()
{
    ZUI* panel = dialogPart("ligandConcentrations");
    if (!panel) return;
    panel->killChildren();
    if (freeEnergyLigandNames().empty()) return;
    addText(panel, "Ligand")->putS("style", "styleSubheader");
    addText(panel, "Concentration")->putS("style", "styleSubheader");
    for (const std::string& name : freeEnergyLigandNames()) {
        addText(panel, name);
        ZUI* editor = addChild(panel, "ZUIVar");
        editor->putS("style", "styleMoxTwiddler");
        // std::map keeps a value at its address while other entries are added, so the pointer
        // holds until this entry is erased or the map is cleared.
        editor->putP("valPtr", &freeEnergyLigandConcentrations()[name]);
        editor->putS("type", "double");
        editor->putI("stdNotationPowLimit", 3);
        editor->putI("significantDigits", 4);
        editor->putI("formatShortest", 1);
        // Keeps an edited concentration off zero, with the same floor that replaces a missing one.
        editor->putD("rangeLow", 1e-9);
        editor->putD("rangeHigh", 1e15);
        editor->putS("layout_forceW", "100");
        editor->putS("suffix", mox::panels::unitSuffix(mox::panels::kConcentrationUnit).c_str());
        // Sent without initLigands, so the refresh keeps the edited values and does not destroy
        // this editor in the middle of a drag.
        editor->putS("sendMsgOnVarChanging", "type=Mox_freeEnergy");
        editor->putS("sendMsgOnEditComplete", "type=Mox_freeEnergy");
    }
}

// Fills the dialog from the current options and ligand list, then unhides it. rebuildLigands must
// be set when the concentration map was cleared beforehand, or the editors would keep addresses of
// freed values. A part the layout lacks is skipped; a missing dialog ends the call.
void displayFreeEnergyDialog(const std::string& title, const std::string& xLabel, int userId, int rebuildLigands)
{
    ZUI* dialog = findWidget(kDialog);
    if (!dialog) {
        trace("The layout has no free-energy dialog '%s'\n", kDialog);
        return;
    }
    if (ZUI* t = dialogPart("dialogTitle")) t->putS("text", title.c_str());
    if (ZUI* t = dialogPart("plotXLabel")) t->putS("text", xLabel.c_str());
    if (ZUI* plot = dialogPart("dialogPlot")) {
        plot->putF("x0", 0.f);
        plot->putF("scaleX", 1.f);
        plot->putF("scaleY", 1.f);
        plot->putI("userid", userId);
        // The property holds an untyped pointer, so whoever reads it must cast it back to the
        // callback's exact type before calling.
        plot->putP("unrangedCallback", reinterpret_cast<void*>(&freeEnergyPlotCallback));
    }
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=freeEnergyPathOverlap",
              options().freeEnergyPathOverlap.value_or(1));
    for (int i = 1; i <= 3; ++i)
        if (ZUI* w = findWidget(fmt::format("rvc{}", i))) w->putI("hidden", 1);
    const std::size_t ligands = freeEnergyLigandNames().size();
    dialog->putF("layoutManual_h", kDialogHeight + kLigandRowHeight * static_cast<float>(ligands) +
                                       (ligands == 0 ? kNoLigandExtra : 0.f));
    if (rebuildLigands) rebuildLigandConcUI();
    // Set once: a changed text lays the dialog out again, and a ligand editor
    // laid out anew reports a change that comes back here.
    if (ZUI* note = findWidget("freeEnergyStandardState"); note && standardStateText() != note->getS("text", ""))
        note->putS("text", standardStateText().c_str());
    if (ZUI* w = findWidget("freeEnergyTransmission")) w->putD("val", options().feTrans.value_or(1.0));
    if (ZUI* w = findWidget("freeEnergyTemperature"))
        w->putD("val", options().feTemp.value_or(mox::kDefaultFreeEnergyTemperature));
    if (ZUI* w = findWidget("freeEnergyJoules")) w->putI("selected", joules() ? 1 : 0);
    dialog->putI("hidden", 0);
    dialog->dirty();
    zMsgQueue("type=ZUILayout");
}

// Writes one block per path: its points, then its labels that are not hidden. The points are
// sorted inside the profile passed in, so the caller's copy is reordered too; the stable sort
// leaves points of equal x in their earlier order. labels must have an entry for each path in
// vertices.
std::string freeEnergyExportText(FreeEnergyProfile& profile, const std::string& unit)
{
    std::string out;
    for (std::size_t i = 0; i < profile.vertices.size(); ++i) {
        auto& points = profile.vertices[i];
        std::stable_sort(points.begin(), points.end(), [](const FVec2& a, const FVec2& b) { return a.x < b.x; });
        // The two columns differ in precision: 0.1f is written as 0.1 under x, with six digits,
        // and as 0.100000001 under y, with nine.
        out += fmt::format("\nReactionCoordinate\t{}\n", unit);
        // Energies with all the digits a float holds.
        for (const FVec2& p : points) out += fmt::format("{:g}\t{:.9g}\n", p.x, p.y);
        out += "\nLabel\tx\ty\n";
        for (const FeName& e : profile.labels[i]) {
            if (!e.hidden) out += fmt::format("{}\t{:g}\t{:g}\n", e.label, e.labelWorldX, e.labelWorldY);
        }
        out += "\n";
    }
    return out;
}

// Refreshes the whole dialog. A nonzero initLigands empties the ligand state, looks the ligands up
// again and rebuilds their editors; without it, as after an edit or an option change, held values
// stay. The zero-rate check comes before anything is cleared, so a refused refresh leaves the
// earlier energies and ligands as they were.
void handleMox_freeEnergy(ZHashTable* msg)
{
    if (anyZeroRate()) {
        zuiMessageBox("Free Energy Error",
                      "Your model contains some 0-valued rates, which prevents the free energy diagram from being "
                      "computed.\n\nPlease edit any 0-rates to arbitrarily small values to display the free energy "
                      "diagram.",
                      1);
        return;
    }
    const int initLigands = msg->getI("initLigands", 0);
    if (initLigands) {
        freeEnergyLigandNames().clear();
        freeEnergyLigandConcentrations().clear();
    }
    // Has to run before the rest: it fills the ligand list that is stored below and that sets the
    // dialog's height and rows.
    computeFreeEnergies(initLigands);
    updateFreeEnergyGraphFromText(pathTextToShow());
    session::SetFreeEnergyLigandConcentrations stored;
    for (const std::string& name : freeEnergyLigandNames())
        stored.concentrations[name] = freeEnergyLigandConcentrations()[name];
    theSession().apply(std::move(stored));
    const std::string title = fmt::format("Free Energy Profile  {}", joules() ? "(kJoules/mol)" : "(kcal/mol)");
    displayFreeEnergyDialog(title, std::string(37, ' ') + "Reaction Coordinate", 0, initLigands);
}

// The check boxes send their start state when created: a value already in
// force changes nothing.
void handleMox_freeEnergyPathOverlap(ZHashTable* msg)
{
    // Both sides are reduced to 0 or 1 before the comparison, so a stored 2 and a sent 1 count as
    // equal.
    const int overlap = msg->getI("val", 1) != 0 ? 1 : 0;
    if (overlap == (options().freeEnergyPathOverlap.value_or(1) != 0 ? 1 : 0)) return;
    applyOption(overlap, std::nullopt, std::nullopt, std::nullopt);
    // Overlap enters no energy, so dropping the cached profile is enough and no refresh is queued.
    invalidateFreeEnergyProfile();
}

// The unit is part of the energies themselves, so a change needs a full refresh, which also renews
// the unit in the title.
void handleMox_freeEnergyUnitsJoules(ZHashTable* msg)
{
    const bool kJ = msg->getI("val", 0) != 0;
    if (kJ == joules()) return;
    applyOption(std::nullopt, kJ, std::nullopt, std::nullopt);
    zMsgQueue("type=Mox_freeEnergy");
}

// A message without a value sets the default temperature. The refresh is queued after the option
// is applied, since it reads the temperature back from the options.
void handleMox_freeEnergyTemp(ZHashTable* msg)
{
    applyOption(std::nullopt, std::nullopt, msg->getD("val", mox::kDefaultFreeEnergyTemperature), std::nullopt);
    zMsgQueue("type=Mox_freeEnergy");
}

// The fallback of 1.0 matches the one used in the computation and in the dialog's field.
void handleMox_freeEnergyTrans(ZHashTable* msg)
{
    applyOption(std::nullopt, std::nullopt, std::nullopt, msg->getD("val", 1.0));
    zMsgQueue("type=Mox_freeEnergy");
}

// The path graphs share their nodes with the model graph, so releasing the paths does not remove
// the walk marks left there; dfsClear does that when a model view exists.
void handleMox_FreeEnergyClose(ZHashTable*)
{
    releaseFreeEnergyPaths();
    invalidateFreeEnergyProfile();
    if (ZUIModelView* view = findModelView(); view && view->modelGraph) dfsClear(*view->modelGraph);
}

// Just chooses the file: the chosen path comes back in a Mox_ExportFreeEnergy message, whose
// handler does the writing. The lambda tells the chooser which files of this export exist already,
// and that set depends on whether Python is available.
void handleMox_ExportFreeEnergyAs(ZHashTable* msg)
{
    const std::string start = mox::panels::composeExportFilename(
        AppConfig::instance().mox.getS(kOutputPathKey, "./"), mox::filename(model()), "-fe", msg->getS("fileExt", ""));
    zuiChooseSaveFile("Export Free Energy", start.c_str(), "type=Mox_ExportFreeEnergy", [](const std::string& path) {
        return mox::panels::existingFiles(
            mox::panels::exportFiles(mox::panels::ExportWorkflow::FreeEnergy, path, mox::pythonEnsureAvailable()));
    });
}

// Writes the profile as a table and, with Python, a configuration file and then an eps plot made
// from the two. An empty filespec ends the call before the notice is created.
void handleMox_ExportFreeEnergy(ZHashTable* msg)
{
    const std::string filespec = msg->getS("filespec", "");
    if (filespec.empty()) return;
    const ExportFinishedNotice notice(filespec);
    FreeEnergyProfile* last = mutableLastFreeEnergyProfile();
    // Declared outside the block below because last may point to it for the rest of the function.
    FreeEnergyProfile fresh;
    if (!last) {
        // No frame since the last change: the profile as the plot's next frame draws it.
        LabelFrame frame;
        if (ZUI* plot = dialogPart("dialogPlot")) {
            float left = 0.f, bottom = 0.f, right = 0.f, top = 0.f, pixelW = 0.f, pixelH = 0.f;
            // Both pixel sizes are divisors, hence the test above zero. The offset and scale turn
            // x into (x - left) / pixelW: left = -2 and pixelW = 0.5 give offset 4 and scale 2.
            // Without a usable range the frame keeps its defaults.
            if (dynamic_cast<ZUIPlot*>(plot) && dynamic_cast<ZUIPlot*>(plot)->getRange(left, bottom, right, top, pixelW, pixelH) && pixelW > 0.f &&
                pixelH > 0.f)
                frame = {-left / pixelW, -bottom / pixelH, 1.f / pixelW, 1.f / pixelH};
        }
        fresh = computeFreeEnergyProfile(frame, estimateLabelSize);
        last = &fresh;
    }
    const bool python = mox::pythonEnsureAvailable();
    // Without Python the table itself goes to the chosen path; with it, the table goes to a path
    // derived from the chosen one.
    const std::string dataPath = python ? mox::textAndCfgPath(filespec) : filespec;
    const std::string unit = unitText();
    // Taken before the writes, so that a failure already shown during a commit is not shown a
    // second time.
    const int failuresBefore = exportFailuresShown();
    mox::MemoryExportFile data;
    const std::string text = freeEnergyExportText(*last, unit);
    if (data.get()) std::fwrite(text.data(), 1, text.size(), data.get());
    if (!data.commit(dataPath, filespec)) {
        trace("Mox_ExportFreeEnergy: nothing written for %s\n", filespec.c_str());
        if (exportFailuresShown() == failuresBefore) showExportFailure();
        return;
    }
    // Reached once the table is written, so a failed export leaves the remembered folder alone.
    rememberExportFolder(filespec, kOutputPathKey, "txt");
    if (!python) return;
    const std::string configuration = replaceExtension(dataPath.c_str(), "cfg", true);
    mox::MemoryExportFile cfg;
    if (cfg.get())
        std::fprintf(cfg.get(), "annotate_fontsize %d\n", kLabelExportFontSize[last->labelFontSizeIndex]);
    // A failure here skips the plot, but the table written above stays.
    if (!cfg.commit(configuration, filespec)) {
        if (exportFailuresShown() == failuresBefore) showExportFailure();
        return;
    }
    mox::plotFreeEnergy(dataPath, replaceExtension(filespec.c_str(), "eps", true), "Reaction Coordinate",
                        fmt::format("Free Energy ({})", unit), configuration);
}

// Takes the path text over from the reaction editor. The paths are built from the full text, while
// the session gets it without a leading PATH header, the form in which the default text is
// compared.
void handleMox_FreeEnergyReactionsUpdate(ZHashTable*)
{
    ZUI* editor = findWidget("reactionText");
    const std::string text = editor ? editor->getS("text", "") : "";
    updateFreeEnergyGraphFromText(text);
    invalidateFreeEnergyProfile();
    constexpr std::string_view kLeadingPath = "PATH:\n";
    // "PATH:\nA = B" becomes "A = B". rfind from position 0 tests just the start, so headers
    // further down, which separate sections, stay.
    const std::string rest = text.rfind(kLeadingPath, 0) == 0 ? text.substr(kLeadingPath.size()) : text;
    // A text equal to the default is stored as none, so the paths go on following the model's own
    // text when that changes.
    if (rest == defaultPathText()) theSession().apply(session::SetFreeEnergyReactionText{std::nullopt});
    else theSession().apply(session::SetFreeEnergyReactionText{rest});
    closeReactionEditor();
}

namespace {
// The static object registers the handlers during start-up. The names must match the type= strings
// in the messages exactly, for example the one the ligand editors send, since the compiler cannot
// check them.
const ZMsgRegister registerDlgFreeenergy{
    {"Mox_freeEnergy", handleMox_freeEnergy},
    {"Mox_freeEnergyPathOverlap", handleMox_freeEnergyPathOverlap},
    {"Mox_freeEnergyUnitsJoules", handleMox_freeEnergyUnitsJoules},
    {"Mox_freeEnergyTemp", handleMox_freeEnergyTemp},
    {"Mox_freeEnergyTrans", handleMox_freeEnergyTrans},
    {"Mox_FreeEnergyClose", handleMox_FreeEnergyClose},
    {"Mox_ExportFreeEnergyAs", handleMox_ExportFreeEnergyAs},
    {"Mox_ExportFreeEnergy", handleMox_ExportFreeEnergy},
    {"Mox_FreeEnergyReactionsUpdate", handleMox_FreeEnergyReactionsUpdate},
};
}  // namespace
