#pragma once
// The plot-option dialogs shown before a figure export: filled from the
// remembered and computed values when opened, reset to the defaults, and on
// the chosen file remembered, written as the plot-configuration file and
// handed with the file to the export. Main thread only.

#include <string>

#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/panels/ui_export/export_dialog_options.h"

class ZUI;

// The key of an option for a kind, with the selected experiment.
std::string getOptionName(const std::string& option, const std::string& kind);

void setRadioUIToVal(ZUI* group, int index);
// The index of the first selected child; 0 when none is selected.
int getRadioValFromUI(ZUI* group);

void setDefaultComputedValuesForExportSim();
void setDefaultComputedValuesForExportData2(const std::string& kind);

void initDialogValues(const std::string& dialog, const std::string& kind, bool reset);
// Remembers the dialog's values and, with a path, writes them as the
// plot-configuration file (the file truncated first).
void saveDialogValues(const std::string& dialog, const std::string& kind, const std::string* plotcfg);

// The project, the program options and the installed defaults.
mox::panels::ExportOptionSources exportOptionSources();
// The installed defaults file; empty goes back to the plug-in's own.
void setExportOptionDefaultsFile(const std::string& path);

void handleMox_ExportDialog(ZHashTable* msg);
void handleMox_ExportDialogReset(ZHashTable* msg);
void handleMox_ExportChooseFile(ZHashTable* msg);
void handleMox_ExportFileWasChosen(ZHashTable* msg);
