#pragma once
// Python plotting. The interpreter is found once at plug-in start-up; a
// background thread checks that it imports the plotting modules; the plotting
// scripts (the folder "python" of the plug-in folder) run as plain argument
// lists, never through a shell, with stdin from /dev/null and both output
// streams appended to "python.log" in the per-user folder.
//
// The session library has no window: messages, boxes and trace lines go
// through the hooks the plug-in installs with setPythonBridgeUi. Everything
// but the check thread belongs to the main thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace mox {

struct PythonMessageBox {
    std::string title;
    std::string text;
    bool highlight = false;
    // Sent by the first button; empty sends nothing.
    std::string okMessage;
    // Empty texts leave the box's own button texts.
    std::string okText;
    std::string cancelText;
};

struct PythonBridgeUi {
    // Queues a message text ("type=..."); called from any thread.
    std::function<void(const std::string&)> queueMessage;
    // Shows a box; main thread.
    std::function<void(const PythonMessageBox&)> messageBox;
    // One line of the program's trace; called from any thread.
    std::function<void(const std::string&)> trace;
};

// Replaces the hooks; missing ones log instead.
void setPythonBridgeUi(PythonBridgeUi ui);

// The plug-in folder (its "python" folder holds the scripts) and the per-user
// state folder ("python.log", "python.txt", ".matplotlib"). Set before
// pythonInitialize; an empty plug-in folder leaves every script missing.
void setPythonBridgeFolders(const std::string& pluginFolder, const std::string& userFolder);

// A script still running after `script`, or the check after `check`, gets
// SIGTERM, and SIGKILL `killGrace` later.
struct PythonTimeLimits {
    std::chrono::milliseconds script{300'000};
    std::chrono::milliseconds check{60'000};
    std::chrono::milliseconds killGrace{5'000};
};
void setPythonTimeLimits(const PythonTimeLimits& limits);

inline constexpr const char* kPythonNotFoundText =
    "Python interpreter was not found.\nInstall the Pellan Python distribution or ensure python3 is configured.";
inline constexpr const char* kPythonIncompleteText =
    "Python is installed but the plotting environment is incomplete.\n\nPlease install the Pellan Python "
    "distribution or ensure matplotlib, numpy, and the Pellan plotting scripts are importable before running "
    "plotData.py/plotVaridome.py exports.\n\nUse the Download button to open installation instructions.";
inline constexpr const char* kPythonUnavailableText =
    "No Python interpreter with the required plotting dependencies (matplotlib, numpy) was found. Plot exports "
    "such as plotData.py and plotVaridome.py are disabled until Python is installed or configured.\n\nUse the "
    "Download button to install the Pellan Python distribution.";

// The check's states, in the order they are reached.
enum PythonFinderState { kPythonIdle = 0, kPythonChecking = 1, kPythonAvailable = 2, kPythonUnavailable = 3 };

// Once per process (until pythonForgetSearch): the search, the background
// check, the version text; later calls return whether scripts may run.
bool pythonInitialize();
// Stops a running check (its interpreter too) and joins its thread.
void pythonShutdown();
// Whether scripts may run, after a running check has ended (it ends within
// its time limit), so an export right after start-up gets its figure.
bool pythonEnsureAvailable();
int pythonIsAvailable();
bool pythonDependencyCheckInProgress();
bool pythonDependenciesReady();
PythonFinderState pythonFinderState();
// The text of the "Python Status" box.
std::string pythonGetStatusText();
// Version text from "python.txt", empty when unknown.
std::string pythonVersions();
// The interpreter's full path; empty when none was found.
std::string pythonInterpreterPath();
// Back to the state before pythonInitialize (a running check is stopped and
// joined), so that the next initialisation searches again. For tests.
void pythonForgetSearch();

// The interpreters to check, best first, without the start-up-file scan:
// "PELLAN_PYTHON_HOME", the bundled and development folders inside the
// program's tree, the pellan-python folders, then (unless
// "PELLAN_DISABLE_PYTHON_SEARCH" is set) the scripts' folder,
// "/usr/bin/python3" and "python3" in the absolute PATH entries. A candidate
// that others could change is left out, with a trace line saying why.
std::vector<std::string> findPythonCandidates();
// Why others than root and this user could change what runs at the path: a
// folder on the way (links followed) or the file itself writable by group or
// others (a sticky folder passes), or owned by another user. Empty when safe.
std::string pythonInterpreterUnsafeReason(const std::string& interpreter);
// The interpreter named by the last "export PATH=" line of the home folder's
// shell start-up files that names one ("python3", else "python"); empty when none.
std::string findPythonInStartupFiles(const std::string& homeFolder);
// A folder with "bin/python3" and a "lib/python3.<minor>" folder.
bool isPythonHome(const std::string& folder);
// The command as one line of single-quoted words, for people reading the log.
std::string pythonCommand(const std::string& interpreter, const std::string& script,
                          const std::vector<std::string>& arguments = {});
// The last `limit` bytes of the file, starting at a UTF-8 character; empty
// when nothing can be read.
std::string readLogTail(const std::string& path, std::size_t limit = 2048);

// Queues a plotting script with its arguments for the figure-script thread
// (figure_scripts.h) and returns 0; without Python the unavailability box is
// shown (once) and -1 returned.
int pythonRunScript(const std::string& name, const std::vector<std::string>& arguments);
// The failure box of a figure script, with the log's tail (main thread).
void pythonShowScriptFailure(const std::string& name, int status, const std::string& logPath);

// The figure scripts; a missing table is "none".
void plotExperiment(const std::string& simulationTable, const std::string& dataTable, const std::string& thirdTable,
                    const std::string& figure, const std::string& xLabel, const std::string& yLabel,
                    int arrangement, double xLogMinExponent, const std::string& boundsTable,
                    const std::string& svdTable, const std::string& configuration);
void plotData(const std::string& dataTable, const std::string& secondTable, const std::string& figure,
              const std::string& xLabel, const std::string& yLabel, int arrangement, double xLogMinExponent,
              const std::string& markerStyle, const std::string& configuration);
void plotData3D(const std::string& dataTable, const std::string& secondTable, const std::string& figure,
                const std::string& xLabel, const std::string& yLabel, const std::string& zLabel, int viewMode,
                double zLogMinExponent, const std::string& configuration);
void plotRateVsConc(const std::string& dataTable, const std::string& figure, const std::string& xLabel,
                    const std::string& yLabel, const std::string& coefficientLetter, int coefficientIndex);
void plotFreeEnergy(const std::string& dataTable, const std::string& figure, const std::string& xLabel,
                    const std::string& yLabel, const std::string& configuration);
void plotVaridome(const std::string& dataTable, const std::string& figure, const std::string& kind,
                  const std::string& style);

// The body of "Python_CheckComplete" (main thread).
void pythonCheckComplete(int available);

}  // namespace mox
