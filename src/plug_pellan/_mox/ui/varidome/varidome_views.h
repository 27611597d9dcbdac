#pragma once
// The five Varidome views laid over the plug-in's plot area: the normalised
// rates, the 2D pair view, the chi2 profiles, the 3D surfaces and the
// single-parameter view. Built empty with the model's widgets, filled by
// "Mox_viewVaridome" and arranged by "Mox_varidomeViewMode".

#include <string>
#include <vector>

struct ZHashTable;

// Makes the five views, hidden unless the Varidome display is on.
void createVaridomeUI();
// The number of parameters a Varidome varies (its results' names, else the
// names the model and last fit give).
int getParamsInVaridome();
// The names behind that count, in order.
std::vector<std::string> varidomeViewParamNames();

// "type=Mox_viewVaridome [display=0|1]": shows or hides the views and
// rebuilds their children.
void handleMox_viewVaridome(ZHashTable* msg);
// "type=Mox_varidomeViewMode cmd=DisplayLayout toggle=1|mode=M" and
// "cmd=toggleSide".
void handleMox_varidomeViewMode(ZHashTable* msg);
// "type=Mox_VaridomeCompact val=0|1": one 3D area for all pairs, or one each.
void handleMox_VaridomeCompact(ZHashTable* msg);
// "type=Mox_reset3DView": the 3D camera back to its start.
void handleMox_reset3DView(ZHashTable* msg);
