#pragma once
// The rate-dependence table: the active dependence (voltage, temperature,
// pressure or solvent concentration), per reaction pair the exponent of each
// rate with its link group, the reference values, and for temperature the
// unit of the activation energy.

class ZHashTable;

// Rebuilds the table into the named panel and shows or hides it and the
// named type switches with the display option; the rows made.
int rateDependencyTableCreate(const char* panelName, const char* optionsName);
// Builds the model panel's table again when its editors point into a
// parameter list the model no longer holds.
void rateDependencyTableRefresh();

void handleMox_rateDependencyDisplay(ZHashTable* msg);
void handleMox_RateDepend(ZHashTable* msg);
void handleMox_RateCoefValueEdit(ZHashTable* msg);
void handleMox_RateCoefLinkChanged(ZHashTable* msg);
void handleMox_ReferenceVoltage(ZHashTable* msg);
void handleMox_ReferenceTemperature(ZHashTable* msg);
void handleMox_ReferenceConcentration(ZHashTable* msg);
void handleMox_EaUnitKCal(ZHashTable* msg);
