#pragma once
// What the data list's selection stands for in the repository: its collection, and the
// traces an operation on it concerns. A decomposition or a spectra fit is one family: its
// traces go together. Main thread only.

#include <vector>

struct ListItem;

// Kinds of data behind a list entry.
inline constexpr int kRepoDataPlain = 0;
inline constexpr int kRepoDataDecomposition = 1;
inline constexpr int kRepoDataSpectraFit = 2;

// The collection of the selected entry: a collection row's own id, a trace row's parent;
// -1 for any other row and for no selection.
int getSelectedCollectionId();

// Appends the ids of the traces the entry concerns and returns their kind. A collection
// row gives its traces, a trace row of plain data that trace alone; decomposition and
// spectra-fit data give their whole family. An entry that is neither a trace collection
// nor a trace of one gives kRepoDataPlain and nothing.
int getTraceIdsForRepositoryListItem(ListItem* entry, std::vector<int>& traceIds);
