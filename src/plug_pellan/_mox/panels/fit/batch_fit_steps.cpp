/*
 * Decides the steps of a batch fit and words its message boxes, without importing, fitting or
 * deleting anything itself. The file functions search directories through error codes, so a folder
 * that cannot be opened gives no entries instead of an exception. The step functions map counts
 * and flags to the next action. A snapshot of species and reactions taken at the start is later
 * compared with the current model and fit results, which tells whether a trial still belongs to
 * the batch.
 */
#include "plug_pellan/_mox/panels/fit/batch_fit_steps.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "plug_pellan/_mox/model/batch_fit_files.h"

namespace fs = std::filesystem;

namespace mox::panels {

// The "." matters once the folder is joined with a slash: an empty folder would make
// batchResultsPath give "/p.batchout.txt", a file in the root directory, instead of
// "./p.batchout.txt".
std::string batchDataFolder(std::string_view filespec)
{
    const fs::path folder = fs::path(filespec).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

std::vector<fs::path> earlierBatchProjects(const fs::path& dataFolder)
{
    std::vector<fs::path> out;
    for (const char* sub : {kBatchAcceptedFolder, kBatchDiscardedFolder}) {
        // A fresh error code for each folder, so a missing accepted folder does not keep the
        // discarded one from being listed.
        std::error_code ec;
        for (fs::directory_iterator it(dataFolder / sub, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".mec") continue;
            // symlink_status: a link counts as the link, whatever it points at.
            const fs::file_status status = it->symlink_status(ec);
            // Leaves only this folder's loop; the entries found so far are kept.
            if (ec) break;
            if (fs::is_regular_file(status) || fs::is_symlink(status)) out.push_back(it->path());
        }
    }
    // Directory iteration has no defined order. Sorting whole paths puts the accepted folder's
    // entries before the discarded ones.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<fs::path> findBatchDataFile(const fs::path& dataFolder, int trial, int experiment)
{
    std::optional<fs::path> first;
    std::error_code ec;
    for (fs::directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto parsed = parseBatchFileName(it->path().filename().string());
        if (!parsed || parsed->first != trial || parsed->second != experiment) continue;
        // Kept apart from ec, which ends the loop: an entry whose status cannot be read is merely
        // skipped. Unlike in earlierBatchProjects, the check follows links, so a link to a regular
        // file counts.
        std::error_code statusError;
        if (!it->is_regular_file(statusError)) continue;
        // Keeping the smallest name makes the choice independent of the iteration order when
        // several files match the same trial and experiment.
        if (!first || it->path().filename() < first->filename()) first = it->path();
    }
    return first;
}

// Only the last extension is dropped: folder "data" and project "runs/a.b.mec" give
// "data/a.b.batchout.txt".
std::string batchResultsPath(std::string_view dataFolder, std::string_view projectFile)
{
    return fmt::format("{}/{}.batchout.txt", dataFolder, fs::path(projectFile).stem().string());
}

// The experiment counts from 1, so with two masters experiment 1 leads to another import and
// experiment 2 to the fit.
BatchAfterImport batchAfterImport(int experiment, int masterCount)
{
    return experiment < masterCount ? BatchAfterImport::ImportNextExperiment : BatchAfterImport::Fit;
}

// Validity is tested first, so an invalid fit aborts an unassisted batch as well.
BatchAfterFit batchAfterFit(bool valid, bool unassisted)
{
    if (!valid) return BatchAfterFit::Abort;
    return unassisted ? BatchAfterFit::WriteAndContinue : BatchAfterFit::AskUser;
}

// The fitted parameters start empty, which batchFitIsOfStartedModel takes as no first line yet and
// so accepts any non-empty set.
BatchStartedModel batchStartedModel(const kinetics::System& model)
{
    return {model.species, model.reactions, {}};
}

// All comparisons are of whole vectors, so order counts: a batch started with k1, k2 rejects a fit
// listing k2, k1, and reordered species count as a changed model.
bool batchFitIsOfStartedModel(const BatchStartedModel& started, const kinetics::System& model,
                              const fitting::FitResults& results)
{
    if (model.species != started.species || model.reactions != started.reactions) return false;
    const std::vector<std::string> fitted = batchFittedParameters(results);
    // A fit that fitted nothing is none: the last fit was dropped since.
    if (fitted.empty()) return false;
    return started.fittedParameters.empty() || fitted == started.fittedParameters;
}

std::string batchMisnamedText(std::string_view filespec)
{
    return fmt::format("The filename '{}' does not conform to the batch data naming convention.  Please consult "
                       "the manual.",
                       filespec);
}

std::string batchCompleteText(int trials, std::string_view resultsPath)
{
    return fmt::format("The fitting of {} trials has completed.  Results have been written to '{}'.", trials,
                       resultsPath);
}

std::string batchImportFailedText(int trial, std::string_view file, std::string_view reason)
{
    return fmt::format("The batch fit stopped at trial {}: the data file '{}' could not be imported.\n\n{}", trial,
                       file, reason);
}

std::string batchProjectChangedText(int trial)
{
    return fmt::format("The project changed during the batch fit, at trial {}: its results are no longer those of "
                       "the model the batch started with.  They were not written, and the batch has stopped.",
                       trial);
}

std::string batchProjectUnreadableText(std::string_view projectFile)
{
    return fmt::format("The project '{}' could not be opened for the batch fit.", projectFile);
}

std::string batchDeleteText(std::size_t count, std::string_view dataFolder)
{
    const fs::path folder(dataFolder);
    // The plural depends on the count: 1 gives "1 project file", while 0 and 3 give "files".
    return fmt::format("{} project file{} (*.mec) from an earlier batch will be deleted from\n'{}' and\n'{}'.\n\n"
                       "Delete them and start the batch?",
                       count, count == 1 ? "" : "s", (folder / kBatchAcceptedFolder).string(),
                       (folder / kBatchDiscardedFolder).string());
}

std::string batchWriteErrorText(std::string_view resultsPath, std::string_view reason)
{
    return fmt::format("The results could not be written to '{}': {}.  The batch has stopped.", resultsPath, reason);
}

std::string batchDeleteErrorText(std::string_view file, std::string_view reason)
{
    return fmt::format("The earlier batch project '{}' could not be deleted: {}.  The batch was not started.", file,
                       reason);
}

}  // namespace mox::panels
