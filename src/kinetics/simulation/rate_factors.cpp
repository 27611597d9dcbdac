// Fixed reagents, purges and rate-dependence factors of the simulator.

#include "kinetics/simulation/rate_factors.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/vm/vm_rate_law.h"

namespace kinetics {

namespace {

constexpr double kGasConstantKJ = 0.0083144621;      // kJ / (mol K)
constexpr double kGasConstantKcal = 0.00198720413;   // kcal / (mol K)
constexpr double kFaradayPerMillivolt = 0.0964853365;  // kJ / (mol mV)

// The key has no separator, so step 1 and species "A" give "purgeReagentMix1A". isPurged looks up
// this key as it is and isReagentFixed the same key with "Hold" appended, so a change here affects
// both.
std::string purgeKey(int mixstep, const std::string& species)
{
    return "purgeReagentMix" + std::to_string(mixstep) + species;
}

bool anySet(const std::vector<int>& flags)
{
    for (int f : flags)
        if (f != 0)
            return true;
    return false;
}

// Environment of one mixing step, from the experiment's parameters of that step.
RateConditions stepConditions(const Experiment& experiment, int mixstep)
{
    // A condition for which the step has no parameter keeps its default of 0 mV, 298 K or
    // concentration 0. If several parameters of one kind name the step, the last in the list wins.
    RateConditions c;
    for (const ParameterInfo& p : experiment.parameters) {
        if (p.mixstep != mixstep)
            continue;
        switch (p.kind) {
        case ParameterKind::Voltage: c.voltage = p.value; break;
        case ParameterKind::Temperature: c.temperature = p.value; break;
        case ParameterKind::SolventConcentration: c.solventConcentration = p.value; break;
        default: break;
        }
    }
    return c;
}

}  // namespace

// Three settings are tried in turn and one is enough. A stored false in fixedReagents does not
// settle the answer, as the search goes on to the integer keys. There the first key counts by its
// presence, even with the value 0, while the hold key needs a nonzero value.
bool isReagentFixed(const ExperimentMetadata& metadata, int mixstep, const std::string& species)
{
    const std::string step = std::to_string(mixstep);
    if (auto it = metadata.fixedReagents.find(step + ":" + species);
        it != metadata.fixedReagents.end() && it->second)
        return true;
    if (metadata.intValues.count("fixedReagentMix" + step + species) != 0)
        return true;
    if (auto it = metadata.intValues.find(purgeKey(mixstep, species) + "Hold");
        it != metadata.intValues.end() && it->second != 0)
        return true;
    return false;
}

bool isPurged(const Experiment& experiment, const std::vector<std::string>& species, int mixstep,
              std::size_t speciesIndex)
{
    if (speciesIndex >= species.size())
        return false;
    return experiment.metadata.intValues.count(purgeKey(mixstep, species[speciesIndex])) != 0;
}

// A species keeps its flag only if it is fixed in each mixing step of each experiment that has no
// master. Flags start at 1 and a single zero entry clears them: the rows {1, 1} and {1, 0} give
// the flags 1 and 0.
std::vector<int> Simulator::computeSystemFixedReagents() const
{
    const std::size_t S = system.species.size();
    std::vector<int> flags(S, 1);
    std::vector<std::vector<int>> matrix;
    for (const Experiment& experiment : system.experiments) {
        if (experiment.masterId != -1)
            continue;
        // The last argument has to be true: otherwise species already in systemFixedReagents would
        // come back as zero rows and lose their flag at the next refresh. A false result means
        // that this experiment fixes nothing, so no species can be fixed throughout.
        if (!getFixedReagentMatrix(experiment, matrix, true))
            return std::vector<int>(S, 0);
        for (std::size_t i = 0; i < S; ++i)
            for (int entry : matrix[i])
                if (entry == 0)
                    flags[i] = 0;
    }
    return flags;
}

void Simulator::refreshSystemFixedReagents()
{
    std::vector<int> flags = computeSystemFixedReagents();
    // Empty and all-zero flags both mean nothing fixed: such a model never recompiles.
    if (flags == systemFixedReagents || (!anySet(flags) && !anySet(systemFixedReagents)))
        return;
    // Stored before compiling, because the call below passes the member. Without rate code the
    // flags are just kept.
    systemFixedReagents = std::move(flags);
    if (rateCode)
        rateCode->compile(1, systemFixedReagents);
}

// Rows are species and columns are mixing steps. The matrix is resized and zeroed before the first
// return, so one reused between experiments carries nothing over. Without includeSystemFixed,
// species fixed system-wide keep a zero row and do not count towards the result.
bool Simulator::getFixedReagentMatrix(const Experiment& experiment,
                                      std::vector<std::vector<int>>& matrix,
                                      bool includeSystemFixed) const
{
    const std::size_t S = system.species.size();
    const std::size_t n = experiment.mixsteps.size();
    matrix.assign(S, std::vector<int>(n, 0));
    if (S < 1 || n < 1)
        return false;
    bool any = false;
    for (std::size_t i = 0; i < S; ++i) {
        // The size test covers a systemFixedReagents that is still empty.
        if (!includeSystemFixed && i < systemFixedReagents.size() && systemFixedReagents[i] != 0)
            continue;
        for (std::size_t m = 0; m < n; ++m) {
            if (isReagentFixed(experiment.metadata, static_cast<int>(m), system.species[i])) {
                matrix[i][m] = 1;
                any = true;
            }
        }
    }
    return any;
}

// The caller provides room for one int per species. Species fixed system-wide are reported here as
// well.
bool Simulator::getFixedReagentsForMixstep(const Experiment& experiment, int mixstep,
                                           int* flags) const
{
    bool any = false;
    for (std::size_t i = 0; i < system.species.size(); ++i) {
        flags[i] = isReagentFixed(experiment.metadata, mixstep, system.species[i]) ? 1 : 0;
        any = any || flags[i] != 0;
    }
    return any;
}

std::vector<double> Simulator::rateDependenceFactors(const Experiment& experiment, int mixstep,
                                                     const double* coefficientValues) const
{
    return rateDependenceFactorsAt(system, stepConditions(experiment, mixstep), parameterCount, coefficientValues);
}

std::vector<double> rateDependenceFactorsAt(const System& system, const RateConditions& c, int count,
                                            const double* coefficientValues)
{
    ParameterKind coefficientKind;
    switch (system.metadata.rateDependType) {
    case 0: coefficientKind = ParameterKind::VoltageCoefficient; break;
    case 1: coefficientKind = ParameterKind::ActivationEnergy; break;
    case 3: coefficientKind = ParameterKind::SolventCoefficient; break;
    default: return {};
    }
    const int type = system.metadata.rateDependType;
    // Slots that get no factor below stay at 1, which leaves their rate unchanged.
    std::vector<double> factors(static_cast<std::size_t>(std::max(count, 0)), 1.0);

    const SystemMetadata& md = system.metadata;
    const double vRef = md.referenceVoltage.value_or(-100.0);
    const double tRef = md.referenceTemperature.value_or(298.0);
    const double cRef = md.referenceConcentration.value_or(0.0);
    // The kcal choice matters for activation energies alone; the other two dependences use the kJ
    // constant.
    const double gas = md.ea_kcal.value_or(false) ? kGasConstantKcal : kGasConstantKJ;

    const std::vector<ParameterInfo>& list = system.parameters;
    for (const ParameterInfo& rate : list) {
        if (rate.kind != ParameterKind::RateConstant)
            continue;
        const int r = rate.reaction;
        if (r < 0 || r >= count)
            continue;
        // The reaction's coefficients come as a pair, amplitude first; the second is b.
        int seen = 0;
        double b = 0.0;
        bool found = false;
        // A reaction with fewer than two coefficients of this kind leaves found false and keeps
        // the factor 1.
        for (std::size_t i = 0; i < list.size() && !found; ++i) {
            if (list[i].kind != coefficientKind || list[i].reaction != r)
                continue;
            if (++seen == 2) {
                b = coefficientValues != nullptr ? coefficientValues[i] : list[i].value;
                found = true;
            }
        }
        if (!found || b == 0.0)
            continue;
        double exponent = 0.0;
        if (type == 1) {
            // Arrhenius scaling relative to tRef: 50 kJ/mol at 308 K against 298 K gives an
            // exponent of about 0.655 and a factor of about 1.93.
            exponent = -b / gas * (1.0 / c.temperature - 1.0 / tRef);
        } else if (type == 3) {
            exponent = b * (c.solventConcentration / c.temperature - cRef / tRef) / kGasConstantKJ;
        } else {
            // Even and odd reactions move in opposite directions. With b = 0.5, 0 mV against -100
            // mV and 298 K on both sides, the exponent is about 1.95 for r = 0 and -1.95 for r =
            // 1, so the factors are about 7.0 and 0.14.
            const double sign = r % 2 == 0 ? 1.0 : -1.0;
            exponent = sign * b * kFaradayPerMillivolt * (c.voltage / c.temperature - vRef / tRef) /
                       kGasConstantKJ;
        }
        factors[static_cast<std::size_t>(r)] = std::exp(exponent);
    }
    return factors;
}

}  // namespace kinetics
