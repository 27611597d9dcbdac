#pragma once
// The automatic test harness (-t): a state machine stepped by "Mox_Autotest"
// that reruns the Varidome, fits all experiments together and each master
// experiment alone, writes a report after each step and quits; in the
// several-fitters mode it repeats this per fitter and packs one archive.
// Main thread only.

#include <optional>
#include <string>

class ZHashTable;

namespace kinetics {
class System;
}
namespace fitting {
struct VaridomeResults;
struct ConstraintUIData;
}  // namespace fitting

// What one step reads, built by the frame for each "Mox_Autotest".
struct AutotestState {
    const kinetics::System& model;
    const fitting::VaridomeResults& varidome;
    int* autotest;
    const fitting::ConstraintUIData& constraints;
};

// Where the run stands between steps.
struct AutotestProgress {
    int testState = 0;
    int testAction = 0;
    int masterExp = 0;
    // Counts steps, so a watch on a started job knows whether its step has moved on.
    int serial = 0;
    // Reports that could not be written and steps that were refused.
    int failures = 0;
    // The report the last step asked for, checked at the next step.
    std::string pendingReport;
    // The project the run was started on; the run works on a copy of it.
    std::string originalProject;
    // Whether saving the open project leaves the user's file alone.
    bool saveSafe = false;
    // The user's autosave option, restored when the run ends.
    std::optional<bool> userAutosave;
    // The several-fitters mode: on, the next fitter of gMultipleFittersList, whether the
    // Varidome step is skipped or repeated.
    int multipleFitters = 0;
    int nextFitterToTest = 0;
    int skipVaridome = 0;
    int repeatVaridome = 0;
};

AutotestProgress& autotestProgress();
// Back to the state before the first step, the several-fitters flags cleared.
void resetAutotest();

// Null-terminated.
extern const char* const gMultipleFittersList[];

// Whether an automatic test run is active (a script's @idle waits for it).
bool autotestActive();

void runAutotest(const AutotestState& state);
// One step on the open project.
void runAutotest();

// Chooses and applies the fitter; false when the several-fitters folders could
// not be made (the run then stops).
bool setupTestConfiguration(const std::string& projectFile);
bool createTmpFolderForMultipleFittersExport(const std::string& projectFile, std::string& outFolder);
bool createFolderAndConfigForFitterTest(const std::string& projectFile, const std::string& folder,
                                        const std::string& fitter);
bool zipMulitpleFitterTests();

void handleMox_AutotestMultipleFitters(ZHashTable* msg);
void handleMox_AutotestRepeatVaridome(ZHashTable* msg);
// "type=Mox_AutotestWatch serial=N job=fit|varidome idle=N": follows a started
// fit or Varidome run; when its step has not moved on and the job has stayed
// idle for a while, the start was refused or the run ended without its
// completion: the step ends with a trace line and the sequence goes on.
void handleMox_AutotestWatch(ZHashTable* msg);
inline constexpr int kAutotestWatchIdleFrames = 60;
