#include "plug_pellan/_mox/ui/data_import/pending_import.h"

#include <optional>
#include <utility>

namespace {

// One waiting import of each kind.
template <class Pending>
std::optional<Pending>& slot()
{
    static std::optional<Pending> pending;
    return pending;
}

template <class Pending>
Pending* held()
{
    return slot<Pending>() ? &*slot<Pending>() : nullptr;
}

template <class Pending>
Pending& hold(Pending pending)
{
    slot<Pending>() = std::move(pending);
    return *slot<Pending>();
}

template <class Pending>
bool drop()
{
    if (!slot<Pending>()) return false;
    slot<Pending>().reset();
    return true;
}

ImportOutcomeNote& outcomeNote()
{
    static ImportOutcomeNote note;
    return note;
}

}  // namespace

const ImportOutcomeNote& lastImportOutcome() { return outcomeNote(); }

void noteImportBegun(const std::string& path) { outcomeNote() = ImportOutcomeNote{path, false, {}}; }

void noteImportStored() { outcomeNote().imported = true; }

void noteImportRefused(const std::string& reason)
{
    // The first reason stands: it is the cause.
    if (outcomeNote().reason.empty()) outcomeNote().reason = reason;
}

PendingImport* pendingImport() { return held<PendingImport>(); }
PendingImport& beginPendingImport(PendingImport import) { return hold(std::move(import)); }
bool releasePendingImport() { return drop<PendingImport>(); }

PendingSpectra* pendingSpectra() { return held<PendingSpectra>(); }
PendingSpectra& beginPendingSpectra(PendingSpectra spectra) { return hold(std::move(spectra)); }
bool releasePendingSpectra() { return drop<PendingSpectra>(); }
