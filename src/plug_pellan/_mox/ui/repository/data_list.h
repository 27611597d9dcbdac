#pragma once
// The data repository list "dataList": one tree row per collection, with its traces or
// spectral matrices below it, rebuilt from the repository on every change; after an import
// ("Mox_UpdateProjectDataList" with "addedSince" and "addedUntil") only the new rows and
// plot panels are added, as long as that leaves what a rebuild would. An entry is
// named across the message queue by a handle, never by its address: the build number
// times 2^32 plus the entry id. Builds count from 1, so 0 names nothing. Main thread only.

#include <cstdint>
#include <optional>

// parsePlainDecimal, which reads the handles below.
#include "plug_pellan/_mox/panels/repository/plain_decimal.h"

class ZHashTable;
class ZUI;
class ZUIList;
struct ListItem;

// Tags of the list's entries.
inline constexpr int kDataCollection = 0;
inline constexpr int kDataTrace = 1;
inline constexpr int kDataSpectralMatrix = 3;


// The repository id an entry stands for.
int dataEntryRepositoryId(const ListItem* entry);

// The handle of an entry of the current build; 0 for null.
std::uint64_t dataListHandle(const ListItem* entry);
// The entry a handle names: null for text that is no plain decimal, an earlier build, or
// an entry that is gone.
ListItem* dataListEntryOfHandle(const char* handleText);

// The list's row creator: the content of one row.
ZUI* dataZuiCreate(ZUIList* list, ListItem* item, ZUI* contentPanel);
// One entry per repository row that passes the kind filter; `restoreSelection` selects the
// collection whose view state says it is selected. Returns the number of rows.
int addRepoDataToList(ZUIList* list, int restoreSelection);
// True when any listed collection holds spectra or spectra fits.
bool repoHasSpectraOrSpectraFit();
// Enables the repository buttons for the selection.
void updateViewDataButtons();
// The list's selected entry: its tag (-1 when none), the entry, the collection id (the
// entry's own for a collection, its parent's for a member, else -1) and the trace id (for
// a trace entry, else -1). The id outputs may be null.
int getRepoSelection(ListItem** entry, int* collectionId, int* traceId);
// Selects a collection's entry in the list when it has one; false otherwise.
bool selectCollectionEntry(int collectionId, int scroll);

void handleMox_repoFilter(ZHashTable* msg);
void handleMox_updateDataRepoButtons(ZHashTable* msg);
void handleDataItemClick(ZHashTable* msg);
void handleMox_SVDVectorToggle(ZHashTable* msg);
void handleMox_UpdateProjectDataList(ZHashTable* msg);
void handleMox_SelectRawDataUsedByActiveExperiment(ZHashTable* msg);
void handleMox_ShowRawDataFitting(ZHashTable* msg);
// Builds the list and its plot panels from the repository, and tears them down (the
// frame's panel lifecycle calls both through its hooks).
void viewDataCreate(int flag);
void viewDataRemove();
// Whether the list and its plot panels were built from the repository as it is now: no
// repository revision of the session since their last build.
bool dataListShowsRepository();
// Refreshes the list's description texts, which name the experiments using a collection.
void updateDataRepositoryItemText();
