#pragma once
// A step of a measured-data import too long for a moment (reading and surveying a large file,
// turning a large table into traces) runs as a task on the task pool while the window keeps
// drawing. A progress box shows how far it is; its Cancel (the message "Mox_CancelImportData2")
// drops the job, and what the task still delivers is thrown away. The repository is touched only
// on the main thread, after the task has ended. Main thread only.

#include <functional>
#include <string>

class ZHashTable;

inline constexpr const char* kImportJobTask = "importJob";
inline constexpr const char* kImportProgressBox = "importProgressBox";

struct ImportJob {
    std::function<std::string()> progressText;  // the box's text while the task runs
    std::function<bool()> ended;                // whether the task has ended
    std::function<void()> stop;                 // asks the task to end early (may do nothing)
    std::function<void()> complete;             // goes on from the task's outcome
};

// Opens the progress box and runs `task` on the pool, dropping a job still running.
void startImportJob(ImportJob job, std::function<void()> task);
// Drops the running job and closes its box; false when none runs.
bool cancelImportJob();
// True from the start of a job until it completes or is cancelled.
bool importJobActive();

// "type=Mox_ImportJobProgress": shows the progress, or completes the job once its task ended.
void handleMox_ImportJobProgress(ZHashTable* msg);
