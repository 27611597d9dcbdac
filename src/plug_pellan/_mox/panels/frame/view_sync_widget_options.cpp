/*
 * Two constant tables pair widget names with view option names, and the accessors hand them out as
 * spans without copying.
 */
#include "plug_pellan/_mox/panels/frame/view_sync_widget_options.h"

#include <array>

namespace mox::panels {

namespace {

// The size must match the rows: a larger number would leave trailing entries with empty names.
constexpr std::array<WidgetViewOption, 6> kSectionToggles{{
    {"toggleProjectEditor", "uiSection_Project"},
    {"toggleModelEditor", "uiSection_Model"},
    {"toggleDataFitEditor", "uiSection_DataFit"},
    {"toggleVaridomeEditor", "uiSection_Varidome"},
    {"toggleExperimentEditor", "uiSection_Experiment"},
    {"toggleDataRepository", "uiSection_DataRepository"},
}};

constexpr std::array<WidgetViewOption, 2> kPlotModes{{
    {"plotSingleExp", "ExperimentEditorPlotSingle"},
    {"plotSingleData", "DataRepoPlotSingle"},
}};

}  // namespace

// The table has static storage, so the span stays valid.
std::span<const WidgetViewOption> sectionToggleViewOptions() { return kSectionToggles; }
std::span<const WidgetViewOption> plotModeViewOptions() { return kPlotModes; }

}  // namespace mox::panels
