/*
 * Drives the analytic fit panels, whose copies share this code and differ by the repo number and
 * the widget prefix it selects. Messages carry the control flow: a table update rebuilds the
 * parameter editors and queues an evaluation, which computes the guess curve and stores it in the
 * session. The editors point straight into the session's parameter table, so they must be
 * destroyed before that table is set up again. Edits come back as messages that evaluate the
 * curve, remember a start value or change a constraint. Starting a fit gathers function, data
 * source, selection and table use into one session command.
 */
#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fitting/analytic/analytic_fit_params.h"
#include "fitting/config/analytic_types.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/analytic_fit_values.h"
#include "plug_pellan/_mox/panels/fit/analytic_fit_rows.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/fit/model_fit_completion.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "tovracore/config/folders.h"
#include "trace_log/trace_log.h"

using namespace mox::session;
namespace panels = mox::panels;

namespace {

constexpr int kPolynomialCode = 9;
// The table's polynomial starts with a0..a3 whatever the degree setting.
constexpr int kTablePolynomialDegree = 3;

// Any non-zero value counts as 1, so the result can index the session's parameter tables directly.
// A message without the key means the observable panel.
int repoOf(ZHashTable* msg) { return msg->getI("repo", 0) != 0 ? 1 : 0; }

// Joins prefix and base name: "ft9" is looked up as "ft9" for repo 0 and as "rd_ft9" for repo 1. A
// layout may lack the widget, so callers test the result for null.
ZUI* copyWidget(int repo, const char* name)
{
    return ZUI::zuiFindByName((std::string(analyticPrefix(repo)) + name).c_str());
}

const fitting::AnalyticFitParams& tableOf(int repo) { return theSession().analyticParams()[static_cast<std::size_t>(repo)]; }

// Keeps a missing button apart from an unselected one, because the choice of the data source
// receives both states.
panels::LayoutButton layoutButton(const char* name)
{
    ZUI* button = ZUI::zuiFindByName(name);
    if (!button) return panels::LayoutButton::Absent;
    return button->getI("selected", 0) ? panels::LayoutButton::Selected : panels::LayoutButton::Clear;
}

// The editors of one parameter: its name, the hold-fixed box and the start value.
ZUI* addParameterRow(ZUI* table, fitting::AnalyticParam& param, int repo)
{
    addText(table, panels::analyticParamLabel(param.name));

    ZUI* fixed = addFixedToggle(table);
    // Both messages end in handleMox_HoldAnalyticParamFixedChanged, which reads the parameter name
    // from "which". Selecting and unselecting differ in the constraint number alone.
    fixed->putS("sendMsgOnSelect",
                fmt::format("type=Mox_HoldAnalyticParamFixedChanged constraint=1 which={} repo={}", param.name, repo)
                    .c_str());
    fixed->putS("sendMsgOnUnselect",
                fmt::format("type=Mox_HoldAnalyticParamFixedChanged constraint=0 which={} repo={}", param.name, repo)
                    .c_str());
    // Constraint 1 means held fixed. Constraint 2 leaves this box clear and puts a lower limit of
    // zero on the value editor further down.
    fixed->putI("selected", param.constraint == 1 ? 1 : 0);

    // Named so that a script can type into it.
    const std::string name = fmt::format("{}analyticFitValue{}", analyticPrefix(repo), param.name);
    ZUI* value = addChild(table, "ZUIVar", name.c_str());
    value->putS("style", "styleMoxTwiddler");
    // The editor works on the table's own number, with no copy in between. The parameter must
    // therefore stay at this address for as long as the editor exists.
    value->putP("valPtr", &param.value);
    value->putS("type", "double");
    value->putI("stdNotationPowLimit", 3);
    value->putI("significantDigits", 3);
    value->putI("formatShortest", 1);
    // While the value is changing, the message has no "param", so the curve alone is evaluated.
    // The message for a completed edit names the parameter, which also stores its value in the
    // project options.
    value->putS("sendMsgOnVarChanging", fmt::format("type=Mox_EvaluateAnalyticGuesses repo={}", repo).c_str());
    value->putS("sendMsgOnEditComplete",
                fmt::format("type=Mox_EvaluateAnalyticGuesses repo={} param={}", repo, param.name).c_str());
    if (param.constraint == 2) value->putD("rangeLow", 0.0);
    value->putS("layout_cellFill", "w");
    return value;
}

// The time window of the copy's guess curve.
panels::AnalyticTimeWindow guessWindow(int repo)
{
    // The raw-data copy takes its window from the selected collection and falls back to a default
    // window when none is selected. The observable copy uses the selected experiment.
    if (repo) {
        const ShowRepositoryItem selected = selectedRepositoryItem();
        if (selected.collectionId < 0) return {};
        return panels::analyticCollectionGuessWindow(*theSession().repository(), selected.collectionId);
    }
    const xcore::document::ProjectDocument& document = theDocument();
    return panels::analyticExperimentGuessWindow(document.model, document.project.experimentSelected);
}

}  // namespace

const char* analyticPrefix(int repo) { return repo ? "rd_" : ""; }

// Tries the codes upwards from 1 and stops at the first selected button, so the lowest code wins.
// Buttons the layout lacks are passed over.
int getFitFunctionOrdinal(int repo)
{
    for (int code = 1; code <= fitting::kAnalyticFunctionCount; ++code) {
        ZUI* button = copyWidget(repo, fmt::format("ft{}", code).c_str());
        if (button && button->getI("selected", 0)) return code;
    }
    return 0;
}

void updateAnalyticFitImage(int repo)
{
    ZUI* picture = copyWidget(repo, "analyticFunctionImage");
    if (!picture) return;
    // With no function selected the code is 0, and the picture becomes "afit0.png".
    const std::string file = fmt::format("afit{}.png", getFitFunctionOrdinal(repo));
    picture->putS("filename", pluginPath(file.c_str()).c_str());
}

// Needs both the outer panel and the copy's parameter panel to exist with their hidden flags
// clear. A configured table alone is not enough: when its panel is hidden, the fit is started
// without the table's values.
bool userDirectedAFitIsActive(int repo)
{
    // The outer panels are named apart, without the copy's prefix.
    const ZUI* outer = ZUI::zuiFindByName(repo ? "rawDataFittingPanel" : "observableOptionsPanel");
    const ZUI* params = copyWidget(repo, "analyticFitParamsPanel");
    if (!outer || outer->hidden || !params || params->hidden) return false;
    return tableOf(repo).isConfigured();
}

void saveAnalyticParamValue(const fitting::AnalyticFitParams& table, int repo, const char* name)
{
    const fitting::AnalyticParam* param = table.paramByName(name);
    if (!param) return;
    DocumentOption option;
    // The key is built from the copy, the function and the parameter name, so a value is stored
    // for one function in one panel and not for the name at large.
    option.key = mox::analyticStartValueKey(repo, fitting::toLegacyFuncType(table.type), name);
    option.value = param->value;
    theSession().apply(WriteDocumentOptions{{std::move(option)}});
}

void holdObservableOptionsPanel()
{
    if (ZUI* options = ZUI::zuiFindByName("observableOptionsPanel")) options->putI("immortal", 1);
}

void releaseObservableOptionsPanel()
{
    ZUI* options = ZUI::zuiFindByName("observableOptionsPanel");
    if (!options) return;
    // The flag has to be cleared before die(). A panel that still has a parent is left to go with
    // that parent.
    options->putI("immortal", 0);
    if (!options->parent) options->die();
}

// Queues the rebuild instead of running it here. Without "paramDefaults" in the message, the
// rebuild does not ask for the defaults.
void handleMox_UpdateAnalyticFit(ZHashTable* msg)
{
    zMsgQueue("type=Mox_UpdateAnalyticFitUIAndEvaluate repo=%d", repoOf(msg));
}

void handleMox_UpdateAnalyticFitUIAndEvaluate(ZHashTable* msg)
{
    const int repo = repoOf(msg);
    updateAnalyticFitImage(repo);
    ZUI* tablePanel = copyWidget(repo, "analyticFitParams");
    if (!tablePanel) {
        trace("Mox_UpdateAnalyticFitUIAndEvaluate: the layout has no %sanalyticFitParams\n", analyticPrefix(repo));
        return;
    }
    // The editors point into the table: they go before the table changes.
    tablePanel->killChildren();
    // The last field is true for an ordinary update and false when the message has
    // paramDefaults=1, as the reset handler sends it. The function comes from the selected button,
    // so the picture and the table agree.
    theSession().apply(mox::session::InitAnalyticParams{repo != 0, getFitFunctionOrdinal(repo), kTablePolynomialDegree,
                                                        msg->getI("paramDefaults", 0) == 0});
    // Fetched after the command has set up the table, because the new editors keep pointers into
    // what this returns.
    fitting::AnalyticFitParams& table = analyticTableForInPlaceEdits(repo);

    std::vector<ZUI*> editors;
    for (const int index : panels::analyticParamDisplayOrder(table))
        editors.push_back(addParameterRow(tablePanel, table.params[static_cast<std::size_t>(index)], repo));
    // The editors were collected in display order, so tabbing follows the rows as they are shown.
    setupZUIVarTabbing(editors);
    ZUI::layoutRequest();
    zMsgQueue("type=Mox_EvaluateAnalyticGuesses repo=%d", repo);
}

void handleMox_ResetAnalyticFitParams(ZHashTable* msg)
{
    zMsgQueue("type=Mox_UpdateAnalyticFitUIAndEvaluate paramDefaults=1 repo=%d", repoOf(msg));
}

void handleMox_HoldAnalyticParamFixedChanged(ZHashTable* msg)
{
    SetAnalyticParamConstraint command;
    command.repository = repoOf(msg) != 0;
    command.name = msg->getS("which", "");
    // Any non-zero number holds the parameter fixed, and zero or a missing key releases it.
    command.constraint = msg->getI("constraint", 0) != 0;
    theSession().apply(std::move(command));
}

// Takes the current start values, evaluates the function over the panel's time window and stores
// the x and y values in the session. An unconfigured table ends the call early, so no start value
// is saved then either.
void handleMox_EvaluateAnalyticGuesses(ZHashTable* msg)
{
    const int repo = repoOf(msg);
    const fitting::AnalyticFitParams& table = tableOf(repo);
    if (!table.isConfigured()) return;
    const panels::AnalyticTimeWindow window = guessWindow(repo);
    StoreAnalyticEvaluation command;
    command.repository = repo != 0;
    command.x = mox::analyticGuessTimes(window.begin, window.end);
    fitting::evaluateAnalyticParams(table, command.x, command.y);
    theSession().apply(std::move(command));
    if (msg->has("param")) saveAnalyticParamValue(table, repo, msg->getS("param", ""));
}

void handleMox_PolynomialDegree(ZHashTable* msg)
{
    const int repo = repoOf(msg);
    mox::session::ProjectSession& session = theSession();
    // The settings are copied before the change so that the project is marked unsaved only when
    // the degree really differs.
    const xcore::Settings before = session.settings();
    session.setPolynomialDegree(msg->getI("val", 0));
    session.markUnsavedIfSettingsChanged(before);
    ZUI* polynomial = copyWidget(repo, fmt::format("ft{}", kPolynomialCode).c_str());
    // A new degree matters to the polynomial alone, so the fit is repeated only if that function
    // is selected. The parameter table is not rebuilt, since its polynomial has a fixed degree.
    if (polynomial && polynomial->getI("selected", 0))
        zMsgQueue("type=Mox_PerformAnalyticFit repo=%d", repo);
}

void handleMox_PerformAnalyticFit(ZHashTable* msg)
{
    ProjectSession& session = theSession();
    // Only one fit, model or analytic, runs at a time.
    if (jobBusy(session.fitState())) return;
    const int repo = repoOf(msg);

    // Both copies switch together although one of them started the fit, because the other must not
    // offer a second start. The model fit buttons are disabled for the same reason. All this comes
    // after the busy check, so a refused request leaves the buttons alone.
    fitWidgetShow("stopSingleFit", true);
    fitWidgetShow("rd_stopSingleFit", true);
    fitWidgetShow("performAnalyticFit", false);
    fitWidgetShow("rd_performAnalyticFit", false);
    fitWidgetDisable("performModelFit1", true);
    fitWidgetDisable("performModelFit2", true);
    ZUI::layoutRequest();

    StartAnalyticFit command;
    command.repository = repo != 0;
    command.message = repo ? "repo=1" : "";
    command.function = getFitFunctionOrdinal(repo);
    // -1 while no observable has opened the panel: the first one is fitted.
    if (ZUI* options = ZUI::zuiFindByName("observableOptionsPanel"))
        command.observable = std::max(options->getI("whichObservable", 0), 0);
    command.data = panels::analyticDataSource(repo != 0, layoutButton("dt1"), layoutButton("dt2"));
    if (repo) {
        const ShowRepositoryItem selected = selectedRepositoryItem();
        // A selected trace takes precedence over its collection. Trace 7 in collection 3 gives {2,
        // 7, 3}, while collection 3 alone gives {1, 3, -1}. With neither selected, the command
        // keeps its default selection.
        if (selected.traceId >= 0) {
            command.selection = {2, selected.traceId, selected.collectionId};
        } else if (selected.collectionId >= 0) {
            command.selection = {1, selected.collectionId, -1};
        }
    }
    command.useParams = userDirectedAFitIsActive(repo);
    command.startTime = zTimeNow();
    session.apply(std::move(command));
}

namespace {
// Ties the message names to their handlers when the program's static objects are built. The
// strings must match the "type=" values queued elsewhere, including those in the editor messages
// above.
const ZMsgRegister registerAnalyticFitPanel{
    {"Mox_UpdateAnalyticFit", handleMox_UpdateAnalyticFit},
    {"Mox_UpdateAnalyticFitUIAndEvaluate", handleMox_UpdateAnalyticFitUIAndEvaluate},
    {"Mox_ResetAnalyticFitParams", handleMox_ResetAnalyticFitParams},
    {"Mox_HoldAnalyticParamFixedChanged", handleMox_HoldAnalyticParamFixedChanged},
    {"Mox_EvaluateAnalyticGuesses", handleMox_EvaluateAnalyticGuesses},
    {"Mox_PolynomialDegree", handleMox_PolynomialDegree},
    {"Mox_PerformAnalyticFit", handleMox_PerformAnalyticFit},
};
}  // namespace
