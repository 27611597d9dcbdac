#pragma once
// The defaults an export dialog computes each time it opens: marker size,
// line width and brightness from the selected experiment's data, the axis
// labels and the bounds of the plot the user looks at.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/session/commands.h"

namespace kinetics {
class TraceRepository;
}

namespace mox::session {
class ProjectSession;
}

namespace mox::panels {

// 3 below 50 points, 2.5 up to 98, 2 from 99.
double getMarkerSizeForDataCount(int points);
// The noise relative to the span of the curves, as a width in points:
// 0.75 without a sigma (or without a span), else sigma / span x 152.4 within
// [0.25, 2].
double getLinewidthForSimExport(double sigma, double ySpan);

struct SimulationExportStats {
    // The smallest per-observable sigma; 1e300 when there is none.
    double sigma = 1e300;
    // Most time points among the measured traces of the observables.
    int points = 0;
    // Range of the simulated observables; minimum > maximum when none.
    double minimum = 1e300;
    double maximum = -1e300;
    double ySpan() const { return maximum - minimum; }
};

// Minimum and maximum over the simulated observable rows the experiment
// shows: with transformed observables, view mode 0 shows all but them and
// mode 1 only them; every other mode all rows.
std::pair<double, double> getObservableMinMaxForSimExport(const session::ProjectSession& session, int experiment);
SimulationExportStats getDataStatsForExportSimulation(session::ProjectSession& session, int experiment);

struct ExportMarkerDefaults {
    double markerSize = 3.0;
    double linewidth = 1.5;
    double lineBrightness = 1.0;
};
ExportMarkerDefaults exportMarkerDefaults(const SimulationExportStats& stats);

struct ExportBounds {
    double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
};

// A plot widget's view as the dialogs read it.
struct ExportPlotView {
    double x0 = 0.0, x1 = 1.0, y0 = 0.0, y1 = 1.0;
    double scaleX = 1.0, scaleY = 1.0;
    // The plot's own lower y before any zoom; its y0 when unset.
    std::optional<double> orgY0;
};

// The experiment plot's view scaled to data units (0..1 both ways without a
// plot). A negative lower y the user has not moved becomes 0 when the
// simulated curves never go below 0.
ExportBounds simulationExportBounds(const std::optional<ExportPlotView>& plot, double simulatedMinimum);
// The view scaled in single precision, as the data plots hold it.
ExportBounds dataPlotBounds(const ExportPlotView& plot);
// The first to last time and the lowest to highest value of the collection's
// traces (traces without times skipped); all 0 when none counts.
ExportBounds collectionExportBounds(const kinetics::TraceRepository& repository, int collectionId);

// The experiment's export axis labels ("Time (s)", "Concentration (uM)" unless set).
std::pair<std::string, std::string> simulationExportLabels(const session::ProjectSession& session, int experiment);

// The simulation kind's computed defaults as one options write.
session::WriteDocumentOptions simulationExportDefaults(const ExportMarkerDefaults& marker,
                                                       const std::pair<std::string, std::string>& labels,
                                                       const ExportBounds& bounds);
// The bound defaults of a fit or data kind; every kind but the analytic fit
// also gets them as its current values, so the dialog opens on the plot's view.
session::WriteDocumentOptions data2ExportBoundDefaults(const std::string& kind, const ExportBounds& bounds);

}  // namespace mox::panels
