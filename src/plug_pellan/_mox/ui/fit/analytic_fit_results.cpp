/*
 * Shows the stored results of the last analytic fit in the panel that belongs to it. The update
 * first checks the fit function and the container, then replaces the old result panels with new
 * ones and fills them by widget name. Statistics and parameters come from prepared rows, while
 * normalisation, series labels and concentrations are worked out from the session's document. At
 * the end it queues messages that show the result widgets and decide whether the plots against
 * concentration are offered, so those changes take effect after the function has returned.
 */
#include "plug_pellan/_mox/ui/fit/analytic_fit_results.h"

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fitting/analytic/analytic_series.h"
#include "fitting/config/analytic_types.h"
#include "fitting/results/fit_statistics.h"
#include "kinetics/model/labels.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/fit/analytic_results_rows.h"
#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"
#include "plug_pellan/_mox/ui/fit/fit_results_panel.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

using namespace mox::session;
namespace panels = mox::panels;

namespace {

// Function codes 1 to 8 can offer the plots against concentration. Code 1 gets the rate plot but
// no amplitude plot.
constexpr int kLinearCode = 1;
constexpr int kLastRateFunctionCode = 8;
constexpr int kSimulatedData = 1;

// One normalisation type per data set the fit used.
std::vector<int> fittedNormalizationTypes(int repo, const std::vector<int>& members)
{
    const ProjectSession& session = theSession();
    const xcore::document::ProjectDocument& document = session.document();
    const fitting::FitConfig& config = document.fitSetup.config;
    const fitting::FitResults& results = document.results.lastFit;
    std::vector<int> types;
    if (repo) {
        // Ids whose trace is no longer in the repository are skipped, so the list can be shorter
        // than the list of fitted ids.
        for (const std::int32_t id : results.batchIds) {
            if (const kinetics::Trace* trace = document.repository.get(id))
                types.push_back(fitting::resolveAnalyticNormType(*trace, config));
        }
        return types;
    }
    // A negative observable stands for none chosen and is read as the first one.
    const int observable = std::max(results.analyticObservable, 0);
    const auto& simulated = session.simulationState().experiments;
    for (const int member : members) {
        if (member < 0 || member >= static_cast<int>(document.model.experiments.size())) continue;
        // Simulated observables are used when the fit ran on simulated data and the simulation
        // covers this member. Otherwise the measured trace decides, and a member without one adds
        // no type.
        if (config.data == kSimulatedData && member < static_cast<int>(simulated.size())) {
            types.push_back(
                fitting::resolveAnalyticNormType(simulated[static_cast<std::size_t>(member)].observables, config));
            continue;
        }
        if (const auto trace = document.model.getMeasuredTrace(member, observable))
            types.push_back(fitting::resolveAnalyticNormType(*trace, config));
    }
    return types;
}

// Finds the widgets by names built from the index and the panel character. Panel 0 of the
// observable copy uses "aFitResults0SeriesText", "aFitResults0Table" and "lmParamTable0a", and the
// last name has the two parts in the opposite order. A widget that is not found is skipped, and
// the others are still filled.
void fillPanel(int index, char character, const panels::AnalyticResultsPanelRows& rows, const std::string& seriesText)
{
    if (ZUI* series = findWidget(fmt::format("{}FitResults{}SeriesText", character, index)))
        series->putS("text", seriesText.c_str());
    if (ZUI* statistics = findWidget(fmt::format("{}FitResults{}Table", character, index))) {
        for (const panels::FitStatisticsRow& row : rows.statistics) {
            addText(statistics, row.label);
            addText(statistics, row.value);
        }
    }
    if (ZUI* parameters = findWidget(fmt::format("lmParamTable{}{}", index, character))) {
        // This table is emptied before its rows go in, whereas the statistics rows above are
        // appended to what their table already holds.
        parameters->killChildren();
        for (const panels::FitParameterRow& row : rows.parameters) {
            addText(parameters, row.name);
            addText(parameters, row.value);
            ZUI* error = addText(parameters, row.error);
            // An empty colour leaves the text in the colour it was created with.
            if (!row.errorColor.empty()) error->putS("textColor", row.errorColor.c_str());
        }
    }
}

// Completes the message type "ZUI%s", giving ZUIShow or ZUIHide.
const char* showOrHide(bool shown) { return shown ? "Show" : "Hide"; }

}  // namespace

// Rebuilds the result panels from the session's last fit and refreshes whatever depends on them.
// The checks at the top return before any widget is touched, so a refused update leaves the
// earlier panels standing.
void updateAnalyticFitResults(int repo)
{
    repo = repo ? 1 : 0;
    const ProjectSession& session = theSession();
    const xcore::document::ProjectDocument& document = session.document();
    const fitting::FitConfig& config = document.fitSetup.config;
    const int function = config.function;
    if (!fitting::isAnalyticFitType(function)) {
        trace("updateAnalyticFitResults: the fit configuration holds no analytic function (%d)\n", function);
        return;
    }
    const std::string prefix = analyticPrefix(repo);
    const char character = repo ? 'r' : 'a';
    ZUI* container = findWidget(prefix + "fitResultsContainer_analytic");
    if (!container) {
        trace("updateAnalyticFitResults: the layout has no %sfitResultsContainer_analytic\n", prefix.c_str());
        return;
    }
    // Old panels must go first: the new ones reuse the same names, and the filling step finds its
    // widgets by name.
    container->killChildren();

    const fitting::FitResults& results = document.results.lastFit;
    const kinetics::System& model = document.model;
    const int selected = document.project.experimentSelected;
    // The members the fit itself takes from the selected experiment's series.
    std::vector<int> members;
    // Without a valid selected experiment the member list stays empty, and the later steps check
    // its size before reading from it.
    if (selected >= 0 && selected < static_cast<int>(model.experiments.size()))
        members = kinetics::getSeriesExperimentIndices(model, selected, true);
    const int n = panels::analyticResultsPanelCount(repo != 0, static_cast<int>(members.size()), results);
    // All panels are created and attached before the loop below fills them, since that loop looks
    // them up by name.
    for (int i = 0; i < n; ++i) createResultsPanel(character, i)->attachTo(container);

    const fitting::AnalyticNormalizationSummary normalization =
        fitting::summarizeAnalyticNormalization(fittedNormalizationTypes(repo, members));
    const bool showChi2OverDof =
        fitting::shouldShowChi2OverDof(config.forceHomogeneous, config.normalization, normalization.allNormalized);
    // Decides whether panel i shows its own entry of batchResults or the overall result. The entry
    // is read by the panel's index, so there must be one for each panel when this is true.
    const bool perMember = panels::analyticPerMemberResults(n, results);

    // Starts as a question of the function code alone. Later steps can only clear it: an empty
    // member label or a missing concentration withdraws the plots.
    bool concentrationLabels = function >= kLinearCode && function <= kLastRateFunctionCode;
    const bool concentrationSeries = repo && !results.batchIds.empty() &&
                                     panels::traceInConcentrationSeries(document.repository, results.batchIds[0]);
    // Later code reads this list with the index of the batch ids, so the two must stay parallel.
    // It is empty for the observable panel, which does not read it.
    const std::vector<std::optional<std::string>> concentrations =
        repo ? panels::fittedTraceConcentrations(document.repository, results.batchIds)
             : std::vector<std::optional<std::string>>{};

    for (int i = 0; i < n; ++i) {
        const fitting::FitResults& s = perMember ? results.batchResults[static_cast<std::size_t>(i)] : results;
        const panels::AnalyticResultsPanelRows rows =
            panels::analyticResultsPanelRows(s, results.errorsScaledBySigma, normalization.text, showChi2OverDof);
        // A scale of 1 or less prints nothing. A scale of 2.5 reports that the errors were
        // multiplied by 2.5, once for each panel it applies to.
        if (rows.errorScale > 1.0)
            std::printf("Errors were multiplied by %g to compensate for poor fit based on chi^2 / DOF >> 1\n",
                        rows.errorScale);
        std::string seriesText;
        // A single panel needs no text telling it apart from others, so its series text is set to
        // empty.
        if (n != 1) {
            if (repo) {
                const unsigned member = static_cast<unsigned>(i);
                seriesText = kinetics::repoSeriesMemberLabel(concentrationSeries, member, concentrations).label;
            } else if (i < static_cast<int>(members.size())) {
                const std::string label = kinetics::seriesMemberLabel(model, members[static_cast<std::size_t>(i)]);
                // One member without a label is enough to withdraw the concentration plots for the
                // whole result.
                if (label.empty()) concentrationLabels = false;
                seriesText = panels::analyticMemberSeriesText(label, i);
            }
        }
        fillPanel(i, character, rows, seriesText);
    }
    zMsgQueue("type=ZUIShow toZUI=%sfitResultPanel", prefix.c_str());
    if (ZUI* title = findWidget(prefix + "fitResultTitle"))
        title->putS("text", panels::analyticResultsTitle(results.chi2).c_str());
    ZUI::layoutRequest();

    zMsgQueue("type=ZUIShow toZUIGroup=%sfitResultActions", prefix.c_str());

    if (repo) {
        // Only a data set whose concentration is known gives a point of those plots.
        bool lastHasConcentration = false;
        for (std::size_t i = 0; i < results.batchIds.size(); ++i) {
            // Each data set still in the repository overwrites the flag, so the last of them
            // decides. Ids that are gone leave it unchanged.
            if (document.repository.get(results.batchIds[i])) lastHasConcentration = concentrations[i].has_value();
        }
        if (!lastHasConcentration) concentrationLabels = false;
    }
    // More than one member is required, which also makes front() valid. The labels contain free
    // text, so they are quoted to stay one value in the message.
    if (concentrationLabels && members.size() > 1) {
        const std::string seriesName = kinetics::seriesTypeName(model, members.front(), false);
        zMsgQueue("type=ZUISet key=text val=%s toZUI=%sratevconc",
                  zMsgQuoteValue(kinetics::rateVsConcLabel(seriesName)).c_str(), prefix.c_str());
        zMsgQueue("type=ZUISet key=text val=%s toZUI=%sampvconc",
                  zMsgQuoteValue(kinetics::ampVsConcLabel(seriesName)).c_str(), prefix.c_str());
    }
    // Three panels of function 1 show the rate plot and hide the amplitude plot. Three panels of
    // function 4 show both, provided the concentration checks passed. A single panel hides both.
    const bool plotsShown = n != 1 && concentrationLabels;
    zMsgQueue("type=ZUI%s toZUI=%sratevconc", showOrHide(plotsShown), prefix.c_str());
    zMsgQueue("type=ZUI%s toZUI=%sampvconc", showOrHide(plotsShown && function != kLinearCode), prefix.c_str());
    // This button exists for the raw-data copy, so its name is written with the prefix. An update
    // of the observable panel hides it.
    zMsgQueue("type=ZUI%s toZUI=rd_assignSigma", showOrHide(repo && normalization.noneNormalized));

    // A plot dialog that is open gets its message again so that it follows the new fit. Hidden
    // dialogs are left alone.
    if (const ZUI* dialog = findWidget("moxPlotDialog"); dialog && !dialog->hidden)
        zMsgQueue("type=Mox_RateVsConcDialog repo=%d", repo);
    if (const ZUI* dialog = findWidget("ampmoxPlotDialog"); dialog && !dialog->hidden)
        zMsgQueue("type=Mox_AmpVsConcDialog repo=%d", repo);
}
