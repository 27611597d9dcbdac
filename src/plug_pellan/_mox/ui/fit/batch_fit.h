#pragma once
// Batch fitting: the saved model fitted to a numbered series of data trials,
// one results line per trial. A state machine on "Mox_BatchProcess" whose
// steps queue each other with frame delays, so imports, assignments and
// redraws settle in between.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/fit/batch_fit_steps.h"

// Kept by the fit panel for the run of the program.
struct BatchFitState {
    std::string batchDataPath;
    std::string batchDataOutput;
    std::string batchFitCurrentDataFile;
    // The message that starts the next trial while the user decides; empty when no decision is awaited.
    std::string batchFitNextMsg;
    int batchFitTrialNumber = 0;
    int batchFitUnassisted = 0;
    // The total sum of squares at the fitted values of the trial's fit, from the fit's own simulation
    // when it completed: the open model's last simulation is of the values the trial started from.
    double batchFitTotalSse = 0.0;
    // Lines written since the batch started: the trials the completion box counts.
    int linesWritten = 0;
    // The project file and its bytes as the batch read them at its start: every trial starts from
    // these, whatever is saved to the file meanwhile. No bytes once the batch has ended.
    std::string startedProjectFile;
    std::optional<std::string> startedProject;
    // Set by the first trial that starts; a fit of anything else writes no line.
    std::optional<mox::panels::BatchStartedModel> startedModel;
    // The earlier trial projects the user was asked to delete, and their data folder.
    std::string pendingDeleteFolder;
    std::vector<std::filesystem::path> pendingDelete;
};

BatchFitState& batchFitState();

class ZHashTable;
// Resets the trial number and the unassisted flag and asks for the first data file.
void handleMox_BatchFit(ZHashTable* msg);
// "filespec": checks the name, confirms deleting earlier trial projects ("confirmed=1" once asked) and starts.
void handleMox_BatchFitBegin(ZHashTable* msg);
// One step: "phase" begin, importData, fitData, fitComplete, fitAccepted or fitDiscarded.
void handleMox_BatchProcess(ZHashTable* msg);
// "hide" non-zero hides the decision dialog and ends its modal state; otherwise shows it modally.
void handleMox_BatchFitDialog(ZHashTable* msg);
// Accepts this and every later fit without asking; no trial projects are saved from here on.
void handleMox_BatchFitUnassisted(ZHashTable* msg);
