#include "plug_pellan/_mox/ui/data_import/pending_import.h"

#include <optional>
#include <utility>

namespace {

std::optional<PendingImport>& slot()
{
    static std::optional<PendingImport> pending;
    return pending;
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

PendingImport* pendingImport() { return slot() ? &*slot() : nullptr; }

PendingImport& beginPendingImport(PendingImport import)
{
    slot() = std::move(import);
    return *slot();
}

bool releasePendingImport()
{
    if (!slot()) return false;
    slot().reset();
    return true;
}
