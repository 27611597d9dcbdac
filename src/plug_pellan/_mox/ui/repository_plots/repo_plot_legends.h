#pragma once
// The texts of the repository plot panels and list rows for the open document.

#include <string>

// The collection's title, description and experiments texts (see repository_captions.h).
std::string getSourceForData(int collectionId);
std::string getDescForData(int collectionId);
std::string getExpDescForData(int collectionId);
// Refreshes "Mox_DataPlotLabel{id}", "Mox_DataPlotExpDesc{id}" and "Mox_DataPlotStats{id}";
// widgets that do not exist are skipped, and the size line of a collection without
// member traces keeps its text.
void updateDataLegend(int collectionId);
