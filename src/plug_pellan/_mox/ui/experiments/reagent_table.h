#pragma once
// The table of initial reagent concentrations of one mixing step, and the
// series editor it shares with the mixing-step conditions.

#include <string>
#include <vector>

class ZUI;

// Reagent table of one mixing step into `parent`, its concentration editors
// appended to `editors`; 1 when a shown hold-fixed toggle has its reagent fitted.
int mixstepConcentrationsPanelPopulate(ZUI* parent, int experiment, int mixstep, std::vector<ZUI*>& editors,
                                       int holdFixedColumn);
// Whether the reagent takes part in a reaction outside the repeated copies of
// an expanded reaction chain, in the open project's model.
int reagentIsUsedByNonChainReaction(int reagent);

// A series value editor attached to `parent` with the panel's twiddler look
// (its style message queued); the caller binds its value and messages. A
// plain value editor stands in while the series class is not registered.
ZUI* addSeriesEditor(ZUI* parent);
// Queues the series text for the editor; nothing for an empty text.
void sendSeriesText(ZUI* editor, const std::string& text);
