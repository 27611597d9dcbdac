/*
 * Decides whether stored fit and Varidome results still match the project. The inputs are written
 * as one byte stream and hashed; noteInStepResultInputs keeps the hash while the results are in
 * step, and the InputsChanged queries hash the document again and compare. Separately, the
 * OutlivesModel checks look for experiments and parameter names the model has lost, and
 * dropResultsOfEarlierModel discards the results that fail them. The hash depends on the order of
 * the writes, so both sides of a comparison have to come from the same function.
 */
#include "plug_pellan/_mox/session/result_inputs.h"
#include "plug_pellan/_mox/session/session_state.h"

#include "plug_pellan/_mox/session/project_session.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "fitting/parameters/fit_parameter.h"
#include "kinetics/model/series.h"
#include "kinetics/records/model_record.h"
#include "plug_pellan/_mox/operations/varidome.h"
#include "primitives/binary_io.h"

namespace mox::session {

namespace {

// FNV-1a over the bytes.
std::uint64_t digestOf(const std::vector<char>& bytes)
{
    // The start value and the multiplier below are the standard 64-bit FNV constants; an empty
    // input returns the start value. Multiplication wraps modulo 2^64, which is defined for
    // unsigned integers.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        // Where char is signed, a byte of 0xFF would otherwise widen to 64 one bits and change the
        // whole hash instead of its low byte.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

void writeText(xcore::MemSink& sink, const std::string& text)
{
    // The length goes first so that neighbouring texts cannot run together: "ab","c" and "a","bc"
    // would otherwise give the same bytes.
    sink.writeValue(static_cast<std::uint64_t>(text.size()));
    sink.write(text.data(), text.size());
}

// Writes a map with text keys in key order, so that the same contents give the same bytes whatever
// order the map iterates in. The entries are pointers into the map, which must not change
// meanwhile. An entry whose key equals skip is left out of the count too, so its presence leaves
// no mark.
template <class Map, class Write>
void writeSorted(xcore::MemSink& sink, const Map& map, Write write, const char* skip = nullptr)
{
    std::vector<const typename Map::value_type*> entries;
    for (const auto& entry : map)
        if (!skip || entry.first != skip) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    sink.writeValue(static_cast<std::uint64_t>(entries.size()));
    for (const auto* entry : entries) {
        writeText(sink, entry->first);
        write(entry->second);
    }
}

void writeDoubles(xcore::MemSink& sink, const std::vector<double>& values)
{
    // The count keeps adjacent arrays apart, as in writeText. The values follow as raw bytes, so
    // the comparison is bitwise: 0.0 and -0.0 count as different.
    sink.writeValue(static_cast<std::uint64_t>(values.size()));
    sink.write(values.data(), values.size() * sizeof(double));
}

// The model without what only the view or a simulation changes, and without
// the values a fit moves (an accepted fit writes them; a fit starts from them).
kinetics::System fitRelevantModel(const kinetics::System& source)
{
    // The clearing below works on a clone, so the document keeps its layout, plot ranges and
    // values. A new field that affects only the view has to be cleared here as well, or changing
    // it would make results look stale if saveBinary writes it.
    kinetics::System model = source.clone();
    kinetics::SystemMetadata& md = model.metadata;
    md.reactionLayouts.clear();
    md.statePositions.clear();
    md.stateTransX.reset();
    md.stateTransY.reset();
    md.visualizeModel.reset();
    md.modelFitIcons.reset();
    md.modelReactionNumbers.reset();
    md.modelRepeatReactionUI.reset();
    md.overlayAllExperiments.reset();
    md.plotCombined.reset();
    md.feTemp.reset();
    md.feTrans.reset();
    md.feJoules.reset();
    md.freeEnergyPathOverlap.reset();
    md.freeEnergyLigands.clear();
    md.freeEnergyReactionText.reset();
    md.stringValues.erase("filename");
    // A fitted rate moving from 5 to 7 leaves the digest alone, since both are written as 0; a
    // fixed rate making the same move changes it.
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.fit) p.value = 0.0;
    for (kinetics::Experiment& e : model.experiments) {
        kinetics::ExperimentMetadata& m = e.metadata;
        m.name.reset();
        m.description.reset();
        // Set to one constant instead of cleared, so that shown and hidden experiments give the
        // same bytes; dataChanged below is treated likewise.
        m.expPlot = true;
        m.plotLogX.reset();
        m.minLogscaleExponentX.reset();
        m.plotScaleX.reset();
        m.plotScaleY.reset();
        m.plotX0.reset();
        m.plotX1.reset();
        m.plotY0.reset();
        m.plotY1.reset();
        m.plotResiduals.reset();
        m.plotCombined.reset();
        m.autoScalePlot.reset();
        m.plotSimSteps.reset();
        m.thickLines.reset();
        m.plotSmoothing.reset();
        m.plotTransformedObservablesState.reset();
        // Which observables are fitted follows from their plot switches (kept)
        // and the fit's domain: written anew by every fit and Varidome start.
        m.fitObservables.clear();
        m.observableColors.clear();
        m.mixstepSelected.reset();
        m.choosingCollectionId.reset();
        m.choosingTraceId.reset();
        m.chi2Normalized.reset();
        m.displayObservableSSE.reset();
        m.hasObservableData.reset();
        m.hasObservableSpectra.reset();
        m.hasTransformedObservables.reset();
        m.svdCoefsUpdated.reset();
        m.knownSpectraCoefficients.reset();
        m.transformedObservableTraces.reset();
        e.dataChanged = false;
        e.observableSSE.clear();
        e.observableSSENormalizeTypes.clear();
        e.wholeSpectraSSE.reset();
        // Parameters held by an experiment follow the same rule as those of the model: fitted ones
        // lose their value, fixed ones keep it.
        for (kinetics::ParameterInfo& p : e.parameters)
            if (p.fit) p.value = 0.0;
    }
    return model;
}

// The measured traces the experiments read, their "plot" switch left out.
void writeMeasuredTraces(xcore::MemSink& sink, const kinetics::System& model,
                         const kinetics::TraceRepository& repository)
{
    for (const kinetics::Experiment& e : model.experiments)
        for (const kinetics::Mixstep& step : e.mixsteps)
            for (const kinetics::MixstepDataRef& ref : step.dataRefs) {
                // The id is written before the lookup, so a reference to a trace the repository
                // lacks still counts. If that trace disappears or turns up, its contents leave or
                // join the stream and the digest changes.
                sink.writeValue(ref.traceId);
                const kinetics::Trace* trace = repository.get(ref.traceId);
                if (!trace) continue;
                sink.writeValue(static_cast<std::uint64_t>(trace->rowCount()));
                writeDoubles(sink, trace->time());
                writeDoubles(sink, trace->data());
                writeDoubles(sink, trace->sigma());
                writeDoubles(sink, trace->rowCoordinates());
                const kinetics::TraceProperties& p = trace->properties();
                sink.writeValue(p.scaleData);
                writeSorted(sink, p.doubleProperties, [&](double v) { sink.writeValue(v); });
                writeSorted(sink, p.stringProperties, [&](const std::string& v) { writeText(sink, v); });
                // Showing or hiding a trace changes its "plot" entry, which must not make a fit
                // stale; the other integer properties count.
                writeSorted(sink, p.intProperties, [&](long long v) { sink.writeValue(v); }, "plot");
            }
}

// The part common to both digests. What is written here affects fits and Varidomes alike; inputs
// of the Varidome alone belong in varidomeInputsDigest.
void writeFitInputs(xcore::MemSink& sink, const xcore::document::ProjectDocument& document,
                    const xcore::Settings& settings)
{
    kinetics::saveBinary(sink, fitRelevantModel(document.model));
    // Takes the document's own model, not the reduced clone, since it reads nothing but the trace
    // references of the mixsteps.
    writeMeasuredTraces(sink, document.model, document.repository);
    const fitting::FitConfig& config = document.fitSetup.config;
    sink.writeValue(static_cast<std::int32_t>(config.normalization));
    sink.writeValue(config.forceHomogeneous);
    sink.writeValue(config.spectraComponentsPerExperiment);
    sink.writeValue(config.spectraAllowNegativeAbsorbance);
    sink.writeValue(config.spectraTotal3D);
    sink.writeValue(settings.simulation.simSmoothing3);
}

// Every parameter of the model and its experiments by its own name and by the
// name fits and Varidome runs give it (older files name an initial
// concentration by its species alone).
std::unordered_set<std::string> fitNamesOf(const kinetics::System& model)
{
    std::unordered_set<std::string> names;
    // Puts both spellings into one set, so a result matches under either; where the two are equal
    // the set keeps one.
    const auto add = [&](const kinetics::ParameterInfo& p) {
        names.insert(p.name);
        names.insert(fitting::fitDataParamName(model, p));
    };
    for (const kinetics::ParameterInfo& p : model.parameters) add(p);
    for (const kinetics::Experiment& e : model.experiments)
        for (const kinetics::ParameterInfo& p : e.parameters) add(p);
    return names;
}

}  // namespace

bool fitOutlivesModel(const kinetics::System& model, const fitting::FitResults& fit)
{
    if (fit.analyticType != 0) return false;
    // Without experiments no model fit can belong to the model, even one that lists no experiment
    // ids and no parameters.
    if (model.experiments.empty()) return true;
    for (const std::int32_t id : fit.experimentIds)
        if (!kinetics::findExperimentIndex(model, id)) return true;
    const std::unordered_set<std::string> names = fitNamesOf(model);
    // The name is built from the recorded name, kind, experiment and mixstep against the present
    // model, then looked up among the names that model yields now. One miss is enough to condemn
    // the whole fit.
    for (const fitting::FitResults::ParameterResult& p : fit.parameters)
        if (!names.count(fitting::fitDataParamName(model, p.name, p.kind, p.experiment, p.mixstep))) return true;
    return false;
}

bool varidomeOutlivesModel(const kinetics::System& model, const fitting::VaridomeResults& results)
{
    if (model.experiments.empty()) return true;
    const std::unordered_set<std::string> names = fitNamesOf(model);
    // Names in Varidome results are looked up as stored, without fitDataParamName; fitNamesOf
    // supplies both spellings for that.
    const auto gone = [&](const std::string& name) { return !names.count(name); };
    if (std::any_of(results.paramNames.begin(), results.paramNames.end(), gone)) return true;
    for (const auto& [name, boundary] : results.boundaries)
        if (gone(name)) return true;
    // A grid spans two parameters, and losing either one makes it meaningless.
    for (const fitting::GridResults& g : results.grids)
        if (gone(g.param1) || gone(g.param2)) return true;
    return false;
}

std::uint64_t fitInputsDigest(const xcore::document::ProjectDocument& document, const xcore::Settings& settings)
{
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    writeFitInputs(sink, document, settings);
    return digestOf(bytes);
}

std::uint64_t varidomeInputsDigest(const xcore::document::ProjectDocument& document, const xcore::Settings& settings)
{
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    writeFitInputs(sink, document, settings);
    // Further fields of these settings, such as the colour boundary, the export multiple and the
    // thread count, are not written, so changing them leaves a Varidome current. A new setting
    // that alters the search must be added here.
    const fitting::VaridomeSettings& v = settings.varidome;
    sink.writeValue(v.includeNonRateParameters);
    sink.writeValue(v.varidomeGridSteps);
    sink.writeValue(v.varidomeBoundaryGap);
    sink.writeValue(v.varidomeCalcLBoundDetail);
    sink.writeValue(v.varidomeMaxParameterValue);
    sink.writeValue(v.varidomeRefineFits);
    sink.writeValue(v.varidomeSampleInterior);
    sink.writeValue(v.varidomeSearchMultiple);
    sink.writeValue(v.varidomeSearchMultMax);
    sink.writeValue(v.varidomeSearchMultMin);
    sink.writeValue(v.varidomeSSETolerance);
    sink.writeValue(v.varidomeUnionBounds);
    sink.writeValue(document.fitSetup.userBoundsEnabled);
    // Sorted by parameter name, so the order in which bounds were entered does not matter.
    writeSorted(sink, document.fitSetup.userBounds, [&](const fitting::UserParamBounds& b) {
        sink.writeValue(b.min);
        sink.writeValue(b.max);
    });
    return digestOf(bytes);
}

}  // namespace mox::session

namespace mox::session {

void ProjectSession::noteInStepResultInputs()
{
    const xcore::document::ProjectDocument& d = document();
    // Both are cleared first, so a result that is not in step ends up without a digest, which the
    // queries below report as changed.
    state_->fitInputs.reset();
    state_->varidomeInputs.reset();
    // A dirty fit gets no digest: recording the present inputs for it would make it pass as
    // current.
    if (d.results.hasLastFit && d.results.lastFitDirty == 0) state_->fitInputs = fitInputsDigest(d, state_->settings);
    const fitting::VaridomeResults& v = d.varidomeResults;
    // Needs boundaries or grids; parameter names alone do not count as a result here.
    if (!v.reservedFlag && (!v.boundaries.empty() || !v.grids.empty())) state_->varidomeInputs = varidomeInputsDigest(d, state_->settings);
}

// Call it after the model has changed. Which results are gone is settled before the first one is
// dropped, because dropping the last fit could alter what the later conditions read.
void ProjectSession::dropResultsOfEarlierModel()
{
    const kinetics::System& m = document_.model;
    const bool modelFit = !xcore::operations::lastFitIsAnalytic(document_);
    // A positive chi2 counts as a fit even when hasLastFit is off.
    const bool hasFit = document_.results.hasLastFit || document_.results.lastFit.chi2 > 0.0;
    const bool fitGone = modelFit && hasFit && fitOutlivesModel(m, document_.results.lastFit);
    // The model fit set aside for an analytic one is judged by itself, so it can go while the
    // analytic fit stays.
    const bool earlierGone = state_->modelFitBeforeAnalytic && fitOutlivesModel(m, *state_->modelFitBeforeAnalytic);
    if (fitGone) dropLastFit();
    if (earlierGone) state_->modelFitBeforeAnalytic.reset();
    // A run's document holds its progress, and a run keeps what it replaced.
    if (jobBusy(state_->varidomeState)) return;
    const fitting::VaridomeResults& v = document_.varidomeResults;
    // With nothing stored there is nothing to clear, and the bounds traces and digest are left as
    // they are.
    if (v.paramNames.empty() && v.boundaries.empty() && v.grids.empty()) return;
    // A Varidome explores the model fit: with it, it goes.
    const bool explored = modelFit ? fitGone : earlierGone;
    // When the last fit is analytic, the Varidome hangs on the model fit kept before it: if that
    // one is gone, the Varidome goes even though its own parameter names may all still exist.
    if (!explored && !varidomeOutlivesModel(m, v)) return;
    clearVaridome();
    // The digest described the results just cleared; kept, it could vouch for ones it was not
    // taken from.
    state_->varidomeInputs.reset();
    state_->varidomeBoundaryTraces = {};
}

bool ProjectSession::fitInputsChanged() const
{
    // No recorded digest counts as changed. Each call with one clones and serialises the model and
    // its traces again, so this is not a cheap getter.
    return !state_->fitInputs || *state_->fitInputs != fitInputsDigest(document(), state_->settings);
}

bool ProjectSession::varidomeInputsChanged() const
{
    return !state_->varidomeInputs || *state_->varidomeInputs != varidomeInputsDigest(document(), state_->settings);
}

}  // namespace mox::session
