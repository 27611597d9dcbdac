#include "tovracore/shell/app_shell.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "oxulib/debug/trace_setup.h"
#include "oxulib/debug/zassert.h"
#include "oxulib/files/user_folder.h"
#include "oxulib/files/zwildcard.h"
#include "oxulib/gfx/zgldriverpin.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/messages/zmsg_idle.h"
#include "oxulib/messages/zocket.h"
#include "oxulib/platform/zconsole.h"
#include "oxulib/platform/zplugin.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui_dirty_marks.h"
#include "oxulib/zui/zui_script_text.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/folders.h"
#include "tovracore/config/startup_file.h"
#include "trace_log/trace_log.h"
#include "trace_log/trace_log_crash.h"
#include "tovracore/shell/frame_need.h"
#include "tovracore/shell/frame_times.h"
#include "tovracore/shell/open_files.h"
#include "tovracore/shell/option_files.h"
#include "tovracore/shell/plugin_switch.h"
#include "tovracore/shell/quit_signals.h"
#include "tovracore/shell/render.h"
#include "tovracore/shell/shell_messages.h"
#include "tovracore/shell/shell_state.h"
#include "tovracore/shell/test_script.h"
#include "tovracore/shell/window_position.h"

namespace {

// The start-up plug-in's name, kept for the registry's `startupPlugin` pointer.
std::string startupPluginName;

void traceStartupLines() {
    const AppArgs& args = AppArgs::instance();
    trace("Command Line Args: testMode=%d inputFile=%s outputFolder=%s\n", args.testMode ? 1 : 0,
          args.inputFile.c_str(), args.outputFolder.c_str());
    trace("tovraCore folder is %s\n", tovraCoreFolder.c_str());
    trace("optionsFolder is %s\n", optionsFolder.c_str());
    trace("userLocalData is %s\n", userStateFolder().c_str());
    trace("userSharedData is %s\n", userConfigFolder().c_str());
    trace("Entered main...\n");
    trace("Configuration options have been loaded.\n");
    trace("Modern kinetics: %s\n", "enabled");
}

void openWindow() {
    int w = 1024;
    int h = 700;
    bFullScreen = AppConfig::instance().fullscreen;
    if (bFullScreen) zglfwGetFullScreenSize(w, h);
    zglfwCreateWindow(w, h, programBanner().c_str(), bFullScreen);
    // The driver stays mapped until exit, so the sanitizer's leak check still
    // knows its modules after the window is gone.
    zglPinDriverLibraries();
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    zglfwSwapBuffers();
    const ZGLFWWindowMetrics m = zglfwGetWindowMetrics();
    trace("Initial GLFW metrics: window=%dx%d framebuffer=%dx%d framebufferScale=%.2fx%.2f contentScale=%.2fx%.2f "
          "effectiveScale=%.2f\n",
          m.w, m.h, m.framebufferW, m.framebufferH, static_cast<double>(m.framebufferScaleX),
          static_cast<double>(m.framebufferScaleY), static_cast<double>(m.contentScaleX),
          static_cast<double>(m.contentScaleY), static_cast<double>(m.effectiveScale));
    ZUI_SCALING = m.effectiveScale;
}

void installInput() {
    trace("Setting up glfw callbacks...\n");
    // The mouse callbacks install themselves at the first frame's mouse update.
    zglfwRegisterCallbacks();
    registerOpenFilesHandler();
    zglfwSetRedrawAllHook(ZUI::dirtyAll);
    zMsgQueue("type=WindowPos_Load");
    bindShellKeys();
    zuiWidgetsRegister();
    zuiWidgetsInstallGraphicsHooks();
    registerShellMessages();
    zMsgSetHandler("default", defaultDispatch);
    zMsgQueue("type=WindowPos_Load");
}

void buildShellWidgets() {
    std::filesystem::current_path(optionsFolder + "/..");
    const std::string cwd = workingFolder();
    trace("Effective working directory: %s\n", cwd.c_str());
    const std::string mainZui = tovraCorePath("main.zui");
    trace("From folder %s, will check to see if %s exists...\n", cwd.c_str(), mainZui.c_str());
    const bool exists = zWildcardFileExists(mainZui.c_str());
    trace(exists ? "Yes.\n" : "No!\n");
    if (!exists) zAssertFail("zWildcardFileExists(tovraCorePath(\"main.zui\"))", __FILE__, __LINE__, __func__);

    trace("Loading fonts, processing ZUI file '%s'...\n", mainZui.c_str());
    zglFontLoad("controls", tovraCorePath("verdana.ttf").c_str(), ZUI_SCALING * 10.f * 0.9f, 1, 255);
    ZHashTable vars(8);
    vars.putS("core", tovraCoreFolder.c_str());
    // A folder, a pipe or a device in its place ends the start as a missing one does.
    const StartupFileRead script = readStartupFile(mainZui);
    if (!script.bytes) zAssertFail("readStartupFile(tovraCorePath(\"main.zui\")).bytes", __FILE__, __LINE__, __func__);
    zuiExecuteFileText(*script.bytes, mainZui.c_str(), &vars);
}

void startUp() {
    zglFontSetTTFSearchPaths("./;./core/;../tovracore/;../;../..;art/fonts/;./fonts/;../Resources/core");
    installQuitSignalHandlers();
    zglfwInitialize();
    openWindow();
    trace("Reading window position...\n");
    readWindowPos();
    readConsolePos();
    installInput();
    buildShellWidgets();
    zMsgQueue("type=BuildPluginChoiceButton");
    trace("Queuing message to start with plugin '%s'...\n",
          startupPluginName.empty() ? "(null)" : startupPluginName.c_str());
    zMsgQueue("type=PluginChange which=%s", startupPluginName.c_str());
    scriptStart();
    trace("Entering main loop...\n");
}

// The geometry remembered by the loop; -1 so that the first frame sets up the viewport.
struct Geometry {
    int x = -1, y = -1, w = -1, h = -1, bufferW = -1, bufferH = -1;
};

// True when the window moved, resized or changed its buffer.
bool followGeometry(Geometry& last) {
    Geometry now;
    zglfwGetWindowGeom(now.x, now.y, now.w, now.h);
    zglfwGetFrameBufferSize(now.bufferW, now.bufferH);
    if (now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h && now.bufferW == last.bufferW &&
        now.bufferH == last.bufferH)
        return false;
    if (now.bufferW < 1 || now.bufferH < 1) {
        trace("skipping glViewport(0,0,0,0).\n");
    } else {
        glViewport(0, 0, now.bufferW, now.bufferH);
        glScissor(0, 0, now.bufferW, now.bufferH);
    }
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (now.bufferW != last.bufferW || now.bufferH != last.bufferH) {
        ZUI::zuiReshape(static_cast<float>(now.bufferW), static_cast<float>(now.bufferH));
    }
    ZUI_SCALING = zglfwGetScalingFactor();
    const bool moved = now.x != last.x || now.y != last.y || now.w != last.w || now.h != last.h;
    if (now.w > 0 && now.h > 0 && moved) writeWindowPos();
    last = now;
    return true;
}

// The window's close button is a person's way out like Alt+X: it becomes a
// "QuitApp" request, which may ask first; the window closes once the quit is
// requested (or when there is no window left).
bool windowClosing() {
    if (!zglfwWindowCloseSignaled()) return false;
    if (shellQuitRequested() || !zglfwWindowInitialized()) return true;
    zglfwCancelClose();
    zMsgQueue("type=QuitApp");
    return false;
}

// True while the loop waits for events: only then does a message queued by
// another thread post an empty event to wake it.
std::atomic<bool> waitingForEvents{false};

void wakeForMessage() {
    if (waitingForEvents.load(std::memory_order_acquire)) glfwPostEmptyEvent();
}

void waitForEvents(double seconds) {
    if (seconds <= 0.0) return;
    waitingForEvents.store(true, std::memory_order_release);
    // A message queued just before the flag was set is seen here.
    if (zMsgQueueSecondsUntilDue(zTimeNow()) > 0.0) glfwWaitEventsTimeout(seconds);
    waitingForEvents.store(false, std::memory_order_release);
}

// A visible widget not yet at its layout place (the drawing walk eases it
// there), or a drag image on screen.
bool widgetsMoving(const ZUI* w) {
    if (ZUI::dragZuiSource) return true;
    if (!w || w->hidden) return false;
    if (std::fabs(w->goalX - w->x) > 0.01f || std::fabs(w->goalY - w->y) > 0.01f) return true;
    for (const ZUI* c = w->headChild; c; c = c->next)
        if (widgetsMoving(c)) return true;
    return false;
}

void runFrames() {
    Geometry last;
    zMsgSetQueuedHook(wakeForMessage);
    double seenActivity = zglfwGetLastActivity();
    unsigned seenDirtyMarks = zuiDirtyMarks();
    double lastChange = zTimeNow();
    bool pluginWasActive = false;
    for (int frame = 1;; ++frame) {
        frameTimesBegin();
        glfwPollEvents();
        if (quitSignalReceived()) shellRequestQuit(0);
        const bool closing = windowClosing();
        // The profiler's graph is not available on this platform.
        zprofToggleFlag = 0;
        zMouseMsgUpdate();
        zTimeTick();
        char fps[32];
        std::snprintf(fps, sizeof fps, "%3.1f", zTimeAvgFPS);
        statusLineText = fps;

        ZMsgZocket::readList();
        const bool pluginStarted = pluginMaintain();
        // The start-up plug-in starts on the second frame; the script begins
        // after it (or without it, when it never registered).
        if (frame >= 3 && !pluginStarted) scriptFrame();
        FrameActivity activity;
        const unsigned long runBefore = zMsgRunCount();
        zMsgDispatch(zTimeNow());
        activity.messagesRun = static_cast<int>(zMsgRunCount() - runBefore);
        ZUI::zuiUpdate(zTimeNow());
        activity.windowChanged = followGeometry(last);
        if (closing) break;

        activity.starting = frame <= 3 || pluginStarted;
        activity.input = zglfwGetLastActivity() != seenActivity;
        activity.widgetsDirtied = zuiDirtyMarks() != seenDirtyMarks;
        activity.laidOut = ZUI::postLayoutRender != 0;
        // One frame more after the plug-in's work ends, for what its end changed.
        const bool pluginActive = callPluginIntExport(curPlugin, "active", 0) != 0;
        activity.pluginActive = pluginActive || pluginWasActive;
        pluginWasActive = pluginActive;
        activity.scriptRunning = scriptRunning();
        activity.secondsSinceChange = zTimeNow() - lastChange;
        const bool changed = frameNeedsDrawing(activity);
        if (!changed && activity.secondsSinceChange < kMovingFramesSeconds)
            activity.widgetsMoving = widgetsMoving(ZUI::zuiFindByName("root"));
        const bool drawn = changed || frameNeedsDrawing(activity);
        if (changed) lastChange = zTimeNow();
        seenActivity = zglfwGetLastActivity();
        // Marks made while drawing (a new offscreen target) ask for one more frame.
        seenDirtyMarks = zuiDirtyMarks();
        if (drawn) {
            render();
            scriptAfterRender();
            glFlush();
            zglfwSwapBuffers();
        }
        if (frameTimesOn()) frameTimesEnd(callPluginIntExport(curPlugin, "busy", 0) != 0, drawn);
        flushTraceLog();
        // Nothing changed: sleep until an event, a message from another
        // thread or the next timed message, instead of drawing the same picture.
        if (!drawn) waitForEvents(idleWaitSeconds(zMsgQueueSecondsUntilDue(zTimeNow())));
    }
    zMsgSetQueuedHook(nullptr);
}

// Every widget, while the GL context that holds their textures still exists.
void destroyWidgets() {
    std::vector<ZUI*> tops;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i));
        if (w && !w->parent) tops.push_back(w);
    }
    for (ZUI* w : tops) w->die();
    ZUI::zuiGarbageCollect();
}

// All program variables in a per-user file (written, empty, when there are none).
void saveProgramVariables(const char* name, int form) {
    const std::string path = getUserLocalFilespec(name);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        trace("Cannot write %s\n", path.c_str());
        return;
    }
    zVarsSave(file, form);
    std::fclose(file);
}

void shutDown() {
    frameTimesWrite();
    trace("Shutdown the plugin...\n");
    callPluginExport(curPlugin, "shutdown");
    destroyWidgets();
    zglfwDestroyWindow();
    saveProgramVariables("varslastquit.txt", 0);
    saveProgramVariables("varslastquit.c.txt", 1);
    optionsLoaded = 0;
    zconsoleFree();
    trace("Leaving main...\n");
    if (const auto logger = traceLogger()) logger->flush();
}

}  // namespace

std::string chooseStartupPlugin(const std::string& fromCommandLine, const std::string& fromOptions) {
    std::string name = fromCommandLine.empty() ? fromOptions : fromCommandLine;
    if (!name.empty() && name[0] == '_') name.erase(0, 1);
    if (name.empty()) {
        int index = -1;
        ZHashTable* properties = nullptr;
        if (zPluginEnum(index, properties)) {
            if (const char* first = zPlugins->getKey(index)) name = first;
        }
    }
    return name;
}

int pellanShellMain(int argc, char** argv) {
    zTraceLogInPerUserFolder();
    // The folder lookup below moves the working folder into the program tree:
    // what the user named is taken from where the program was started.
    const std::string startFolder = workingFolder();
    zAssertSetReportPath(startFolder + "/assert.txt");
    AppArgs& args = AppArgs::instance();
    args.parseFrom(argc, argv);
    args.anchorPathsTo(startFolder);
    findFolders(executablePath(argc > 0 ? argv[0] : nullptr).c_str());
    loadOptionsConfigFile();
    AppConfig& config = AppConfig::instance();
    setIgnoreUserLocal(config.ignoreUserLocal);
    // Once the state folder is known, the report lies beside the trace log.
    if (const char* report = getUserLocalFilespec("assert.txt")) zAssertSetReportPath(report);
    if (args.startupPlugin.empty()) args.startupPlugin = config.startupPlugin;
    startupPluginName = chooseStartupPlugin(args.startupPlugin, config.startupPlugin);
    startupPlugin = startupPluginName.c_str();

    initializeTraceLogger();
    installTraceLogCrashFlush();
    traceStartupLines();
    try {
        startUp();
        setFinishedLaunching(true);
        runFrames();
        shutDown();
    } catch (...) {
        ZASSERT(0 && "Error - Fatal unhandled exception.");
    }
    // Script errors are never hidden by another way out.
    return std::max(shellExitStatus(), scriptErrorCount() > 0 ? 2 : 0);
}
