#pragma once
// The kinetic model and its experiments as plain records.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/data/composite_trace_cache.h"
#include "kinetics/model/metadata.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/data/trace.h"

namespace kinetics {

class TraceRepository;

// One directed reaction; species indices, -1 for none. Reactions come in pairs:
// 2i forward, 2i+1 its reverse (products and reactants swapped, slot for slot).
struct Reaction {
    std::int32_t reactant0 = -1;
    std::int32_t reactant1 = -1;
    std::int32_t product0 = -1;
    std::int32_t product1 = -1;
    // For the unlabelled twin of a reaction holding a labelled species: the index
    // of that labelled reaction; -1 otherwise.
    std::int32_t linkedReaction = -1;

    bool operator==(const Reaction&) const = default;
};

// The measured data of one observable in one mixing step.
struct MixstepDataRef {
    std::int32_t traceId = -1;
    // Time in the source trace at which this step's window begins.
    double timeShift = 0.0;
    double scale = 1.0;
    double offset = 0.0;

    bool operator==(const MixstepDataRef&) const = default;
};

// Where the data of one observable in one mixing step came from.
struct DataSourceRef {
    // 0 none, 1 one repository trace; 2 and 3 arrive only with stored projects and
    // also need secondaryId.
    std::int32_t kind = 0;
    std::int32_t id = -1;
    std::int32_t secondaryId = -1;
    double timeShift = 0.0;
    double scale = 1.0;
    double offset = 0.0;

    bool operator==(const DataSourceRef&) const = default;
};

struct Mixstep {
    // The step's own number; stays with the step when earlier steps are deleted.
    std::int32_t index = 0;
    double duration = 0.0;
    double dilution = 1.0;
    // One entry per observable position.
    std::vector<MixstepDataRef> dataRefs;
    std::vector<DataSourceRef> dataSources;

    bool operator==(const Mixstep&) const = default;
};

struct Experiment {
    // Stable id, unique in the model, never reused.
    std::int32_t id = -1;
    // Id of the series master; -1 for a master or a stand-alone experiment.
    std::int32_t masterId = -1;
    std::int32_t seriesMixstep = -1;
    std::int32_t seriesReagent = -1;
    // Set only by older stored projects: simulate as an equilibrium experiment.
    bool legacyEquilibrium = false;
    std::vector<Mixstep> mixsteps;
    // Every step's integration but the last stops this much short of its end.
    double mixstepGap = 0.0;
    std::int32_t nextMixstepIndex = 0;
    // -1 all steps, else the position of the one step data refers to.
    std::int32_t mixstepDomain = -1;
    std::vector<std::string> observables;
    ExperimentMetadata metadata;
    std::vector<ParameterInfo> parameters;
    std::optional<Trace> titrationProfileTrace;
    std::optional<Trace> fitWeightingTrace;
    bool dataChanged = false;
    // In-memory only, filled by fit evaluation.
    std::vector<double> observableSSE;
    std::vector<std::int32_t> observableSSENormalizeTypes;
    // In-memory only: the SSE of the whole spectral matrix when the fit takes the
    // experiment's spectra whole; it then stands for the experiment's SSE.
    std::optional<double> wholeSpectraSSE;
};

// The kinetic model. Movable, not copyable: clone() is the deep copy that
// background jobs work on.
class System {
public:
    System();
    ~System() = default;

    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Takes over the lists and the metadata; the source keeps empty lists. The
    // cache is never carried over.
    System(System&& other) noexcept;
    System& operator=(System&& other) noexcept;

    // Copies everything but the cache; the repository is shared, not copied.
    System clone() const;

    // Lookups (defined with the parameter queries).
    Experiment* getExperimentById(int id);
    const Experiment* getExperimentById(int id) const;
    // References to a measured trace over all experiments; with mark set, every
    // experiment holding one is marked for re-simulation.
    int measuredRefsId(int traceId, bool mark);
    int measuredRefsId(int traceId) const;
    int spectraRefsId(int id) const;
    // Recomputes systemFixedReagents; returns whether any flag is set.
    bool computeSystemFixedReagents();
    // The measured trace of an observable, or null (see measured_trace.h).
    std::shared_ptr<const Trace> getMeasuredTrace(int experiment, int observable) const;

    std::vector<std::string> species;
    std::vector<Reaction> reactions;
    std::vector<Experiment> experiments;
    std::vector<ParameterInfo> parameters;
    std::int32_t nextExperimentId = 0;
    SystemMetadata metadata;
    // One flag per species held at constant concentration throughout.
    std::vector<bool> systemFixedReagents;
    // Measured data the experiments refer to; not owned, set by the model's owner.
    const TraceRepository* repository = nullptr;
    // Not copied, not moved, not saved.
    mutable CompositeTraceCache compositeTraceCache;

private:
    void takeOver(System& other) noexcept;
};

}  // namespace kinetics
