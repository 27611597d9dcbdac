#pragma once
// The model panel's rate table: a row per reaction pair with the link-group
// selectors and value editors of both rates, pKa editors for pH pairs, and
// the handlers that keep linked rates in ratio after an edit. Built in the
// main panel (suffix 0) and in the minimal UI (suffix 1).

#include <string>

#include "plug_pellan/_mox/model/parameter_links.h"

class ZHashTable;
class ZUI;

namespace kinetics {
struct ParameterInfo;
}

// Every linked parameter at the last snapshot (saveGroupParameters).
mox::ParameterLinkInfo& parameterLinkInfo();

// Rebuilds the table in the emptied panel; the rows made, header included
// (0 without a valid model).
int linkedReactionRatesTableCreate(ZUI* panel, bool minimal);
// Rebuilds the table of the panel in use: the minimal one while the main
// panel is hidden.
void linkedReactionRatesTableUpdate();
// A new six-column row attached to the parent.
ZUI* createRateSubpanel(ZUI* parent);

// Takes the snapshot of every linked parameter. Tables whose editors point
// into a parameter list the model no longer holds are built again.
void saveGroupParameters();
// Only the second half: the rate and rate-dependence tables built on a
// parameter list the model no longer holds are built again.
void rebuildRateTablesOnMovedParameters();
// What a table's editors point into: recorded when it is built, compared
// with the model's parameter list (true when the panel holds rows built on
// another list).
void markTableBuilt(ZUI* panel);
bool tableBuiltOnOldParameters(ZUI* panel);
// Moves the other members of the parameter's group with it.
void updateGroupParameterValues(const std::string& name, double oldValue, double newValue);
// Shows the pKa of the parameter's pair again when it is a pH pair.
void updatepKaForpHReactions(const kinetics::ParameterInfo& parameter);

// Shared with the rate-dependence table: a link-group selector sending
// `message` with the new state, and a value editor in the table's style
// (from 0 up unless not `nonNegative`; an empty name leaves it unnamed).
ZUI* addLinkGroupSelector(ZUI* parent, int group, const std::string& message);
ZUI* addValueEditor(ZUI* parent, const std::string& name, bool nonNegative = true);
// After a parameter edit: tells the frame (dragged or committed) and marks
// the parameters changed since the fit.
void noteParameterEdited(bool twiddle);

void handleMox_LinkedReactionRatesTableRebuild(ZHashTable* msg);
void handleMox_RateValueEdit(ZHashTable* msg);
void handleMox_pKaValueEdit(ZHashTable* msg);
void handleMox_RateLinkChanged(ZHashTable* msg);
