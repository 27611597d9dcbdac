/*
 * Shows the outcome of a fit when "Mox_UpdateFitResults" arrives, choosing by the configured fit
 * function between the analytic results and the model results. For a model fit the container is
 * emptied and a new set of empty tables is built and attached; these are then found again by their
 * composed names and filled cell by cell from rows computed out of the document's last fit. The
 * names made while building must therefore match those looked up while filling. Title, status,
 * visibility and layout follow as queued messages once the cells are in place.
 */
#include "plug_pellan/_mox/ui/fit/fit_results_panel.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "fitting/config/analytic_types.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/fit/fit_results_rows.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/ui/fit/analytic_fit_results.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

// Header and parameter rows sit in two separate panels, so both take the same three columns and
// weights from here; changed in one alone, the titles would no longer stand over their values.
void makeParameterTable(ZUI* panel)
{
    panel->putS("layout", "table");
    panel->putI("table_cols", 3);
    panel->putF("table_colWeight1", 1.5f);
    panel->putF("table_colWeight2", 1.f);
    panel->putF("table_colWeight3", 1.f);
    panel->putS("panelColor", "moxSelected");
}

}  // namespace

// The caller must attach the returned panel. Prefix and index swap places between the names: 'm'
// and 0 give "mFitResults0Table" for the statistics but "lmParamTable0m" for the parameters.
ZUI* createResultsPanel(char prefix, int index)
{
    ZUI* outer = ZUI::factory(nullptr, "ZUIPanel");
    outer->putS("pack_side", "t");
    outer->putS("panelColor", "invisible");

    // A model fit has no series line, so no widget "mFitResults0SeriesText" exists to look up.
    if (prefix != 'm') {
        ZUI* series = addChild(outer, "ZUIText", fmt::format("{}FitResults{}SeriesText", prefix, index).c_str());
        series->putI("wordWrap", 1);
    }

    ZUI* statistics = addChild(outer, "ZUIPanel", fmt::format("{}FitResults{}Table", prefix, index).c_str());
    statistics->putS("layout", "table");
    statistics->putI("table_cols", 2);
    statistics->putF("table_colWeight1", 1.5f);
    statistics->putF("table_colWeight2", 2.f);
    statistics->putS("panelColor", "moxSelected");

    ZUI* header = addChild(outer, "ZUIPanel");
    makeParameterTable(header);
    for (const char* title : {"Param", "BestFit", "StdErr"}) addText(header, title)->putS("font", "subheader");

    makeParameterTable(addChild(outer, "ZUIPanel", fmt::format("lmParamTable{}{}", index, prefix).c_str()));
    return outer;
}

void updateModelFitResults()
{
    ZUI* container = findWidget("fitResultsContainer_model");
    if (!container) {
        trace("updateModelFitResults: the layout has no fitResultsContainer_model\n");
        return;
    }
    // The old panel goes first: the new one reuses its widget names, and the lookups below go by
    // name.
    container->killChildren();
    createResultsPanel('m', 0)->attachTo(container);

    mox::session::ProjectSession& session = theSession();
    const xcore::document::ProjectDocument& document = session.document();
    const fitting::FitResults& results = document.results.lastFit;
    const fitting::FitConfig& config = document.fitSetup.config;

    mox::panels::FitResultsRowsInput input;
    input.results = &results;
    input.config = &config;
    input.model = &document.model;
    input.normalization = mox::panels::getCombinedFitNormalizationModern(document.model, config, results);
    input.fitSolver = session.settings().solver.fitSolver;
    input.lastFitDomain = document.results.lastFitDomain;
    input.settingsChangedSinceFit = document.results.lastFitDirty != 0;
    const mox::panels::FitResultsRows rows = mox::panels::fitResultsRows(input);

    if (rows.errorScale > 1.0)
        std::printf("Errors were multiplied by %g to compensate for poor fit based on Chi2 / DOF >> 1\n",
                    rows.errorScale);

    // Two cells for each row, label then value, to match the two columns of this table.
    ZUI* statistics = findWidget("mFitResults0Table");
    for (const mox::panels::FitStatisticsRow& row : rows.statistics) {
        addText(statistics, row.label);
        ZUI* value = addText(statistics, row.value);
        if (row.wrap) {
            value->putI("wordWrap", 1);
            value->putS("layout_cellFill", "w");
        }
    }
    // Three cells for each row, in the order of the header titles. A cell left out would shift the
    // ones after it, so an empty error text is added as well.
    ZUI* parameters = findWidget("lmParamTable0m");
    for (const mox::panels::FitParameterRow& row : rows.parameters) {
        addText(parameters, row.name);
        addText(parameters, row.unit.empty() ? row.value : row.value + mox::panels::unitSuffix(row.unit));
        ZUI* error = addText(parameters, row.error);
        if (!row.errorColor.empty()) error->putS("textColor", row.errorColor.c_str());
    }

    zMsgQueue("type=ZUIShow toZUI=g_fitResultPanel");
    // Title and status are quoted because their text may hold spaces or quotes that would
    // otherwise break up the message.
    zMsgQueue("type=ZUISet key=text val=%s toZUI=g_fitResultTitle", zMsgQuoteValue(rows.title).c_str());
    zMsgQueue("type=ZUISet key=text val=%s toZUI=fitStatus", zMsgQuoteValue(rows.status).c_str());
    if (session.settings().simulation.plotStdErrBoundsTraces != 0) zMsgQueue("type=Mox_UpdateStdErrBoundaries");
    zMsgQueue("type=ZUILayout");
}

void handleMox_UpdateFitResults(ZHashTable* msg)
{
    const int function = theDocument().fitSetup.config.function;
    if (function == fitting::kNoFitFunction) return;
    if (function != fitting::kModelFitFunction) {
        updateAnalyticFitResults(msg->getI("repo", 0) != 0 ? 1 : 0);
        return;
    }
    // A repository update while the model fit is the chosen function leaves the model tables as
    // they are.
    if (msg->getI("repo", 0) != 0) return;
    updateModelFitResults();
}

namespace {
ZMsgRegister registerUpdateFitResults("Mox_UpdateFitResults", handleMox_UpdateFitResults);
}  // namespace
