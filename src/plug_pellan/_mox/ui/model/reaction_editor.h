#pragma once
// The reaction editor dialog in its three modes: the mechanism itself, the
// reactions of the free-energy profile and those of the equilibrium path
// constraints. Every change of the text is checked at once; only a usable
// text can be accepted.

class ZHashTable;

void handleMox_EditReaction(ZHashTable* msg);
void handleMox_ReactionsChanged(ZHashTable* msg);
void handleMox_ReactionsUpdate(ZHashTable* msg);
void handleMox_ReactionsCancel(ZHashTable* msg);
void handleMox_SetFreeEnergyReactions(ZHashTable* msg);
void handleMox_FreeEnergyReactionsCopy(ZHashTable* msg);
void handleMox_FreeEnergyReactionsChanged(ZHashTable* msg);
void handleMox_SetPathConstraintReactions(ZHashTable* msg);

// Clears the status line, focuses the text and shows the dialog modal a frame later.
void editReactionsStandardInitAndShow();
// Ends the dialog's modal state (when it is on top) and hides it.
void closeReactionEditor();
