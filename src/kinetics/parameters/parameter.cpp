/*
 * Maps parameter kinds to bit codes and back, and builds the texts that name parameters and find
 * them in snapshots. Kinds are cast to plain integers first, so values outside the enumerators
 * reach a defined fallback. The text builders keep no state, so the same experiment id and
 * mixing-step index give the same key each time, and a kind they do not cover gives empty texts.
 */
#include "kinetics/parameters/parameter.h"

#include <array>

namespace kinetics {

namespace {

constexpr int kindCode(ParameterKind k) { return static_cast<int>(k); }

std::string concat(std::string_view a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a).append(b);
    return s;
}

std::string experimentMixstepSuffix(int experimentId, int mixstepIndex) {
    return "_e" + std::to_string(experimentId) + "_m" + std::to_string(mixstepIndex);
}

}  // namespace

// The code is one bit at the kind's number: Voltage (3) gives 8. A kind outside 0 to 10 gives 1,
// the code of RateConstant, so it does not survive the trip back.
int kindToLegacyType(ParameterKind kind) {
    const int k = kindCode(kind);
    if (k >= 1 && k <= 10) return 1 << k;
    return 1;
}

ParameterKind kindFromLegacyType(int code) {
    // Each coefficient bit is tested before the bit of its environment value, so a
    // code that carries both reads as the coefficient.
    static constexpr std::array<int, 11> order{0, 1, 2, 4, 3, 6, 5, 8, 7, 10, 9};
    // Bit 0 wins over the rest. Code 24 holds bits 3 and 4 and reads as VoltageCoefficient, since
    // 4 is tested before 3.
    for (int bit : order) {
        if (code & (1 << bit)) return static_cast<ParameterKind>(bit);
    }
    return ParameterKind::RateConstant;
}

// Takes a bit code, not a kind number: 16 is a coefficient, 4 is not.
bool isCoefficient(int code) {
    constexpr int mask = (1 << 4) | (1 << 6) | (1 << 8) | (1 << 10);  // 0x550
    return (code & mask) != 0;
}

ParameterKind coefficientTypeToKind(CoefficientType type) {
    const int t = static_cast<int>(type);
    // Lands on the even coefficient kinds: Temperature (1) gives 6, Solvent (3) gives 10. Voltage
    // and unknown types take the fallback.
    if (t >= 1 && t <= 3) return static_cast<ParameterKind>(2 * t + 4);
    return ParameterKind::VoltageCoefficient;
}

bool ParameterInfo::isRelevantToExperiment(int experimentIndex) const {
    // Only initial concentrations are matched by experiment; the other kinds from 0 to 10 count
    // for every index, and a stored kind outside that range for none.
    const int k = kindCode(kind);
    if (k == kindCode(ParameterKind::InitialConcentration)) return experiment == experimentIndex;
    return k >= 0 && k <= 10;
}

bool ParameterInfo::isInitialConditionOf(int experimentIndex) const {
    return kind == ParameterKind::InitialConcentration && experiment == experimentIndex;
}

std::string environmentParameterName(ParameterKind kind, int experimentId, int mixstepIndex) {
    std::string_view stem;
    switch (kind) {
        case ParameterKind::Voltage: stem = "voltage"; break;
        case ParameterKind::Temperature: stem = "temperature"; break;
        case ParameterKind::SolventConcentration: stem = "concentration"; break;
        default: return {};
    }
    return concat(stem, experimentMixstepSuffix(experimentId, mixstepIndex));
}

std::string initialConcentrationKey(std::string_view species, int experimentId, int mixstepIndex) {
    return concat(species, experimentMixstepSuffix(experimentId, mixstepIndex));
}

std::pair<std::string, std::string> coefficientParameterNames(ParameterKind kind,
                                                              std::string_view rateName) {
    switch (kind) {
        case ParameterKind::VoltageCoefficient: {
            std::string z(rateName);
            if (!z.empty()) z[0] = 'z';
            return {concat(rateName, "_Vo"), std::move(z)};
        }
        case ParameterKind::ActivationEnergy:
            return {concat(rateName, "_To"), concat(rateName, "_Ea")};
        case ParameterKind::SolventCoefficient:
            return {concat(rateName, "_Co"), concat(rateName, "_m")};
        default:
            return {};
    }
}

// Pairs keep the order of coefficientParameterNames, amplitude first. The suffixes can differ, as
// _Co against _k0, so a name cannot stand in for a key.
std::pair<std::string, std::string> coefficientSnapshotKeys(ParameterKind kind,
                                                            std::string_view reactionKey) {
    switch (kind) {
        case ParameterKind::VoltageCoefficient:
            return {concat(reactionKey, "_Vo"), concat(reactionKey, "_z")};
        case ParameterKind::ActivationEnergy:
            return {concat(reactionKey, "_To"), concat(reactionKey, "_Ea")};
        case ParameterKind::SolventCoefficient:
            return {concat(reactionKey, "_k0"), concat(reactionKey, "_m")};
        default:
            return {};
    }
}

}  // namespace kinetics
