#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/trace.h"

namespace kinetics {

// Position of a reaction in the reaction-network view.
struct ReactionLayout {
    std::optional<double> x;
    std::optional<double> y;

    bool operator==(const ReactionLayout&) const = default;
};

// Position of a species (state) in the reaction-network view.
struct StatePosition {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const StatePosition&) const = default;
};

// Model-wide settings. Every member's name is its key name; getS/putS reach the
// texts, every other text key lives in stringValues.
struct SystemMetadata {
    std::string reactionText;
    std::optional<std::string> preprocessReactionsInputText;
    std::optional<std::int32_t> preprocessedLinkedReactionCount;
    std::optional<std::int32_t> preprocessedLinkedReactionStride;
    // -1 none, 0 voltage, 1 temperature, 2 pressure, 3 solvent concentration.
    std::int32_t rateDependType = -1;
    std::optional<bool> ea_kcal;
    std::optional<double> referenceTemperature;
    std::optional<double> referenceVoltage;
    std::optional<double> referenceConcentration;
    std::unordered_map<std::int32_t, ReactionLayout> reactionLayouts;
    std::unordered_map<std::string, StatePosition> statePositions;
    std::optional<double> stateTransX;
    std::optional<double> stateTransY;
    std::optional<bool> visualizeModel;
    std::optional<bool> modelFitIcons;
    std::optional<bool> modelReactionNumbers;
    std::optional<bool> modelRepeatReactionUI;
    std::optional<bool> overlayAllExperiments;
    std::optional<bool> plotCombined;
    std::optional<double> feTemp;
    std::optional<double> feTrans;
    std::optional<bool> feJoules;
    std::optional<std::int32_t> freeEnergyPathOverlap;
    std::unordered_map<std::string, double> freeEnergyLigands;
    std::unordered_map<std::string, double> eqPaths;
    std::optional<std::string> freeEnergyReactionText;
    std::optional<std::string> thermoCyclesReactionText;
    std::optional<std::string> pathConstraintsReactionText;
    std::unordered_map<std::string, std::int64_t> intValues;
    std::unordered_map<std::string, double> doubleValues;
    // Holds the model's file name under "filename".
    std::unordered_map<std::string, std::string> stringValues;

    bool operator==(const SystemMetadata&) const = default;
};

// Per-experiment settings. Every member's name is its key name; getS/getD/getI and
// the matching put functions reach the members of their family, every other key
// lives in the open map of that family.
struct ExperimentMetadata {
    std::optional<std::string> name;
    std::optional<std::string> description;
    bool expPlot = true;
    bool isEquilibrium = false;
    bool isPulseChase = false;
    bool singleMolecule = false;
    // 0 concentration, 1 voltage, 2 temperature, 3 solvent concentration.
    std::optional<std::int32_t> seriesType;
    std::optional<double> eqStart;
    std::optional<double> eqEnd;
    std::optional<double> eqStep;
    std::optional<std::int32_t> eqSteps;
    std::optional<bool> eqStepsExp;
    bool fitSeriesWithScaling = false;
    bool fitSeriesWithOffset = false;
    std::optional<bool> concSeries;
    std::optional<double> integratorErrorTolerance;
    bool moxFitUseSLERP = true;
    std::optional<bool> reagentPartialsIntegratorAdjusted;
    std::optional<bool> plotLogX;
    std::optional<double> minLogscaleExponentX;
    std::optional<double> plotScaleX;
    std::optional<double> plotScaleY;
    std::optional<double> plotX0;
    std::optional<double> plotX1;
    std::optional<double> plotY0;
    std::optional<double> plotY1;
    std::optional<bool> plotResiduals;
    std::optional<bool> plotCombined;
    std::optional<bool> autoScalePlot;
    std::optional<bool> plotSimSteps;
    std::optional<bool> thickLines;
    std::optional<std::int32_t> plotSmoothing;
    std::optional<std::int32_t> plotTransformedObservablesState;
    std::unordered_map<std::int32_t, bool> plottedObservables;
    std::unordered_map<std::int32_t, std::int32_t> observableColors;
    std::unordered_map<std::int32_t, std::int32_t> observableSpectraIds;
    std::optional<double> fitWeight;
    std::optional<double> fitTimeBegin;
    std::optional<double> fitTimeEnd;
    std::optional<std::int32_t> nDataPointsToFit;
    std::optional<bool> excludeFromGlobalFits;
    std::optional<std::int32_t> customWeightingProfile;
    std::unordered_map<std::string, double> customWeightingOverrides;
    std::unordered_map<std::int32_t, bool> fitObservables;
    std::optional<bool> hasObservableSpectra;
    std::optional<bool> hasObservableData;
    std::optional<bool> hasTransformedObservables;
    std::optional<bool> spectraSVD;
    std::optional<bool> amplitudesSVD;
    std::optional<std::int32_t> eigenCountSVD;
    std::optional<bool> svdCoefsUpdated;
    // Repository id of the spectral data; a non-negative id makes the experiment fit spectra.
    std::optional<std::int32_t> spectralData;
    std::optional<KnownSpectraCoefficients> knownSpectraCoefficients;
    // In-memory only: read in place of composite traces when present.
    std::optional<std::vector<Trace>> transformedObservableTraces;
    std::optional<std::string> titrationProfile;
    std::optional<bool> useTitrationProfile;
    std::optional<bool> incrementalTitration;
    // Key: mixing-step position in decimal, ":", species name.
    std::unordered_map<std::string, bool> fixedReagents;
    std::optional<std::int32_t> mixstepSelected;
    std::optional<std::int32_t> choosingCollectionId;
    std::optional<std::int32_t> choosingTraceId;
    std::optional<std::string> chi2Normalized;
    std::optional<bool> displayObservableSSE;
    std::optional<std::string> preprocessReactionsInputText;
    std::optional<std::int32_t> preprocessedLinkedReactionCount;
    std::optional<std::int32_t> preprocessedLinkedReactionStride;
    std::unordered_map<std::string, std::int64_t> intValues;
    std::unordered_map<std::string, double> doubleValues;
    std::unordered_map<std::string, std::string> stringValues;
};

// Keyed access. Keys compare byte for byte over the whole key. Getters never insert.
std::string getS(const SystemMetadata& md, std::string_view key, std::string_view fallback);
void putS(SystemMetadata& md, std::string_view key, std::string_view value);

std::string getS(const ExperimentMetadata& md, std::string_view key, std::string_view fallback);
double getD(const ExperimentMetadata& md, std::string_view key, double fallback);
// Flags read as 0 or 1. An absent optional flag or integer gives the fallback.
std::int64_t getI(const ExperimentMetadata& md, std::string_view key, std::int64_t fallback);
void putS(ExperimentMetadata& md, std::string_view key, std::string_view value);
void putD(ExperimentMetadata& md, std::string_view key, double value);
// Optional integer members keep the low 32 bits of the value.
void putI(ExperimentMetadata& md, std::string_view key, std::int64_t value);
// Resets a member to its default or makes it absent; any other key is erased from
// all three open maps.
void del(ExperimentMetadata& md, std::string_view key);

}  // namespace kinetics
