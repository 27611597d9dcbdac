#include "plug_pellan/_mox/ui/repository/repository_selection.h"

#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "plug_pellan/_mox/ui/repository/sigma_details.h"

namespace {

RepoSelection current;

int selectedCollectionId() { return current.kind == RepoSelectionKind::Collection ? current.id : -1; }

// The plot grid asks through a reader; a test of the grid may swap it out, so every change of
// the selection puts ours back.
void installPlotGridReader() { setRepoSelectionReader(selectedCollectionId); }

[[maybe_unused]] const bool readerInstalled = (installPlotGridReader(), true);

void select(RepoSelectionKind kind, int id)
{
    current = {kind, id};
    installPlotGridReader();
    updateRepoSigmaDetailUI();
}

}  // namespace

RepoSelection repoSelection() { return current; }

// Until the data list exists there is no list entry to select: the selection is the record.
void setSelectedCollection(int collectionId, int /*selectEntry*/) { select(RepoSelectionKind::Collection, collectionId); }

void setSelectedTrace(int traceId) { select(RepoSelectionKind::Trace, traceId); }

void clearRepoSelection() { select(RepoSelectionKind::None, -1); }
