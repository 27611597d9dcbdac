#pragma once
// The fit panel's tables of the parameters that are not rate constants: the
// observable constants with their bounds, the scale and offset constants and
// the factors already applied to the data, and the initial concentrations.
// Each builder empties its panel, builds from the document and returns the
// number of lines it used (the minimal interface sizes itself by them).

#include <vector>

class ZUI;

namespace kinetics {
struct ParameterInfo;
}

// Into "obsConstDynamicTablePanel" or the minimal interface's panel.
int observableConstantsTableCreate(ZUI* panel);
// Into "initConcDynamicTablePanel".
int initialConcentrationsTableCreate(ZUI* panel);
// Whether the main panel shows, and whether the minimal interface replaces it.
bool fullPanelShows();
bool minimalUIShowing();

// The observable-constant table into its panel of the main interface.
void rebuildObservableConstantsTable();
// Both tables into their panels of the main interface. The value editors
// point into the model: a replaced model needs this before the next layout.
void rebuildFitParameterTables();

// Rows of the references whose data carry a scale factor (or an offset).
int createScaledDataUI(ZUI* panel);
int createOffsetDataUI(ZUI* panel);

// A five-column table panel attached to `parent`. With a title, a check box
// before it shows and hides it by the option "{optionName}Select".
ZUI* ocInteriorTablePanel(ZUI* parent, const char* optionName, const char* title);
// One constant's row (index: its place among the observable constants),
// with its bound rows around it when asked for and the constant is fitted;
// the value editor joins `tabs` when given.
void ocTableRowCreate(kinetics::ParameterInfo& p, int index, ZUI* panel, bool withBounds, std::vector<ZUI*>* tabs);
// The bound row; a constant without stored bounds gets both defaults first.
void createOcBoundariesUI(ZUI* panel, bool upper, const kinetics::ParameterInfo& p);
// Header and rows of one experiment's scale (or offset) constants, counted
// from 0, with "Apply To Data" when a factor is not neutral.
int ocExperimentScaleOrOffsetCreate(const std::vector<kinetics::ParameterInfo*>& constants, int experiment,
                                    ZUI* panel, bool offset);
// The editors of the scale and offset constants' common bounds.
int scaleOffsetBoundaryUICreate(ZUI* panel);
