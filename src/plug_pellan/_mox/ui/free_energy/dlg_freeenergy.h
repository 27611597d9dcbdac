#pragma once
// The free-energy profile dialog: activation free energies of every directed
// reaction from its rate constant, the options (temperature, transmission,
// unit, path overlap), one concentration editor per ligand, the path text
// taken over from the reaction editor, and the export of the drawn profile.

#include <map>
#include <string>
#include <vector>

class ZHashTable;
struct FreeEnergyProfile;

// Species that are the second reactant of some reaction, in order of first use.
std::vector<std::string>& freeEnergyLigandNames();
// Their concentrations; the ligand editors hold the addresses of these values.
std::map<std::string, double>& freeEnergyLigandConcentrations();

// Fills freeEnergies(); with initLigands the ligands are looked up afresh.
void computeFreeEnergies(int initLigands);
void displayFreeEnergyDialog(const std::string& title, const std::string& xLabel, int userId, int rebuildLigands);
void rebuildLigandConcUI();

// The export table: per path its curve points by x, then its labels.
std::string freeEnergyExportText(FreeEnergyProfile& profile, const std::string& unit);

void handleMox_freeEnergy(ZHashTable* msg);
void handleMox_freeEnergyPathOverlap(ZHashTable* msg);
void handleMox_freeEnergyUnitsJoules(ZHashTable* msg);
void handleMox_freeEnergyTemp(ZHashTable* msg);
void handleMox_freeEnergyTrans(ZHashTable* msg);
void handleMox_FreeEnergyClose(ZHashTable* msg);
void handleMox_ExportFreeEnergyAs(ZHashTable* msg);
void handleMox_ExportFreeEnergy(ZHashTable* msg);
void handleMox_FreeEnergyReactionsUpdate(ZHashTable* msg);
