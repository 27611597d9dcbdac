// Building a fitted-parameter vector from a model: order, classification,
// link groups, overrides, the fitting array, bounds and ratio links; writing
// the values back.
#include "fitting/parameters/fit_parameter_vector.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

#include <spdlog/spdlog.h>

#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

namespace {

using kinetics::ParameterInfo;
using kinetics::ParameterKind;

// Stands for "no bound" as a finite number, so the bounds arrays hold no infinities by default.
constexpr double kBig = 1e15;
// Equals the floor used by the fitting-space transforms, so a clamped rate and a clamped lower
// bound land on the same point.
constexpr double kLnFloor = 1e-15;
// ln 1e-15 and ln 1e15.
constexpr double kLnLow = -34.538776394910684;
constexpr double kLnHigh = 34.538776394910684;

bool isCoefficientKind(ParameterKind k)
{
    return k == ParameterKind::VoltageCoefficient || k == ParameterKind::ActivationEnergy ||
           k == ParameterKind::PressureCoefficient || k == ParameterKind::SolventCoefficient;
}

bool isConditionKind(ParameterKind k)
{
    return k == ParameterKind::Voltage || k == ParameterKind::Temperature || k == ParameterKind::Pressure ||
           k == ParameterKind::SolventConcentration;
}

// Coefficient kinds in the order in which a reaction's first one in use wins.
constexpr std::array<ParameterKind, 4> kCoefficientOrder = {
    ParameterKind::VoltageCoefficient, ParameterKind::ActivationEnergy, ParameterKind::PressureCoefficient,
    ParameterKind::SolventCoefficient};

// A lower rank takes precedence; -1 marks a kind that is not a coefficient, which callers must
// test before comparing ranks.
int coefficientRank(ParameterKind k)
{
    for (std::size_t i = 0; i < kCoefficientOrder.size(); ++i)
        if (kCoefficientOrder[i] == k) return static_cast<int>(i);
    return -1;
}

// "svd_" immediately followed by a decimal digit, anywhere in the name.
bool namesSvdComponent(const std::string& name)
{
    // The search resumes one character after the last hit, so "svd_svd_1" still matches: the first
    // hit is followed by "s", the second by "1".
    for (std::size_t pos = name.find("svd_"); pos != std::string::npos; pos = name.find("svd_", pos + 1)) {
        // The cast is needed because isdigit is undefined for negative char values.
        if (pos + 4 < name.size() && std::isdigit(static_cast<unsigned char>(name[pos + 4]))) return true;
    }
    return false;
}

// `prefix`, one or more decimal digits, then a lower-case letter (anything may follow).
bool namesSeriesConstant(const std::string& name, std::string_view prefix)
{
    // With prefix "scale_", the name "scale_12a" passes, while "scale_12" lacks the letter and
    // "scale_a" lacks the digits.
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t i = prefix.size();
    const std::size_t digits = i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    return i > digits && i < name.size() && name[i] >= 'a' && name[i] <= 'z';
}

// Chooses a constraint from the model's data alone, before link groups, snapshots and fixed values
// are applied. It keeps a reference to the model, which must outlive it.
class Classifier {
public:
    Classifier(const kinetics::System& system, ConstraintType positive) : system_(system), p_(positive) {}

    // The order of the tests decides. Conditions, and observable constants that name an SVD
    // component, are fixed whatever their flags say. Rate constants skip the fit flag and go by
    // group alone, whereas the kinds tested after them are fixed when the flag is off, before
    // their group is looked at.
    ConstraintType classify(const ParameterInfo& info) const
    {
        const ParameterKind kind = info.kind;
        if (isConditionKind(kind)) return ConstraintType::Fixed;
        if (isCoefficientKind(kind)) return classifyCoefficient(info);
        if (kind == ParameterKind::ObservableConstant && namesSvdComponent(info.name)) return ConstraintType::Fixed;
        if (kind != ParameterKind::RateConstant && !info.fit) return ConstraintType::Fixed;
        if (kind == ParameterKind::RateConstant) return byGroup(info.group, p_);
        // Group 1 has no special meaning for these kinds; only byGroup, used for rate constants
        // and coefficients, turns it into Fixed.
        if (info.group >= 2) return ConstraintType::Ratio;
        if (kind == ParameterKind::ObservableConstant || kind == ParameterKind::InitialConcentration) return p_;
        return ConstraintType::Free;
    }

private:
    static ConstraintType byGroup(int group, ConstraintType otherwise)
    {
        if (group == 1) return ConstraintType::Fixed;
        if (group >= 2) return ConstraintType::Ratio;
        return otherwise;
    }

    ConstraintType classifyCoefficient(const ParameterInfo& info) const
    {
        // A coefficient of exactly zero counts as not in use, so it is not fitted and does not
        // block another kind below.
        if (info.value == 0.0 || kinetics::isAmplitudeCoefficient(system_, info)) return ConstraintType::Fixed;
        // Per reaction only the first coefficient kind in use is fitted.
        const int rank = coefficientRank(info.kind);
        // Looks for a kind of higher precedence in the same reaction. If a reaction has a nonzero
        // voltage coefficient (rank 0) and a nonzero activation energy (rank 1), the activation
        // energy finds the former and becomes Fixed. Amplitude coefficients do not count as
        // rivals.
        for (const ParameterInfo& other : system_.parameters) {
            const int otherRank = coefficientRank(other.kind);
            if (otherRank < 0 || otherRank >= rank || other.reaction != info.reaction || other.value == 0.0) continue;
            if (!kinetics::isAmplitudeCoefficient(system_, other)) return ConstraintType::Fixed;
        }
        // Solvent coefficients are left Free, so they may take either sign and get no box of their
        // own.
        return byGroup(info.group, info.kind == ParameterKind::SolventCoefficient ? ConstraintType::Free : p_);
    }

    const kinetics::System& system_;
    // The constraint for kinds that are kept from going negative: Bounded with box constraints,
    // Positive without.
    ConstraintType p_;
};

// Copies only what model-level and experiment-level parameters share. The caller sets the owner's
// position and the constraint, which is Free until then.
FitParameter fromInfo(const ParameterInfo& info)
{
    FitParameter p;
    p.name = info.name;
    p.value = info.value;
    p.initialValue = info.value;
    p.kind = info.kind;
    p.infoIndex = info.globalIndex;
    p.pIndex = info.vmIndex;
    return p;
}

// Decides who gets a slot in the fitting array; the transforms and bounds are only ever built for
// these entries.
bool isFitted(ConstraintType c) { return c != ConstraintType::Ratio && c != ConstraintType::Fixed; }

std::pair<double, double> ordered(double lower, double upper)
{
    return lower <= upper ? std::pair(lower, upper) : std::pair(upper, lower);
}

// One pair of bounds per fitted parameter, from `boundsOf`, which may also
// store them in the parameter.
template <class BoundsOf>
void fillBounds(std::vector<double>& lower, std::vector<double>& upper, const std::vector<std::size_t>& fitToParam,
                std::vector<FitParameter>& parameters, BoundsOf&& boundsOf)
{
    // The results line up with fittingArray index by index because both follow fitToParam, so
    // buildFittingArray must have run first.
    lower.clear();
    upper.clear();
    lower.reserve(fitToParam.size());
    upper.reserve(fitToParam.size());
    for (std::size_t position : fitToParam) {
        const auto [lo, hi] = boundsOf(parameters[position]);
        lower.push_back(lo);
        upper.push_back(hi);
    }
}

}  // namespace

// ---- Construction ----

void FitParameterVector::clearAll() { *this = FitParameterVector{}; }

// The order of the steps matters: the fitting array needs final constraints, and the bounds need
// fitToParam from the fitting array. Both lnRates and bounded stay false here, so Positive entries
// are squared.
FitParameterVector::FitParameterVector(const kinetics::System& system, bool useBox)
{
    buildFromSystem(system, useBox, FitDomain::wholeSystem(system));
    buildFittingArray();
    buildBoundsArraysFromSystem(system);
    buildRatioDependencies();
}

FitParameterVector::FitParameterVector(const kinetics::System& system, const FitDomain& domain,
                                       const FitConfig& config)
{
    // Both flags are set before any building step, because toFittingSpace and the bounds read
    // them. Changing them later would leave the arrays in the wrong space.
    lnRates = config.fitLnRates || (config.solver == 2 && config.fastLnRates);
    bounded = config.solver != 0;
    buildFromSystem(system, config.useBoxConstraints, domain, config.fixedParameters);
    buildFittingArray();
    buildBoundsArraysFromSystem(system, config);
    buildRatioDependencies();
}

FitParameterVector::FitParameterVector(const kinetics::System& system, const FitDomain& domain,
                                       const FitConfig& config, const kinetics::ParameterSnapshot& snapshot)
{
    lnRates = config.fitLnRates || (config.solver == 2 && config.fastLnRates);
    bounded = config.solver != 0;
    buildFromSystemWithSnapshot(system, config.useBoxConstraints, domain, config.fixedParameters, snapshot);
    buildFittingArray();
    buildBoundsArraysFromSystem(system, config);
    buildRatioDependencies();
}

// Fills parameters, fitting array and bounds in a single pass. With lnRates false, a Bounded entry
// has the identity transform, so initial values and bounds go in unchanged.
FitParameterVector FitParameterVector::forAnalytic(const std::vector<double>& initial,
                                                   const std::vector<double>& lower,
                                                   const std::vector<double>& upper,
                                                   const std::vector<std::string>& names,
                                                   const std::vector<bool>& fixed)
{
    FitParameterVector v;
    const std::size_t n = initial.size();
    v.parameters.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        FitParameter p;
        p.name = i < names.size() ? names[i] : "p" + std::to_string(i);
        p.value = p.initialValue = initial[i];
        p.lowerBound = lower[i];
        p.upperBound = upper[i];
        p.kind = ParameterKind::RateConstant;
        // An empty `fixed` means that nothing is fixed; the test also keeps it from being indexed.
        const bool isFixed = !fixed.empty() && fixed[i];
        p.constraint = isFixed ? ConstraintType::Fixed : ConstraintType::Bounded;
        if (!isFixed) {
            // Read before the push, so the size is the position the new entry is about to take.
            p.fitIndex = static_cast<std::int32_t>(v.fittingArray.size());
            v.fittingArray.push_back(initial[i]);
            v.lowerBounds.push_back(lower[i]);
            v.upperBounds.push_back(upper[i]);
            v.fitToParam.push_back(i);
        }
        v.parameters.push_back(std::move(p));
    }
    return v;
}

// ---- Building steps ----

void FitParameterVector::buildFromSystem(const kinetics::System& system, bool useBox, const FitDomain& domain)
{
    // Only the parameter list and its flag are rebuilt here. The fitting array, bounds and ratio
    // links still describe the previous list until their own steps run.
    parameters.clear();
    hasSystemParameters = false;
    const ConstraintType positive = useBox ? ConstraintType::Bounded : ConstraintType::Positive;
    const Classifier classifier(system, positive);
    // One map across the model and experiment passes: the first member of a
    // group in build order is its master.
    std::map<int, std::string> masters;

    // Turns group membership into a master and its followers. The ratio is frozen from the current
    // values: a master of 2 and a follower of 6 give a ratio of 3. If the master is 0 the ratio
    // stays 1, which avoids dividing by zero.
    auto linkGroup = [&](FitParameter& p, int group) {
        const auto it = masters.find(group);
        if (it == masters.end()) {
            masters.emplace(group, p.name);
            // Replaces the Ratio that the classifier gives to members of groups from 2 upwards;
            // without this no member of the group would be fitted.
            p.constraint = positive;
            return;
        }
        p.constraint = ConstraintType::Ratio;
        p.ratioMaster = it->second;
        p.ratio = 1.0;
        // The master is already in the list, because a parameter is appended only after its own
        // linking is done.
        const auto master = std::find_if(parameters.begin(), parameters.end(),
                                         [&](const FitParameter& q) { return q.name == it->second; });
        if (master != parameters.end() && master->value != 0.0) p.ratio = p.value / master->value;
    };

    const std::vector<std::string> domainConstants = domain.observableConstants(system);
    const auto& list = system.parameters;
    // Marks model parameters already placed, so the passes below can overlap in what they match
    // without adding one twice.
    std::vector<bool> taken(list.size(), false);

    // Appends one model parameter with its constraint decided. Call order is list order, and
    // thereby decides both the group masters and the layout of the fitting array.
    auto take = [&](std::size_t s) {
        taken[s] = true;
        const ParameterInfo& info = list[s];
        FitParameter p = fromInfo(info);
        p.systemIndex = static_cast<std::int32_t>(s);
        p.reaction = info.reaction;
        p.constantIndex = info.constantIndex;
        hasSystemParameters = true;
        // An observable constant that the domain does not list is held at its value, but stays in
        // the list so that it can still be looked up and written back.
        const bool outsideDomain =
            info.kind == ParameterKind::ObservableConstant &&
            std::find(domainConstants.begin(), domainConstants.end(), info.name) == domainConstants.end();
        if (outsideDomain) {
            p.constraint = ConstraintType::Fixed;
        } else {
            p.constraint = classifier.classify(info);
            // A Fixed parameter neither joins a group nor becomes its master, so the next member
            // that is not Fixed takes that role.
            if (info.group >= 2 && p.constraint != ConstraintType::Fixed) linkGroup(p, info.group);
        }
        parameters.push_back(std::move(p));
    };

    // Rate constants go first, so a group that contains one has a rate constant as its master.
    for (std::size_t s = 0; s < list.size(); ++s)
        if (list[s].kind == ParameterKind::RateConstant) take(s);
    for (std::size_t s = 0; s < list.size(); ++s)
        if (!taken[s] && isCoefficientKind(list[s].kind)) take(s);
    // Follows the order of the domain's names rather than that of the model. Each name takes one
    // parameter; a further one of the same name is left to the next pass.
    for (const std::string& name : domainConstants) {
        for (std::size_t s = 0; s < list.size(); ++s) {
            if (!taken[s] && list[s].kind == ParameterKind::ObservableConstant && list[s].name == name) {
                take(s);
                break;
            }
        }
    }
    for (std::size_t s = 0; s < list.size(); ++s)
        if (!taken[s] && list[s].kind == ParameterKind::ObservableConstant) take(s);
    for (std::size_t s = 0; s < list.size(); ++s)
        if (!taken[s]) take(s);

    // Experiment-level parameters follow the model's own, so a lookup by name alone meets a
    // model-level parameter first.
    for (std::size_t e = 0; e < system.experiments.size(); ++e) {
        const bool inDomain = domain.contains(static_cast<int>(e));
        for (const ParameterInfo& info : system.experiments[e].parameters) {
            FitParameter p = fromInfo(info);
            p.experiment = static_cast<std::int32_t>(e);
            p.mixstep = info.mixstep;
            p.reagent = info.reagent;
            if (inDomain) {
                p.constraint = classifier.classify(info);
                if (info.group >= 2) linkGroup(p, info.group);
            } else {
                // Experiments outside the domain keep their entries, but contribute nothing to the
                // fit.
                p.constraint = ConstraintType::Fixed;
            }
            parameters.push_back(std::move(p));
        }
    }
}

void FitParameterVector::buildFromSystem(const kinetics::System& system, bool useBox, const FitDomain& domain,
                                         const std::unordered_map<std::string, double>& fixedValues)
{
    // Link ratios are computed in this step from the model's values. The fixed values applied
    // afterwards change values and constraints, not ratios.
    buildFromSystem(system, useBox, domain);
    applyFixedValues(system, fixedValues);
}

void FitParameterVector::buildFromSystemWithSnapshot(const kinetics::System& system, bool useBox,
                                                     const FitDomain& domain,
                                                     const std::unordered_map<std::string, double>& fixedValues,
                                                     const kinetics::ParameterSnapshot& snapshot)
{
    // Fixed values come last so that they win over the snapshot: if the snapshot holds 3 and the
    // configuration fixes 5, the parameter ends at 5 and is Fixed.
    buildFromSystem(system, useBox, domain);
    applySnapshot(snapshot);
    applyFixedValues(system, fixedValues);
}

void FitParameterVector::applySnapshot(const kinetics::ParameterSnapshot& snapshot)
{
    for (FitParameter& p : parameters) {
        // The lookup includes experiment and mixing step, so equal names in different experiments
        // stay apart. A parameter without an entry keeps the model's value, and constraints are
        // not touched.
        if (const auto* entry = snapshot.find(p.name, p.experiment, p.mixstep)) {
            p.value = entry->value;
            p.initialValue = entry->value;
        }
    }
}

void FitParameterVector::applyFixedValues(const kinetics::System& system,
                                          const std::unordered_map<std::string, double>& fixedValues)
{
    if (fixedValues.empty()) return;
    for (FitParameter& p : parameters) {
        // Looks up the reference name, so an override for an initial concentration reaches one
        // mixing step of one experiment. The plain name of such a concentration does not match
        // here.
        const auto it = fixedValues.find(fitDataParamName(system, p));
        if (it == fixedValues.end()) continue;
        p.value = it->second;
        p.initialValue = it->second;
        // A follower fixed here drops out of its group, since ratio links are built from
        // constraints later. A fixed master still leads its followers, which then take their ratio
        // of the fixed value.
        p.constraint = ConstraintType::Fixed;
    }
}

void FitParameterVector::buildFittingArray()
{
    // Must be repeated after any change of constraint, since positions shift: with the second of
    // three fitted entries fixed, the third moves from index 2 to 1.
    fittingArray.clear();
    fitToParam.clear();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        FitParameter& p = parameters[i];
        if (!isFitted(p.constraint)) {
            p.fitIndex = -1;
            continue;
        }
        // Keeps the two directions consistent: fitIndex leads from parameter to slot, and
        // fitToParam leads back.
        p.fitIndex = static_cast<std::int32_t>(fittingArray.size());
        fitToParam.push_back(i);
        fittingArray.push_back(toFittingSpace(p.value, p.constraint, p.kind));
    }
}

void FitParameterVector::buildBoundsArraysFromSystem(const kinetics::System& /*system*/)
{
    // Entries that are not Bounded get the wide range in the arrays only; their own lowerBound and
    // upperBound are left alone.
    fillBounds(lowerBounds, upperBounds, fitToParam, parameters, [&](FitParameter& p) {
        double lo = -kBig;
        double hi = kBig;
        if (p.constraint == ConstraintType::Bounded) {
            // Rates, concentrations and observable constants start at 0, except names beginning
            // with "offset_", which may go negative. Coefficients are open on both sides.
            if (p.kind == ParameterKind::RateConstant || p.kind == ParameterKind::InitialConcentration)
                lo = 0.0;
            else if (p.kind == ParameterKind::ObservableConstant)
                lo = p.name.rfind("offset_", 0) == 0 ? -kBig : 0.0;
            // The bounds must be in the same space as the fitting array, which holds logarithms
            // for these entries.
            if (lnRates && p.kind == ParameterKind::RateConstant) {
                lo = kLnLow;
                hi = kLnHigh;
            }
            p.lowerBound = lo;
            p.upperBound = hi;
        }
        return std::pair{lo, hi};
    });
}

void FitParameterVector::buildBoundsArraysFromSystem(const kinetics::System& system, const FitConfig& config)
{
    fillBounds(lowerBounds, upperBounds, fitToParam, parameters, [&](FitParameter& p) {
        const bool lnRate = lnRates && p.kind == ParameterKind::RateConstant;
        double lo = -kBig;
        double hi = kBig;
        if (p.constraint == ConstraintType::Bounded) {
            // The fallback for a Bounded entry that matches no rule below is zero up to the big
            // value.
            std::pair<double, double> range{0.0, kBig};
            if (p.kind == ParameterKind::ObservableConstant && namesSeriesConstant(p.name, "scale_")) {
                range = {config.scaleConstantLB, config.scaleConstantUB};
            } else if (p.kind == ParameterKind::ObservableConstant && namesSeriesConstant(p.name, "offset_")) {
                range = {config.offsetConstantLB, config.offsetConstantUB};
            } else {
                const std::string fitName = fitDataParamName(system, p);
                auto it = config.parameterBounds.find(fitName);
                // The specific name has priority; the plain name serves as a fallback, so one
                // configured range can cover a reagent in all experiments and mixing steps.
                if (it == config.parameterBounds.end() && fitName != p.name) it = config.parameterBounds.find(p.name);
                if (it != config.parameterBounds.end()) {
                    range = it->second;
                } else if (p.kind == ParameterKind::InitialConcentration) {
                    // A percentage around the current value: 10 with q = 20 gives 8 to 12. A value
                    // of 0 gives the empty-width range 0 to 0.
                    const double q = config.fitConcentrationBoundaryPercent;
                    range = {p.value * (1.0 - q / 100.0), p.value * (1.0 + q / 100.0)};
                }
            }
            // A negative concentration would otherwise get its lower bound above its upper.
            range = ordered(range.first, range.second);
            if (lnRate) {
                // An upper bound of 0 or less would become -inf, below the lower bound.
                if (!(range.second >= kLnFloor)) {
                    spdlog::warn("FitParameterVector: upper bound {} of ln-fitted rate constant {} raised to {}",
                                 range.second, p.name, kLnFloor);
                }
                // Converts the natural-unit range to ln space. The default range of 0 to 1e15
                // becomes about -34.54 to 34.54, the lower end coming from the floor.
                range = {std::log(std::max(range.first, kLnFloor)), std::log(std::max(range.second, kLnFloor))};
            }
            lo = range.first;
            hi = range.second;
            p.lowerBound = lo;
            p.upperBound = hi;
        } else if (bounded && (p.constraint == ConstraintType::Positive || p.constraint == ConstraintType::Negative)) {
            // A bounded solver gets these values unsquared, so the sign that squaring would
            // guarantee has to come from the box instead.
            if (p.constraint == ConstraintType::Negative) {
                lo = -kBig;
                hi = 0.0;
            } else if (lnRate) {
                // Here the box limits magnitude, not sign: exp is positive for any x, so a
                // negative lower bound still means a positive rate.
                lo = kLnLow;
                hi = kLnHigh;
            } else {
                lo = 0.0;
                hi = kBig;
            }
            p.lowerBound = lo;
            p.upperBound = hi;
        }
        return std::pair{lo, hi};
    });
}

void FitParameterVector::buildRatioDependencies()
{
    // Starts from scratch, because the stored positions refer to the current parameter list and go
    // stale when it is rebuilt.
    ratioDependencies.clear();
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].constraint == ConstraintType::Ratio) ratioDependencies[parameters[i].ratioMaster].push_back(i);
}

// ---- Values ----

void FitParameterVector::computeRatioParamValues()
{
    // Run this after each update from the fitting array, or followers lag behind their masters.
    // Ratios do not chain within a group, since its first member has no master, so one pass is
    // enough. A ratio of 3 and a master now at 2.5 give 7.5.
    for (FitParameter& p : parameters) {
        if (p.constraint != ConstraintType::Ratio) continue;
        // If no parameter has the master's name, the follower keeps its value.
        if (const FitParameter* master = paramByName(p.ratioMaster)) p.value = p.ratio * master->value;
    }
}

void FitParameterVector::setSolvedValue(std::string_view name, double value)
{
    // Stops at the first match and ignores an unknown name. To let the solver continue from the
    // new value, call updateFittingArray afterwards.
    for (FitParameter& p : parameters) {
        if (p.name == name) {
            p.value = value;
            return;
        }
    }
}

void FitParameterVector::applyToSystem(kinetics::System& system) const
{
    // Copies values as they stand, so ratio followers must be up to date before this. Parameters
    // without a counterpart in the vector keep the model's value.
    for (ParameterInfo& info : system.parameters)
        if (const FitParameter* p = paramByName(info.name)) info.value = p->value;
    for (std::size_t e = 0; e < system.experiments.size(); ++e) {
        for (ParameterInfo& info : system.experiments[e].parameters) {
            // The name alone would not do here, as the same name can occur in several experiments
            // and mixing steps.
            if (const FitParameter* p = paramByNameAndExperiment(info.name, static_cast<int>(e), info.mixstep))
                info.value = p->value;
        }
    }
}

// ---- Lookups ----

const FitParameter& FitParameterVector::paramByFitIndex(std::size_t fitIndex) const
{
    // There is no range check, so the index must be below the size of fitToParam.
    return parameters[fitToParam[fitIndex]];
}

const FitParameter* FitParameterVector::paramByName(std::string_view name) const
{
    // The pointer leads into the parameter list and is no longer valid once that list is rebuilt.
    for (const FitParameter& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

const FitParameter* FitParameterVector::paramByNameAndExperiment(std::string_view name, int experiment,
                                                                 int mixstep) const
{
    // The three fields must all match. Model-level entries carry experiment -1 and mixing step 0,
    // so those arguments find them too.
    for (const FitParameter& p : parameters)
        if (p.experiment == experiment && p.mixstep == mixstep && p.name == name) return &p;
    return nullptr;
}

}  // namespace fitting
