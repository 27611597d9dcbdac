/*
 * Spectra-fit collections are found in the document's repository by their selfModel value and told
 * apart by the time stamp of their fit. Reverting compares stamps, closes the plot panels of the
 * current collections, lets the session restore the archived ones and rebuilds the data list if
 * the repository changed. The display styles combine stored values with the view state kept by the
 * UI.
 */
#include "plug_pellan/_mox/ui/fit/spectra_fit_results.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"

namespace {

namespace repo = kinetics::repo;

// Results of model fits; self-modelling stores other values.
constexpr int kModelFitResults = 0;

// A collection without the stamp reads as 0, the same value getSpectraFitUTCFromRepo() returns
// when there are no collections.
std::uint32_t fitStamp(const kinetics::TraceRepository& repository, int collectionId)
{
    return static_cast<std::uint32_t>(repo::collectionInteger(repository, collectionId, "spectraFitUTC", 0));
}

}  // namespace

void destroyDataPlotPanel(int collectionId)
{
    if (ZUI* panel = findWidget(fmt::format("Mox_DataPlotPanel{}", collectionId))) panel->die();
}

void rebuildDataListAfterRemoval()
{
    // The handler is called directly with an empty message, so the list is rebuilt before the
    // queued autoscale runs.
    ZHashTable rebuild(4);
    panelHooks().handleMox_UpdateProjectDataList(&rebuild);
    zMsgQueue("type=Mox_RepoAutoscale");
}

bool spectraFitResultsDisplayStyles(int selfModel, int& displayResidual, int& viewMode, int& logZ)
{
    const kinetics::TraceRepository& repository = theDocument().repository;
    for (const int id : repo::spectraFitResultCollectionIds(repository, selfModel, false)) {
        // The first reconstructed collection decides; one without the attribute counts as not
        // reconstructed.
        if (repo::collectionInteger(repository, id, "reconstructed", 0) == 0) continue;
        const std::int64_t stored = repo::collectionInteger(repository, id, "displayResidual", 0);
        // The stored value goes in, and what the view state returns is used, with any nonzero
        // value becoming 1.
        displayResidual = moxUi().repositoryView.touchCollectionInteger(id, "displayResidual", stored) != 0 ? 1 : 0;
        const mox::session::CollectionViewState& state = moxUi().repositoryView.collectionState(id);
        viewMode = state.viewMode;
        logZ = state.logZ ? 1 : 0;
        return true;
    }
    return false;
}

std::uint32_t getSpectraFitUTCFromRepo()
{
    const kinetics::TraceRepository& repository = theDocument().repository;
    const std::vector<int> current = repo::spectraFitResultCollectionIds(repository, kModelFitResults, false);
    // Only the first collection is read; its stamp stands for the whole set.
    return current.empty() ? 0 : fitStamp(repository, current.front());
}

void revertSpectraFitResultsToRepo(std::uint32_t fitUtc)
{
    if (fitUtc == getSpectraFitUTCFromRepo()) return;
    const kinetics::TraceRepository& repository = theDocument().repository;
    for (const int id : repo::spectraFitResultCollectionIds(repository, kModelFitResults, false))
        destroyDataPlotPanel(id);
    // This pass changes nothing; it only prints a line for each archived collection with the
    // wanted stamp.
    for (const int id : repo::spectraFitResultCollectionIds(repository, kModelFitResults, true)) {
        if (repo::collectionArchived(repository, id) && fitStamp(repository, id) == fitUtc)
            std::printf("<<< unarchiving spectraFitResults with fitUTC = %u\n", fitUtc);
    }
    std::fflush(stdout);

    mox::session::ProjectSession& session = theSession();
    // Comparing revisions tells whether the restore changed the repository; if not, the list
    // rebuild is skipped.
    const std::uint64_t revision = session.repositoryRevision();
    // The command takes a signed stamp: 3000000000 goes in as -1294967296, and the unsigned cast
    // in fitStamp() turns such a value back.
    session.apply(mox::session::RestoreSpectraFitResults{static_cast<std::int32_t>(fitUtc)});
    // The current collections were deleted to make room for the restored ones.
    if (session.repositoryRevision() != revision) rebuildDataListAfterRemoval();
}
