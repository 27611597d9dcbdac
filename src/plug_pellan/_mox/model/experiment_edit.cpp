/*
 * Edits the experiments of a model: adding, copying and deleting them or their series, switching
 * series fits, and assigning, scaling or shifting the traces of their mixing steps. Structural
 * edits call the kinetics function first, then bring parameters and compiled model up to date, and
 * those that can change the set of experiments finally renumber the names. Scale and offset
 * constants carry their master's ordinal in their names, so deleting and copying record the values
 * and put them back under the new names. Trace edits change a reference together with its data
 * source and mark the experiment's data as changed.
 */
#include "plug_pellan/_mox/model/experiment_edit.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {
namespace {

bool validExperiment(const kinetics::System& model, int experiment)
{
    return experiment >= 0 && experiment < static_cast<int>(model.experiments.size());
}

// Does no range check: the index must have passed validExperiment or come from a kinetics lookup.
kinetics::Experiment& at(kinetics::System& model, int experiment)
{
    return model.experiments[static_cast<std::size_t>(experiment)];
}

// Gives -1 for a model without experiments.
int lastIndex(const kinetics::System& model) { return static_cast<int>(model.experiments.size()) - 1; }

// Position of the experiment's master among the masters, counted from 1 as in the constants'
// names; 0 when there is none.
int masterOrdinal(const kinetics::System& model, int experiment)
{
    const auto ordinal = kinetics::getMasterExperimentOrdinal(model, experiment);
    return ordinal ? ordinal->first : 0;
}

int observableCount(const kinetics::System& model, const kinetics::Experiment& e)
{
    return kinetics::observablesCount(e, static_cast<int>(model.species.size()));
}

// Searches by name on each call, so a caller that looks constants up after reparameterising gets
// the current entries. Null when the name is not in the list.
kinetics::ParameterInfo* observableConstant(kinetics::System& model, const std::string& name)
{
    for (kinetics::ParameterInfo* p : getObservableConstants(model))
        if (p->name == name) return p;
    return nullptr;
}

// Values of a series' scale and offset constants by series suffix. The
// constants live in the model's list under "scale_<ordinal><suffix>".
struct SeriesConstants {
    // Stays the same when other experiments are deleted, unlike an index.
    int masterId = -1;
    // The ordinal in the constants' names at the time of recording; comparing it with the present
    // one tells whether they need renaming.
    int ordinal = 0;
    bool scaling = false;
    bool offset = false;
    // Keyed by suffix alone, without the ordinal, so a value read under one ordinal can be written
    // under another. A constant that was not found has no entry.
    std::map<std::string, double> scale;
    std::map<std::string, double> shift;
};

// The ordinal is passed in rather than looked up, because the constants of a fresh copy still
// carry the source's ordinal and not the copy's own. Call it while the constants exist under that
// ordinal.
SeriesConstants recordSeriesConstants(kinetics::System& model, int master, int ordinal)
{
    SeriesConstants out;
    const kinetics::Experiment& m = at(model, master);
    out.masterId = m.id;
    out.ordinal = ordinal;
    out.scaling = m.metadata.fitSeriesWithScaling;
    out.offset = m.metadata.fitSeriesWithOffset;
    const int count = kinetics::countSeriesExperiments(model, master, true);
    for (int j = 0; j < count; ++j) {
        const std::string s = kinetics::getSeriesSuffix(j);
        const std::string tag = std::to_string(ordinal) + s;
        if (const kinetics::ParameterInfo* p = observableConstant(model, "scale_" + tag)) out.scale[s] = p->value;
        if (const kinetics::ParameterInfo* p = observableConstant(model, "offset_" + tag)) out.shift[s] = p->value;
    }
    return out;
}

// Re-creates the constants of the series under the master's present ordinal and
// gives them the recorded values. The master is found by id, never by a
// position computed before the edit.
void restoreSeriesConstants(kinetics::System& model, const SeriesConstants& recorded)
{
    const auto found = kinetics::findExperimentIndex(model, recorded.masterId);
    // The series may have gone with the edit; then there is nothing to restore.
    if (!found) return;
    const int master = *found;
    if (recorded.offset) {
        // The switch was on when recorded, so it goes off first; turning it on again then builds
        // the expressions anew with the present ordinal.
        kinetics::setSeriesOffset(model, master, false);
        kinetics::setSeriesOffset(model, master, true);
    }
    if (recorded.scaling) {
        kinetics::setSeriesScaling(model, master, false);
        kinetics::setSeriesScaling(model, master, true);
    }
    // The renamed constants exist only once the parameter list follows the expressions.
    reparameterizeAndCompile(model);
    // Read after the edit, so values recorded from "scale_3" names land in "scale_2" names when
    // the series moved from third to second.
    const std::string n = std::to_string(masterOrdinal(model, master));
    const int count = kinetics::countSeriesExperiments(model, master, true);
    for (int j = 0; j < count; ++j) {
        const std::string s = kinetics::getSeriesSuffix(j);
        // A member without a recorded value keeps the one its new constant was created with.
        if (auto it = recorded.scale.find(s); it != recorded.scale.end())
            if (kinetics::ParameterInfo* p = observableConstant(model, "scale_" + n + s)) p->value = it->second;
        if (auto it = recorded.shift.find(s); it != recorded.shift.end())
            if (kinetics::ParameterInfo* p = observableConstant(model, "offset_" + n + s)) p->value = it->second;
    }
}

// Tells whether a source entry names something to keep in step with its reference. Kinds 2 and 3
// need a second id as well; the kind 1 entries written by mixstepDataRefsSet pass with a
// secondaryId of -1.
bool qualifies(const kinetics::DataSourceRef& source)
{
    if (source.kind == 0 || source.id < 0) return false;
    if ((source.kind == 2 || source.kind == 3) && source.secondaryId < 0) return false;
    return true;
}

// Calls edit(reference, source-or-null) for every reference with a trace of the
// observable (-1 all) in every mixing step; marks the experiment when edit changed one.
template <class Edit>
void editDataRefs(kinetics::System& model, int experiment, int observable, Edit edit)
{
    if (!validExperiment(model, experiment)) return;
    kinetics::Experiment& e = at(model, experiment);
    const int count = observableCount(model, e);
    for (kinetics::Mixstep& step : e.mixsteps) {
        // The reference list may be shorter than the number of observables. It is not enlarged
        // here: an edit concerns only traces already assigned.
        const int refs = std::min(count, static_cast<int>(step.dataRefs.size()));
        for (int o = 0; o < refs; ++o) {
            if (observable != -1 && o != observable) continue;
            kinetics::MixstepDataRef& ref = step.dataRefs[static_cast<std::size_t>(o)];
            if (ref.traceId < 0) continue;
            kinetics::DataSourceRef* source = nullptr;
            // The source list can be shorter still, or hold an entry that names nothing; edit then
            // receives null and changes the reference alone.
            if (o < static_cast<int>(step.dataSources.size()) && qualifies(step.dataSources[static_cast<std::size_t>(o)]))
                source = &step.dataSources[static_cast<std::size_t>(o)];
            // The mark is only ever raised here, so an edit without effect leaves an earlier one
            // standing.
            if (edit(ref, source)) e.dataChanged = true;
        }
    }
}

}  // namespace

// Numbers the masters from 1 in list order and replaces whatever names the experiments had. It has
// to run after the edit, as a deletion shifts the numbers of the masters behind it.
void renameExperimentsModern(kinetics::System& model)
{
    int n = 0;
    for (int master : kinetics::getMasterExperimentIndices(model, false)) {
        ++n;
        // Stands for an experiment without a series; the loop below overwrites it for each
        // experiment in the series list with number and suffix.
        at(model, master).metadata.name = "Experiment " + std::to_string(n);
        const std::vector<kinetics::Experiment*> list = kinetics::getSeriesExperiments(model, master, true);
        for (std::size_t j = 0; j < list.size(); ++j)
            list[j]->metadata.name = "Experiment " + std::to_string(n) + kinetics::getSeriesSuffix(static_cast<int>(j));
    }
}

// Returns the index of the last experiment in the list, which is where the new one is expected.
int addExperiment(kinetics::System& model)
{
    kinetics::addExperiment(model);
    reparameterizeAndCompile(model);
    renameExperimentsModern(model);
    return lastIndex(model);
}

// Adds one member to the experiment's series, varying the given reagent in the given mixing step,
// and returns the last index of the list. The series is always made a concentration series,
// whatever type the master had before.
int addSeriesExperiment(kinetics::System& model, int experiment, int mixstep, int reagent)
{
    kinetics::addSeriesExperiment(model, experiment, mixstep, reagent, kinetics::SeriesType::Concentration);
    if (validExperiment(model, experiment)) {
        // The copy source may be a member; the series type belongs to the master.
        if (kinetics::Experiment* master = kinetics::getMasterExperiment(model, experiment))
            master->metadata.seriesType = static_cast<std::int32_t>(kinetics::SeriesType::Concentration);
    }
    reparameterizeAndCompile(model);
    renameExperimentsModern(model);
    return lastIndex(model);
}

void deleteSeriesExperiments(kinetics::System& model, int experiment)
{
    kinetics::deleteSeriesExperiments(model, experiment);
    reparameterizeAndCompile(model);
    renameExperimentsModern(model);
}

namespace {

// Sets one series-fit switch through `set` and reparameterises; whether the
// experiment's switch changed.
template <class Flag>
bool setSeriesSwitch(kinetics::System& model, int experiment, bool on, Flag kinetics::ExperimentMetadata::*flag,
                     bool (*set)(kinetics::System&, int, bool))
{
    bool changed = false;
    if (validExperiment(model, experiment)) {
        // The switch is read before and after the call instead of trusting the request, so the
        // result is false when the kinetics function left it as it was.
        const Flag before = at(model, experiment).metadata.*flag;
        set(model, experiment, on);
        changed = at(model, experiment).metadata.*flag != before;
    }
    // Runs even when the index was invalid or the switch did not move.
    reparameterizeAndCompile(model);
    return changed;
}

}  // namespace

bool setSeriesScaling(kinetics::System& model, int experiment, bool on)
{
    return setSeriesSwitch(model, experiment, on, &kinetics::ExperimentMetadata::fitSeriesWithScaling,
                           kinetics::setSeriesScaling);
}

bool setSeriesOffset(kinetics::System& model, int experiment, bool on)
{
    return setSeriesSwitch(model, experiment, on, &kinetics::ExperimentMetadata::fitSeriesWithOffset,
                           kinetics::setSeriesOffset);
}

// Takes a series apart: its fit switches go off, the other members are deleted, and the remaining
// experiment loses its trace references.
void destroySeries(kinetics::System& model, int experiment)
{
    if (!validExperiment(model, experiment)) return;
    // Remembered because the index may point to another experiment, or past the end, after the
    // deletion.
    const int id = at(model, experiment).id;
    // Both switches go off while the series is still whole, since the deletion below changes its
    // list of members.
    kinetics::setSeriesOffset(model, experiment, false);
    kinetics::setSeriesScaling(model, experiment, false);
    kinetics::deleteSeriesExperiments(model, experiment);
    // A member placed before its master moves the master when it goes.
    if (const auto index = kinetics::findExperimentIndex(model, id))
        kinetics::clearMixstepDataRefs(at(model, *index), -1, -1);
    reparameterizeAndCompile(model);
    renameExperimentsModern(model);
}

// The count includes the experiment itself: 5 adds four members, and anything below 2 does
// nothing. The type is cast as given, so it must be a value of SeriesType.
void createSeries(kinetics::System& model, int experiment, int count, int reagent, int mixstep, int seriesType)
{
    if (!validExperiment(model, experiment) || count < 2) return;
    // The same index serves in every round, which relies on new members not being inserted before
    // it. Recompiling waits until all are added.
    for (int k = 1; k < count; ++k)
        kinetics::addSeriesExperiment(model, experiment, mixstep, reagent, static_cast<kinetics::SeriesType>(seriesType));
    reparameterizeAndCompile(model);
    renameExperimentsModern(model);
}

// The set of experiments stays the same, so no renaming follows. Only the experiment index is
// checked here; the mixing step goes to the kinetics function as given.
void deleteMixstep(kinetics::System& model, int experiment, int mixstep)
{
    if (!validExperiment(model, experiment)) return;
    kinetics::deleteMixstep(model, experiment, mixstep);
    reparameterizeAndCompile(model);
}

void deleteExperimentWithRenaming(kinetics::System& model, int experiment)
{
    if (!validExperiment(model, experiment)) return;

    // Which experiments go: the experiment with its whole series.
    std::vector<int> goneIds;
    for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(model, experiment, true)) goneIds.push_back(e->id);
    // Added separately so that it is covered even if the series list leaves it out. A duplicate
    // does no harm, as the ids are only searched.
    goneIds.push_back(at(model, experiment).id);
    const auto gone = [&](int id) { return std::find(goneIds.begin(), goneIds.end(), id) != goneIds.end(); };

    // Every surviving master with scale or offset constants, by id: deleting may
    // shift its ordinal, and with it the names of its constants.
    std::vector<SeriesConstants> affected;
    int ordinal = 0;
    for (int master : kinetics::getMasterExperimentIndices(model, false)) {
        // Counts the masters about to be deleted too, because the constants still carry the
        // ordinals from before the deletion.
        ++ordinal;
        const kinetics::Experiment& m = at(model, master);
        if (gone(m.id)) continue;
        if (!m.metadata.fitSeriesWithScaling && !m.metadata.fitSeriesWithOffset) continue;
        // All values are recorded before any is restored, since one series' new names can be
        // another's old ones: when the first of three goes, the third takes over the names the
        // second had.
        affected.push_back(recordSeriesConstants(model, master, ordinal));
    }

    kinetics::deleteExperiment(model, experiment);

    for (const SeriesConstants& recorded : affected) {
        const auto found = kinetics::findExperimentIndex(model, recorded.masterId);
        // Only series whose ordinal moved are rebuilt. If the second of three is deleted, the
        // first still has ordinal 1 and is left alone, while the third now has 2 where 3 was
        // recorded.
        if (!found || masterOrdinal(model, *found) == recorded.ordinal) continue;
        restoreSeriesConstants(model, recorded);
    }
    // Needed even after the loop, which compiles nothing when no series had to be rebuilt.
    reparameterizeAndCompile(model);
    renameExperimentsModern(model);
}

// Copies the experiment with its series and returns the index of the copy's master, or -1 when the
// index is invalid or the copy failed.
int copySeriesExperiments(kinetics::System& model, int experiment)
{
    if (!validExperiment(model, experiment)) return -1;
    // Taken from the source, because it is the ordinal under which the copied expressions find
    // their constants.
    const int sourceOrdinal = masterOrdinal(model, experiment);
    const int master = kinetics::copySeriesExperiments(model, experiment);
    if (master < 0) return -1;
    const kinetics::Experiment& copy = at(model, master);
    // The switches were copied along with the experiment, so they tell whether there are constants
    // to give the copy names of its own.
    if (copy.metadata.fitSeriesWithScaling || copy.metadata.fitSeriesWithOffset) {
        // The copies' expressions still name the source's constants, whose values they take.
        restoreSeriesConstants(model, recordSeriesConstants(model, master, sourceOrdinal));
    }
    reparameterizeAndCompile(model);
    renameExperimentsModern(model);
    return master;
}

// Assigns a trace to one observable in one mixing step, or in all of them with -1. False means
// that nothing was written, because the experiment, observable or mixing step does not exist.
bool mixstepDataRefsSet(kinetics::System& model, int experiment, int mixstep, int observable, int traceId,
                        const double* timeOffset)
{
    if (!validExperiment(model, experiment)) return false;
    kinetics::Experiment& e = at(model, experiment);
    const int count = observableCount(model, e);
    if (e.mixsteps.empty() || count <= 0) return false;
    // The lists are sized by the observables; a position outside them names nothing.
    if (observable < 0 || observable >= count) return false;

    bool written = false;
    for (int i = 0; i < static_cast<int>(e.mixsteps.size()); ++i) {
        if (mixstep != -1 && i != mixstep) continue;
        kinetics::Mixstep& step = e.mixsteps[static_cast<std::size_t>(i)];
        // Both lists get one entry per observable before they are indexed; entries already present
        // for other observables keep their values.
        step.dataRefs.resize(static_cast<std::size_t>(count));
        step.dataSources.resize(static_cast<std::size_t>(count));
        double offset = 0.0;
        // The caller's offset counts only when the experiment has a mixstepDomain of 0 or more.
        // Otherwise mixstepInfo supplies the offset for this step, and its end and dilution are
        // discarded. The offset also sets the duration of a step without one: a trace ending at 5
        // with offset 2 gives 3.
        if (timeOffset != nullptr && e.mixstepDomain >= 0) {
            offset = *timeOffset;
        } else {
            double end = 0.0;
            double dilution = 1.0;
            kinetics::mixstepInfo(e, i, offset, end, dilution);
        }
        // A step of no length runs to the end of its data (the simulator's rule);
        // written down, the fit window and the duration editor agree with it.
        if (step.duration <= 0.0 && model.repository != nullptr)
            if (const kinetics::Trace* trace = model.repository->get(traceId))
                if (trace->columnCount() > 0 && trace->getLastTime() - offset > 0.0)
                    step.duration = trace->getLastTime() - offset;
        // Reference and source start with the same trace, offset and a scale of 1, so later
        // scaling and shifting can apply the same change to both.
        step.dataRefs[static_cast<std::size_t>(observable)] = kinetics::MixstepDataRef{traceId, offset, 1.0, 0.0};
        step.dataSources[static_cast<std::size_t>(observable)] =
            kinetics::DataSourceRef{1, traceId, -1, offset, 1.0, 0.0};
        written = true;
    }
    e.dataChanged = true;
    return written;
}

// Removes the trace of one observable from one mixing step, or from all with -1, and tells whether
// there was one. Lists too short to reach the observable are left as they are.
bool mixstepDataRefsClear(kinetics::System& model, int experiment, int mixstep, int observable)
{
    if (!validExperiment(model, experiment) || observable < 0) return false;
    kinetics::Experiment& e = at(model, experiment);
    const auto o = static_cast<std::size_t>(observable);
    bool held = false;
    for (int i = 0; i < static_cast<int>(e.mixsteps.size()); ++i) {
        if (mixstep != -1 && i != mixstep) continue;
        kinetics::Mixstep& step = e.mixsteps[static_cast<std::size_t>(i)];
        if (o < step.dataRefs.size()) {
            // Read before the entry is overwritten; one step that held a trace is enough for the
            // whole call to report true.
            held = held || step.dataRefs[o].traceId >= 0;
            step.dataRefs[o] = kinetics::MixstepDataRef{};
        }
        // The source goes with its reference, as mixstepDataRefsSet writes both.
        if (o < step.dataSources.size()) step.dataSources[o] = kinetics::DataSourceRef{};
    }
    // Clearing places that were already empty does not mark the data as changed.
    if (held) e.dataChanged = true;
    return held;
}

namespace {

// One field of the references, and of their sources, back to its neutral value.
void resetDataRefs(kinetics::System& model, int experiment, int observable, double kinetics::MixstepDataRef::*field,
                   double kinetics::DataSourceRef::*sourceField, double neutral)
{
    // The member pointers select scale or offset, so one body serves both resets. A reference
    // already at the neutral value reports no change, and the experiment is not marked on its
    // account.
    editDataRefs(model, experiment, observable, [&](kinetics::MixstepDataRef& ref, kinetics::DataSourceRef* source) {
        if (ref.*field == neutral) return false;
        ref.*field = neutral;
        if (source != nullptr) source->*sourceField = neutral;
        return true;
    });
}

}  // namespace

// Factors accumulate: scaling by 2 and then by 3 leaves a reference set with scale 1 at 6. A
// factor of 1 changes nothing and does not mark the experiment.
void mixstepDataRefsScale(kinetics::System& model, int experiment, double factor, int observable)
{
    editDataRefs(model, experiment, observable, [&](kinetics::MixstepDataRef& ref, kinetics::DataSourceRef* source) {
        const double before = ref.scale;
        ref.scale *= factor;
        if (source != nullptr) source->scale *= factor;
        return ref.scale != before;
    });
}

// Sets the scale to 1 directly instead of dividing by earlier factors, so it works even after
// scaling by 0.
void mixstepDataRefsUnscale(kinetics::System& model, int experiment, int observable)
{
    resetDataRefs(model, experiment, observable, &kinetics::MixstepDataRef::scale, &kinetics::DataSourceRef::scale,
                  1.0);
}

// Shifts add to the offset the reference already has, including the one given when the trace was
// assigned.
void mixstepDataRefsTranslate(kinetics::System& model, int experiment, double shift, int observable)
{
    editDataRefs(model, experiment, observable, [&](kinetics::MixstepDataRef& ref, kinetics::DataSourceRef* source) {
        const double before = ref.offset;
        ref.offset += shift;
        if (source != nullptr) source->offset += shift;
        return ref.offset != before;
    });
}

// Goes to offset 0, not to the offset from the assignment: a reference assigned at 2 and shifted
// by 1 stands at 3 and ends at 0.
void mixstepDataRefsUntranslate(kinetics::System& model, int experiment, int observable)
{
    resetDataRefs(model, experiment, observable, &kinetics::MixstepDataRef::offset, &kinetics::DataSourceRef::offset,
                  0.0);
}

}  // namespace mox
