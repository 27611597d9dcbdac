#pragma once
// The reaction editor's rate-table files: the rate constants of every
// reaction pair written to a tab-separated file and read back, all or
// nothing, with the outcome in the dialog's status line.

#include <string>

class ZHashTable;

void handleMox_ExportReactionsTSVOpen(ZHashTable* msg);
void handleMox_ImportReactionsTSVOpen(ZHashTable* msg);
void handleMox_ExportReactionsTSVSelected(ZHashTable* msg);
void handleMox_ImportReactionsTSVSelected(ZHashTable* msg);

namespace mox::impl {

// "BatchReactionEditStatus" shows the text, green on success, red otherwise.
void updateReactionStatus(const std::string& text, bool success);

}  // namespace mox::impl
