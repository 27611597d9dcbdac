#pragma once
// The calls into a panel family made from below it: by the frame at fixed points
// (start-up, New, Open, the simulation cycle) and by a family that stands below the
// one it must reach (see ARCHITECTURE.md for which family may include which). The
// owning family fills its slots when the program loads (its `<family>_hooks.cpp`);
// an empty slot does nothing and answers false, 0 or null. Main thread only.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class ZHashTable;
class ZUI;
namespace xcore::document {
class ProjectDocument;
}

template <class Signature>
class PanelHook;

template <class Result, class... Args>
class PanelHook<Result(Args...)> {
public:
    PanelHook& operator=(std::function<Result(Args...)> call)
    {
        call_ = std::move(call);
        return *this;
    }
    Result operator()(Args... args) const
    {
        if (call_) return call_(std::forward<Args>(args)...);
        if constexpr (!std::is_void_v<Result>) return Result{};
    }

private:
    std::function<Result(Args...)> call_;
};

struct PanelHooks {
    // The panels' lifecycle (frame/panels_frame.cpp, frame/document_editors.cpp):
    // torn down before the document's lists are replaced, built again after.
    PanelHook<void()> viewExperimentsCreate;  // experiments
    PanelHook<void()> viewExperimentsRemove;
    PanelHook<void()> viewModelFSCreate;  // model_view
    PanelHook<void()> viewModelRemove;
    PanelHook<void(int)> viewDataCreate;  // repository
    PanelHook<void()> viewDataRemove;
    PanelHook<void(int)> varidomeListCreate;  // varidome
    PanelHook<void()> varidomeListRemove;
    PanelHook<void()> closeVaridomeRangesDialog;
    PanelHook<void()> clearMinimalUITables;  // dialogs
    PanelHook<void()> rebuildMinimalUITables;
    PanelHook<void()> rebuildRateTablesOnMovedParameters;  // model
    PanelHook<void()> rebuildFitParameterTables;  // fit
    PanelHook<void()> updateModelFitResults;
    PanelHook<void()> plotsLayout;  // plots
    PanelHook<void()> updateVaridomeSettingsUI;  // settings
    PanelHook<void()> updateSimulationSettingsUI;

    // The simulation cycle's refreshes (frame/simulation_cycle.cpp).
    PanelHook<void(int, int)> updateExperimentLegend;  // plots
    PanelHook<void(int, bool, bool, bool)> updateAutoScaleValues;
    PanelHook<void()> runAutotest;  // mox_test

    // Calls a family makes into one above it.
    PanelHook<void(int)> resetDatafit;  // fit
    PanelHook<void()> updateFitUIButtons;
    PanelHook<bool(int)> userDirectedAFitIsActive;
    PanelHook<int(ZUI*, int, int, std::vector<ZUI*>&, int)> mixstepConcentrationsPanelPopulate;  // experiments
    PanelHook<void()> createVaridomeUI;  // varidome
    PanelHook<void()> updateDataRepositoryItemText;  // repository
    PanelHook<void(int, int)> updateSystemParameterizationForSVDAndSpectra;
    PanelHook<int(int)> experimentAmplitudesCollection;
    PanelHook<void(int, int)> setSelectedCollection;
    PanelHook<void(ZHashTable*)> handleMox_UpdateProjectDataList;
    PanelHook<void(int)> adjustMinimalUIHeightByLines;  // dialogs
    PanelHook<void(ZHashTable*)> handleMox_VisitWebsite;
    // A measured-data import is being read, waits for its mapping or is being stored; and why
    // the import of a file did not end in stored traces (empty when it did).
    PanelHook<bool()> importBusy;  // data_import
    PanelHook<std::string(const std::string&)> importProblem;
    PanelHook<bool(const std::string&, xcore::document::ProjectDocument&&)> openReadProjectFile;  // project
    PanelHook<bool(const std::string&)> modelSave;
};

PanelHooks& panelHooks();

// A family's slots, filled when the program loads:
//   const PanelHookRegistration registration([](PanelHooks& hooks) { hooks.x = ...; });
struct PanelHookRegistration {
    explicit PanelHookRegistration(void (*fill)(PanelHooks&)) { fill(panelHooks()); }
};
