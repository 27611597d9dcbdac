#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kinetics {

// Stored as a plain 32-bit integer; values outside the enumerators can arrive
// from stored data and must survive a round trip.
enum class ParameterKind : std::int32_t {
    RateConstant = 0,
    ObservableConstant = 1,
    InitialConcentration = 2,
    Voltage = 3,
    VoltageCoefficient = 4,
    Temperature = 5,
    ActivationEnergy = 6,
    Pressure = 7,
    PressureCoefficient = 8,
    SolventConcentration = 9,
    SolventCoefficient = 10,
};

// The dependence a rate coefficient belongs to.
enum class CoefficientType : std::int32_t {
    Voltage = 0,
    Temperature = 1,
    Pressure = 2,
    Solvent = 3,
};

// Bit codes used by the fit-result JSON and the rate-dependence table.
int kindToLegacyType(ParameterKind kind);
ParameterKind kindFromLegacyType(int code);
bool isCoefficient(int code);
ParameterKind coefficientTypeToKind(CoefficientType type);

struct ParameterInfo {
    ParameterKind kind = ParameterKind::RateConstant;
    std::int32_t experiment = -1;
    std::int32_t reagent = -1;
    std::int32_t mixstep = 0;
    std::int32_t reaction = -1;
    std::int32_t constantIndex = -1;
    std::string name;
    double value = 0.0;
    // 0 none, 1 held fixed, 2..99 user link groups, 100+ linked reactions.
    std::int32_t group = 0;
    bool fit = true;
    std::int32_t globalIndex = -1;
    std::int32_t vmIndex = -1;

    bool isRelevantToExperiment(int experimentIndex) const;
    bool isInitialConditionOf(int experimentIndex) const;

    bool operator==(const ParameterInfo&) const = default;
};

// Names and snapshot keys of parameters. rateName is the reaction's rate-constant
// name (k+1, k-1, ...), reactionKey its unique reaction key; experimentId is the
// experiment's id and mixstepIndex the mixing step's own index (not its position).

// Voltage, temperature and solvent-concentration parameters; empty for other kinds.
// These names double as their snapshot keys.
std::string environmentParameterName(ParameterKind kind, int experimentId, int mixstepIndex);

// Snapshot key of an initial concentration.
std::string initialConcentrationKey(std::string_view species, int experimentId, int mixstepIndex);

// Amplitude and exponent of a reaction's coefficient pair, for VoltageCoefficient,
// ActivationEnergy and SolventCoefficient; two empty texts for other kinds.
std::pair<std::string, std::string> coefficientParameterNames(ParameterKind kind,
                                                              std::string_view rateName);
std::pair<std::string, std::string> coefficientSnapshotKeys(ParameterKind kind,
                                                            std::string_view reactionKey);

}  // namespace kinetics
