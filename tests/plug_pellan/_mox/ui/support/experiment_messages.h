/*
 * Holds a fixed two-level table of message names and flattens it on request into one list of
 * strings. The table is built on the first call and then shared by reference, while the flat list
 * is built afresh from it on each call. A name added to a group therefore reaches both views
 * without a second edit.
 */
#pragma once
// The experiments panel's message names, grouped by what they serve: the
// table that the registration test and the program run both go through.

#include <string>
#include <vector>

namespace moxtest {

struct MessageGroup {
    const char* what;
    // Bare pointers, not copies: the text must outlive the table, as string literals do. Comparing
    // two entries with == compares addresses, not spelling.
    std::vector<const char*> names;
};

inline const std::vector<MessageGroup>& experimentPanelMessages()
{
    // Being local to an inline function, this is one object for the whole program, so references
    // to it stay valid between calls. Not every name starts with "Mox_" (see "ZUIReshape"), so a
    // prefix test would miss some.
    static const std::vector<MessageGroup> table = {
        {"experiment list and options",
         {"Mox_NewExperiment", "Mox_CopyExperiment", "Mox_DeleteExperiment", "Mox_ExperimentSelect",
          "Mox_IntegratorErrorTolerance", "Mox_ExperimentDescEdit", "Mox_ExcludeFromGlobalFits", "Mox_FitWeight",
          "Mox_FitWeightProfile", "Mox_FitWeightProfileEdit", "Mox_FitWeightProfileEditComplete",
          "Mox_SingleMolecule", "Mox_SingleMoleculeRate"}},
        {"mixing steps and observables",
         {"Mox_NewMixingStep", "Mox_DelMixingStep", "Mox_MixingStepSelect", "Mox_MixstepDomain",
          "Mox_SimulationDurationEdited", "Mox_MixstepDilutionEdited", "Mox_ObservableExpressionChanged", "Mox_ObservablePlotCheckChanged",
          "Mox_ObservableEditColor", "Mox_ObservableSetColor", "Mox_ShowObservableOptions",
          "Mox_HideObservableOptions", "Mox_CreateExtCoefsForObs", "Mox_RemoveExtCoefsFromObs",
          "Mox_ObsConstValueEdit", "Mox_ObsConstantEdited", "Mox_ExpViewRebuild"}},
        {"plot flags",
         {"Mox_ExperimentPlotCheck", "Mox_PlotCombined", "Mox_AutoScale", "Mox_PlotSimSteps", "Mox_PlotLogX",
          "Mox_MinExpLogX", "Mox_PlotResiduals", "Mox_ThickLines", "Mox_PlotSmoothing",
          "Mox_PlotTransformedObservables"}},
        {"concentrations, series and titrations",
         {"Mox_HoldInitialConcFixedChanged", "Mox_InitialConcEdit", "Mox_InitialConcEditpH",
          "Mox_InitialConcSeriesEdit", "Mox_InitialConcSeriesEditpH", "Mox_VoltageOrTemperatureEdit",
          "Mox_VoltageOrTemperatureSeriesEdit", "Mox_IncrementalTitration", "Mox_TitrationProfile",
          "Mox_ChooseTitrationProfile", "Mox_SetTitrationProfile"}},
        {"simulation export and endpoints",
         {"Mox_ExportSimPanel", "Mox_exportSimEPSAxis1Label", "Mox_exportSimEPSAxis2Label",
          "Mox_ExportSimChooseFile", "Mox_ExportSim", "Mox_EndpointPanel", "Mox_UpdateEndpoints",
          "Mox_ExportEndpointsAs", "Mox_ExportEndpoints"}},
        {"plot labels and resize", {"Mox_ExperimentPlotsChangedSize", "ZUIReshape"}},
        {"data generation",
         {"Mox_ClearData", "Mox_GenerateDataPanel", "Mox_ExportSimulation", "Mox_genDataFixedStepsize",
          "Mox_AddSimulationDataForExperiment", "Mox_GenerateData", "Mox_SpectraFolder", "Mox_SetSpectraFolder",
          "Mox_ClearSpectra"}},
    };
    return table;
}

// Names come out in table order with the group titles dropped: the first group has 13 names, so
// index 13 is "Mox_NewMixingStep". Nothing is sorted or merged, so a name listed twice would
// appear twice.
inline std::vector<std::string> experimentPanelMessageNames()
{
    std::vector<std::string> names;
    // Each pointer becomes a std::string here, so callers can compare by content and change their
    // list without touching the table.
    for (const MessageGroup& group : experimentPanelMessages())
        for (const char* name : group.names) names.emplace_back(name);
    return names;
}

}  // namespace moxtest
