/*
 * Runs the export options dialog from opening to the queued export. Opening computes defaults,
 * fills the widgets from the project, program and installed options, and writes messages onto the
 * buttons. The export button leads to the file chooser, whose answer reads the widgets back,
 * writes the plot configuration, stores the options and queues the export handler's message before
 * the dialog's close. The dialog and export names travel inside these messages; the installed
 * defaults are cached in the plug-in's state between calls.
 */
#include "plug_pellan/_mox/ui/ui_export/export_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "oxulib/config/zconfig.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/fit/export_filename.h"
#include "plug_pellan/_mox/panels/frame/export_replacements.h"
#include "plug_pellan/_mox/panels/ui_export/export_computed_defaults.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/repository/repo_selection_data.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/folders.h"
#include "project/io/own_file.h"
#include "trace_log/trace_log.h"

namespace {

namespace fs = std::filesystem;
using mox::panels::ExportDialogOption;
using mox::panels::ExportOptionKind;
using mox::panels::ExportOptionValue;
using mox::panels::ExportOptionWidget;

constexpr const char* kDefaultsFileName = "export_options.cfg";

struct ExportDefaults {
    // The file read in place of the installed one, when not empty.
    std::string overridePath;
    std::unique_ptr<ZHashTable> table;
    // Path the table was last read for; a different path makes the next lookup read again.
    std::string loadedFrom;
};

std::string& defaultsFileOverride() { return moxUi().state<ExportDefaults>().overridePath; }

// The installed defaults, read once from the plug-in's folder.
ZHashTable& installedDefaults()
{
    ExportDefaults& defaults = moxUi().state<ExportDefaults>();
    const std::string path = defaults.overridePath.empty() ? pluginPath(kDefaultsFileName) : defaults.overridePath;
    // An override set after the first read changes the path, which replaces the table, so values
    // from the two files never mix.
    if (!defaults.table || defaults.loadedFrom != path) {
        defaults.table = std::make_unique<ZHashTable>(128);
        if (!zConfigLoadFile(path.c_str(), defaults.table.get()))
            trace("Export dialog: cannot read %s\n", path.c_str());
        // Recorded after a failed read as well, so a missing file is tried and traced once and not
        // at every option lookup.
        defaults.loadedFrom = path;
    }
    return *defaults.table;
}

// With no experiment selected the context keeps its default values, and keys are formed without an
// experiment.
mox::panels::ExportKeyContext selectedExperimentContext()
{
    mox::panels::ExportKeyContext context;
    const int selected = selectedExperiment();
    if (selected < 0) return context;
    const kinetics::Experiment& e = theDocument().model.experiments[static_cast<std::size_t>(selected)];
    context.experimentId = e.id;
    context.viewMode = e.metadata.plotTransformedObservablesState;
    return context;
}

ZUI* dialogChild(const std::string& dialog, const std::string& local)
{
    return ZUI::zuiFindByName((dialog + "/" + local).c_str());
}

// Reads a plot's visible range and scales by widget name. No such widget gives nullopt, which lets
// callers fall back on the data; a plot lacking an attribute gets the range 0 to 1 or a scale of 1
// for it.
std::optional<mox::panels::ExportPlotView> plotView(const std::string& name)
{
    ZUI* plot = ZUI::zuiFindByName(name.c_str());
    if (!plot) return std::nullopt;
    mox::panels::ExportPlotView view;
    view.x0 = plot->getD("x0", 0.0);
    view.x1 = plot->getD("x1", 1.0);
    view.y0 = plot->getD("y0", 0.0);
    view.y1 = plot->getD("y1", 1.0);
    view.scaleX = plot->getD("scaleX", 1.0);
    view.scaleY = plot->getD("scaleY", 1.0);
    // Set just when the plot has the attribute, so that its absence stays visible to the bounds
    // calculation.
    if (plot->has("orgY0")) view.orgY0 = plot->getD("orgY0", view.y0);
    return view;
}

// Builds a message from key and text pairs and queues it. The table is made with new and not
// deleted here, since it must outlive this call until the queue delivers it.
void queueTable(std::initializer_list<std::pair<const char*, std::string>> pairs)
{
    auto* msg = new ZHashTable(8);
    for (const auto& [key, value] : pairs) msg->putS(key, value.c_str());
    zMsgQueue(msg);
}

// The value must already hold the type the widget needs: text for an editor, an int32 for a check
// box or radio group, and for a number the type given by the option's kind. With another type
// std::get throws std::bad_variant_access.
void showValue(ZUI* widget, const ExportDialogOption& option, const ExportOptionValue& value)
{
    const std::string name = widget->name ? widget->name : "";
    switch (option.widget) {
    case ExportOptionWidget::TextEditor:
        // Held at once; the editor takes it again once the dialog is laid out, or it
        // scrolls the text out of a view that had no width yet. As a table, so
        // quotes and backslashes in a label arrive unchanged.
        widget->putS("text", std::get<std::string>(value).c_str());
        queueTable({{"type", "ZUITextEditor_SetText"},
                    {"toZUI", name},
                    {"text", std::get<std::string>(value)},
                    {"__countdown__", "2"}});
        break;
    case ExportOptionWidget::CheckBox: widget->putI("selected", std::get<std::int32_t>(value) != 0); break;
    case ExportOptionWidget::RadioGroup: setRadioUIToVal(widget, std::get<std::int32_t>(value)); break;
    case ExportOptionWidget::Value: {
        const double number = option.kind == ExportOptionKind::Integer ? std::get<std::int32_t>(value)
                                                                       : std::get<double>(value);
        // A ZUIVar takes the number through its own setter; other widgets hold it in "val".
        // readValue makes the same distinction.
        if (auto* var = dynamic_cast<ZUIVar*>(widget)) var->setDouble(number);
        else widget->putD("val", number);
        break;
    }
    }
    widget->dirty();
}

// The counterpart of showValue: each widget kind gives back the type that showValue expects, so a
// stored value can be shown again.
ExportOptionValue readValue(ZUI* widget, const ExportDialogOption& option)
{
    switch (option.widget) {
    case ExportOptionWidget::TextEditor: return std::string(widget->getS("text", ""));
    case ExportOptionWidget::CheckBox: return widget->getI("selected", 0) != 0 ? 1 : 0;
    case ExportOptionWidget::RadioGroup: return getRadioValFromUI(widget);
    case ExportOptionWidget::Value: break;
    }
    auto* var = dynamic_cast<ZUIVar*>(widget);
    const double number = var ? var->getDouble() : widget->getD("val", 0.0);
    // Number widgets deliver a double, so an integer option is converted back before it is stored.
    if (option.kind == ExportOptionKind::Integer)
        return *mox::panels::exportValueAs(ExportOptionValue{number}, ExportOptionKind::Integer);
    return number;
}

// The type held by the value picks the setter, so a later program lookup finds a number as a
// number and not as text.
void rememberInProgramOptions(const std::string& key, const ExportOptionValue& value)
{
    MoxConfig& options = AppConfig::instance().mox;
    if (const auto* i = std::get_if<std::int32_t>(&value)) options.putI(key, *i);
    else if (const auto* d = std::get_if<double>(&value)) options.putD(key, *d);
    else options.putS(key, std::get<std::string>(value));
}

}  // namespace

// The key is formed for the experiment selected at the moment of the call and for its view mode,
// so one option can have different keys as the selection changes.
std::string getOptionName(const std::string& option, const std::string& kind)
{
    return mox::panels::exportOptionKey(option, kind, selectedExperimentContext());
}

// The index counts the group's children from 0 in their list order. For three children and index 2
// they get 0, 0, 1; an index outside the list deselects them all.
void setRadioUIToVal(ZUI* group, int index)
{
    if (!group) return;
    int i = 0;
    for (ZUI* child = group->headChild; child; child = child->next, ++i) {
        child->putI("selected", i == index ? 1 : 0);
        child->dirty();
    }
}

// The first selected child decides. The result is 0 for a null group or one with nothing selected,
// the same as for a selected first child.
int getRadioValFromUI(ZUI* group)
{
    if (!group) return 0;
    int i = 0;
    for (ZUI* child = group->headChild; child; child = child->next, ++i)
        if (child->getI("selected", 0)) return i;
    return 0;
}

// Bundles three lookups by key, each answering nullopt for a key it lacks. Which source wins is
// left to exportDialogValue. The program and installed lookups consult their tables when called,
// not when the bundle is made.
mox::panels::ExportOptionSources exportOptionSources()
{
    mox::panels::ExportOptionSources sources;
    sources.project = mox::panels::projectOptionLookup(xcore::readable(theDocument().options));
    sources.program = [](const std::string& key) -> std::optional<ExportOptionValue> {
        const ConfigExtensions& extensions = AppConfig::instance().mox.extensions;
        const auto it = extensions.find(key);
        if (it == extensions.end()) return std::nullopt;
        if (const auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
        if (const auto* d = std::get_if<double>(&it->second)) return *d;
        // Dialog values have no bool of their own: a flag becomes 0 or 1, the form the check boxes
        // use.
        if (const auto* b = std::get_if<bool>(&it->second)) return static_cast<std::int32_t>(*b);
        return std::get<std::string>(it->second);
    };
    sources.installed = [](const std::string& key) -> std::optional<ExportOptionValue> {
        ZHashTable& defaults = installedDefaults();
        // Tested first because getS alone would give the same empty text for a missing key and for
        // an empty entry.
        if (!defaults.has(key.c_str())) return std::nullopt;
        return std::string(defaults.getS(key.c_str(), ""));
    };
    return sources;
}

void setExportOptionDefaultsFile(const std::string& path) { defaultsFileOverride() = path; }

// Derives marker, label and axis defaults from the selected experiment and applies them to the
// session as one command. Without a selection nothing is applied and earlier values remain.
void setDefaultComputedValuesForExportSim()
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    mox::session::ProjectSession& session = theSession();
    const mox::panels::SimulationExportStats stats = mox::panels::getDataStatsForExportSimulation(session, selected);
    const mox::panels::ExportMarkerDefaults marker = mox::panels::exportMarkerDefaults(stats);
    if (stats.points >= 21)
        trace("getLinewidthForSimExport: sigma=%g,deltay=%g -> linewidth=%g\n", stats.sigma, stats.ySpan(),
              marker.linewidth);
    // The plot may not be on the layout; the view is then nullopt and the bounds must come from
    // the remaining argument, the data's minimum.
    const mox::panels::ExportBounds bounds = mox::panels::simulationExportBounds(
        plotView(fmt::format("Mox_ExperimentPlot{}", selected)), stats.minimum);
    session.apply(mox::panels::simulationExportDefaults(marker, mox::panels::simulationExportLabels(session, selected),
                                                        bounds));
}

// Sets the axis bounds for the kind of export. "exportExpAfit" looks at the selected experiment's
// plot and keeps default bounds if there is none; other kinds look at the selected collection's
// plot and otherwise compute bounds from the repository's data. A missing selection returns before
// anything is applied.
void setDefaultComputedValuesForExportData2(const std::string& kind)
{
    mox::panels::ExportBounds bounds;
    if (kind == "exportExpAfit") {
        const int selected = selectedExperiment();
        if (selected < 0) return;
        if (const auto view = plotView(fmt::format("Mox_ExperimentPlot{}", selected)))
            bounds = mox::panels::dataPlotBounds(*view);
    } else {
        const int collection = getSelectedCollectionId();
        if (collection < 0) return;
        if (const auto view = plotView(fmt::format("Mox_DataPlot{}", collection)))
            bounds = mox::panels::dataPlotBounds(*view);
        else
            bounds = mox::panels::collectionExportBounds(theDocument().repository, collection);
    }
    theSession().apply(mox::panels::data2ExportBoundDefaults(kind, bounds));
}

// Fills the dialog's widgets. A reset looks values up under the general default key in place of
// the selected experiment's key. The widget values are not stored here; that waits for
// saveDialogValues.
void initDialogValues(const std::string& dialog, const std::string& kind, bool reset)
{
    // Computed defaults go into the session before the sources are gathered, so the lookups below
    // can find them.
    if (kind == "exportSim") setDefaultComputedValuesForExportSim();
    else if (dialog == "exportData2Dialog") setDefaultComputedValuesForExportData2(kind);

    const mox::panels::ExportOptionSources sources = exportOptionSources();
    for (const ExportDialogOption& option : mox::panels::gExportDialogOptions) {
        ZUI* widget = dialogChild(dialog, option.name);
        // One option table serves several dialogs, so an option without a widget in this one is
        // normal and is skipped quietly.
        if (!widget) continue;
        const std::string defaultKey = mox::panels::exportDefaultKey(kind, option.name);
        const std::string optionKey = reset ? defaultKey : getOptionName(option.name, kind);
        const std::optional<ExportOptionValue> value =
            mox::panels::exportDialogValue(sources, option, optionKey, defaultKey, reset);
        // No source knows the option: the widget keeps what it showed, and the remaining options
        // are still filled.
        if (!value) {
            trace("ERROR: keyname %s should be added to options.cfg\n", defaultKey.c_str());
            continue;
        }
        showValue(widget, option, *value);
    }
}

// Reads the widgets back into the document's options and, if plotcfg is not null, also writes a
// line for each value to that file. A file that cannot be opened does not stop the options from
// being stored.
void saveDialogValues(const std::string& dialog, const std::string& kind, const std::string* plotcfg)
{
    std::FILE* file = nullptr;
    if (plotcfg) {
        // The folder and the file are the export's own names, never followed through a link; a
        // refused name is said in a box, any other failure skips the file.
        std::string why = pellan::io::makeOwnFolder(fs::path(*plotcfg).parent_path().string());
        // An empty reason means the folder is ready; otherwise opening is not attempted and -1
        // leads to the failure branch.
        const int fd = why.empty() ? pellan::io::openOwnFile(*plotcfg, 2, true, why) : -1;
        file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (!file) {
            // A successful fdopen hands the descriptor to the stream, and fclose closes both. If
            // fdopen fails, the descriptor is still open and has to be closed here.
            if (fd >= 0) ::close(fd);
            trace("Export dialog: cannot write %s %s\n", plotcfg->c_str(), why.c_str());
            if (!why.empty()) mox::reportExportFailure({*plotcfg, mox::ExportFailure::Kind::OwnNameRefused, why});
        }
    }
    mox::session::WriteDocumentOptions write;
    for (const ExportDialogOption& option : mox::panels::gExportDialogOptions) {
        ZUI* widget = dialogChild(dialog, option.name);
        if (!widget) continue;
        const ExportOptionValue value = readValue(widget, option);
        if (file) std::fputs(mox::panels::plotConfigurationLine(option.name, value).c_str(), file);
        const std::string key = getOptionName(option.name, kind);
        // Such keys go to the program's options in addition to the document's, not instead of
        // them.
        if (mox::panels::exportKeyGoesToProgramOptions(key)) rememberInProgramOptions(key, value);
        write.options.push_back({key, value});
    }
    // Closing flushes the buffered lines, so the configuration is on disk before the caller queues
    // the export that is given its path.
    if (file) std::fclose(file);
    // The values are collected and applied as one command; a dialog with none of the known widgets
    // changes nothing.
    if (!write.options.empty()) theSession().apply(write);
}

// Prepares and shows the dialog named in the message. The widgets are filled and the buttons given
// their messages before it becomes visible, so it can be used at once. An unknown dialog name is
// traced and nothing else happens.
void handleMox_ExportDialog(ZHashTable* msg)
{
    const std::string dialogName = msg->getS("dlgName", "");
    ZUI* dialog = ZUI::zuiFindByName(dialogName.c_str());
    if (!dialog) {
        trace("Mox_ExportDialog: no dialog %s\n", dialogName.c_str());
        return;
    }
    if (msg->has("dlgTitle")) {
        if (ZUI* title = dialogChild(dialogName, "dialogTitle")) title->putS("text", msg->getS("dlgTitle", ""));
    }
    const std::string kind = msg->getS("expType", "");
    initDialogValues(dialogName, kind, false);

    // Quoted whole, so any text the panels pass comes back unchanged.
    const auto value = [msg](const char* key) { return zMsgQuoteValue(msg->getS(key, "")); };
    const std::string choose = fmt::format(
        "type=Mox_ExportChooseFile dlgName={} expType={} exportHandler={} pathKey={} fileSuf={} fileExt={}",
        value("dlgName"), value("expType"), value("exportHandler"), value("pathKey"), value("fileSuf"),
        value("fileExt"));
    trace("set exportButton sendMsg to: %s\n", choose.c_str());
    // Written afresh at each opening, because the same dialog can be opened for another export
    // type or handler and its button must carry the current names.
    if (ZUI* button = dialogChild(dialogName, "exportButton")) button->putS("sendMsg", choose.c_str());
    const std::string reset =
        fmt::format("type=Mox_ExportDialogReset dlgName={} expType={}", value("dlgName"), value("expType"));
    if (ZUI* button = dialogChild(dialogName, "resetButton")) button->putS("sendMsg", reset.c_str());

    // Opened again while shown, it stays once on the modal stack.
    if (dialog->hidden) {
        dialog->putI("hidden", 0);
        dialog->modal(1);
    }
    ZUI::layoutRequest();
}

// Uses the names the reset button's message was given at opening, and fills the widgets again from
// the default keys.
void handleMox_ExportDialogReset(ZHashTable* msg)
{
    initDialogValues(msg->getS("dlgName", ""), msg->getS("expType", ""), true);
}

void handleMox_ExportChooseFile(ZHashTable* msg)
{
    const char* pathKey = msg->getS("pathKey", "");
    // Without a path key, or with no folder stored under it, the proposal starts in the current
    // directory.
    const std::string folder = *pathKey ? AppConfig::instance().mox.getS(pathKey, "./") : std::string("./");
    const std::string start = mox::panels::composeExportFilename(folder, mox::filename(theDocument().model),
                                                                 msg->getS("fileSuf", ""), msg->getS("fileExt", ""));
    // The names are quoted again for the next message, which the chooser sends once a file is
    // picked; its handler reads the path from "filespec".
    const std::string answer = fmt::format("type=Mox_ExportFileWasChosen exportHandler={} dlgName={} expType={}",
                                           zMsgQuoteValue(msg->getS("exportHandler", "")),
                                           zMsgQuoteValue(msg->getS("dlgName", "")),
                                           zMsgQuoteValue(msg->getS("expType", "")));
    trace("Mox_ExportChooseFile: proposing %s\n", start.c_str());
    // The dialog is shown only with Python plotting: the question names every file of that export.
    const mox::panels::ExportWorkflow kind = mox::panels::exportWorkflowOfHandler(msg->getS("exportHandler", ""));
    // The workflow is captured by value, since the check may run after this handler has returned
    // and must not depend on msg.
    zuiChooseSaveFile("Save File", start.c_str(), answer.c_str(), [kind](const std::string& path) {
        return mox::panels::existingFiles(mox::panels::exportFiles(kind, path, true));
    });
}

void handleMox_ExportFileWasChosen(ZHashTable* msg)
{
    const std::string filespec = msg->getS("filespec", "");
    // No file name means there is nothing to export: no options are saved and the dialog stays
    // open.
    if (filespec.empty()) return;
    const std::string dialog = msg->getS("dlgName", "");
    const std::string plotcfg = mox::panels::plotConfigurationPath(filespec);
    // Runs before the messages are queued, so the export handler works with the options just
    // stored and a configuration file already closed. The dialog's close is queued last, after its
    // widgets have been read.
    saveDialogValues(dialog, msg->getS("expType", ""), &plotcfg);
    queueTable({{"type", msg->getS("exportHandler", "")}, {"filespec", filespec}, {"plotcfg", plotcfg}});
    queueTable({{"type", "zuiDialogClose"}, {"dialogName", dialog}});
}

namespace {

const ZMsgRegister registerExportDialog{
    {"Mox_ExportDialog", handleMox_ExportDialog},
    {"Mox_ExportDialogReset", handleMox_ExportDialogReset},
    {"Mox_ExportChooseFile", handleMox_ExportChooseFile},
    {"Mox_ExportFileWasChosen", handleMox_ExportFileWasChosen},
};

}  // namespace
