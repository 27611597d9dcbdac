/*
 * Switches the fitted scale or offset constants of an experiment series on and off, and moves
 * their fitted values into the measured-data references. Two constant SeriesKind records hold what
 * differs, and each message handler passes one of them to a function shared by both kinds. A
 * switch message is resolved to the series master and ends in applySwitch, which applies the
 * session command and compares the expressions before and after. Applying factors changes the data
 * references first and then queues the switch message to turn the kind off. Turning on one kind by
 * message turns the other off.
 */
#include "plug_pellan/_mox/ui/experiments/series_scaling.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/fit/fit_parameter_tables.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

// What differs between series scaling and series offsets.
struct SeriesKind {
    bool offset;
    // A pointer to member, so the shared functions can read either kind's switch from the metadata
    // with one expression.
    bool kinetics::ExperimentMetadata::*flag;
    const char* constant;
    // The constant's value that leaves the data as they are.
    double neutral;
    // Start of the check box's widget name; the master's experiment index follows it.
    const char* check;
    // Type of the message that switches the kind, which applyFittedFactors queues; it must match a
    // name registered at the end.
    const char* message;
    const char* boxTitle;
};

constexpr SeriesKind kScaling{false, &kinetics::ExperimentMetadata::fitSeriesWithScaling, "scale", 1.0,
                              "seriesScaling", "Mox_FitSeriesWithScaling", "Observable Scaling"};
constexpr SeriesKind kOffset{true, &kinetics::ExperimentMetadata::fitSeriesWithOffset, "offset", 0.0,
                             "seriesOffset", "Mox_FitSeriesWithOffset", "Observable Offset"};

constexpr const char* kLeftoverText =
    "The scale/offset factor could not be found for 1 or more observable expressions.  You may need to manually "
    "remove these, since it appears you have edited the expression(s) since the factors were automatically added "
    "for you.";

const kinetics::System& model() { return theDocument().model; }


// The index is used unchecked, so callers validate it or take it from the model first.
const kinetics::ExperimentMetadata& metadata(int experiment)
{
    return model().experiments[static_cast<std::size_t>(experiment)].metadata;
}

// Every observable expression of the experiment's series, in series order.
std::vector<std::string> seriesExpressions(int experiment)
{
    // Copies the texts, so a list taken before an edit can still be compared with one taken after
    // it.
    std::vector<std::string> out;
    for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(model(), experiment, true))
        out.insert(out.end(), e->observables.begin(), e->observables.end());
    return out;
}

// False covers an invalid experiment and an unexpected result as well as a clean switch, so a
// caller cannot tell a failed edit from one with nothing to report.
template <typename Switch>
bool applySwitch(const Switch& command, const SeriesKind& kind)
{
    if (!validExperiment(command.experiment)) return false;
    // Read before the command runs, as the command changes the flag.
    const bool wasOn = metadata(command.experiment).*kind.flag;
    const std::vector<std::string> before = seriesExpressions(command.experiment);
    const session::Result result = theSession().apply(command);
    if (!std::holds_alternative<session::SeriesEditResult>(result)) {
        trace("%s: unexpected result of the series edit\n", kind.message);
        return false;
    }
    // Switching on adds a constant to every expression. Switching off edits
    // every expression that still holds its constant as it was added, and
    // leaves the others as they are: those are the ones to report.
    const bool switchedOff = wasOn && !(metadata(command.experiment).*kind.flag);
    if (!switchedOff) return false;
    const std::vector<std::string> after = seriesExpressions(command.experiment);
    // An expression with the same text before and after did not lose its constant. If the first of
    // two changed and the second did not, the second makes the answer true.
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] == after[i]) return true;
    return false;
}

bool applyKindSwitch(const SeriesKind& kind, int experiment, bool on)
{
    return kind.offset ? applySeriesEdit(session::SetSeriesOffset{experiment, on})
                       : applySeriesEdit(session::SetSeriesScaling{experiment, on});
}

// The flags and the constants' names belong to the series: a member stands
// for its master.
int seriesMaster(int experiment)
{
    // masterId is an identifier, not an index, and has to be looked up. A negative one means the
    // experiment has no master above it; an identifier that is not found also falls back to the
    // experiment itself.
    const int masterId = model().experiments[static_cast<std::size_t>(experiment)].masterId;
    if (masterId < 0) return experiment;
    const auto master = kinetics::findExperimentIndex(model(), masterId);
    return master ? *master : experiment;
}

void switchSeriesKind(ZHashTable* msg, const SeriesKind& kind)
{
    const int named = msg->has("exp") ? msg->getI("exp", -1) : theDocument().project.experimentSelected;
    if (!validExperiment(named)) {
        trace("%s: no experiment %d\n", kind.message, named);
        return;
    }
    const int experiment = seriesMaster(named);
    const bool on = msg->getI("val", 0) != 0;
    // A repeated message ends here, before the views are torn down and before the model is marked
    // dirty.
    if (metadata(experiment).*kind.flag == on) return;

    const SeriesKind& other = kind.offset ? kScaling : kOffset;
    // The constants change the parameter list the value editors point into:
    // the views go before the edit and come back after it.
    clearModelUI();
    bool leftover = false;
    // The other kind goes first, so its constants are taken out before this kind's are added.
    if (metadata(experiment).*other.flag) leftover = applyKindSwitch(other, experiment, false);
    // The call stands left of the || so that it runs even when leftover is already true; the other
    // way round, the requested switch would be skipped.
    leftover = applyKindSwitch(kind, experiment, on) || leftover;
    if (leftover) zuiMessageBox(kind.boxTitle, kLeftoverText, 1);
    createModelUI();
    if (!fullPanelShows()) zMsgQueue("type=Mox_ToggleUI minimal=1");
    zMsgQueue("type=Mox_ModelDirty exp=-1");
}

// Here "exp" counts masters only: it is a position in the list of masters, not an experiment
// index, and is 0 when absent.
void applyFittedFactors(ZHashTable* msg, const SeriesKind& kind)
{
    const std::vector<int> masters = kinetics::getMasterExperimentIndices(model(), false);
    const int position = msg->getI("exp", 0);
    if (position < 0 || position >= static_cast<int>(masters.size())) {
        trace("Apply %s factors: no master experiment at position %d\n", kind.constant, position);
        return;
    }
    const int master = masters[static_cast<std::size_t>(position)];
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model(), master, true);

    session::ScaleMixstepDataRefs scale;
    session::TranslateMixstepDataRefs translate;
    for (std::size_t p = 0; p < series.size(); ++p) {
        // The name is built from the master's position counted from 1 and the member's suffix:
        // position 1 with scaling gives "scale_2" followed by the suffix for p.
        const std::string name =
            fmt::format("{}_{}{}", kind.constant, position + 1, kinetics::getSeriesSuffix(static_cast<int>(p)));
        const kinetics::ParameterInfo* constant = mox::findParameter(model(), name);
        if (!constant) {
            trace("Apply %s factors: no constant %s; experiment %d left as it is\n", kind.constant, name.c_str(),
                  series[p]);
            // Skips this member alone; the rest of the series still gets its factors.
            continue;
        }
        // NaN differs from the neutral value too.
        if (constant->value == kind.neutral) continue;
        // The constant is about to leave the expression, so the data take its inverse: a fitted
        // offset of 0.5 shifts them by -0.5, and a fitted scale of 4 multiplies them by 0.25.
        if (kind.offset)
            translate.entries.push_back({series[p], -constant->value});
        else
            scale.entries.push_back({series[p], 1.0 / constant->value});
    }
    // Worked out before the entries are moved into the command, after which the lists could no
    // longer be asked.
    const bool changed = kind.offset ? !translate.entries.empty() : !scale.entries.empty();
    const bool wasOn = metadata(master).*kind.flag;
    if (kind.offset)
        theSession().apply(std::move(translate));
    else
        theSession().apply(std::move(scale));

    if (ZUI* check = findWidget(fmt::format("{}{}", kind.check, master))) check->putI("selected", 0);
    // The message has no "val", which switchSeriesKind reads as 0, so it turns the kind off. It is
    // queued, so it runs after the data references have changed.
    zMsgQueue("type=%s exp=%d", kind.message, master);
    // With the kind already off the switch does nothing, so the changed
    // data would not be simulated against.
    if (changed && !wasOn) zMsgQueue("type=Mox_ModelDirty exp=-1");
}

// Unlike applying, "exp" is an experiment index here, and the references of the whole series are
// reset, not just those of the named member.
void revertDataFactors(ZHashTable* msg, const SeriesKind& kind)
{
    const int experiment = msg->getI("exp", 0);
    if (!validExperiment(experiment)) {
        trace("Revert %s factors: no experiment %d\n", kind.constant, experiment);
        return;
    }
    std::vector<std::int32_t> series = kinetics::getSeriesExperimentIndices(model(), experiment, true);
    if (kind.offset)
        theSession().apply(session::UntranslateMixstepDataRefs{std::move(series)});
    else
        theSession().apply(session::UnscaleMixstepDataRefs{std::move(series)});
    if (!fullPanelShows()) zMsgQueue("type=Mox_ToggleUI minimal=1");
    updateFitUIButtons();
    zMsgQueue("type=Mox_ModelDirty exp=-1");
}

}  // namespace

bool applySeriesEdit(const mox::session::SetSeriesScaling& command) { return applySwitch(command, kScaling); }

bool applySeriesEdit(const mox::session::SetSeriesOffset& command) { return applySwitch(command, kOffset); }

void handleMox_FitSeriesWithScaling(ZHashTable* msg) { switchSeriesKind(msg, kScaling); }

void handleMox_FitSeriesWithOffset(ZHashTable* msg) { switchSeriesKind(msg, kOffset); }

void handleMox_ApplyScaleFactor(ZHashTable* msg) { applyFittedFactors(msg, kScaling); }

void handleMox_ApplyOffsetFactor(ZHashTable* msg) { applyFittedFactors(msg, kOffset); }

void handleMox_RevertScaleFactor(ZHashTable* msg) { revertDataFactors(msg, kScaling); }

void handleMox_RevertOffsetFactor(ZHashTable* msg) { revertDataFactors(msg, kOffset); }

// A namespace-scope object, so the handlers are registered during static initialisation, without a
// call from elsewhere.
const ZMsgRegister registerSeriesScaling{
    {"Mox_FitSeriesWithScaling", handleMox_FitSeriesWithScaling},
    {"Mox_FitSeriesWithOffset", handleMox_FitSeriesWithOffset},
    {"Mox_ApplyScaleFactor", handleMox_ApplyScaleFactor},
    {"Mox_ApplyOffsetFactor", handleMox_ApplyOffsetFactor},
    {"Mox_RevertScaleFactor", handleMox_RevertScaleFactor},
    {"Mox_RevertOffsetFactor", handleMox_RevertOffsetFactor},
};
