/*
 * Decodes stored fit records and turns them into current fit results. A record is read strictly
 * front to back: version, settings, parameters and statistics in an order that depends on the
 * version, then the covariance matrix and, for the newest version, a table of extra results.
 * Decoding fills a plain intermediate struct, and a separate conversion maps its status and type
 * codes and finds the experiment that an initial concentration belongs to. Bad versions and
 * malformed values throw DecodeError, so no partly read fit is returned.
 */
#include "project/document/legacy/legacy_fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "project/document/legacy/legacy_matrix.h"
#include "project/document/legacy/metadata_decoding.h"

namespace xcore::document {

namespace {

[[noreturn]] void fail(const char* message) { throw DecodeError(message); }

// The smallest fitted-parameter record: version, two 16-byte texts, four
// doubles and three ints.
constexpr std::size_t kMinParameterBytes = 4 + 32 + 32 + 12;

// A numeric table value as a double; false for other types.
bool numericValue(const v2::HashWalk& walk, double& out) {
    // A numeric type whose stored length does not match its size throws, while a non-numeric type
    // only returns false and the caller moves on.
    const auto* p = static_cast<const unsigned char*>(walk.value);
    auto need = [&](int n) {
        if (walk.valueLength != n) fail("invalid table value size");
    };
    // The argument serves only to pick the type. Copying the bytes avoids reading through a
    // pointer that may not be aligned for it.
    auto load = [&](auto v) {
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    switch (walk.type) {
        case v2::zhS32: need(4); out = load(std::int32_t{}); return true;
        case v2::zhU32: need(4); out = load(std::uint32_t{}); return true;
        case v2::zhS64: need(8); out = static_cast<double>(load(std::int64_t{})); return true;
        case v2::zhFLT: need(4); out = load(float{}); return true;
        case v2::zhDBL: need(8); out = load(double{}); return true;
        default: return false;
    }
}

// Must run after the parameters are read, because the bounds are accepted by matching key names
// against fit.parameters. Absent keys fall back to the defaults given here.
void applyResultsTable(v2::HashTable& table, DecodedFit& fit) {
    fit.config.spectraComponentsPerExperiment = table.getI("fitSpectraComponentsPerExperiment", 0) != 0;
    fit.config.spectraAllowNegativeAbsorbance = table.getI("fitSpectraAllowNegativeAbsorbance", 1) != 0;
    fit.config.spectraTotal3D = table.getI("fitSpectraTotal3D", 0) != 0;
    fit.errorsScaledBySigma = table.getI("errorsScaledBySigma", 0) != 0;
    fit.utc = table.getU("utc", 0);
    fit.aic = table.getD("AIC", 0.0);
    fit.chi2Multipliers[0] = table.getD("BW_chi2mult", 0.0);
    fit.chi2Multipliers[1] = table.getD("NR_chi2mult", 0.0);
    fit.fitSpectra = table.getI("fitSpectra", 0) != 0;
    fit.spectraResidualSSE = table.getD("spectraResidualSSE", 0.0);
    fit.fitReturnValue = table.getI("fitReturnValue", 0);
    if (const char* s = table.getS("fitStopReason")) fit.fitStopReason = s;
    if (const char* s = table.getS("cycleEqProduct")) fit.cycleEqProduct = s;
    if (const char* s = table.getS("pathEqProduct")) fit.pathEqProduct = s;

    v2::HashWalk walk(table);
    while (walk.next()) {
        const std::string key = walkKey(walk);
        // Bounds are stored under a name plus L for lower or U for upper. The key k1L gives base
        // k1 and a lower bound, and is kept only if a parameter k1 exists; scaleConstantU sets
        // scaleConstantUB. The minimum length of 2 keeps the base from being empty.
        if (key.size() < 2 || (key.back() != 'L' && key.back() != 'U')) continue;
        double value = 0.0;
        if (!numericValue(walk, value)) continue;
        const bool lower = key.back() == 'L';
        const std::string base = key.substr(0, key.size() - 1);
        if (base == "scaleConstant") {
            (lower ? fit.config.scaleConstantLB : fit.config.scaleConstantUB) = value;
        } else if (base == "offsetConstant") {
            (lower ? fit.config.offsetConstantLB : fit.config.offsetConstantUB) = value;
        } else if (std::any_of(fit.parameters.begin(), fit.parameters.end(),
                               [&](const DecodedFitParameter& p) { return p.name == base; })) {
            // The full key is passed on, suffix included, since it tells which of the two bounds
            // is meant.
            fit.config.setParamBound(key, value);
        }
    }
}

void readParameters(LegacyReader& r, DecodedFit& fit) {
    const std::size_t n = r.readCount();
    // The count comes from the data, so the reservation is capped by what the remaining bytes
    // could hold. With 800 bytes left, a count of 700 reserves 10 records of 80 bytes, and reading
    // then fails on its own when the data runs out.
    fit.parameters.reserve(std::min(n, r.reserveLimit(kMinParameterBytes)));
    for (std::size_t i = 0; i < n; ++i) fit.parameters.push_back(readFitParameter(r));
}

// True only if the entire text is a decimal integer that fits an int. An empty text, "3x" and "+3"
// are rejected, "-3" is accepted. After a failure out may still have changed, as "3x" leaves 3 in
// it.
bool wholeInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

kinetics::ParameterKind kindOfType(std::int32_t type) {
    switch (type) {
        case 2: return kinetics::ParameterKind::ObservableConstant;
        case 3: return kinetics::ParameterKind::VoltageCoefficient;
        case 4: return kinetics::ParameterKind::ActivationEnergy;
        case 5: return kinetics::ParameterKind::PressureCoefficient;
        case 6: return kinetics::ParameterKind::SolventCoefficient;
        case 7: return kinetics::ParameterKind::InitialConcentration;
        default: return kinetics::ParameterKind::RateConstant;
    }
}

// reagent + "_e" + experiment id + "_m" + mixing-step number.
void placeInitialConcentration(fitting::FitResults::ParameterResult& p, const kinetics::System& model) {
    // For A_e12_m2 the marks are found at 1 and 5, which gives id 12 and step 2. Searching for the
    // last _e allows a reagent name that contains _e itself. A name that does not fit the pattern
    // is left whole.
    const std::size_t e = p.name.rfind("_e");
    if (e == std::string::npos) return;
    const std::size_t m = p.name.find("_m", e + 2);
    if (m == std::string::npos) return;
    int id = 0;
    int step = 0;
    if (!wholeInt(p.name.substr(e + 2, m - e - 2), id) || !wholeInt(p.name.substr(m + 2), step)) return;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        const kinetics::Experiment& x = model.experiments[i];
        // The name carries the experiment's id and the mixing step's own number, but the result
        // stores their positions in the model's lists.
        if (x.id != id) continue;
        for (std::size_t s = 0; s < x.mixsteps.size(); ++s) {
            if (x.mixsteps[s].index != step) continue;
            p.name = p.name.substr(0, e);
            p.experiment = static_cast<std::int32_t>(i);
            p.mixstep = static_cast<std::int32_t>(s);
            return;
        }
        // The first experiment with the id settles the matter. If it lacks the step, the name and
        // both positions stay unchanged.
        return;
    }
}

}  // namespace

DecodedFitParameter readFitParameter(LegacyReader& r) {
    DecodedFitParameter p;
    const std::int32_t version = r.readInt();
    if (version != 20080407 && version != 20151105 && version != 20171024) fail("unsupported fit parameter version");
    // The version sets the width of both texts, so a wrong width would shift all the fields after
    // the name.
    const std::size_t width = version == 20080407 ? 16 : 32;
    p.name = r.readString(width);
    p.initialValue = r.readDouble();
    p.ignored = r.readInt();
    p.status = r.readInt();
    p.ratioMaster = r.readString(width);
    p.ratio = r.readDouble();
    p.type = r.readInt();
    p.value = r.readDouble();
    p.error = r.readDouble();
    // Those versions stored twice the error.
    if (version != 20171024) p.error *= 0.5;
    return p;
}

DecodedFit readFit(LegacyReader& r) {
    DecodedFit fit;
    const std::int32_t version = r.readInt();
    if (version != 20080407 && version != 20100108 && version != 20100119 && version != 20100208 &&
        version != 20110523)
        fail("unsupported fit version");
    fit.config.function = r.readInt();
    fit.config.data = r.readInt();
    // The two oldest layouts put the parameters before the normalization, which is pieced together
    // from one or two integers. Nonzero w gives 6; otherwise a nonzero second integer gives 1, and
    // 0 remains in all other cases.
    if (version == 20080407 || version == 20100108) {
        readParameters(r, fit);
        const std::int32_t w = r.readInt();
        // This integer and the flag after it are not kept, but must be read to bring the cursor to
        // chi2.
        r.readInt();
        r.readFlag();
        fit.chi2 = r.readDouble();
        fit.dof = r.readInt();
        fit.sigma = r.readDouble();
        int type = w != 0 ? 6 : 0;
        if (version == 20100108) {
            // Read even when w has already decided the type, since the matrix block starts right
            // after it.
            const std::int32_t second = r.readInt();
            if (w == 0) type = second != 0 ? 1 : 0;
        }
        fit.config.normalization = static_cast<kinetics::normalizeType>(type);
    } else {
        fit.config.normalization = static_cast<kinetics::normalizeType>(r.readInt());
        // Version 20100119 has no such flag; reading one would consume the start of the parameter
        // count.
        if (version != 20100119) fit.config.forceHomogeneous = r.readFlag();
        readParameters(r, fit);
        r.readInt();
        r.readFlag();
        fit.chi2 = r.readDouble();
        fit.dof = r.readInt();
        fit.sigma = r.readDouble();
    }
    // A skipped matrix block leaves both at 0, which toFitResults takes as no covariance.
    std::size_t rows = 0;
    std::size_t columns = 0;
    readMatrix(r, fit.covariance, rows, columns);
    fit.covarianceRows = rows;
    fit.covarianceColumns = columns;
    if (version == 20110523) {
        v2::HashTable table = r.readTable();
        applyResultsTable(table, fit);
    }
    return fit;
}

void discardFitSet(LegacyReader& r) {
    if (r.readInt() != 20080407) fail("unsupported nested version");
    r.readTable();
    const std::size_t n = r.readCount();
    // The records carry no overall length here, so each is decoded in full just to find its end,
    // and a malformed one still throws.
    for (std::size_t i = 0; i < n; ++i) readFit(r);
    r.skip(32);
}

fitting::FitResults toFitResults(const DecodedFit& fit, const std::vector<std::int32_t>& experimentIds,
                                 const kinetics::System& model) {
    fitting::FitResults out;
    out.stopReason = fitting::FitResults::fromLevmarInfo(fit.fitReturnValue);
    out.stopReasonDetail = fit.fitStopReason;
    out.chi2 = fit.chi2;
    out.dof = fit.dof;
    out.sigma = fit.sigma;
    out.errorsScaledBySigma = fit.errorsScaledBySigma;
    out.aic = fit.aic;
    out.fitSpectra = fit.fitSpectra;
    out.spectraResidualSSE = fit.spectraResidualSSE;
    out.cycleProducts = fit.cycleEqProduct;
    out.pathProducts = fit.pathEqProduct;
    out.experimentIds = experimentIds;
    out.parameters.reserve(fit.parameters.size());
    for (const DecodedFitParameter& d : fit.parameters) {
        fitting::FitResults::ParameterResult p;
        p.name = d.name;
        p.initialValue = d.initialValue;
        p.value = d.value;
        p.error = d.error;
        // Zero, negative, infinite and NaN errors all count as not available, though the raw
        // number is kept in error.
        p.errorAvailable = d.error > 0.0 && std::isfinite(d.error);
        p.wasFit = d.status != 2 && d.status != 3;
        if (d.status == 2) {
            p.isRatio = true;
            p.ratioMaster = d.ratioMaster;
            p.ratio = d.ratio;
        }
        p.kind = kindOfType(d.type);
        if (d.type == 7) placeInitialConcentration(p, model);
        out.parameters.push_back(std::move(p));
    }
    const std::size_t n = fit.covarianceRows;
    // Covariance is handed over only when square and complete: 3 by 3 needs exactly 9 values.
    // Otherwise the matrix fields and status keep their initial values.
    if (n >= 1 && n == fit.covarianceColumns && fit.covariance.size() == n * n) {
        out.covariance = fit.covariance;
        out.covarianceSize = static_cast<std::int32_t>(n);
        out.covarianceStatus = fitting::FitResults::CovarianceStatus::Available;
    }
    return out;
}

}  // namespace xcore::document
