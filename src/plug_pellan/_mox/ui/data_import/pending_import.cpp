#include "plug_pellan/_mox/ui/data_import/pending_import.h"

#include <optional>
#include <utility>

namespace {

std::optional<PendingImport>& slot()
{
    static std::optional<PendingImport> pending;
    return pending;
}

}  // namespace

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
