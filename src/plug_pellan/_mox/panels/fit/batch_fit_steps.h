#pragma once
// What a batch fit does next, decided without a window: its files on disk
// (trial data files, earlier trial projects, the results file), the step
// after an import or a fit, and the texts of its boxes.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"

namespace mox::panels {

inline constexpr const char* kBatchAcceptedFolder = "user_accepted";
inline constexpr const char* kBatchDiscardedFolder = "user_discarded";
inline constexpr const char* kBatchErrorTitle = "Batch Error";
inline constexpr const char* kBatchCompleteTitle = "Batch Fit Complete";
inline constexpr const char* kBatchAbortedTitle = "Batch Fit Aborted";
inline constexpr const char* kBatchAbortedText =
    "Either the current fit did not converge, or the process was stopped by the user.";
inline constexpr const char* kBatchDeleteTitle = "Delete Earlier Batch Projects?";
inline constexpr const char* kBatchNoMasterText =
    "The model has no master experiment to assign the trial data to, so it cannot be batch-fitted.";
inline constexpr const char* kBatchUnsavedText =
    "The model has to be saved to a project file before a batch fit: every trial starts from the saved file.";

// The folder of a data file ("." for a bare name).
std::string batchDataFolder(std::string_view filespec);

// The "*.mec" entries directly inside the folder's "user_accepted" and "user_discarded", in name order:
// regular files and links (a link is listed as itself, never followed); no subfolders.
std::vector<std::filesystem::path> earlierBatchProjects(const std::filesystem::path& dataFolder);

// The first regular file, in name order, of the folder named for the trial and master experiment; none
// when there is none.
std::optional<std::filesystem::path> findBatchDataFile(const std::filesystem::path& dataFolder, int trial,
                                                       int experiment);

// "<data folder>/<project file name without folder and extension>.batchout.txt".
std::string batchResultsPath(std::string_view dataFolder, std::string_view projectFile);

enum class BatchAfterImport { ImportNextExperiment, Fit };
// After queuing the import of master experiment `experiment` (from 1) of `masterCount`.
BatchAfterImport batchAfterImport(int experiment, int masterCount);

enum class BatchAfterFit { Abort, WriteAndContinue, AskUser };
BatchAfterFit batchAfterFit(bool valid, bool unassisted);

// The model a batch started with: every trial's fit must be of it, so that its lines belong under one
// header and to one model.
struct BatchStartedModel {
    std::vector<std::string> species;
    std::vector<kinetics::Reaction> reactions;
    // The fitted parameters of the batch's first line, in result order; empty before it.
    std::vector<std::string> fittedParameters;
};
// The mechanism of the model as a trial starts from it; no fitted parameters yet.
BatchStartedModel batchStartedModel(const kinetics::System& model);
// The fit was made with the batch's mechanism and fitted the parameters of its first line (any, but at
// least one, before the first line).
bool batchFitIsOfStartedModel(const BatchStartedModel& started, const kinetics::System& model,
                              const fitting::FitResults& results);

std::string batchMisnamedText(std::string_view filespec);
std::string batchCompleteText(int trials, std::string_view resultsPath);
std::string batchDeleteText(std::size_t count, std::string_view dataFolder);
std::string batchWriteErrorText(std::string_view resultsPath, std::string_view reason);
std::string batchDeleteErrorText(std::string_view file, std::string_view reason);
// A trial's data file whose import did not end in stored data: the batch stops there.
std::string batchImportFailedText(int trial, std::string_view file, std::string_view reason);
// A trial whose model or fit is no longer of the model the batch started with: the batch stops without
// its line.
std::string batchProjectChangedText(int trial);
// The project file read at the start, or its copy at a later trial, gives no project.
std::string batchProjectUnreadableText(std::string_view projectFile);

}  // namespace mox::panels
