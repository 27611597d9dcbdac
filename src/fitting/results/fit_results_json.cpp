// The JSON form of a fit result, for logs, diagnostics and tests. The reader
// never throws: a value of the wrong type counts as missing.
#include <cmath>
#include <limits>
#include <optional>

#include "fitting/results/error_availability.h"
#include "fitting/results/fit_results.h"

namespace fitting {

namespace {

// Covers codes 2 to 4, the failed outcomes. NotComputed is not among them, so a matrix held under
// that status is still written.
bool unusableStatus(FitResults::CovarianceStatus status)
{
    const auto s = static_cast<std::int32_t>(status);
    return s >= 2 && s <= 4;
}

// Returns a pointer into the object, valid only while that object lives unchanged, or null when
// the key is absent.
template <class Json>
const Json* member(const Json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The member `key` as a T, when `is` says the value has that type.
template <class T, class Json>
std::optional<T> typed(const Json& object, const char* key, bool (Json::*is)() const noexcept)
{
    const Json* v = member(object, key);
    // Checking the type before get is what keeps the reader from throwing on a mismatched value.
    if (v == nullptr || !(v->*is)()) return std::nullopt;
    return v->template get<T>();
}

// Accepts integers as well as floating-point numbers. The JSON library writes NaN and infinity as
// null, which is no number, so such a field reads back as missing and keeps its default.
template <class Json>
std::optional<double> number(const Json& object, const char* key)
{
    return typed<double>(object, key, &Json::is_number);
}

// Integers outside 32 bits (or fractional, or non-finite numbers) cannot be converted
// without undefined behaviour; they count as missing.
template <class Json>
std::optional<std::int32_t> toInt32(const Json& v)
{
    if (v.is_number_integer()) {
        // Unsigned values are also integers to the library, so they are split off first: read as a
        // signed 64-bit number, a very large one would wrap and could pass the range test.
        // 4294967295 exceeds 2147483647 and counts as missing.
        if (v.is_number_unsigned()) {
            const auto u = v.template get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
            return static_cast<std::int32_t>(u);
        }
        const auto i = v.template get<std::int64_t>();
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(i);
    }
    if (v.is_number_float()) {
        const double d = v.template get<double>();
        // Written as a negation so that NaN, for which both comparisons are false, is rejected
        // too.
        if (!(d >= std::numeric_limits<std::int32_t>::min() && d <= std::numeric_limits<std::int32_t>::max())) {
            return std::nullopt;
        }
        // The range test has made this cast defined; it drops the fraction, so 3.7 becomes 3.
        return static_cast<std::int32_t>(d);
    }
    return std::nullopt;
}

template <class Json>
std::optional<std::int32_t> integer(const Json& object, const char* key)
{
    const Json* v = member(object, key);
    return v == nullptr ? std::nullopt : toInt32(*v);
}

template <class Json>
std::optional<bool> boolean(const Json& object, const char* key)
{
    return typed<bool>(object, key, &Json::is_boolean);
}

template <class Json>
std::optional<std::string> text(const Json& object, const char* key)
{
    return typed<std::string>(object, key, &Json::is_string);
}

// Leaves the target untouched when there is no value, which is how absent or mistyped members keep
// the defaults of a fresh record.
template <class T>
void assignIf(T& target, const std::optional<T>& value)
{
    if (value) target = *value;
}

// Tries the codes 1 to 9 against the writer's texts. A new StopReason above 9 needs a higher loop
// limit here, or its text reads back as Unknown.
FitResults::StopReason stopReasonFromText(const std::string& value)
{
    for (int r = 1; r <= 9; ++r) {
        const auto reason = static_cast<FitResults::StopReason>(r);
        if (value == FitResults::stopReasonString(reason)) return reason;
    }
    return FitResults::StopReason::Unknown;
}

// Starts from a default record and overwrites just what the JSON supplies in a usable type. One
// template serves both the sorted and the ordered JSON classes. The parameter records and the
// covariance have to be in place before the error flags are rebuilt at the end.
template <class Json>
FitResults readJson(const Json& json)
{
    FitResults r;
    if (!json.is_object()) return r;
    if (auto s = text(json, "stopReason")) r.stopReason = stopReasonFromText(*s);
    assignIf(r.stopReasonDetail, text(json, "stopReasonDetail"));
    assignIf(r.iterations, integer(json, "iterations"));
    if (const Json* k = member(json, "kkt"); k != nullptr && k->is_object()) {
        if (auto s = text(*k, "status")) {
            if (*s == "Converged") r.kkt.status = FitResults::KktStatus::Converged;
            if (*s == "NearStationary") r.kkt.status = FitResults::KktStatus::NearStationary;
            if (*s == "NotStationary") r.kkt.status = FitResults::KktStatus::NotStationary;
        }
        assignIf(r.kkt.projectedGradient, number(*k, "projectedGradient"));
        assignIf(r.kkt.relativeProjectedGradient, number(*k, "relativeProjectedGradient"));
        assignIf(r.kkt.activeBounds, integer(*k, "activeBounds"));
        assignIf(r.kkt.signViolations, integer(*k, "signViolations"));
        assignIf(r.kkt.equalityResidual, number(*k, "equalityResidual"));
        assignIf(r.kkt.boundViolation, number(*k, "boundViolation"));
    }
    assignIf(r.chi2, number(json, "chi2"));
    assignIf(r.dof, integer(json, "dof"));
    assignIf(r.sigma, number(json, "sigma"));
    assignIf(r.gammaQ, number(json, "gammaQ"));
    assignIf(r.aic, number(json, "aic"));
    assignIf(r.elapsedSeconds, number(json, "elapsedSeconds"));
    assignIf(r.errorsScaledBySigma, boolean(json, "errorsScaledBySigma"));
    assignIf(r.funcEvals, integer(json, "funcEvals"));
    assignIf(r.jacEvals, integer(json, "jacEvals"));

    // Records whose object carries "errorAvailable" keep what it says.
    std::vector<bool> keep;
    if (const Json* list = member(json, "parameters"); list != nullptr && list->is_array()) {
        for (const auto& o : *list) {
            // A skipped element adds neither a record nor a keep flag, so the two lists stay the
            // same length.
            if (!o.is_object()) continue;
            FitResults::ParameterResult p;
            assignIf(p.name, text(o, "name"));
            assignIf(p.value, number(o, "value"));
            assignIf(p.error, number(o, "error"));
            const auto available = boolean(o, "errorAvailable");
            assignIf(p.errorAvailable, available);
            assignIf(p.initialValue, number(o, "initialValue"));
            assignIf(p.wasFit, boolean(o, "wasFit"));
            if (auto code = integer(o, "kind")) p.kind = kinetics::kindFromLegacyType(*code);
            // The presence of ratioMaster is what marks a linked parameter; a ratio without it is
            // ignored and stays 1.
            if (auto master = text(o, "ratioMaster")) {
                p.isRatio = true;
                p.ratioMaster = *master;
                assignIf(p.ratio, number(o, "ratio"));
            }
            if (auto side = text(o, "atBound")) {
                if (*side == "lower") p.atBound = FitResults::BoundSide::Lower;
                if (*side == "upper") p.atBound = FitResults::BoundSide::Upper;
            }
            keep.push_back(available.has_value());
            r.parameters.push_back(std::move(p));
        }
    }

    const Json* cov = member(json, "covariance");
    const auto size = integer(json, "covarianceSize");
    // The matrix is taken only together with its size. The entry count is not compared with the
    // size here; the rebuild of the error flags does that before it reads the diagonal.
    if (cov != nullptr && cov->is_array() && size) {
        std::vector<double> values;
        values.reserve(cov->size());
        bool numeric = true;
        for (const auto& v : *cov) {
            if (!v.is_number()) {
                // One entry that is not a number discards the whole matrix, because leaving it out
                // would shift every later entry of the row-major layout.
                numeric = false;
                break;
            }
            values.push_back(v.template get<double>());
        }
        if (numeric) {
            r.covariance = std::move(values);
            r.covarianceSize = *size;
        }
    }
    // A status given as text wins, even over a matrix that was read. Without one, a non-empty
    // matrix implies Available.
    if (auto s = text(json, "covarianceStatus")) {
        r.covarianceStatus = FitResults::covarianceStatusFromString(*s);
    } else if (r.covariance && !r.covariance->empty()) {
        r.covarianceStatus = FitResults::CovarianceStatus::Available;
    }
    if (const Json* ids = member(json, "experimentIds"); ids != nullptr && ids->is_array()) {
        for (const auto& v : *ids) {
            if (auto id = toInt32(v)) r.experimentIds.push_back(*id);
        }
    }
    assignIf(r.fitSpectra, boolean(json, "fitSpectra"));
    assignIf(r.spectraResidualSSE, number(json, "spectraResidualSSE"));
    // Runs last because it needs both the records and the covariance; keep protects flags that
    // were stated explicitly.
    rebuildErrorAvailability(r, &keep);
    return r;
}

}  // namespace

// The ordered JSON class keeps insertion order, so the order of these assignments is the order of
// the output.
nlohmann::ordered_json FitResults::toJson() const
{
    nlohmann::ordered_json j;
    j["stopReason"] = stopReasonString(stopReason);
    j["stopReasonDetail"] = stopReasonDetail;
    j["iterations"] = iterations;
    j["kkt"] = {
        {"status", kktStatusString(kkt.status)},
        {"projectedGradient", kkt.projectedGradient},
        {"relativeProjectedGradient", kkt.relativeProjectedGradient},
        {"activeBounds", kkt.activeBounds},
        {"signViolations", kkt.signViolations},
        {"equalityResidual", kkt.equalityResidual},
        {"boundViolation", kkt.boundViolation},
    };
    j["chi2"] = chi2;
    j["dof"] = dof;
    j["sigma"] = sigma;
    j["gammaQ"] = gammaQ;
    j["aic"] = aic;
    j["elapsedSeconds"] = elapsedSeconds;
    // Derived for readers of the output and not read back. A dof below 1 gives 0 instead of a
    // division by zero; chi2 of 120 with a dof of 60 gives 2.
    j["reducedChi2"] = dof >= 1 ? chi2 / dof : 0.0;
    j["errorsScaledBySigma"] = errorsScaledBySigma;
    j["funcEvals"] = funcEvals;
    j["jacEvals"] = jacEvals;
    auto list = nlohmann::ordered_json::array();
    for (const auto& p : parameters) {
        nlohmann::ordered_json o;
        o["name"] = p.name;
        o["value"] = p.value;
        o["error"] = p.error;
        o["errorAvailable"] = p.errorAvailable;
        o["initialValue"] = p.initialValue;
        o["wasFit"] = p.wasFit;
        o["kind"] = kinetics::kindToLegacyType(p.kind);
        // Written as a pair for linked parameters only, since the reader takes the master's
        // presence as the link itself.
        if (p.isRatio) {
            o["ratioMaster"] = p.ratioMaster;
            o["ratio"] = p.ratio;
        }
        if (p.atBound == BoundSide::Lower) o["atBound"] = "lower";
        if (p.atBound == BoundSide::Upper) o["atBound"] = "upper";
        list.push_back(std::move(o));
    }
    j["parameters"] = std::move(list);
    // A failed status suppresses the matrix, but the status text below is written in any case, so
    // the reason survives.
    if (!unusableStatus(covarianceStatus) && covariance && !covariance->empty()) {
        j["covarianceSize"] = covarianceSize;
        j["covariance"] = *covariance;
    }
    j["covarianceStatus"] = covarianceStatusString(covarianceStatus);
    if (!experimentIds.empty()) j["experimentIds"] = experimentIds;
    j["fitSpectra"] = fitSpectra;
    if (fitSpectra) j["spectraResidualSSE"] = spectraResidualSSE;
    return j;
}

FitResults FitResults::fromJson(const nlohmann::json& json)
{
    return readJson(json);
}

FitResults FitResults::fromJson(const nlohmann::ordered_json& json)
{
    return readJson(json);
}

}  // namespace fitting
