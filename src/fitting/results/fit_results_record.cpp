// The fit result's binary record inside project files: fixed field order, host
// byte order, no version. Counts come from untrusted files, so each is checked
// against the bytes that remain before anything is sized from it.
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "fitting/results/fit_results.h"
#include "fitting/results/error_availability.h"
#include "kinetics/records/record_io.h"

namespace fitting {

using xcore::MemCursor;
using xcore::MemSink;

namespace {

// name, value, error, initialValue, wasFit, kind, experiment, isRatio, ratioMaster, ratio.
constexpr std::size_t kMinParameterBytes = 4 + 8 + 8 + 8 + 4 + 4 + 4 + 4 + 4 + 8;

// Marks the read as failed and moves the position to the end, so no bytes remain for a later read
// to take as data. Returning false is still up to the caller.
void fail(MemCursor& cursor)
{
    cursor.failed = true;
    cursor.pos = cursor.size;
}

// The shared readers take a negative count for an empty container; in this record
// it can only mean damage, so it fails the read before they see it.
bool countNotNegative(MemCursor& cursor, bool swap)
{
    // The count is read through a copy, so the real cursor still stands in front of it and the
    // shared reader can read it again. If the copy runs out of bytes the answer is true: a short
    // record is left for the shared reader to meet on the real cursor.
    MemCursor probe = cursor;
    if (kinetics::io::loadInt(probe, swap) >= 0 || probe.failed) return true;
    fail(cursor);
    return false;
}

std::string readText(MemCursor& cursor, bool swap)
{
    // An empty result can mean an empty text or a damaged one; cursor.failed tells them apart, so
    // callers have to look at it before they use the string.
    if (!countNotNegative(cursor, swap)) return {};
    return kinetics::io::loadString(cursor, swap);
}

// A diagonal entry gives a usable standard error when it is a finite number >= 0.
bool usableVariance(double c)
{
    return std::isfinite(c) && c >= 0.0;
}

}  // namespace

// Sets errorAvailable from the covariance diagonal. Rows exist for fitted parameters only, so j
// counts those while k counts all of them: with wasFit true, false, true and n = 2, the third
// parameter has j = 1 and reads entry 1 * 2 + 1 = 3. A non-null keep needs one entry per
// parameter, as it is indexed without a check; a true entry leaves that flag as it was.
void rebuildErrorAvailability(FitResults& results, const std::vector<bool>* keep)
{
    const auto status = static_cast<std::int32_t>(results.covarianceStatus);
    // Each early return leaves the existing flags alone; it does not reset them to false.
    if (status >= 2 && status <= 4) return;
    if (!results.covariance || results.covariance->empty()) return;
    const std::int64_t n = results.covarianceSize;
    // n is 64 bits wide, so n * n is not cut to int before it is compared with the stored length.
    // A size of 3 needs exactly 9 entries.
    if (n < 1 || static_cast<std::int64_t>(results.covariance->size()) != n * n) return;
    std::int64_t j = 0;
    for (std::size_t k = 0; k < results.parameters.size(); ++k) {
        auto& p = results.parameters[k];
        if (!p.wasFit) continue;
        if (j < n && (keep == nullptr || !(*keep)[k])) {
            p.errorAvailable = usableVariance((*results.covariance)[static_cast<std::size_t>(j * n + j)]);
        }
        // The row is counted for kept parameters too; otherwise each fitted parameter after one
        // would read its neighbour's variance.
        ++j;
    }
}

// Writes the fields in the exact order loadBinary reads them. With no version or tags in the
// record, a field added, dropped or moved here shifts the meaning of the bytes after it, so both
// methods have to change together. covarianceStatus, mixstep and errorAvailable are not written;
// the reader derives them.
void FitResults::saveBinary(MemSink& sink) const
{
    namespace io = kinetics::io;
    io::saveInt(sink, static_cast<int>(stopReason));
    io::saveString(sink, stopReasonDetail);
    io::saveDouble(sink, chi2);
    io::saveInt(sink, dof);
    io::saveDouble(sink, sigma);
    io::saveDouble(sink, gammaQ);
    io::saveDouble(sink, aic);
    io::saveDouble(sink, chi2LimitFactor);
    io::saveDouble(sink, reservedStatistic);
    io::saveBool(sink, errorsScaledBySigma);
    io::saveInt(sink, iterations);
    io::saveInt(sink, funcEvals);
    io::saveInt(sink, jacEvals);
    io::saveDouble(sink, elapsedSeconds);
    io::saveUInt(sink, spectraFitStamp);
    // The flag tells the reader whether a vector follows. The size is written in both cases, so it
    // has to be read in both cases.
    io::saveBool(sink, covariance.has_value());
    io::saveInt(sink, covarianceSize);
    if (covariance) io::saveDoubleVector(sink, *covariance);
    io::saveInt(sink, static_cast<int>(parameters.size()));
    for (const auto& p : parameters) {
        io::saveString(sink, p.name);
        io::saveDouble(sink, p.value);
        io::saveDouble(sink, p.error);
        io::saveDouble(sink, p.initialValue);
        io::saveBool(sink, p.wasFit);
        io::saveInt(sink, static_cast<int>(p.kind));
        io::saveInt(sink, p.experiment);
        io::saveBool(sink, p.isRatio);
        io::saveString(sink, p.ratioMaster);
        io::saveDouble(sink, p.ratio);
    }
    io::saveIntVector(sink, experimentIds);
    io::saveIntDoubleMap(sink, experimentSSE);
    io::saveBool(sink, fitSpectra);
    io::saveDouble(sink, spectraResidualSSE);
    io::saveString(sink, cycleProducts);
    io::saveString(sink, pathProducts);
    snapshot.saveBinary(sink);
}

// Returns true only after the whole record has been read. On false this object is unchanged, but
// the cursor has moved, so the caller can't simply go on reading from it.
bool FitResults::loadBinary(MemCursor& cursor, int swapFlag)
{
    namespace io = kinetics::io;
    const bool swap = swapFlag != 0;
    // Everything is read into a temporary first: a damaged record changes nothing.
    FitResults in;
    in.stopReason = static_cast<StopReason>(io::loadInt(cursor, swap));
    in.stopReasonDetail = readText(cursor, swap);
    in.chi2 = io::loadDouble(cursor, swap);
    in.dof = io::loadInt(cursor, swap);
    in.sigma = io::loadDouble(cursor, swap);
    in.gammaQ = io::loadDouble(cursor, swap);
    in.aic = io::loadDouble(cursor, swap);
    in.chi2LimitFactor = io::loadDouble(cursor, swap);
    in.reservedStatistic = io::loadDouble(cursor, swap);
    in.errorsScaledBySigma = io::loadBool(cursor, swap);
    in.iterations = io::loadInt(cursor, swap);
    in.funcEvals = io::loadInt(cursor, swap);
    in.jacEvals = io::loadInt(cursor, swap);
    in.elapsedSeconds = io::loadDouble(cursor, swap);
    in.spectraFitStamp = io::loadUInt(cursor, swap);
    const bool hasCovariance = io::loadBool(cursor, swap);
    in.covarianceSize = io::loadInt(cursor, swap);
    // A negative length leaves the optional unset and the cursor failed, which the test below the
    // status turns into a false return.
    if (hasCovariance && countNotNegative(cursor, swap)) {
        in.covariance.emplace();
        io::loadDoubleVector(cursor, swap, *in.covariance);
    }
    // The status is not in the record, so it follows from the data: a vector that is present but
    // empty counts as NotComputed.
    in.covarianceStatus = in.covariance && !in.covariance->empty() ? CovarianceStatus::Available
                                                                   : CovarianceStatus::NotComputed;
    if (cursor.failed) return false;

    const int count = io::loadInt(cursor, swap);
    if (count < 0) fail(cursor);
    // The smallest parameter, with both texts empty, takes 56 bytes, so a count of 1000 needs at
    // least 56000 more bytes. The test has to precede the resize, which would otherwise allocate
    // whatever the file claims.
    if (cursor.failed || !xcore::canHold(cursor, count, kMinParameterBytes)) return false;
    // Unrecorded fields of existing records are kept, as the record's readers always did.
    in.parameters = parameters;
    // Old entries are matched to recorded ones by position, not by name. Surplus entries are
    // dropped and extra ones start from their defaults.
    in.parameters.resize(static_cast<std::size_t>(count));
    std::map<std::pair<std::string, std::int32_t>, std::int32_t> seen;
    for (auto& p : in.parameters) {
        p.name = readText(cursor, swap);
        p.value = io::loadDouble(cursor, swap);
        p.error = io::loadDouble(cursor, swap);
        p.initialValue = io::loadDouble(cursor, swap);
        p.wasFit = io::loadBool(cursor, swap);
        p.kind = static_cast<kinetics::ParameterKind>(io::loadInt(cursor, swap));
        p.experiment = io::loadInt(cursor, swap);
        p.isRatio = io::loadBool(cursor, swap);
        p.ratioMaster = readText(cursor, swap);
        p.ratio = io::loadDouble(cursor, swap);
        // Checked per parameter, so damage ends the loop at once and no half-read name gets into
        // the map.
        if (cursor.failed) return false;
        // Numbers the repeats of a name within one experiment in record order: the same name three
        // times in experiment 2 gets 0, 1 and 2. The map starts a new key at zero. Negative
        // experiments are not counted and get 0.
        p.mixstep = p.experiment >= 0 ? seen[{p.name, p.experiment}]++ : 0;
    }
    // A count no fit can make is damage, as a length past the end is.
    if (!in.hasPossibleDataPointCount()) {
        fail(cursor);
        return false;
    }
    // Needs wasFit and the covariance status, so it runs after the parameter loop. Without a
    // usable covariance the flags carried over from the old entries remain.
    rebuildErrorAvailability(in, nullptr);

    if (!countNotNegative(cursor, swap)) return false;
    io::loadIntVector(cursor, swap, in.experimentIds);
    if (!countNotNegative(cursor, swap)) return false;
    io::loadIntDoubleMap(cursor, swap, in.experimentSSE);
    in.fitSpectra = io::loadBool(cursor, swap);
    in.spectraResidualSSE = io::loadDouble(cursor, swap);
    in.cycleProducts = readText(cursor, swap);
    in.pathProducts = readText(cursor, swap);
    // The snapshot also begins with a count, which gets the same test for a negative value before
    // its own reader runs.
    if (cursor.failed || !countNotNegative(cursor, swap)) return false;
    if (!in.snapshot.loadBinary(cursor, swap) || cursor.failed) return false;

    // Recorded and rebuilt fields only; the rest keep this record's values.
    stopReason = in.stopReason;
    stopReasonDetail = std::move(in.stopReasonDetail);
    chi2 = in.chi2;
    dof = in.dof;
    sigma = in.sigma;
    gammaQ = in.gammaQ;
    aic = in.aic;
    chi2LimitFactor = in.chi2LimitFactor;
    reservedStatistic = in.reservedStatistic;
    errorsScaledBySigma = in.errorsScaledBySigma;
    iterations = in.iterations;
    funcEvals = in.funcEvals;
    jacEvals = in.jacEvals;
    elapsedSeconds = in.elapsedSeconds;
    spectraFitStamp = in.spectraFitStamp;
    covariance = std::move(in.covariance);
    covarianceSize = in.covarianceSize;
    covarianceStatus = in.covarianceStatus;
    // These entries began as copies of this object's own, so moving them back also returns the
    // per-parameter values that the record doesn't hold.
    parameters = std::move(in.parameters);
    experimentIds = std::move(in.experimentIds);
    experimentSSE = std::move(in.experimentSSE);
    fitSpectra = in.fitSpectra;
    spectraResidualSSE = in.spectraResidualSSE;
    cycleProducts = std::move(in.cycleProducts);
    pathProducts = std::move(in.pathProducts);
    snapshot = std::move(in.snapshot);
    return true;
}

}  // namespace fitting
