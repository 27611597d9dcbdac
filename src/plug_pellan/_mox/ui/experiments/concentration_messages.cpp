/*
 * Turns the experiment panel's edits of concentrations, voltages, temperatures and solvent into
 * session commands. The single-value handlers check the message and write one value across the
 * series. The two series handlers first decide whether the experiment list must change; if so they
 * clear the panels, take the series apart, build it anew, and then write the values and let
 * finishSeriesEdit restore the panels. The pH handlers convert the message in place and pass it to
 * their concentration counterparts. The titration handlers switch two flags and load a profile
 * file, whose trace also goes into the data repository.
 */
#include "plug_pellan/_mox/ui/experiments/concentration_messages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/data_import/import_reading.h"
#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"
#include "plug_pellan/_mox/panels/frame/chosen_file.h"
#include "plug_pellan/_mox/ui/experiments/series_edits.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/document_editors.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;
using kinetics::ParameterKind;

// Serves both as the name a new collection gets and as the key by which the next import finds it
// again, so the two uses must stay equal.
constexpr const char* kTitrationProfilesCollection = "Titration Profiles";

// Read-only view of the current document's model. Changes go through theSession().apply, apart
// from the editors' in-place access through documentForInPlaceEdits.
const kinetics::System& model() { return theDocument().model; }

int speciesCount() { return static_cast<int>(model().species.size()); }

// A pH is the negative decimal logarithm of a molar concentration, so the 6 scales the result to
// micromolar: pH 6 gives 1, pH 7 gives 0.1, pH 8 gives 0.01. A higher pH therefore means a lower
// value.
double fromPH(double pH) { return std::pow(10.0, 6.0 - pH); }

// Message key of the i-th value, counted from zero: 2 gives "val2".
std::string valKey(int i) { return "val" + std::to_string(i); }

// The stored reagent flags of a step, under the keys the session writes.
bool reagentFlag(const kinetics::Experiment& e, const char* stem, int mixstep, int reagent)
{
    // Stem, step number and species name are joined without a separator: "purgeReagentMix", step 0
    // and a species A give "purgeReagentMix0A". The reagent indexes the species list unchecked, so
    // the caller must have tested its range.
    const std::string key =
        fmt::format("{}{}{}", stem, mixstep, model().species[static_cast<std::size_t>(reagent)]);
    // A flag that was not stored counts as off.
    return kinetics::getI(e.metadata, key, 0) != 0;
}

// The parameter a voltage, temperature or solvent series varies.
std::optional<ParameterKind> kindOfSeriesType(int seriesType)
{
    // Other numbers, among them the 0 that callers use for a missing type, give nothing. The
    // message handlers then reject the message, while seriesTypeLeftBehind takes it to mean a
    // concentration series.
    switch (seriesType) {
    case 1: return ParameterKind::Voltage;
    case 2: return ParameterKind::Temperature;
    case 3: return ParameterKind::SolventConcentration;
    default: return std::nullopt;
    }
}

// A series of one type whose own quantity no longer varies (its rate
// dependence went over to another kind) takes the type of n values typed in
// for another quantity, so that its labels name what does vary.
bool seriesTypeLeftBehind(int s, int n, int seriesType)
{
    const kinetics::Experiment& e = experimentAt(s);
    const int own = e.metadata.seriesType.value_or(0);
    // A single value defines no series, and a matching type needs no change. Titrations and
    // pulse-chase experiments are left out whatever their type says.
    if (n < 2 || own == seriesType || e.metadata.isEquilibrium || e.metadata.isPulseChase) return false;
    // A different count already makes the callers resize the series, which gives it the new type
    // anyway. This test is left with the case that the size alone would miss: say, three values
    // typed in for a series of three.
    if (kinetics::countSeriesExperiments(model(), s, true) != n) return false;
    const ParameterKind kind = kindOfSeriesType(own).value_or(ParameterKind::InitialConcentration);
    // The reagent matters only to a concentration; the other kinds are asked for with -1. The
    // answer is true when the quantity the series is named after has the same value throughout.
    return !kinetics::seriesParameterVaries(model(), kind, s, e.seriesMixstep,
                                            kind == ParameterKind::InitialConcentration ? e.seriesReagent : -1);
}

// Index of the experiment with that id: structural edits may move it.
// The selection follows it.
int reselect(int id, int was)
{
    const int index = kinetics::findExperimentIndex(model(), id).value_or(-1);
    // The selection is moved only while it still holds the old index. If the edit itself has
    // already changed it, it is left as it is.
    if (index >= 0 && index != was && theDocument().project.experimentSelected == was)
        theSession().apply(session::SelectExperiment{index});
    return index;
}

// The refusal paths end here: the widgets are made again from the unchanged model, so that
// rejected input does not stay on display.
void rebuildPanels()
{
    clearModelUI();
    createModelUI();
}

// A series edit the selected master may receive: the selected experiment, a
// master, at least one value, a mixing step it has. Anything else is traced.
int seriesEditTarget(ZHashTable* msg, const char* what)
{
    // A message for an experiment other than the selected one ends here quietly, without a trace
    // line. A missing "exp" reads as -1 and so cannot match.
    const int selected = selectedExperiment();
    if (selected < 0 || msg->getI("exp", -1) != selected) return -1;
    const kinetics::Experiment& e = experimentAt(selected);
    // A masterId of -1 marks an experiment that belongs to no other one's series. Members are
    // refused because the series is rebuilt from its master.
    if (e.masterId != -1) {
        trace("%s: experiment %d is a series member\n", what, selected);
        return -1;
    }
    // From here on the callers can rely on a count of at least one.
    if (msg->getI("seriesCount", 0) < 1) {
        trace("%s: seriesCount %s\n", what, msg->getS("seriesCount", "(none)"));
        return -1;
    }
    // No stored choice means the first step. The callers read the same field again after this
    // check and use it without another range test.
    const int mixstep = e.metadata.mixstepSelected.value_or(0);
    if (mixstep < 0 || mixstep >= static_cast<int>(e.mixsteps.size())) {
        trace("%s: experiment %d has no mixing step %d\n", what, selected, mixstep);
        return -1;
    }
    return selected;
}

// A series of `size` for the experiment would take the project past its
// limit: the box says so and the caller changes nothing.
bool refusedForSize(int experiment, int size)
{
    // An empty refusal text means that the size is allowed.
    if (theSession().refusalForSeriesSize(experiment, size).empty()) return false;
    trace("Series edit refused: a series of %d would take the project past its limits\n", size);
    rebuildPanels();
    return true;
}

// Callers must reach this before they change the model, since nothing is undone here: the box
// explains the conflict and the rebuild drops the typed values from the widgets.
void pulseChaseConflict(const char* text)
{
    zuiMessageBox("Conflict", text, 0, nullptr, nullptr, nullptr, "");
    rebuildPanels();
}

// Member i of the series (master first) takes "val<i>" when the message has a
// value per member, else every member takes "val0". A member whose value is
// missing keeps its own.
std::optional<double> memberValue(ZHashTable* msg, int n, int members, int i)
{
    // With three values for three members, member 2 reads "val2". With one value for three
    // members, all three read "val0".
    const std::string key = n == members ? valKey(i) : valKey(0);
    // Without this test a missing key would come back as the default 0.0 and be written as if it
    // had been typed.
    if (!msg->has(key.c_str())) return std::nullopt;
    return msg->getD(key.c_str(), 0.0);
}

// Writes the values of one parameter over the series through `apply`.
// `find` gives the parameter of one experiment (null when it has none).
template <class Find, class Apply>
bool setSeriesValues(ZHashTable* msg, int experiment, int n, Find find, Apply apply)
{
    // The master comes first, so position 0 in this list matches "val0" in the message.
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model(), experiment, true);
    const int members = static_cast<int>(series.size());
    std::vector<session::ExperimentValue> entries;
    bool changed = false;
    for (int i = 0; i < members; ++i) {
        const kinetics::ParameterInfo* p = find(series[static_cast<std::size_t>(i)]);
        const std::optional<double> value = memberValue(msg, n, members, i);
        // Skipped members leave no gap that could shift the others, because an entry carries its
        // own experiment index.
        if (!p || !value) continue;
        // The comparison is exact and has to happen before `apply` overwrites the old values.
        // Equal values are still entered below; they just do not count as a change.
        if (p->value != *value) changed = true;
        seriesLog(fmt::sprintf("set series exp%d '%s' to %g", i, p->name, *value));
        entries.push_back({series[static_cast<std::size_t>(i)], *value});
    }
    // Called once for the whole series, even when the list is empty or nothing differs, so the
    // command passed in must cope with both.
    apply(std::move(entries));
    return changed;
}

// Last step of both series handlers. A new experiment list counts as a model change even when the
// values written afterwards equal the old ones.
void finishSeriesEdit(int experiment, bool reparameterised, bool changed)
{
    if (reparameterised || changed) {
        zMsgQueue("type=Mox_ModelDirty exp=%d", experiment);
        seriesLog(fmt::sprintf("Mox_ModelDirty, modelChanged=%d, didReparam=%d", changed ? 1 : 0,
                               reparameterised ? 1 : 0));
    }
    // Counterpart of the clearModelUI that the handler ran before it changed the list. Both must
    // depend on the same condition, or the panels would stay empty or be built on top of the old
    // ones.
    if (reparameterised) {
        createModelUI();
        seriesLog("clear/create modelUI (didReparam=1)");
    }
}

// Equilibrium values of a message: start, end and a step count of at least one.
struct EquilibriumRange {
    double start = 0.0;
    double end = 0.0;
    int steps = 0;
};

// Gives nothing when a key is missing or the step count is below one. Start and end are not
// compared, so a falling range passes.
std::optional<EquilibriumRange> equilibriumRange(ZHashTable* msg)
{
    if (!msg->has("start") || !msg->has("end") || !msg->has("steps") || msg->getI("steps", 0) < 1) return std::nullopt;
    return EquilibriumRange{msg->getD("start", 0.0), msg->getD("end", 0.0), msg->getI("steps", 0)};
}

// What a concentration series edit will do, decided before anything changes.
struct ConcentrationPlan {
    bool setEquilibrium = false;    // only start, end and steps change
    bool buildEquilibrium = false;  // the series gives way to a new equilibrium
    // The titration is dissolved and a single experiment remains, which a resize may then extend.
    bool dropEquilibrium = false;
    // The series is destroyed and created again with the new number of values. This can happen at
    // an unchanged size too, when the series has to take another type.
    bool resize = false;
    int sizeBefore = 0;  // series size at the resize step
    // The size that is tested against the project's limit before the edit starts.
    int sizeAfter = 0;

    // setEquilibrium is left out on purpose: it writes parameters but keeps the experiments, so
    // neither the panels nor the fit need to be set up again.
    bool reparameterises() const { return buildEquilibrium || dropEquilibrium || resize; }
};

// Only reads the model, so the caller can still refuse the edit after seeing the plan. Titration
// requests are settled first; the rest weighs the number of values against the present series.
ConcentrationPlan planConcentrationEdit(int s, int n, int reagent, int mixstep, bool equilibrium)
{
    const kinetics::Experiment& e = experimentAt(s);
    // A titration of another reagent or in another mixing step does not count as the same one and
    // has to be built anew.
    const bool sameEquilibrium =
        e.metadata.isEquilibrium && e.seriesReagent == reagent && e.seriesMixstep == mixstep;
    ConcentrationPlan plan;
    plan.sizeBefore = kinetics::countSeriesExperiments(model(), s, true);
    if (equilibrium) {
        // The titration fixes the series at two; the message's value count does not resize it.
        (sameEquilibrium ? plan.setEquilibrium : plan.buildEquilibrium) = true;
        plan.sizeAfter = 2;
        return plan;
    }
    // Several values replace the titration, and so does a single value for the titrated reagent
    // itself. A single value for another reagent leaves it standing.
    if (e.metadata.isEquilibrium && (n > 1 || sameEquilibrium)) {
        plan.dropEquilibrium = true;
        // Once the titration is gone the master stands alone, so the size test below compares with
        // 1: four values call for a resize, one value does not.
        plan.sizeBefore = 1;
    }
    // A single value never dissolves a series that another parameter defines.
    const bool exclusive = !plan.dropEquilibrium &&
                           mox::seriesParamVariesExclusively(model(), ParameterKind::InitialConcentration, s, mixstep,
                                                             reagent);
    // A series of 5 given 3 values is resized. Given 1 value it shrinks only if this concentration
    // alone varies in it; otherwise it keeps its 5 members and they all take that value. With 3
    // values for a series of 3, only a type left behind forces a rebuild.
    plan.resize = (plan.sizeBefore != n && !(n == 1 && !exclusive)) ||
                  seriesTypeLeftBehind(s, n, static_cast<int>(kinetics::SeriesType::Concentration));
    plan.sizeAfter = plan.resize ? n : plan.sizeBefore;
    return plan;
}

// Switches a titration flag of the message's experiment; the new state, or
// nothing when the message named no experiment or the flag already had it.
template <class Command>
std::optional<bool> switchTitration(ZHashTable* msg, const char* what,
                                    std::optional<bool> kinetics::ExperimentMetadata::*flag)
{
    const int experiment = msg->getI("exp", -1);
    if (!validExperiment(experiment)) {
        trace("%s: no experiment %s\n", what, msg->getS("exp", "(none)"));
        return std::nullopt;
    }
    const bool on = msg->getI("val", 0) != 0;
    // An unset flag counts as off. The flag passed in must be the field that the Command writes,
    // or a repeated message would not be recognised as changing nothing.
    if ((experimentAt(experiment).metadata.*flag).value_or(false) == on) return std::nullopt;
    // Command is built from the experiment index and the new state in that order, so a type used
    // here must start with these two fields.
    theSession().apply(Command{experiment, on});
    zMsgQueue("type=Mox_ModelDirty exp=%d", experiment);
    return on;
}

}  // namespace

void handleMox_HoldInitialConcFixedChanged(ZHashTable* msg)
{
    const int experiment = msg->getI("exp", -1);
    const int mixstep = msg->getI("ms", -1);
    const int reagent = msg->getI("r", -1);
    // Missing keys read as -1. The null test covers the step and the reagent, so the code below
    // can rely on the parameter existing in this experiment.
    if (!validExperiment(experiment) || !mox::getInitialCondition(model(), experiment, mixstep, reagent)) {
        trace("Hold concentration fixed: no initial condition exp=%s ms=%s r=%s\n", msg->getS("exp", "(none)"),
              msg->getS("ms", "(none)"), msg->getS("r", "(none)"));
        return;
    }
    // Each member's concentration is a parameter of its own: held on the master alone, a
    // concentration the series shares would still be fitted in every member.
    const std::vector<int> targets = kinetics::getSeriesExperimentIndices(model(), experiment, true);
    // The message speaks of "fixed" while the model stores "fit", its opposite: fixed=1 gives
    // false. A missing key frees the value for fitting.
    const bool fit = msg->getI("fixed", 0) == 0;
    theSession().apply(session::SetSeriesInitialConditionFit{targets, mixstep, reagent, fit});
    for (int target : targets) {
        // Looked up again after the command, so that the output shows what the model now holds
        // rather than what was asked for.
        if (const kinetics::ParameterInfo* p = mox::getInitialCondition(model(), target, mixstep, reagent))
            std::printf("Set %s(%g) fit to %d\n", p->name.c_str(), p->value, p->fit ? 1 : 0);
    }
    std::fflush(stdout);
    zMsgQueue("type=Mox_ModelDirty exp=-2");
}

void handleMox_InitialConcEdit(ZHashTable* msg)
{
    const int experiment = msg->getI("ex", -1);
    const int mixstep = msg->getI("ms", -1);
    const int reagent = msg->getI("ic", -1);
    // "val" is required because its default of 0.0 would otherwise be written as a real
    // concentration. The lookup must succeed here, since its result is dereferenced below without
    // another test.
    if (!validExperiment(experiment) || !msg->has("val") ||
        !mox::getInitialCondition(model(), experiment, mixstep, reagent)) {
        trace("Initial concentration edit: no initial condition ex=%s ms=%s ic=%s\n", msg->getS("ex", "(none)"),
              msg->getS("ms", "(none)"), msg->getS("ic", "(none)"));
        return;
    }
    const double value = msg->getD("val", 0.0);
    // The row's editor is bound to the concentration of the series' master.
    kinetics::ParameterInfo& shown =
        *mox::getInitialCondition(documentForInPlaceEdits().model, experiment, mixstep, reagent);
    // Has to come before the values are applied: after a refusal the handler returns without
    // having sent its command.
    if (inPlaceEditRefused(msg, shown.value, session::SetSeriesInitialConditionValues{})) return;
    std::printf(">>> receive Mox_InitialConcEdit with oldval %g val %g\n", msg->getD("oldval", 0.0), value);
    // The master is entered along with the members, so one edit gives the whole series the same
    // concentration.
    std::vector<session::ExperimentValue> entries;
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model(), experiment, true);
    for (std::size_t i = 0; i < series.size(); ++i) {
        entries.push_back({series[i], value});
        if (i > 0) std::printf(">>> set exp%d to %g\n", series[i], value);
    }
    std::fflush(stdout);
    theSession().apply(session::SetSeriesInitialConditionValues{entries, mixstep, reagent});

    // The row shows a fit check box only for a non-zero concentration.
    const int fitUI = msg->getI("fitUI", -1);
    // "fitUI" says whether the row shows the box now. A rebuild is needed only when box and value
    // disagree: box shown and value 0, or no box and value 2.5. Without the key, -1 skips the
    // test.
    if (fitUI != -1 && ((fitUI != 0 && value == 0.0) || (fitUI == 0 && value != 0.0)))
        zMsgQueue("type=Mox_ExpViewRebuild");
}

void handleMox_InitialConcEditpH(ZHashTable* msg)
{
    // Uses the same keys as the concentration handler, so what passes here names the parameter
    // that handler will edit.
    const kinetics::ParameterInfo* p =
        validExperiment(msg->getI("ex", -1))
            ? mox::getInitialCondition(model(), msg->getI("ex", -1), msg->getI("ms", -1), msg->getI("ic", -1))
            : nullptr;
    if (!p || !msg->has("val")) {
        trace("Initial pH edit: no initial condition ex=%s ms=%s ic=%s\n", msg->getS("ex", "(none)"),
              msg->getS("ms", "(none)"), msg->getS("ic", "(none)"));
        return;
    }
    // The message's own old value is replaced by the concentration in the model, so that "oldval"
    // and "val" are in the same unit when the concentration handler reads them.
    msg->putD("oldval", p->value);
    // Overwrites the message: pH 8 becomes 0.01. Passing the same message through here twice would
    // convert it twice.
    msg->putD("val", fromPH(msg->getD("val", 0.0)));
    handleMox_InitialConcEdit(msg);
}

// Works in fixed phases: check the message, plan, refuse if need be, change the experiment list,
// then write flags and values. Up to the refusal test the model is untouched, so the early returns
// need no undoing.
void handleMox_InitialConcSeriesEdit(ZHashTable* msg)
{
    constexpr const char* kWhat = "Mox_InitialConcSeriesEdit";
    // Not constant: rebuilding the series may move the master, and reselect then supplies its new
    // index.
    int s = seriesEditTarget(msg, kWhat);
    if (s < 0) return;
    const int n = msg->getI("seriesCount", 0);
    // A missing key becomes -1 and fails the range test below. That test also protects
    // reagentFlag, which indexes the species list directly.
    const int reagent = msg->has("which") ? msg->getI("which", -1) : -1;
    if (reagent < 0 || reagent >= speciesCount()) {
        trace("%s: no reagent %s\n", kWhat, msg->getS("which", "(none)"));
        return;
    }
    const bool equilibrium = msg->getI("isEquilibrium", 0) != 0;
    const std::optional<EquilibriumRange> range = equilibriumRange(msg);
    // The range is required only for a titration; a plain series edit may come without it.
    if (equilibrium && !range) {
        trace("%s: equilibrium without start, end and steps\n", kWhat);
        return;
    }
    // This reference points into the experiment list and is read only before that list changes.
    // Afterwards the master is found through its id, which is copied below.
    const kinetics::Experiment& e = experimentAt(s);
    const int mixstep = e.metadata.mixstepSelected.value_or(0);
    seriesLogNext();
    seriesLog("Mox_InitialConcSeriesEdit...");

    const bool fixed = msg->getI("isFixedConcentration", 0) != 0;
    const bool purge = msg->getI("isPurge", 0) != 0;
    // The flags are compared before SetSeriesPurgeFixed overwrites them, because setSeriesValues
    // later notices changed values only.
    bool changed = fixed != reagentFlag(e, "fixedReagentMix", mixstep, reagent) ||
                   purge != reagentFlag(e, "purgeReagentMix", mixstep, reagent);
    // Reached with both flags off before and after the edit, and a concentration that does not
    // vary. The value is not written here.
    if (n == 1 && !changed && !fixed && !purge &&
        !kinetics::seriesParameterVaries(model(), ParameterKind::InitialConcentration, s, mixstep, reagent)) {
        seriesLog("early out for 1 numeric edit");
        return;
    }
    if (n > 1 && e.metadata.isPulseChase) {
        pulseChaseConflict("You may not define a series or equilibrium experiment when the experiment is already "
                           "setup for pulse-chase.  Your last edit will be discarded.");
        return;
    }
    const ConcentrationPlan plan = planConcentrationEdit(s, n, reagent, mixstep, equilibrium);
    // For a titration the planned size is 2, whatever number of values the message carries.
    if (refusedForSize(s, plan.sizeAfter)) return;

    // The editors bound to the parameters die before a rebuild frees them.
    const int id = e.id;
    // Skipped when only values, flags or titration parameters change; finishSeriesEdit tests the
    // same condition before it builds the panels again.
    if (plan.reparameterises()) clearModelUI();
    // The range is sure to exist in this branch and the next, since both are planned only for a
    // titration and one without a range was turned away above.
    if (plan.setEquilibrium) {
        theSession().apply(session::SetEquilibriumParameters{s, range->start, range->end, range->steps});
        changed = true;
    }
    // The old series has to go first. Its removal can shift indices, so the master is looked up
    // again before the titration is created on it.
    if (plan.buildEquilibrium) {
        destroySeries(s);
        s = reselect(id, s);
        createEquilibrium(s, range->start, range->end, range->steps, reagent, mixstep);
        seriesLog("destroySeries/createEq");
    }
    // May be followed by the resize below, which then starts from the lone master under its new
    // index.
    if (plan.dropEquilibrium) {
        destroyEquilibrium(s);
        s = reselect(id, s);
        seriesLog("destroyEq");
    }
    if (plan.resize) {
        // Must be read before destroySeries takes the members away; restoreSeriesData hands it
        // back to the new ones.
        const std::vector<SeriesMemberData> data = seriesData(s);
        destroySeries(s);
        s = reselect(id, s);
        createSeries(s, n, reagent, mixstep, static_cast<int>(kinetics::SeriesType::Concentration));
        restoreSeriesData(s, data);
        seriesLog(fmt::sprintf("destroySeries(%d)/createSeries(%d)", plan.sizeBefore, n));
    }
    // Applied after the list is final, so that it addresses the series as it now stands and not
    // the one just destroyed.
    theSession().apply(session::SetSeriesPurgeFixed{s, mixstep, reagent, purge, fixed});
    if (plan.reparameterises()) {
        resetDatafit(1);
        seriesLog("realloc/compile system");
    }
    // Values come last because new members exist only now. If a lone value left a larger series in
    // place, the counts differ and each member takes "val0".
    const bool valuesChanged = setSeriesValues(
        msg, s, n,
        [&](int experiment) { return mox::getInitialCondition(model(), experiment, mixstep, reagent); },
        [&](std::vector<session::ExperimentValue> entries) {
            theSession().apply(session::SetSeriesInitialConditionValues{std::move(entries), mixstep, reagent});
        });
    finishSeriesEdit(s, plan.reparameterises(), changed || valuesChanged);
}

void handleMox_InitialConcSeriesEditpH(ZHashTable* msg)
{
    // No series can hold more values than the project holds experiments.
    const int n = std::min(msg->getI("seriesCount", 0), mox::kMaxExperiments);
    // A count of zero or less skips the loop and is left for the concentration handler to reject.
    // Missing values stay missing, so their members keep what they have.
    for (int i = 0; i < n; ++i) {
        const std::string key = valKey(i);
        if (msg->has(key.c_str())) msg->putD(key.c_str(), fromPH(msg->getD(key.c_str(), 0.0)));
    }
    // A pH range runs the other way in concentration.
    if (msg->has("steps")) {
        // Both ends are read before either is written, since they change places: pH 5 to 8 becomes
        // 0.01 to 10, still rising.
        const double start = msg->getD("start", 0.0);
        const double end = msg->getD("end", 0.0);
        msg->putD("start", fromPH(end));
        msg->putD("end", fromPH(start));
    }
    // From here the message is wholly in concentrations, and the usual handler needs no knowledge
    // of pH.
    handleMox_InitialConcSeriesEdit(msg);
}

void handleMox_VoltageOrTemperatureEdit(ZHashTable* msg)
{
    const std::optional<ParameterKind> kind = kindOfSeriesType(msg->getI("seriesType", 0));
    if (!kind) {
        trace("Mox_VoltageOrTemperatureEdit: series type %s\n", msg->getS("seriesType", "(none)"));
        return;
    }
    // The experiment comes from the selection, not from the message.
    const int selected = selectedExperiment();
    if (selected < 0 || !msg->has("val")) return;
    const double value = msg->getD("val", 0.0);
    // The row's editor is bound to the selected experiment's value.
    if (kinetics::ParameterInfo* p =
            mox::getExperimentParameter(documentForInPlaceEdits().model, *kind, selected, msg->getI("ms", 0));
        p && inPlaceEditRefused(msg, p->value, session::SetSeriesExperimentParameterValues{}))
        return;
    std::printf(">>> receive Mox_VoltageOrTemperatureEdit with oldval %g val %g\n", msg->getD("oldval", 0.0), value);
    std::vector<session::ExperimentValue> entries{{selected, value}};
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model(), selected, true);
    // Starts after the master at position 0. The test inside keeps the selected experiment,
    // already the first entry, from being listed twice.
    for (std::size_t i = 1; i < series.size(); ++i) {
        if (series[i] == selected) continue;
        entries.push_back({series[i], value});
        std::printf(">>> set exp%d to %g\n", static_cast<int>(i), value);
    }
    std::fflush(stdout);
    theSession().apply(session::SetSeriesExperimentParameterValues{entries, *kind, msg->getI("ms", 0)});
}

// Follows the same phases as the concentration series handler, but knows no reagent, flags or
// titration range, so one resize decision takes the place of the plan.
void handleMox_VoltageOrTemperatureSeriesEdit(ZHashTable* msg)
{
    constexpr const char* kWhat = "Mox_VoltageOrTemperatureSeriesEdit";
    int s = seriesEditTarget(msg, kWhat);
    if (s < 0) return;
    const int seriesType = msg->getI("seriesType", 0);
    const std::optional<ParameterKind> kind = kindOfSeriesType(seriesType);
    if (!kind) {
        trace("%s: series type %s\n", kWhat, msg->getS("seriesType", "(none)"));
        return;
    }
    const int n = msg->getI("seriesCount", 0);
    const kinetics::Experiment& e = experimentAt(s);
    const int mixstep = e.metadata.mixstepSelected.value_or(0);
    seriesLogNext();
    seriesLog("Mox_VoltageOrTemperatureSeriesEdit...");
    // These quantities belong to no species, hence the reagent of -1 here and below.
    if (n == 1 && !kinetics::seriesParameterVaries(model(), *kind, s, mixstep, -1)) {
        seriesLog("early out for 1 numeric edit");
        return;
    }
    if (n > 1 && e.metadata.isPulseChase) {
        pulseChaseConflict("You may not define a series when the experiment is already setup for pulse-chase.  Your "
                           "last edit will be discarded.");
        return;
    }
    const int sizeBefore = kinetics::countSeriesExperiments(model(), s, true);
    // Three values for a series of five rebuild it. One value does so only if this quantity alone
    // varies in the series; otherwise the size stays and all members take that value.
    const bool resize = (sizeBefore != n &&
                         (n != 1 || mox::seriesParamVariesExclusively(model(), *kind, s, mixstep, -1))) ||
                        seriesTypeLeftBehind(s, n, seriesType);
    // Without a resize no experiment is added, so the limit need not be asked about.
    if (resize && refusedForSize(s, n)) return;

    if (resize) {
        // Id, titration flag and data are copied first, because `e` must not be read once the
        // series has been taken apart.
        const int id = e.id;
        const bool wasEquilibrium = e.metadata.isEquilibrium;
        const std::vector<SeriesMemberData> data = seriesData(s);
        clearModelUI();
        // A titration's settings would outlive its series.
        if (wasEquilibrium)
            destroyEquilibrium(s);
        else
            destroySeries(s);
        s = reselect(id, s);
        // The reagent argument is a plain 0, as these series types vary no reagent.
        createSeries(s, n, 0, mixstep, seriesType);
        restoreSeriesData(s, data);
        seriesLog(fmt::sprintf("destroySeries(%d)/createSeries(%d)", sizeBefore, n));
        resetDatafit(1);
        seriesLog("realloc/compile system");
    }
    const bool changed = setSeriesValues(
        msg, s, n, [&](int experiment) { return mox::getExperimentParameter(model(), *kind, experiment, mixstep); },
        [&](std::vector<session::ExperimentValue> entries) {
            theSession().apply(session::SetSeriesExperimentParameterValues{std::move(entries), *kind, mixstep});
        });
    finishSeriesEdit(s, resize, changed);
}

void handleMox_IncrementalTitration(ZHashTable* msg)
{
    switchTitration<session::SetExperimentIncrementalTitration>(msg, "Mox_IncrementalTitration",
                                                                &kinetics::ExperimentMetadata::incrementalTitration);
}

void handleMox_TitrationProfile(ZHashTable* msg)
{
    const std::optional<bool> on = switchTitration<session::SetExperimentUseTitrationProfile>(
        msg, "Mox_TitrationProfile", &kinetics::ExperimentMetadata::useTitrationProfile);
    // Nothing is sent when the flag already had the requested state, so a repeated message leaves
    // the widget group alone.
    if (on) zMsgQueue("type=%s toZUIGroup=titrationProfile", *on ? "ZUIShow" : "ZUIHide");
}

void handleMox_ChooseTitrationProfile(ZHashTable*)
{
    const std::string& folder = theDocument().project.titrationProfileFolder;
    const std::string pattern = fmt::format("{}/*.txt", folder.empty() ? "." : folder);
    // The choice comes back as a Mox_SetTitrationProfile message with the path under "filespec".
    zuiChooseFile("Choose Titration Profile", pattern.c_str(), 1, "type=Mox_SetTitrationProfile __countdown__=1",
                  nullptr);
}

void handleMox_SetTitrationProfile(ZHashTable* msg)
{
    const std::string path = msg->getS("filespec", "");
    // A pipe, a device, a folder or a file too large is refused with a box, before anything reads it.
    const mox::panels::ChosenFile chosen = mox::panels::openChosenFile(path, mox::kMaxImportFileBytes);
    if (!chosen.refusal.empty()) {
        zuiMessageBox(std::string(mox::panels::kChosenFileRefusedTitle).c_str(), chosen.refusal.c_str(), 0);
        return;
    }
    if (path.empty() || !chosen.file.isOpen()) {
        trace("Mox_SetTitrationProfile: no file '%s'\n", path.c_str());
        return;
    }
    std::string folder = std::filesystem::path(path).parent_path().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // "/data/run.txt" stores "/data", and a bare "run.txt" stores ".". This happens before the
    // load, so the next chooser opens there even if the file turns out unreadable.
    theSession().apply(session::SetProjectFolder{1, folder.empty() ? "." : folder});

    const int selected = selectedExperiment();
    const auto loaded =
        std::get<session::LoadTitrationProfileResult>(theSession().apply(session::LoadTitrationProfile{selected, path}));
    // A failed load keeps the label and the repository as they were.
    if (!loaded.loaded) return;

    // Set as a property: any path arrives as it is.
    const std::string label = fmt::format("TitrationProfile{}", selected);
    // The label shows a shortened tail of the path; the full path went to the session.
    if (ZUI* text = findWidget(label)) text->putS("text", getTail(path.c_str(), 28, true));
    zMsgQueue("type=ZUIDirty toZUI=%s", zMsgQuoteValue(label).c_str());
    zMsgQueue("type=Mox_ModelDirty exp=%d", selected);

    const kinetics::TraceCollectionInfo* existing =
        theDocument().repository.findCollectionByName(kTitrationProfilesCollection);
    // An existing collection is reused, so repeated imports gather in one place; -1 leads to a new
    // one.
    int collection = existing ? existing->id : -1;
    if (collection < 0) {
        kinetics::TraceCollectionInfo info;
        info.name = kTitrationProfilesCollection;
        info.stringMetadata["optime"] = kTitrationProfilesCollection;
        info.stringMetadata["source"] = "Imported from external files.";
        collection = std::get<session::AddTraceCollectionResult>(theSession().apply(session::AddTraceCollection{info})).id;
    }
    const kinetics::Experiment& e = experimentAt(selected);
    // The experiment keeps its own trace and the repository receives a copy, whose new id is then
    // listed in the collection.
    if (e.titrationProfileTrace && collection >= 0) {
        const auto added =
            std::get<session::AddTracesResult>(theSession().apply(session::AddTraces{{*e.titrationProfileTrace}}));
        theSession().apply(session::AppendCollectionTraces{collection, added.ids});
    }
    zMsgQueue("type=Mox_UpdateProjectDataList");
}

// Ties the message names to the handlers when the program's static objects are set up. The names
// must match the strings that senders use, such as the one given to the file chooser above.
const ZMsgRegister registerConcentrationMessages{
    {"Mox_HoldInitialConcFixedChanged", handleMox_HoldInitialConcFixedChanged},
    {"Mox_InitialConcEdit", handleMox_InitialConcEdit},
    {"Mox_InitialConcEditpH", handleMox_InitialConcEditpH},
    {"Mox_InitialConcSeriesEdit", handleMox_InitialConcSeriesEdit},
    {"Mox_InitialConcSeriesEditpH", handleMox_InitialConcSeriesEditpH},
    {"Mox_VoltageOrTemperatureEdit", handleMox_VoltageOrTemperatureEdit},
    {"Mox_VoltageOrTemperatureSeriesEdit", handleMox_VoltageOrTemperatureSeriesEdit},
    {"Mox_IncrementalTitration", handleMox_IncrementalTitration},
    {"Mox_TitrationProfile", handleMox_TitrationProfile},
    {"Mox_ChooseTitrationProfile", handleMox_ChooseTitrationProfile},
    {"Mox_SetTitrationProfile", handleMox_SetTitrationProfile},
};
