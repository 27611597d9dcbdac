/*
 * Turns the list's selection into repository ids: the collection a command acts on, or the traces
 * that must be deleted together along with the kind of data they are. The kind is read from which
 * keys a collection's metadata has. For decompositions and spectra fits the ids widen from the
 * selected row to its family; for plain data they stay with the row.
 */
#include "plug_pellan/_mox/ui/repository/repo_selection_data.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "kinetics/data/repository_operations.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"

namespace {

using IntMap = std::unordered_map<std::string, std::int64_t>;

const kinetics::TraceRepository& repository() { return theDocument().repository; }

bool hasKey(const IntMap& ints, const char* key) { return ints.count(key) != 0; }

// The same trace may be listed by two collections of a family; it is counted and removed once.
void appendOnce(std::vector<int>& out, const std::vector<int>& ids)
{
    for (const int id : ids)
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
}

void appendCollectionTraces(std::vector<int>& out, std::int64_t collectionId)
{
    // Checked before the cast to int, which could otherwise name another collection. An id that
    // names no trace collection adds nothing either.
    if (collectionId < INT32_MIN || collectionId > INT32_MAX) return;
    if (const kinetics::TraceCollectionInfo* c = repository().getCollection(static_cast<int>(collectionId)))
        appendOnce(out, c->traceIds);
}

std::int64_t intOr(const IntMap& ints, const char* key, std::int64_t fallback)
{
    const auto it = ints.find(key);
    return it == ints.end() ? fallback : it->second;
}

// The kind of the collection's data and, for a family, all of its traces.
int familyOfCollection(const kinetics::TraceCollectionInfo& c, std::vector<int>& out)
{
    // Tested before the spectra-fit keys, so a collection with both sorts of key counts as a
    // decomposition.
    if (hasKey(c.intMetadata, "vsWavelenId") || hasKey(c.intMetadata, "idU")) {
        appendOnce(out, c.traceIds);
        if (hasKey(c.intMetadata, "idU")) appendCollectionTraces(out, c.intMetadata.at("idU"));
        if (hasKey(c.intMetadata, "idVt")) appendCollectionTraces(out, c.intMetadata.at("idVt"));
        return kRepoDataDecomposition;
    }
    if (hasKey(c.intMetadata, "spectraFitId") || hasKey(c.intMetadata, "spectraFitResults")) {
        // A part names its fit in spectraFitId. Without a usable id, or when the named collection
        // is gone, the collection itself is taken as the fit.
        const kinetics::TraceCollectionInfo* fit = &c;
        const std::int64_t named = intOr(c.intMetadata, "spectraFitId", -1);
        if (named >= 0 && named <= INT32_MAX) {
            if (const kinetics::TraceCollectionInfo* own = repository().getCollection(static_cast<int>(named)))
                fit = own;
        }
        appendOnce(out, fit->traceIds);
        // If 12 is the fit and 13 and 14 name it, starting from 14 gives the traces of 12, then
        // those of 13 and 14 in repository order.
        for (const int id : kinetics::repo::collectionIdsInRepositoryOrder(repository(), false)) {
            const kinetics::TraceCollectionInfo* part = repository().getCollection(id);
            if (part && part != fit && intOr(part->intMetadata, "spectraFitId", -1) == fit->id)
                appendOnce(out, part->traceIds);
        }
        return kRepoDataSpectraFit;
    }
    // The output stays empty here; the caller decides between the whole collection and one trace.
    return kRepoDataPlain;
}

}  // namespace

int getSelectedCollectionId()
{
    int collectionId = -1;
    const int tag = getRepoSelection(nullptr, &collectionId, nullptr);
    // A selected trace stands for its collection, but a spectral matrix entry gives -1 even though
    // it has a parent collection.
    return tag == kDataCollection || tag == kDataTrace ? collectionId : -1;
}

int getTraceIdsForRepositoryListItem(ListItem* entry, std::vector<int>& traceIds)
{
    if (!entry) return kRepoDataPlain;
    const int id = dataEntryRepositoryId(entry);
    if (entry->tag == kDataCollection) {
        const kinetics::TraceCollectionInfo* c = repository().getCollection(id);
        if (!c) return kRepoDataPlain;
        std::vector<int> family;
        const int kind = familyOfCollection(*c, family);
        appendOnce(traceIds, kind == kRepoDataPlain ? c->traceIds : family);
        return kind;
    }
    if (entry->tag != kDataTrace) return kRepoDataPlain;
    const kinetics::TraceCollectionInfo* parent = repository().getCollection(dataEntryRepositoryId(entry->getParent()));
    // The parent must still list the trace; a row that no longer matches the repository appends
    // nothing.
    if (!parent || std::find(parent->traceIds.begin(), parent->traceIds.end(), id) == parent->traceIds.end())
        return kRepoDataPlain;
    std::vector<int> family;
    const int kind = familyOfCollection(*parent, family);
    // Plain data gives just the selected trace, a family all of its traces.
    appendOnce(traceIds, kind == kRepoDataPlain ? std::vector<int>{id} : family);
    return kind;
}
