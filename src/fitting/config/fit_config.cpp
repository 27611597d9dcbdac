/*
 * Checks a fit configuration, writes it as ordered JSON for the log, and reads and sets single
 * parameter bounds by a combined key. The small name functions turn stored integer codes into
 * words for the JSON and give every unlisted code a fallback word, so logging does not fail on an
 * odd value. The bound accessors split the last letter off the key and share the map that the JSON
 * lists under "parameterBounds".
 */
#include "fitting/config/fit_config.h"

#include <string>

#include "kinetics/records/record_io.h"

namespace fitting {

namespace {

constexpr double kNewBoundUpper = 1e15;

const char* algorithmName(int algorithm)
{
    // Code 1 has no case of its own: it takes the default, as does any unknown code.
    switch (algorithm) {
        case 0: return "GSL";
        case 2: return "Simplex";
        default: return "Levmar";
    }
}

std::string normalizationName(kinetics::normalizeType type)
{
    // An empty name means the type has none, and is logged as "Unknown" rather than as an empty
    // string.
    const std::string_view name = kinetics::normalizeTypeName(type);
    return name.empty() ? std::string("Unknown") : std::string(name);
}

const char* functionName(int function)
{
    // These are the legacy function codes, not AnalyticType numbers: 2 is Exp1 here, while
    // AnalyticType 2 is the polynomial. The burst codes 6 to 8 and the codes 10 to 17 are logged
    // as "Other".
    switch (function) {
        case 0: return "None";
        case 1: return "Linear";
        case 2: return "Exp1";
        case 3: return "Exp2";
        case 4: return "Exp3";
        case 5: return "Exp4";
        case 9: return "Poly";
        case kModelFitFunction: return "Model";
        default: return "Other";
    }
}

const char* dataName(int data)
{
    switch (data) {
        case 0: return "None";
        case 1: return "Simulated";
        case 2: return "Empirical";
        default: return "Unknown";
    }
}

}  // namespace

void FitConfig::clear() { *this = FitConfig{}; }

FitConfig::ValidationResult FitConfig::validate() const
{
    // Each failed check adds its own text and none ends the function early, so the caller gets the
    // full list of errors at once. An experiment with both a negative weight and a reversed time
    // range adds two.
    ValidationResult result;
    auto fail = [&](std::string text) {
        result.valid = false;
        result.errors.push_back(std::move(text));
    };
    // Written as "<= 0" so that NaN passes, as for every check here.
    if (maxIterations <= 0) fail("maxIterations must be positive");
    if (finiteDiffScale <= 0) fail("finiteDiffScale must be positive");
    if (minParamDelta <= 0) fail("minParamDelta must be positive");
    if (levmarInitialMu <= 0) fail("levmarInitialMu must be positive");
    for (std::size_t i = 0; i < experiments.size(); ++i) {
        const ExperimentConfig& e = experiments[i];
        if (e.weight < 0) fail("Experiment " + std::to_string(i) + " has negative weight");
        if (e.timeBegin > e.timeEnd) fail("Experiment " + std::to_string(i) + " has invalid time range");
    }
    return result;
}

nlohmann::ordered_json FitConfig::toJson() const
{
    // The ordered object keeps keys in insertion order, so the order of the statements below is
    // the order in the log. Some members are not written, such as solver and maxFitTime;
    // configurations that differ only in those give the same text.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["fitDomain"] = fitDomain == CurrentExperiment ? "CurrentExperiment" : "Global";
    j["selectedExperiment"] = selectedExperiment;
    j["algorithm"] = algorithmName(algorithm);
    j["maxIterations"] = maxIterations;
    j["verbose"] = verbose;
    j["finiteDiffScale"] = finiteDiffScale;
    j["minParamDelta"] = minParamDelta;
    j["jacobianFull"] = jacobianFull;
    j["jacobianThreads"] = jacobianThreads;
    j["levmarInitialMu"] = levmarInitialMu;
    j["levmarTol1"] = levmarTol1;
    j["levmarTol2"] = levmarTol2;
    j["levmarTol3"] = levmarTol3;
    j["useBoxConstraints"] = useBoxConstraints;
    j["fitLnRates"] = fitLnRates;
    j["smallRateScaling"] = smallRateScaling;
    j["useThermodynamicConstraints"] = useThermodynamicConstraints;
    j["usePathConstraints"] = usePathConstraints;
    // Names in byte order, so that equal configurations log equal texts.
    if (!fixedParameters.empty()) {
        nlohmann::ordered_json fixed = nlohmann::ordered_json::object();
        // The map is unordered, so iterating it directly could list equal contents in different
        // orders.
        for (const auto* e : kinetics::io::sortedEntries(fixedParameters)) fixed[e->first] = e->second;
        j["fixedParameters"] = std::move(fixed);
    }
    if (!parameterBounds.empty()) {
        nlohmann::ordered_json bounds = nlohmann::ordered_json::object();
        for (const auto* e : kinetics::io::sortedEntries(parameterBounds))
            bounds[e->first] = nlohmann::ordered_json::array({e->second.first, e->second.second});
        j["parameterBounds"] = std::move(bounds);
    }
    j["scaleConstantLB"] = scaleConstantLB;
    j["scaleConstantUB"] = scaleConstantUB;
    j["offsetConstantLB"] = offsetConstantLB;
    j["offsetConstantUB"] = offsetConstantUB;
    j["fitConcentrationBoundaryPercent"] = fitConcentrationBoundaryPercent;
    j["useSLERP"] = useSLERP;
    j["sampleFudge"] = sampleFudge;
    j["userDefinedRange"] = userDefinedRange;
    // The two limits appear only when the user range is switched on; otherwise the stored values
    // are left out of the log.
    if (userDefinedRange) {
        j["fitTimeBegin"] = fitTimeBegin;
        j["fitTimeEnd"] = fitTimeEnd;
    }
    j["normalization"] = normalizationName(normalization);
    j["forceHomogeneous"] = forceHomogeneous;
    j["function"] = functionName(function);
    j["polynomialDegree"] = polynomialDegree;
    j["data"] = dataName(data);
    j["fitNegativeErrors"] = fitNegativeErrors;
    j["spectraComponentsPerExperiment"] = spectraComponentsPerExperiment;
    j["spectraAllowNegativeAbsorbance"] = spectraAllowNegativeAbsorbance;
    j["spectraTotal3D"] = spectraTotal3D;
    if (!experiments.empty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < experiments.size(); ++i) {
            const ExperimentConfig& e = experiments[i];
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            entry["index"] = static_cast<unsigned>(i);
            entry["weight"] = e.weight;
            entry["excluded"] = e.excluded;
            // The default window, from 0 to the largest double, is left out. As soon as one end
            // narrows it both ends are written: 0 to 50 gives timeBegin 0 and timeEnd 50.
            if (e.timeBegin > 0 || e.timeEnd < std::numeric_limits<double>::max()) {
                entry["timeBegin"] = e.timeBegin;
                entry["timeEnd"] = e.timeEnd;
            }
            list.push_back(std::move(entry));
        }
        j["experiments"] = std::move(list);
    }
    return j;
}

double FitConfig::getParamBound(std::string_view key, double fallback) const
{
    // A key needs at least one character of name before the letter, so shorter ones return the
    // fallback. "k1U" looks up "k1" and returns its upper bound; "k1L" returns the lower one.
    if (key.size() < 2) return fallback;
    const auto it = parameterBounds.find(std::string(key.substr(0, key.size() - 1)));
    if (it == parameterBounds.end()) return fallback;
    return key.back() == 'U' ? it->second.second : it->second.first;
}

void FitConfig::setParamBound(std::string_view key, double value)
{
    if (key.size() < 2) return;
    // try_emplace leaves an existing pair alone, so only the side named by the letter changes. For
    // an absent "k1", setting "k1L" to 5 gives [5, 1e15] and setting "k1U" to 10 gives [0, 10].
    // The two sides are not compared with each other.
    auto [it, inserted] =
        parameterBounds.try_emplace(std::string(key.substr(0, key.size() - 1)), 0.0, kNewBoundUpper);
    (key.back() == 'U' ? it->second.second : it->second.first) = value;
}

}  // namespace fitting
