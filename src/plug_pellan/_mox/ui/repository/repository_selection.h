#pragma once
// What the data repository list has selected: a trace collection, a trace, or nothing. Kept
// here so that the import, the sigma options and the plot grid agree on it. Main thread only.

#include <vector>

enum class RepoSelectionKind { None, Collection, Trace, Other };

struct RepoSelection {
    RepoSelectionKind kind = RepoSelectionKind::None;
    int id = -1;  // repository id of the collection or trace
};

// The data list's selected entry when it has one, else the last selection made here.
RepoSelection repoSelection();
// Makes the collection the selected one (its view state's flag, its plot frame);
// `selectEntry` non-zero also selects its list entry. Refreshes the repository buttons and
// the sigma detail area; maximises its plot while one data plot is shown at a time.
void setSelectedCollection(int collectionId, int selectEntry);
// The same for a collection just added, whose list refresh is queued: the refresh gives
// every plot frame its colour, so the frames of the collections held are not visited here.
void selectAddedCollection(int collectionId);
// Whether the collection's "highlight" is set: its plot frame then starts in the selected colour.
bool collectionHighlighted(int collectionId);
// The collections whose plot frame a selection coloured otherwise than a new plot panel
// starts, forgotten once returned: a refresh that keeps the panels gives these back the
// colour of a new panel.
std::vector<int> takeFramesColouredBySelection();
// Makes the trace the selected one and refreshes the sigma detail area.
void setSelectedTrace(int traceId);
// Selects nothing and refreshes the sigma detail area.
void clearRepoSelection();
