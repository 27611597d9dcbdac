#pragma once
// Initial concentrations, series and titrations of the experiments panel:
// single values and their fit flags, concentration, voltage, temperature and
// solvent series, equilibrium titrations, reagent purge and fixed flags, and
// the titration switches and profile file. Series edits that change the
// experiment list rebuild the panels before they return.

class ZHashTable;

void handleMox_HoldInitialConcFixedChanged(ZHashTable* msg);
void handleMox_InitialConcEdit(ZHashTable* msg);
void handleMox_InitialConcEditpH(ZHashTable* msg);
void handleMox_InitialConcSeriesEdit(ZHashTable* msg);
void handleMox_InitialConcSeriesEditpH(ZHashTable* msg);
void handleMox_VoltageOrTemperatureEdit(ZHashTable* msg);
void handleMox_VoltageOrTemperatureSeriesEdit(ZHashTable* msg);
void handleMox_IncrementalTitration(ZHashTable* msg);
void handleMox_TitrationProfile(ZHashTable* msg);
void handleMox_ChooseTitrationProfile(ZHashTable* msg);
void handleMox_SetTitrationProfile(ZHashTable* msg);
