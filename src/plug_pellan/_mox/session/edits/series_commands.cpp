/*
 * Edits the mixing steps, series and equilibrium settings of the model's experiments. Commands
 * aimed at one experiment look it up by index, leave structural work to the mox and kinetics
 * helpers, and end by noting the change. Values that series members share are written to the whole
 * series, while commands carrying a list act on the experiments it names. Creating or dissolving a
 * series can change the experiment list, so experiments are fetched again by index or id after
 * such a call instead of through an earlier pointer.
 */
#include "plug_pellan/_mox/session/edits/series_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox::session {
namespace {

// Step indices are zero-based: with three steps 0 to 2 pass, and an experiment without steps
// accepts none. The size is cast to int so that the comparison stays signed.
bool validMixstep(const kinetics::Experiment& e, int mixstep)
{
    return mixstep >= 0 && mixstep < static_cast<int>(e.mixsteps.size());
}

// The equilibrium state_->settings an experiment loses with its equilibrium series; "eqStep" stays.
void clearEquilibriumKeys(kinetics::Experiment& e)
{
    kinetics::ExperimentMetadata& md = e.metadata;
    md.isEquilibrium = false;
    md.eqStart.reset();
    md.eqEnd.reset();
    md.eqSteps.reset();
    md.eqStepsExp.reset();
}

// The experiment's series, hidden titration and chase members included: each member is
// simulated and fitted with its own copy of the steps and state_->settings it took from the master.
std::vector<kinetics::Experiment*> wholeSeries(ProjectSession& session, int experiment)
{
    // The result points at the model's experiments and holds no copies, so use it before any call
    // that adds or removes an experiment.
    return kinetics::getSeriesExperiments(*editModel(session), experiment, true);
}

}  // namespace

void runCommand(ProjectSession& session, AddMixingStep& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return;
    kinetics::System& model = *editModel(session);
    kinetics::addMixstep(model, command.experiment, command.dilution, command.duration);
    mox::reparameterizeAndCompile(model);
    // The experiment is indexed afresh after the step was added and the model compiled. The
    // selection is stored as the command gives it.
    model.experiments[static_cast<std::size_t>(command.experiment)].metadata.mixstepSelected = command.selectMixstep;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, DeleteMixingStep& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    // A step that does not exist is nothing to delete: the series stays too.
    if (!e || !validMixstep(*e, command.mixstep)) return;
    kinetics::System& model = *editModel(session);
    // Read the id now: `e` may no longer point at this experiment once destroySeries has run, and
    // it is not used again.
    const int id = e->id;
    // Clearing an equilibrium includes dissolving its series, so either flag leads here. Only
    // clearEquilibrium goes on to drop the equilibrium settings.
    if (command.clearEquilibrium || command.destroySeries) mox::destroySeries(model, command.experiment);
    // Dissolving a series keeps the experiment, but find it again by id all the same.
    const auto index = kinetics::findExperimentIndex(model, id);
    if (!index) return;
    if (command.clearEquilibrium) clearEquilibriumKeys(model.experiments[static_cast<std::size_t>(*index)]);
    mox::deleteMixstep(model, *index, command.mixstep);
    kinetics::Experiment& after = model.experiments[static_cast<std::size_t>(*index)];
    // The selection keeps its position, now held by the step that followed, or falls back to the
    // new last step. If two steps remain after deleting step 2, min(2, 1) selects 1; after
    // deleting step 0 it stays 0. With no step left it becomes -1.
    after.metadata.mixstepSelected = std::min(command.mixstep, static_cast<int>(after.mixsteps.size()) - 1);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SelectMixingStep& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e || !validMixstep(*e, command.mixstep)) return;
    e->metadata.mixstepSelected = command.mixstep;
    // The selection is stored on this experiment alone, whereas the optional domain goes to the
    // whole series. A domain outside -1 to the last step is passed over without undoing the
    // selection.
    if (command.domain && *command.domain >= -1 && *command.domain < static_cast<int>(e->mixsteps.size()))
        for (kinetics::Experiment* member : wholeSeries(session, command.experiment))
            member->mixstepDomain = *command.domain;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetMixstepDomain& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    // -1 is the whole experiment; anything past the last step names nothing.
    if (!e || command.domain < -1 || command.domain >= static_cast<int>(e->mixsteps.size())) return;
    // The range was checked against the named experiment only; the same domain is then passed to
    // the helper for each member of its series.
    for (int member : kinetics::getSeriesExperimentIndices(*editModel(session), command.experiment, true))
        mox::setMixstepDomain(*editModel(session), member, command.domain);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetMixstepDuration& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return;
    for (int member : kinetics::getSeriesExperimentIndices(*editModel(session), command.experiment, true))
        mox::setMixstepDuration(*editModel(session), member, command.mixstep, command.duration);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetMixstepDilution& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return;
    // Each member has its own list of steps, so the index is checked per member: one without that
    // step is passed over and the others are still set.
    for (kinetics::Experiment* member : wholeSeries(session, command.experiment))
        if (validMixstep(*member, command.mixstep))
            member->mixsteps[static_cast<std::size_t>(command.mixstep)].dilution = command.dilution;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetSeriesInitialConditionValues& command)
{
    // An empty list returns before the note, so a command with nothing to do does not count as a
    // change. Each entry brings its own experiment and value, while step and species are the same
    // for all.
    if (command.entries.empty()) return;
    for (const ExperimentValue& entry : command.entries)
        mox::setInitialCondition(*editModel(session), entry.experiment, command.mixstep, command.species, entry.value);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetSeriesExperimentParameterValues& command)
{
    if (command.entries.empty()) return;
    for (const ExperimentValue& entry : command.entries)
        mox::setExperimentParameter(*editModel(session), command.kind, entry.experiment, command.mixstep, entry.value);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetSeriesInitialConditionFit& command)
{
    if (command.experiments.empty()) return;
    for (int experiment : command.experiments)
        mox::setInitialConditionFit(*editModel(session), experiment, command.mixstep, command.species, command.fit);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, CreateSeries& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return;
    mox::createSeries(*editModel(session), command.experiment, command.count, command.reagent, command.mixstep,
                      command.seriesType);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, DestroySeries& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return;
    mox::destroySeries(*editModel(session), command.experiment);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, AddSeriesExperiments& command)
{
    // A count of zero or less adds nothing, though the note below still follows.
    for (int k = 0; k < command.count; ++k)
        mox::addSeriesExperiment(*editModel(session), command.experiment, command.mixstep, command.reagent);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, DeleteSeriesExperiments& command)
{
    mox::deleteSeriesExperiments(*editModel(session), command.experiment);
    session.noteCommandChanged();
}

SeriesEditResult runCommand(ProjectSession& session, SetSeriesScaling& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return {};
    // `changed` is the helper's answer and only goes back to the caller. The note is made whatever
    // it says, once the experiment is known to exist.
    const bool changed = mox::setSeriesScaling(*editModel(session), command.experiment, command.on);
    session.noteCommandChanged();
    return {changed};
}

SeriesEditResult runCommand(ProjectSession& session, SetSeriesOffset& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return {};
    const bool changed = mox::setSeriesOffset(*editModel(session), command.experiment, command.on);
    session.noteCommandChanged();
    return {changed};
}

void runCommand(ProjectSession& session, SetSeriesPurgeFixed& command)
{
    const kinetics::System& model = *editModel(session);
    // The species index has to be in range because the species name becomes part of the metadata
    // keys below.
    if (!experimentAt(*editModel(session), command.experiment) || command.species < 0 ||
        command.species >= static_cast<int>(model.species.size()))
        return;
    const std::string& name = model.species[static_cast<std::size_t>(command.species)];
    const std::string step = std::to_string(command.mixstep);
    // For step 0 and a species named A the keys are purgeReagentMix0A, purgeReagentMix0AHold and
    // fixedReagentMix0A.
    const std::string purgeKey = "purgeReagentMix" + step + name;
    const std::string holdKey = purgeKey + "Hold";
    const std::string fixedKey = "fixedReagentMix" + step + name;
    // The simulator reads each member's own flags.
    for (kinetics::Experiment* e : wholeSeries(session, command.experiment)) {
        kinetics::ExperimentMetadata& md = e->metadata;
        // Keys are deleted first and written back as 1 only when the flag is on, so off means an
        // absent key and not a stored 0. The hold key is not written back, so each call drops it,
        // also when purge stays on.
        kinetics::del(md, purgeKey);
        kinetics::del(md, holdKey);
        if (command.purge) kinetics::putI(md, purgeKey, 1);
        kinetics::del(md, fixedKey);
        if (command.fixed) kinetics::putI(md, fixedKey, 1);
    }
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SyncSeriesFitTime& command)
{
    const std::vector<kinetics::Experiment*> list =
        kinetics::getSeriesExperiments(*editModel(session), command.experiment, true);
    // A lone experiment has nobody to copy to. The test also keeps front() from being called on an
    // empty list, so no separate check of the experiment is needed.
    if (list.size() < 2) return;
    const kinetics::ExperimentMetadata& master = list.front()->metadata;
    for (std::size_t j = 1; j < list.size(); ++j) {
        // The master's times replace whatever the member had, both ends together.
        list[j]->metadata.fitTimeBegin = master.fitTimeBegin;
        list[j]->metadata.fitTimeEnd = master.fitTimeEnd;
    }
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, CreateEquilibrium& command)
{
    if (!experimentAt(*editModel(session), command.experiment)) return;
    kinetics::System& model = *editModel(session);
    // An equilibrium is built as a concentration series with a count of 2, and its settings are
    // kept on the named experiment. `e` is taken only after this call, because creating the series
    // can add experiments and leave an earlier reference dangling.
    mox::createSeries(model, command.experiment, 2, command.reagent, command.mixstep,
                      static_cast<int>(kinetics::SeriesType::Concentration));
    kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(command.experiment)];
    kinetics::ExperimentMetadata& md = e.metadata;
    md.isEquilibrium = true;
    md.eqStart = command.eqStart;
    md.eqEnd = command.eqEnd;
    md.eqSteps = command.eqSteps;
    // The step spacing follows the plot: a logarithmic x axis turns eqStepsExp on, and an unset
    // plotLogX counts as false.
    md.eqStepsExp = md.plotLogX.value_or(false);
    // A domain of -1, the whole experiment, is narrowed to the last step for every member of the
    // series: with three steps they all get 2. A domain that already names a step is kept.
    if (e.mixstepDomain == -1) {
        const int last = static_cast<int>(e.mixsteps.size()) - 1;
        for (kinetics::Experiment* member : wholeSeries(session, command.experiment)) member->mixstepDomain = last;
    }
    // Comes after isEquilibrium has been set, because the call receives nothing but the model and
    // has to go by what is stored there.
    kinetics::markEquilibriumMembers(model);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetEquilibriumParameters& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    // Only the range and step count of this one experiment are replaced; isEquilibrium and
    // eqStepsExp stay as they were.
    e->metadata.eqStart = command.eqStart;
    e->metadata.eqEnd = command.eqEnd;
    e->metadata.eqSteps = command.eqSteps;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, ClearEquilibrium& command)
{
    kinetics::Experiment* e = experimentAt(*editModel(session), command.experiment);
    if (!e) return;
    kinetics::System& model = *editModel(session);
    const int id = e->id;
    mox::destroySeries(model, command.experiment);
    // The id was read before the series was dissolved and finds the experiment at its present
    // index. Should it not be found, the settings are left alone, but the dissolved series is
    // still noted.
    if (const auto index = kinetics::findExperimentIndex(model, id))
        clearEquilibriumKeys(model.experiments[static_cast<std::size_t>(*index)]);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, ScaleMixstepDataRefs& command)
{
    if (command.entries.empty()) return;
    // Each entry has its own factor, so experiments can be scaled differently within one command
    // and one note. The four data-ref commands below all pass -1 as the last argument; keep them
    // alike, so that unscaling covers what scaling did.
    for (const ExperimentFactor& entry : command.entries)
        mox::mixstepDataRefsScale(*editModel(session), entry.experiment, entry.factor, -1);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, TranslateMixstepDataRefs& command)
{
    if (command.entries.empty()) return;
    for (const ExperimentShift& entry : command.entries)
        mox::mixstepDataRefsTranslate(*editModel(session), entry.experiment, entry.shift, -1);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, UnscaleMixstepDataRefs& command)
{
    if (command.experiments.empty()) return;
    // No factor is passed here, so the amount to take back has to come from what the model itself
    // holds.
    for (int experiment : command.experiments) mox::mixstepDataRefsUnscale(*editModel(session), experiment, -1);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, UntranslateMixstepDataRefs& command)
{
    if (command.experiments.empty()) return;
    // As with unscaling, only the experiment is named and no shift is given, and one note covers
    // the whole list.
    for (int experiment : command.experiments) mox::mixstepDataRefsUntranslate(*editModel(session), experiment, -1);
    session.noteCommandChanged();
}

}  // namespace mox::session
