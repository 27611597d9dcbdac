/*
 * Carries out the commands that edit the open model's experiments: metadata, observables, data
 * references and the experiments themselves. A handler typically looks the experiment up by index,
 * returns without effect when there is none, edits the model in place and reports it with
 * noteCommandChanged. Settings that matter to simulation or fitting are written to the whole
 * series, since each member works from its own copy, while display settings go to the named
 * experiment alone. Edits to observable expressions finish with reparameterizeAndCompile, after
 * the series has been brought in line.
 */
#include "plug_pellan/_mox/session/edits/experiment_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox::session {
namespace {

// The size is cast to int so that a negative index is compared as a signed number and refused.
bool validObservable(const kinetics::Experiment& e, int observable)
{
    return observable >= 0 && observable < static_cast<int>(e.observables.size());
}

// Grows every mixing step's reference list to `count` default references.
void extendDataRefs(kinetics::Experiment& e, std::size_t count)
{
    // Only ever grows a list: references already set keep their place, and a longer list is left
    // alone.
    for (kinetics::Mixstep& step : e.mixsteps)
        if (step.dataRefs.size() < count) step.dataRefs.resize(count);
}

// Sets an optional member when the command gave a value; true when it did.
template <class T>
bool store(std::optional<T>& member, const std::optional<T>& given)
{
    // An absent value means "leave as it is", so a member cannot be cleared through this function;
    // handlers that clear one call reset themselves.
    if (!given) return false;
    member = *given;
    return true;
}

// Sets one metadata field of the experiment a command names; a command that names
// no experiment changes nothing.
template <class Field, class Value>
void setMetadata(ProjectSession& session, int experiment, Field kinetics::ExperimentMetadata::*field,
                 const Value& value)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), experiment);
    if (!e) return;
    e->metadata.*field = value;
    session.noteCommandChanged();
}

// Sets one observable's entry of a per-observable metadata map; an observable the
// experiment does not have changes nothing.
template <class Value>
void setObservableMetadata(ProjectSession& session, int experiment, int observable,
                           std::unordered_map<std::int32_t, Value> kinetics::ExperimentMetadata::*field, Value value)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), experiment);
    if (!e || !validObservable(*e, observable)) return;
    (e->metadata.*field)[observable] = value;
    session.noteCommandChanged();
}

// Sets one metadata field on every experiment of the series of the one a command names,
// hidden titration and chase members included: members are simulated and fitted by their own
// copy of what they took from the master.
template <class Field, class Value>
void setSeriesMetadata(ProjectSession& session, int experiment, Field kinetics::ExperimentMetadata::*field,
                       const Value& value)
{
    const std::vector<kinetics::Experiment*> list = kinetics::getSeriesExperiments(*editModel(session), experiment, true);
    // No series was found for the index, so the change is not reported either.
    if (list.empty()) return;
    for (kinetics::Experiment* e : list) e->metadata.*field = value;
    session.noteCommandChanged();
}

// The rest of the series takes the edited experiment's expression of one observable.
void copyObservableToSeries(kinetics::System& model, int experiment, std::size_t observable)
{
    // Indexes without a check, so callers must have confirmed the experiment first, as the two
    // extinction coefficient commands do.
    const kinetics::Experiment& edited = model.experiments[static_cast<std::size_t>(experiment)];
    // A negative observable cast to an unsigned size becomes huge and is turned away here as well.
    if (observable >= edited.observables.size()) return;
    // Members with fewer observables are skipped rather than extended, and the edited experiment
    // is not assigned to itself.
    for (kinetics::Experiment* e : kinetics::getSeriesExperiments(model, experiment, true))
        if (e != &edited && observable < e->observables.size())
            e->observables[observable] = edited.observables[observable];
}

}  // namespace

void runCommand(ProjectSession& session, SetExperimentIntegratorTolerance& command)
{
    setSeriesMetadata(session, command.experiment, &kinetics::ExperimentMetadata::integratorErrorTolerance,
                      command.tolerance);
}

void runCommand(ProjectSession& session, SetExperimentDisplay& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    kinetics::ExperimentMetadata& md = e->metadata;
    // Becomes true once a field was given, so a command without values is not reported as a
    // change.
    bool any = false;
    if (command.expPlot) {
        md.expPlot = *command.expPlot;
        any = true;
    }
    // The |= operator runs its right side even when the flag is already true. A short-circuiting
    // || would stop storing fields after the first one given.
    any |= store(md.plotCombined, command.plotCombined);
    any |= store(md.autoScalePlot, command.autoScalePlot);
    any |= store(md.plotSimSteps, command.plotSimSteps);
    any |= store(md.plotLogX, command.plotLogX);
    any |= store(md.eqStepsExp, command.eqStepsExp);
    any |= store(md.plotResiduals, command.plotResiduals);
    any |= store(md.thickLines, command.thickLines);
    any |= store(md.plotSmoothing, command.plotSmoothing);
    any |= store(md.minLogscaleExponentX, command.minLogscaleExponentX);
    if (any) session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentDescription& command)
{
    setMetadata(session, command.experiment, &kinetics::ExperimentMetadata::description, command.text);
}

void runCommand(ProjectSession& session, SetSeriesExcludedFromGlobalFits& command)
{
    const std::vector<kinetics::Experiment*> list = kinetics::getSeriesExperiments(*editModel(session), command.experiment, true);
    // An absent switch reads as off.
    const auto differs = [&](const kinetics::Experiment* e) {
        return e->metadata.excludeFromGlobalFits.value_or(false) != command.excluded;
    };
    // This also covers an empty list, for which none_of is true. Setting a series to the state it
    // already has therefore neither reports a change nor marks the project unsaved.
    if (std::none_of(list.begin(), list.end(), differs)) return;
    for (kinetics::Experiment* e : list) e->metadata.excludeFromGlobalFits = command.excluded;
    session.noteCommandChanged();
    session.markUnsavedChanges();
}

void runCommand(ProjectSession& session, SetExperimentFitWeight& command)
{
    setSeriesMetadata(session, command.experiment, &kinetics::ExperimentMetadata::fitWeight, command.weight);
}

void runCommand(ProjectSession& session, SetExperimentFitWeightProfileEnabled& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    e->metadata.customWeightingProfile = command.enabled;
    const std::vector<kinetics::Experiment*> list = kinetics::getSeriesExperiments(*editModel(session), command.experiment, true);
    // Starts at the second entry; the named experiment was set directly above, wherever it stands
    // in the series.
    for (std::size_t j = 1; j < list.size(); ++j) list[j]->metadata.customWeightingProfile = command.enabled;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, EditExperimentFitWeightProfile& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    kinetics::ExperimentMetadata& md = e->metadata;
    // Stored before the three values are read back, so the profile is built from the new value
    // together with the two that did not change. The defaults apply to keys that were never set.
    kinetics::putD(md, command.key, command.value);
    const double base = kinetics::getD(md, "customWeightingProfile_b", 0.0);
    const double minWeight = kinetics::getD(md, "customWeightingProfile_minWeight", 0.0);
    // The cast drops the fraction, so a stored 0.5 counts as 0 and selects the rising form;
    // without a stored value the profile decays.
    const int decay = static_cast<int>(kinetics::getD(md, "customWeightingProfile_decay", 1.0));
    // Decaying weights fall from 1 towards the minimum; rising ones climb from it to 1.
    const double amplitude = decay != 0 ? 1.0 - minWeight : minWeight - 1.0;
    // With a minimum of 0.2, decay gives amplitude 0.8 and offset 0.2, so the curve starts at 1
    // and sinks to 0.2. Rising gives amplitude -0.8 and offset 1, so it starts at 0.2 and climbs
    // to 1.
    const double offset = decay != 0 ? minWeight : 1.0;
    kinetics::buildFitWeightingProfile(*e, amplitude, base, offset, command.timeBegin, command.timeEnd, 100);

    if (command.applyToSeries) {
        const std::vector<kinetics::Experiment*> list =
            kinetics::getSeriesExperiments(*editModel(session), command.experiment, true);
        // The source is the first member's trace, which the others take over. A series of one has
        // nobody to pass it to, and a first member without a trace leaves the others' traces
        // alone.
        if (list.size() >= 2 && list.front()->fitWeightingTrace) {
            for (std::size_t j = 1; j < list.size(); ++j) list[j]->fitWeightingTrace = list.front()->fitWeightingTrace;
        }
    }
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentSingleMolecule& command)
{
    setMetadata(session, command.experiment, &kinetics::ExperimentMetadata::singleMolecule, command.on);
}

void runCommand(ProjectSession& session, SetExperimentSingleMoleculeRate& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    // Each rate has a key of its own, such as "singleMoleculeRate3" for rate 3. Switching it off
    // deletes the key instead of storing 0, so the key is present only for rates that are on.
    const std::string key = "singleMoleculeRate" + std::to_string(command.rate);
    if (command.on) kinetics::putI(e->metadata, key, 1);
    else kinetics::del(e->metadata, key);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentIncrementalTitration& command)
{
    setMetadata(session, command.experiment, &kinetics::ExperimentMetadata::incrementalTitration, command.on);
}

void runCommand(ProjectSession& session, SetExperimentUseTitrationProfile& command)
{
    setMetadata(session, command.experiment, &kinetics::ExperimentMetadata::useTitrationProfile, command.on);
}

void runCommand(ProjectSession& session, SetExperimentObservablePlot& command)
{
    // A hidden observable is left out of the fit: of the whole series.
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e || !validObservable(*e, command.observable)) return;
    // The value is stored even when it is true. An observable without an entry is not treated as
    // hidden: ClearExperimentData spares only those whose entry is stored as false.
    for (kinetics::Experiment* member : kinetics::getSeriesExperiments(*editModel(session), command.experiment, true))
        member->metadata.plottedObservables[command.observable] = command.plotted;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentObservableColor& command)
{
    setObservableMetadata(session, command.experiment, command.observable,
                          &kinetics::ExperimentMetadata::observableColors, command.colour);
}

void runCommand(ProjectSession& session, SetExperimentExportSimAxisLabel& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    // Only axis 2 selects the second label; any other number sets the first.
    kinetics::putS(e->metadata, command.axis == 2 ? "exportSimEPSAxis2Label" : "exportSimEPSAxis1Label",
                   command.label);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, ClearExperimentSpectra& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    kinetics::ExperimentMetadata& md = e->metadata;
    // Removes the ids of the observables the experiment has now; an entry beyond that range stays
    // in the map.
    for (int j = 0; j < static_cast<int>(e->observables.size()); ++j) md.observableSpectraIds.erase(j);
    if (md.plotTransformedObservablesState == 3) md.plotTransformedObservablesState = 0;
    // Goes back to "not set", which is different from a stored false.
    md.hasObservableSpectra.reset();
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentDataChoice& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    e->metadata.choosingTraceId = command.traceId;
    e->metadata.choosingCollectionId = command.collectionId;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentHasObservableSpectra& command)
{
    setMetadata(session, command.experiment, &kinetics::ExperimentMetadata::hasObservableSpectra, command.on);
}

void runCommand(ProjectSession& session, SetExperimentPulseChase& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    kinetics::System& model = *editModel(session);
    // Written before the series changes: adding or deleting members can move the elements of
    // model.experiments, after which e must not be used. That is why the new member is reached
    // through the returned index.
    e->metadata.isPulseChase = command.on;
    if (command.on) {
        const int member = mox::addSeriesExperiment(model, command.experiment, 0, 0);
        kinetics::Experiment& added = model.experiments[static_cast<std::size_t>(member)];
        // The new member needs a data reference for each of its observables, because later code
        // addresses references by observable number.
        extendDataRefs(added, static_cast<std::size_t>(
                                  kinetics::observablesCount(added, static_cast<int>(model.species.size()))));
    } else {
        mox::deleteSeriesExperiments(model, command.experiment);
    }
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetObservableExpression& command)
{
    kinetics::Experiment* edited = experimentAt(*editModel(session), command.experiment);
    // A negative observable names nothing, neither to replace nor to remove.
    if (!edited || command.observable < 0) return;
    kinetics::System& model = *editModel(session);
    // Taken before any change, since it decides between replacing, appending and removing.
    const int n = static_cast<int>(edited->observables.size());
    const auto obs = static_cast<std::size_t>(command.observable);
    // Titration and chase members compute the master's points with their own observables.
    const std::vector<kinetics::Experiment*> list = kinetics::getSeriesExperiments(model, command.experiment, true);
    // Copies the whole observable list, not one entry, so after an append or a removal the
    // numbering is the same in all the members it reaches. The pointers in the list stay usable
    // because this handler adds and removes observables, never experiments.
    const auto copyObservablesToSeries = [&] {
        for (std::size_t j = 1; j < list.size(); ++j)
            if (list[j] != edited) list[j]->observables = edited->observables;
    };

    if (!command.remove) {
        // An index past the end appends exactly one observable: with 3 observables, index 7
        // creates number 3 and leaves no gap.
        if (command.observable >= n) {
            edited->observables.push_back(command.expression);
            // Each member's mixing steps get a reference slot for the new observable, which keeps
            // references and observables side by side.
            for (kinetics::Experiment* e : list) extendDataRefs(*e, edited->observables.size());
        } else {
            edited->observables[obs] = command.expression;
        }
        copyObservablesToSeries();
    } else if (command.observable < n) {
        edited->observables.erase(edited->observables.begin() + static_cast<std::ptrdiff_t>(obs));
        // Spectra ids follow their observables down one place.
        std::unordered_map<std::int32_t, std::int32_t> renumbered;
        // Built in a fresh map, because renaming keys in place could overwrite an entry not yet
        // visited. Removing observable 1 from {0: 5, 1: 6, 2: 7} gives {0: 5, 1: 7}.
        for (const auto& [j, id] : edited->metadata.observableSpectraIds) {
            if (j == command.observable) continue;
            renumbered[j > command.observable ? j - 1 : j] = id;
        }
        edited->metadata.observableSpectraIds = std::move(renumbered);
        copyObservablesToSeries();
        // Every member loses the same slot, so reference j still belongs to observable j. The size
        // checks allow for steps whose lists are shorter than the observable list.
        for (kinetics::Experiment* e : list) {
            for (kinetics::Mixstep& step : e->mixsteps) {
                if (obs < step.dataRefs.size()) step.dataRefs.erase(step.dataRefs.begin() + static_cast<std::ptrdiff_t>(obs));
                // Sources sit beside the references, one per observable.
                if (obs < step.dataSources.size())
                    step.dataSources.erase(step.dataSources.begin() + static_cast<std::ptrdiff_t>(obs));
            }
        }
    }
    // Comes last, so the model is compiled once, with the expressions of all members already in
    // place.
    mox::reparameterizeAndCompile(model);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, DeleteExperiment& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return;
    mox::deleteExperimentWithRenaming(*editModel(session), command.experiment);
    session.noteCommandChanged();
}

AddedExperimentResult runCommand(ProjectSession& session, AddExperiment&)
{
    const int added = mox::addExperiment(*editModel(session));
    session.noteCommandChanged();
    return {added};
}

AddedExperimentResult runCommand(ProjectSession& session, CopyExperiment& command)
{
    // An unknown experiment returns the default result, without a copy being tried.
    if (!experimentAt(*editModel(session), command.experiment)) return {};
    const int master = mox::copySeriesExperiments(*editModel(session), command.experiment);
    // A negative index means that no copy was made; it is passed on to the caller and no change is
    // reported.
    if (master >= 0) session.noteCommandChanged();
    return {master};
}

void runCommand(ProjectSession& session, FillExperimentDisplayDefaults& command)
{
    kinetics::System& model = *editModel(session);
    // Fills gaps in master experiments only. Values already set are kept, apart from the smoothing
    // of equilibrium and pulse-chase experiments.
    for (const int e : kinetics::getMasterExperimentIndices(model, false)) {
        kinetics::ExperimentMetadata& md = model.experiments[static_cast<std::size_t>(e)].metadata;
        if (!md.integratorErrorTolerance) {
            // The project's tolerance wins when it is not zero; zero stands for "none given". Then
            // equilibrium experiments get 1e-4 and the others the much tighter 1e-8.
            const double fallback = md.isEquilibrium ? 1e-4 : 1e-8;
            kinetics::putD(md, "integratorErrorTolerance",
                           command.projectTolerance != 0.0 ? command.projectTolerance : fallback);
        }
        // Equilibrium and pulse-chase curves are never smoothed.
        if (!md.plotSmoothing || md.isEquilibrium || md.isPulseChase) kinetics::putI(md, "plotSmoothing", 0);
        if (!md.minLogscaleExponentX) kinetics::putD(md, "minLogscaleExponentX", -3.0);
        if (!md.fitWeight) kinetics::putD(md, "fitWeight", 1.0);
    }
}

ExtinctionCoefficientsResult runCommand(ProjectSession& session, AddExtinctionCoefficients& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return {};
    kinetics::System& model = *editModel(session);
    // When no coefficients were added, the handler stops before the series copy and the costly
    // recompile, and the caller receives the default result.
    if (!kinetics::addExtinctionCoefsToObservable(model, command.experiment, command.observable, false)) return {};
    // Copied before compiling, so the one compile below covers the members' new expressions as
    // well.
    copyObservableToSeries(model, command.experiment, static_cast<std::size_t>(command.observable));
    mox::reparameterizeAndCompile(model);
    session.noteCommandChanged();
    return {true};
}

ExtinctionCoefficientsResult runCommand(ProjectSession& session, RemoveExtinctionCoefficients& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return {};
    kinetics::System& model = *editModel(session);
    // Same order as for adding: edit the named experiment, pass the expression on to the series,
    // then compile once.
    if (!kinetics::clearExtinctionCoefsFromObservable(model, command.experiment, command.observable, false)) return {};
    copyObservableToSeries(model, command.experiment, static_cast<std::size_t>(command.observable));
    mox::reparameterizeAndCompile(model);
    session.noteCommandChanged();
    return {true};
}

void runCommand(ProjectSession& session, ClearExperimentData& command)
{
    kinetics::System& model = *editModel(session);
    const int count = static_cast<int>(model.experiments.size());
    std::vector<int> visited;
    // -1 stands for all experiments. Any other index outside the model leaves the list empty, and
    // the command ends without a change.
    if (command.experiment == -1) {
        for (int i = 0; i < count; ++i) visited.push_back(i);
    } else if (command.experiment >= 0 && command.experiment < count) {
        visited.push_back(command.experiment);
    }
    if (visited.empty()) return;

    bool reparameterize = false;
    for (int index : visited) {
        kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(index)];
        // Data references are cleared from the master, for its whole series. A visited experiment
        // that is not a master only has its hasObservableData flag reset below, so clearing
        // everything handles each series once.
        if (e.masterId == -1) {
            // Unlike the settings commands, this asks for the series without its hidden members.
            const std::vector<kinetics::Experiment*> list = kinetics::getSeriesExperiments(model, index, false);
            for (int j = 0; j < static_cast<int>(e.observables.size()); ++j) {
                // An observable with no entry counts as shown, so its data is cleared.
                const auto plotted = e.metadata.plottedObservables.find(j);
                // Data of an observable hidden on purpose stays.
                if (plotted != e.metadata.plottedObservables.end() && !plotted->second) continue;
                for (kinetics::Experiment* member : list)
                    kinetics::clearMixstepDataRefs(*member, j, member->mixstepDomain);
            }
            if (e.metadata.hasTransformedObservables.value_or(false)) {
                kinetics::clearTransformedObservables(e);
                // Only noted here and acted on after the loop, so clearing many experiments
                // compiles the model at most once.
                reparameterize = true;
            }
        }
        e.metadata.hasObservableData.reset();
    }
    if (reparameterize) mox::reparameterizeAndCompile(model);
    session.noteCommandChanged();
}

LoadTitrationProfileResult runCommand(ProjectSession& session, LoadTitrationProfile& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return {};
    // The path is recorded only after a successful load, so a file that cannot be read leaves the
    // earlier titrationProfile path in place.
    if (!kinetics::loadTitrationProfile(*e, command.path)) return {false};
    e->metadata.titrationProfile = command.path;
    session.noteCommandChanged();
    return {true};
}

void runCommand(ProjectSession& session, SetExperimentPlotExtents& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    kinetics::ExperimentMetadata& md = e->metadata;
    // Extents missing from the command keep their values. The results of store are not needed, as
    // the change is reported in any case.
    store(md.plotScaleX, command.plotScaleX);
    store(md.plotX0, command.plotX0);
    store(md.plotScaleY, command.plotScaleY);
    store(md.plotY0, command.plotY0);
    store(md.plotY1, command.plotY1);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentTransformedPlotState& command)
{
    setMetadata(session, command.experiment, &kinetics::ExperimentMetadata::plotTransformedObservablesState,
                command.state);
}

void runCommand(ProjectSession& session, RemoveObservableSpectraRefs& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    for (int id : command.ids) kinetics::observableSpectraRemoveRefsById(*e, id);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentFitTimeRange& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    kinetics::ExperimentMetadata& md = e->metadata;
    // The reset comes before the new limits, so both can go in one command: reset with a begin of
    // 0.5 and no end leaves the range starting at 0.5 with its end open.
    if (command.reset) {
        md.fitTimeBegin.reset();
        md.fitTimeEnd.reset();
    }
    store(md.fitTimeBegin, command.begin);
    store(md.fitTimeEnd, command.end);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetMixstepDataRef& command)
{
    // A negative mixing step skips the reference, which lets a command do no more than set the
    // hasObservableData mark.
    if (command.mixstep >= 0) {
        mox::mixstepDataRefsSet(*editModel(session), command.experiment, command.mixstep, command.observable,
                                command.traceId, &command.timeOffset);
    }
    if (command.markHasObservableData) {
        // Looked up separately, because the mark does not depend on whether a reference was set
        // above.
        if (kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment)) e->metadata.hasObservableData = true;
    }
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, ClearMixstepDataRef& command)
{
    // Nothing to remove leaves the counter where it was.
    if (mox::mixstepDataRefsClear(*editModel(session), command.experiment, command.mixstep, command.observable))
        session.noteCommandChanged();
}

}  // namespace mox::session
