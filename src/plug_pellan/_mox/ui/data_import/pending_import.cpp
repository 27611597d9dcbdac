/*
 * Keeps at most one waiting import and one waiting spectra file, each in its own slot of the
 * interface state, plus a single note of how the import last begun went. Templates carry the logic
 * both kinds share, and the named functions pick the kind. Filling or dropping a slot leaves the
 * note alone, so callers report begin, success and refusal themselves.
 */
#include "plug_pellan/_mox/ui/data_import/pending_import.h"

#include "plug_pellan/_mox/ui/frame/mox_ui.h"

#include <optional>
#include <utility>

namespace {

// One waiting import of each kind.
template <class Pending>
struct Waiting {
    std::optional<Pending> pending;
};

template <class Pending>
std::optional<Pending>& slot()
{
    return moxUi().state<Waiting<Pending>>().pending;
}

template <class Pending>
Pending* held()
{
    // The pointer aims into the slot itself, so it must not be used after a release.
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

ImportOutcomeNote& outcomeNote() { return moxUi().state<ImportOutcomeNote>(); }

}  // namespace

const ImportOutcomeNote& lastImportOutcome() { return outcomeNote(); }

// Replaces the whole note, so an old reason cannot keep noteImportRefused from recording the new
// one.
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
