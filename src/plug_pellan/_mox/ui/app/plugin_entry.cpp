#include "plug_pellan/_mox/ui/app/plugin_entry.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglgfiletools.h"
#include "oxulib/gfx/zviewpoint.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/platform/zplatform.h"
#include "oxulib/platform/zplugin.h"
#include "oxulib/runtime/zrand.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui_route_claims.h"
#include "oxulib/zui/zui_script_text.h"
#include "plug_pellan/_mox/core/named_task_pool.h"
#include "plug_pellan/_mox/io/figure_scripts.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/frame/keyboard_shortcuts.h"
#include "plug_pellan/_mox/panels/frame/startup_project.h"
#include "plug_pellan/_mox/spectra/self_model_async.h"
#include "plug_pellan/_mox/ui/data_import/import_job.h"
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"
#include "plug_pellan/_mox/ui/frame/job_locked_controls.h"
#include "plug_pellan/_mox/ui/frame/layout_check.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/python_messages.h"
#include "plug_pellan/_mox/ui/frame/python_status.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "plug_pellan/_mox/ui/mox_test/autotest.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "plug_pellan/_mox/ui/project/unsaved_changes.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/folders.h"
#include "tovracore/config/startup_file.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"
#include "project/document/settings_codec.h"

namespace mox {

namespace {


// Mouse buttons of the 3D viewpoint: left rotates, right translates.
constexpr char kRotateButton = 'L';
constexpr char kTranslateButton = 'R';

bool fileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// The shell's face at the plug-in's sizes (points), for its texts and plots.
void loadFonts()
{
    const std::string face = tovraCorePath("verdana.ttf");
    for (int points : {8, 10, 12, 14, 15, 60}) {
        const std::string name = "verdana" + std::to_string(points);
        zglFontLoad(name.c_str(), face.c_str(), static_cast<float>(points) * ZUI_SCALING * 0.9f, 0, 127);
    }
    zglFontLoad("verdana60r", face.c_str(), 60.f, 0, 127);
}

void loadTextures()
{
    MoxUi& ui = moxUi();
    ui.chevronTex = zglGenTextureRGBAZBits(pluginPath("chevron2.png").c_str(), nullptr, 0);
    ui.ratioGroupTex = zglGenTextureRGBAZBits(pluginPath("symbols_lowercase.png").c_str(), nullptr, 0);
    ui.fixedConstantTex = zglGenTextureRGBAZBits(pluginPath("symbol_fixed.png").c_str(), nullptr, 0);
}

void deleteTextures()
{
    MoxUi& ui = moxUi();
    for (int* texture : {&ui.chevronTex, &ui.ratioGroupTex, &ui.fixedConstantTex}) {
        if (*texture != 0) {
            const GLuint name = static_cast<GLuint>(*texture);
            glDeleteTextures(1, &name);
        }
        *texture = 0;
    }
}

// The command line's project, else the one opened last when its file still
// exists, else a new project. The last-project entry is parked while the
// opening runs, so a run that dies there starts the next time afresh.
void queueStartupProject()
{
    const std::string& commandLineFile = AppArgs::instance().inputFile;
    const std::string& lastProject = AppConfig::instance().mox.lastMecLoaded;
    const panels::StartupProject chosen = panels::chooseStartupProject(commandLineFile, lastProject, fileExists);
    if (chosen.source == panels::StartupProject::Source::CommandLine) {
        std::printf("-f mecfile is: %s\n", commandLineFile.c_str());
        std::fflush(stdout);
    } else if (chosen.source == panels::StartupProject::Source::LastProject) {
        std::printf("Mox_lastMecLoaded mecfile is: %s\n", lastProject.c_str());
        std::fflush(stdout);
    }
    if (chosen.path.empty()) {
        zMsgQueue("type=Mox_NewProject no_edit=1");
        if (chosen.commandLineFileMissing)
            zuiMessageBox(panels::kMissingStartupProjectTitle,
                          panels::missingStartupProjectText(commandLineFile).c_str(), 1);
        return;
    }
    parkLastProject();
    zMsgQueue("type=Mox_Open startup=1 filespec=%s", zMsgQuoteValue(chosen.path).c_str());
}

// ---- per-frame state

struct Revisions {
    std::uint64_t model = 0, repository = 0, fitConfig = 0, fitResults = 0, varidome = 0, project = 0;
};

// The five plot colours: palette entry and the session's grey level.
struct PlotColour {
    const char* palette;
    std::int32_t kinetics::PlotStyleSettings::*level;
    int last = 0;
};

// What the per-frame update and the message hook last saw, held by the plug-in's context.
struct FrameWatch {
    Revisions lastRevisions;
    int lastSmoothing3 = 0;
    int plotColorInit = 1;
    std::array<PlotColour, 5> plotColours{{
        {"plotBackground", &kinetics::PlotStyleSettings::plotBackground},
        {"plotLegendColor", &kinetics::PlotStyleSettings::plotLegend},
        {"plotAxisColor", &kinetics::PlotStyleSettings::plotAxis},
        {"plotMajorColor", &kinetics::PlotStyleSettings::plotMajor},
        {"plotMinorColor", &kinetics::PlotStyleSettings::plotMinor},
    }};
    // The last values the two display toggles sent.
    panels::ShortcutToggles shortcutToggles;
};

FrameWatch& watch() { return moxUi().state<FrameWatch>(); }

void queueMovedRevisionsOf(const session::ProjectSession& s)
{
    const Revisions now{s.modelRevision(),      s.repositoryRevision(), s.fitConfigRevision(),
                        s.fitResultsRevision(), s.varidomeRevision(),   s.projectRevision()};
    // A list built since the change (the import's own refresh) shows it already.
    Revisions& last = watch().lastRevisions;
    if (now.repository != last.repository && !dataListShowsRepository())
        zMsgQueue("type=Mox_UpdateProjectDataList");
    if (now.varidome != last.varidome) zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
    last = now;
}

// The palette holds packed 0xRRGGBBAA colours; a grey reads back as its red byte.
void mirrorPlotPalette(session::ProjectSession& s)
{
    FrameWatch& seen = watch();
    if (seen.plotColorInit != 0) {
        for (PlotColour& colour : seen.plotColours)
            colour.last = static_cast<int>((ZUI::colorPaletteHash.getU(colour.palette, 0) >> 24) & 0xffu);
        s.setPlotPalette(seen.plotColours[0].last, seen.plotColours[1].last, seen.plotColours[2].last,
                         seen.plotColours[3].last, seen.plotColours[4].last);
        seen.plotColorInit = 0;
    }
    for (PlotColour& colour : seen.plotColours) {
        const int level = s.settings().plotStyle.*colour.level;
        if (level == colour.last) continue;
        colour.last = level;
        const unsigned grey = static_cast<unsigned>(std::clamp(level, 0, 255));
        ZUI::colorPaletteHash.putU(colour.palette, (grey << 24) | (grey << 16) | (grey << 8) | 0xffu);
    }
}

void markPluginViewDirty()
{
    ZUI* view = moxUi().pluginPanel;
    if (!view) return;
    float x = 0.f, y = 0.f, w = 0.f, h = 0.f;
    view->getWindowXY(x, y);
    view->getWH(w, h);
    const int rootW = static_cast<int>(ZUI::rootW);
    const int rootH = static_cast<int>(ZUI::rootH);
    int x0 = std::min(static_cast<int>(x - 0.5f), rootW);
    int y0 = std::min(static_cast<int>(y - 0.5f), rootH);
    if (x0 < 1) x0 = 0;
    if (y0 < 1) y0 = 0;
    const int x1 = std::min(x0 + static_cast<int>(w + 1.f), rootW);
    const int y1 = std::min(y0 + static_cast<int>(h + 1.f), rootH);
    ZUI::dirtyRectAdd(x0, y0, std::max(x1, x0) - x0, std::max(y1, y0) - y0);
}

bool fitRunning(const session::ProjectSession& s) { return session::jobBusy(s.fitState()); }

bool computationActive()
{
    const session::ProjectSession* s = existingSession();
    const MoxUi* ui = existingMoxUi();
    return isComputationActive(s && fitRunning(*s), ui && ui->animating != 0, simulationBusy());
}

}  // namespace

void queueMovedRevisions() { queueMovedRevisionsOf(theSession()); }

void startup()
{
    startMoxUi();
    trace("_mox startup...\n");
    trace("%s\n", getVersionString().c_str());
    const int processors = zplatformGetNumProcessors();
    trace("num processors = %d\n", processors);

    if (moxUi().multiThreaded != 0) {
        const int threads = ThreadPool::startupThreadCount(processors);
        trace("will init %d threads\n", threads);
        ThreadPool::instance().alloc(threads);
    }

    clearLiveModel();

    session::ProjectSession& s = theSession();
    xcore::Settings preset = s.settings();
    xcore::applyPreset(preset);
    s.replaceSettings(preset);

    loadUserProgramOptions();
    loadProgramOptionsIntoSession();
    zrandSeedFromTime();

    loadTextures();
    loadFonts();
    startPythonPlotting();

    // The layout script and the Varidome views build the plot-frame widgets by class name.
    varidomeWidgetsRegister();

    const std::string layout = pluginPath("_mox.zui");
    trace("Loading main plugin at %s\n", layout.c_str());
    ZHashTable vars(8);
    vars.putS("plugin", pluginPath("").c_str());
    vars.putS("version", getVersionString().c_str());
    if (const std::optional<std::string> script =
            readFileAtStart(layout, "The plug-in's layout script", "the panels cannot be built", false))
        zuiExecuteFileText(*script, layout.c_str(), &vars);
    holdObservableOptionsPanel();
    checkLayoutNames();
    MoxUi& ui = moxUi();
    ui.pluginPanel = ZUI::zuiFindByName("pluginPanel");
    ui.uiPanel = ZUI::zuiFindByName("moxZUI");

    colourPythonStatusButton();

    // The plug-in view docks at the right of the panel column.
    placePanelColumn();

    createModelUI();
    queueStartupProject();

    zviewpointReset();
    zviewpointSetPermitScale(0);
    zviewpointSetButtons(kRotateButton, kTranslateButton);

    // Escape no longer quits while the plug-in runs.
    ZUI::zuiBindKey("escape", "type=Mox_Escape");

    if (AppArgs::instance().testMode) {
        moxUi().autotest = 1;
        zMsgQueue("type=Mox_Autotest __countdown__=1");
    }
    zMsgQueue("type=ZUIHide toZUI=moxTutorial");

    // Told once, when the panels stand: options lost or not to be kept.
    if (const std::string notice = programOptionsStartupNotice(); !notice.empty())
        zuiMessageBox(kProgramOptionsNoticeTitle, notice.c_str(), 1);
}

void shutdown()
{
    trace("begin shutdown...\n");
    stopPythonPlotting();
    // A file still being read is dropped rather than waited for.
    cancelImportJob();
    if (moxUi().multiThreaded != 0) ThreadPool::instance().free();
    shutdownSession();
    releaseObservableOptionsPanel();
    zMsgQueue("type=ZUIDie toZUI=moxZUI");
    viewExperimentsRemove();
    viewModelRemove();
    zMsgQueue("type=ZUISet key=layoutManual_x val='0' toZUI=pluginPanel");
    zMsgQueue("type=ZUISet key=layoutManual_w val='W' toZUI=pluginPanel");
    deleteTextures();
    saveUserProgramOptions();
    // Last: the panels' state goes with the context, after the session's jobs were joined.
    endMoxUi();
    trace("completed plugin shutdown...\n");
}

bool isComputationActive(bool modelFitRunning, bool animating, bool simulationJob)
{
    return modelFitRunning || animating || simulationJob;
}

bool busy()
{
    const session::ProjectSession* s = existingSession();
    if (!s) return false;
    // A self-model in the pool is work too: its completion is still to come; so is a file being
    // read for an import.
    return simulationBusy() || fitRunning(*s) || session::jobBusy(s->varidomeState()) || simulationPending() ||
           mox::ThreadPool::instance().taskCount(spectra::kSelfModelTaskName) > 0 || importJobActive() ||
           mox::figureScriptsPending() > 0;
}

bool update()
{
    session::ProjectSession& s = theSession();
    queueMovedRevisionsOf(s);

    const int smoothing3 = s.settings().simulation.simSmoothing3;
    if (smoothing3 != watch().lastSmoothing3) {
        zMsgQueue("type=Mox_ModelDirty exp=-1");
        watch().lastSmoothing3 = smoothing3;
        return computationActive();
    }

    mirrorPlotPalette(s);
    showEditControlsForJob(s.runningJob() != session::RunningJob::None);
    updateProjectWindowTitle();
    // A window made narrower or wider: the column follows its width.
    if (const ZUI* panel = moxUi().uiPanel; panel && !panel->hidden) placePanelColumn();
    useDirtyRects = AppConfig::instance().displayOptimize ? 1 : 0;
    drawDirtyRects = s.settings().plotStyle.UIdirtyRectsDebug;
    // The view is drawn whole whenever the shell draws a frame; the shell
    // draws only frames in which something changed.
    markPluginViewDirty();
    return computationActive();
}

bool animating()
{
    if (computationActive() || busy()) return true;
    const session::ProjectSession* s = existingSession();
    if (!s) return false;
    // The data offered to an experiment blinks in its plots.
    for (const kinetics::Experiment& e : s->document().model.experiments)
        if (e.metadata.choosingTraceId.value_or(-1) != -1 || e.metadata.choosingCollectionId.value_or(-1) != -1)
            return true;
    return false;
}

void handleMsg(ZHashTable* msg)
{
    if (!msg) return;
    const char* type = msg->getS("type", "");
    if (!type || std::string_view(type) != "KeyDown") return;
    const char* key = msg->getS("which", "");

    const kinetics::System& model = theDocument().model;
    panels::ShortcutContext context;
    context.experimentCount = static_cast<int>(model.experiments.size());
    context.varidomeShown = moxUi().displayVaridome != 0;
    context.projectFile = mox::filename(model);
    context.projectFileExists = fileExists(context.projectFile);
    ZUI* mainPanel = moxUi().uiPanel;
    context.mainPanelHidden = mainPanel && mainPanel->getI("hidden", 0) != 0;
    const panels::ShortcutEffect effect = panels::keyboardShortcut(key ? key : "", context, watch().shortcutToggles);

    session::ProjectSession& s = theSession();
    if (effect.setAllDisplayObservableSSE) s.apply(session::SetAllDisplayObservableSSE{*effect.setAllDisplayObservableSSE});
    if (effect.toggleResidualPlotsWhereMeasured) s.apply(session::ToggleResidualPlotsWhereMeasured{});
    if (effect.setAllPlotSimSteps) s.apply(session::SetAllPlotSimSteps{*effect.setAllPlotSimSteps});
    if (effect.reopen) zMsgQueue("type=Mox_Open filespec=%s", zMsgQuoteValue(*effect.reopen).c_str());
    for (const std::string& text : effect.messages) zMsgQueue("%s", text.c_str());
    if (effect.used) msg->putS("__used__", "1");
}

}  // namespace mox

namespace {

// The registry calls exports through plain function pointers.
void updateExport() { mox::update(); }
// A script's @idle also waits for a whole automatic test run, and for the
// start-up's check for Python, which recolours its status button when done.
int busyExport()
{
    return mox::busy() || autotestActive() || pythonDependencyState() == PythonState::Checking ? 1 : 0;
}
int autotestActiveExport() { return autotestActive() ? 1 : 0; }
// Frames keep coming while work is in progress or something moves on screen.
int activeExport() { return mox::animating() || autotestActive() ? 1 : 0; }
// The shell's "QuitApp" asks first: 1 when the unsaved-changes question is
// shown (its answer sends "QuitApp confirmed=1" or saves first).
int askBeforeQuitExport()
{
    return existingSession() && askToSaveFirst(mox::panels::AfterSave::Quit) ? 1 : 0;
}

ZHashTable moxPluginTable(64);
ZPluginRegister moxPluginRegistration("mox", &moxPluginTable);
ZPluginExportRegister moxNameExport("name", "mox", &moxPluginTable);
ZPluginExportRegister moxStartupExport("startup", &mox::startup, &moxPluginTable);
ZPluginExportRegister moxShutdownExport("shutdown", &mox::shutdown, &moxPluginTable);
ZPluginExportRegister moxUpdateExport("update", &updateExport, &moxPluginTable);
ZPluginExportRegister moxHandleMsgExport("handleMsg", &mox::handleMsg, &moxPluginTable);
ZPluginExportRegister moxBusyExport("busy", &busyExport, &moxPluginTable);
ZPluginExportRegister moxActiveExport("active", &activeExport, &moxPluginTable);
ZPluginExportRegister moxAutotestActiveExport("autotestActive", &autotestActiveExport, &moxPluginTable);
ZPluginExportRegister moxAskBeforeQuitExport("askBeforeQuit", &askBeforeQuitExport, &moxPluginTable);

// No widget acts on the plug-in's own messages (the model view gets its
// layout messages through their handlers), so they skip the widget tree.
[[maybe_unused]] const bool moxMessagesClaimed = (zuiRouteClaimPrefix("Mox_"), true);

}  // namespace
