/*
 * Fills the boundary table with one row per parameter that has bounds, along with its titles and
 * status lines, and handles the messages that change the export multiple and the bounding-fit
 * overlay. An update message passes a once-per-frame gate before it reaches the rebuild, while
 * direct calls to the rebuild skip the gate. The rebuild stores the export multiple in the session
 * and reads it back for the rows. With the overlay on, a rebuild that runs to its end also queues
 * the recomputation of the traces.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_boundary_table.h"

#include <optional>
#include <string>
#include <vector>

#include "fitting/config/varidome_settings.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/frame/varidome_staleness.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/varidome/varidome_perf.h"
#include "plug_pellan/_mox/ui/varidome/varidome_table_rules.h"
#include "trace_log/trace_log.h"
#include "plug_pellan/_mox/operations/varidome.h"

namespace {

namespace session = mox::session;

// The gate is asked only by the message handler. The count rises in the rebuild itself, so it
// takes in direct calls and rebuilds that end early.
struct BoundaryTableBuilds {
    OncePerFrameGate gate;
    int count = 0;
};

BoundaryTableBuilds& tableBuildState() { return moxUi().state<BoundaryTableBuilds>(); }

// The running job's live phase when there is one, else the results' status.
int boundaryPhase(const session::ProjectSession& s)
{
    if (const std::optional<fitting::VaridomePhase> live = s.varidomeLivePhase()) return static_cast<int>(*live);
    return s.varidomeResults() ? s.varidomeResults()->status : 0;
}

void addHeader(ZUI* table, const char* text) { addText(table, text)->putS("style", "styleSubheader"); }

// Cells are added in reading order, three headers and then three per parameter, so a name must add
// all of its cells or none. Two names of which one has no bounds give 3 + 3 = 6 cells.
void fillRows(ZUI* table, const std::vector<std::string>& names, const fitting::VaridomeResults& results,
              double exportMultiple, const fitting::SearchLimits& limits)
{
    addHeader(table, "Parameter");
    addHeader(table, "Lower Bound");
    addHeader(table, "Upper Bound");
    for (const std::string& name : names) {
        const std::optional<fitting::CurveBounds> bounds = fitting::curveBounds(results, name, exportMultiple);
        if (!bounds) continue;
        const fitting::BoundsAtSearchLimit ends = fitting::curveBoundsAtSearchLimit(results, name, *bounds, limits);
        addText(table, name);
        const std::string unit = mox::panels::rateConstantUnitOf(*theSession().model(), name);
        const double best = fitting::bestFitValueForParam(results, name);
        addText(table, varidomeBoundCellText(bounds->min, best, ends.lower, unit));
        addText(table, varidomeBoundCellText(bounds->max, best, ends.upper, unit));
    }
}

}  // namespace

void rebuildVaridomeBoundaryTable()
{
    VaridomeScopedPerfTimer timer(kVaridomePerfName, "Mox_UpdateVaridomeBoundaryTable");
    ++tableBuildState().count;
    session::ProjectSession& s = theSession();
    setWidgetText("varidomeThresholdNote", varidomeThresholdNote(s.settings().varidome.varidomeSSETolerance,
                                                                 s.settings().varidome.varidomeColorBoundary));
    // Emptied before the early returns below, so a rebuild that finds nothing to show leaves no
    // old rows behind. The results title and the status lines keep their text in that case.
    ZUI* table = emptiedPanel("varidomeBoundariesTable");
    setWidgetText("varidomeBoundsTitle", "");
    if (!s.varidomeResults()) return;
    // A run keeps the earlier rows until its own boundaries replace them.
    const fitting::VaridomeResults& results = s.varidomeShownResults();
    const bool earlierRows = session::jobBusy(s.varidomeState()) && !results.boundaries.empty();
    // Rows need phase 2 or later, or a busy job with earlier boundaries to show. In phase 1 with
    // no boundaries the rebuild ends here; in phase 1 of a run that follows a finished one it goes
    // on with the earlier rows.
    if (boundaryPhase(s) < 2 && !earlierRows) return;
    const fitting::FitResults* modelFit = theDocument().results.hasLastFit ? s.varidomeModelFit() : nullptr;
    const std::vector<std::string> names = boundaryTableParamNames(modelFit, *s.model(), results);
    varidomePerfMetric(kVaridomePerfName, "boundaryTableParamCount", static_cast<double>(names.size()));

    const double sseTolerance = s.settings().varidome.varidomeSSETolerance;
    const double threshold = boundaryTitleThreshold(results, sseTolerance);
    // The table always shows the colour boundary, whatever the editor set before.
    s.setVaridomeExportMultiple(fitting::varidomeExportMultiple(s.settings().varidome.varidomeColorBoundary));
    // Read only after the setter above, so that the rows and the bounds title use the multiple now
    // stored.
    const double exportMultiple = s.settings().varidome.exportMultiple;
    if (table) {
        fillRows(table, names, results, exportMultiple,
                 xcore::operations::varidomeSearchLimits(theDocument(), s.settings()));
        setWidgetText("varidomeBoundsTitle", boundaryBoundsTitle(exportMultiple));
    }

    // A stored tolerance of 1 or more (no run takes it) would leave the colour boundary no value to take.
    if (ZUI* editor = findWidget("paramBoundsThreshold"); editor && fitting::sseToleranceRefusal(sseTolerance).empty())
        editor->putD("rangeLow", threshold > 0.0 ? threshold : sseTolerance);
    if (threshold > 0.0) setWidgetText("varidomeResults", boundaryTitleText(threshold));

    const int kind = fitting::varidomeStatusKind(results, session::jobBusy(s.varidomeState()));
    setWidgetText("varidomeStatus", varidomeStatusText(kind, results.elapsedSeconds));
    // Results marked stale keep saying so, as they did before the rebuild or the save.
    setWidgetText("varidomeStatus2", results.reservedFlag ? std::string(kVaridomeStaleText)
                                                          : varidomeRefinedText(varidomeRefinedFitCount(results)));

    ZUI::layoutRequest();
    if (s.settings().simulation.plotVaridomeBoundsTraces != 0) zMsgQueue("type=Mox_UpdateVaridomeBoundaries");
}

int varidomeBoundaryTableBuilds() { return tableBuildState().count; }

void resetVaridomeBoundaryTable()
{
    tableBuildState().gate = OncePerFrameGate{};
    tableBuildState().count = 0;
}

void handleMox_UpdateVaridomeBoundaryTable(ZHashTable*)
{
    // A deferred message comes back through this same handler, so it is put to the gate again in
    // its later frame.
    switch (tableBuildState().gate.request(zTimeFrameCount)) {
    case OncePerFrameGate::Build: rebuildVaridomeBoundaryTable(); break;
    // Built this frame already: one rebuild next frame takes in what changed since.
    case OncePerFrameGate::Defer: zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable __countdown__=1"); break;
    case OncePerFrameGate::Covered: break;
    }
}

void handleMox_UpdateColorBoundaries(ZHashTable* msg)
{
    session::ProjectSession& s = theSession();
    const double fraction = msg->getD("val", 0.0);
    // Without a result the stored multiple stays as it is. Only a fraction that is zero, negative
    // or NaN is logged; a positive one that yields no multiple passes silently.
    if (const std::optional<double> multiple = exportMultipleForFraction(fraction, s.settings().varidome.exportMultiple))
        s.setVaridomeExportMultiple(*multiple);
    else if (!(fraction > 0.0))
        trace("Mox_UpdateColorBoundaries: fraction %g ignored\n", fraction);
}

void handleMox_PlotVaridomeBoundingFits(ZHashTable* msg)
{
    session::ProjectSession& s = theSession();
    const kinetics::SimulationSettings& overlay = s.settings().simulation;
    const int on = msg->getI("val", 0) != 0 ? 1 : 0;
    // Both sides are reduced to 0 or 1 first, so a stored 2 and a message value of 1 count as
    // equal and nothing is redone.
    if (on == (overlay.plotVaridomeBoundsTraces != 0 ? 1 : 0)) return;
    int stdErr = overlay.plotStdErrBoundsTraces;
    if (on) {
        // The two overlays are never drawn together.
        if (stdErr != 0) {
            if (ZUI* toggle = findWidget("plotStdErrBoundTraces")) {
                toggle->putI("selected", 0);
                toggle->dirty();
            }
            // Cleared even when the toggle widget is not found, so the call below turns the other
            // overlay off in either case.
            stdErr = 0;
        }
        zMsgQueue("type=Mox_UpdateVaridomeBoundaries __countdown__=1");
    }
    // Switching off passes the standard-error overlay on as it was; the best-fit overlay is passed
    // on unchanged both ways.
    s.setPlotOverlay(on, stdErr, overlay.plotBestModelFit);
}

void handleMox_UpdateVaridomeBoundaries(ZHashTable*) { theSession().apply(session::UpdateVaridomeBoundaryTraces{}); }

namespace {
// The strings queued above reach their handlers by these names, so the two must be renamed
// together.
const ZMsgRegister registerVaridomeBoundaryTable{
    {"Mox_UpdateVaridomeBoundaryTable", handleMox_UpdateVaridomeBoundaryTable},
    {"Mox_UpdateColorBoundaries", handleMox_UpdateColorBoundaries},
    {"Mox_PlotVaridomeBoundingFits", handleMox_PlotVaridomeBoundingFits},
    {"Mox_UpdateVaridomeBoundaries", handleMox_UpdateVaridomeBoundaries},
};
}  // namespace
