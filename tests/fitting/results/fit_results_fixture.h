/*
 * Builds one richly filled FitResults and turns results into bytes, so that tests can compare what
 * was stored with what was read back. populatedResults makes its records with parameter and then
 * adds the fields that differ; bytesOf runs saveBinary into memory. The functions are inline
 * because several test sources may include the header.
 */
#pragma once
// A fit result with every recorded field set, shared by the record and JSON tests.

#include <vector>

#include "fitting/results/fit_results.h"
#include "primitives/binary_io.h"

namespace fitting::testing {

// Fields without an argument keep their defaults, so callers set error, kind or ratio data
// themselves.
inline FitResults::ParameterResult parameter(const char* name, double value, bool wasFit, int experiment = -1)
{
    FitResults::ParameterResult p;
    p.name = name;
    p.value = value;
    p.wasFit = wasFit;
    p.experiment = experiment;
    return p;
}

inline FitResults populatedResults()
{
    FitResults r;
    r.stopReason = FitResults::StopReason::SmallStep;
    r.stopReasonDetail = "Stalled after 3 steps";
    r.chi2 = 12.75;
    r.dof = 40;
    r.sigma = 0.5625;
    r.gammaQ = 0.999;
    r.aic = -3.5;
    r.chi2LimitFactor = 1.125;
    r.reservedStatistic = 7.0;
    r.errorsScaledBySigma = true;
    r.iterations = 17;
    r.funcEvals = 120;
    r.jacEvals = 18;
    r.elapsedSeconds = 2.25;
    r.spectraFitStamp = 0xdeadbeefu;
    // Fitted records k+1, k-1 and D(e2); the negative off-diagonal must survive.
    r.covarianceSize = 3;
    // A symmetric 3 x 3 matrix by rows, one row per record with wasFit set. The -0.0 equals 0.0
    // under ==, so a lost sign shows only in a comparison of bytes or sign bits.
    r.covariance = std::vector<double>{0.25, -0.125, 0.0, -0.125, -0.0, 1e-3, 0.0, 1e-3, -1.0};
    r.covarianceStatus = FitResults::CovarianceStatus::Available;

    auto k1 = parameter("k+1", 12.5, true);
    k1.error = 0.5;
    k1.initialValue = 10.0;
    auto km1 = parameter("k-1", 3.0, true);
    km1.kind = kinetics::ParameterKind::RateConstant;
    auto ratio = parameter("k+2", 6.0, false);
    ratio.isRatio = true;
    ratio.ratioMaster = "k+1";
    // Consistent with the master: 0.48 * 12.5 = 6.0.
    ratio.ratio = 0.48;
    auto d0 = parameter("D", 0.3, true, 2);
    d0.kind = kinetics::ParameterKind::InitialConcentration;
    auto d1 = parameter("D", 0.4, false, 2);
    d1.kind = kinetics::ParameterKind::InitialConcentration;
    auto odd = parameter("X", 1.0, false);
    odd.kind = static_cast<kinetics::ParameterKind>(77);
    r.parameters = {k1, km1, ratio, d0, d1, odd};
    // The vector holds copies, so the change has to be made here and not on d0 or d1. The mixstep
    // tells the two D records of experiment 2 apart.
    r.parameters[3].mixstep = 0;
    r.parameters[4].mixstep = 1;
    r.parameters[0].errorAvailable = true;
    r.parameters[1].errorAvailable = true;

    r.experimentIds = {4, 9, -2};
    // Keys are out of order and include a negative one, so neither sorted nor non-negative keys
    // can be assumed.
    r.experimentSSE = {{3, 1.5}, {-1, 0.25}, {0, 9.0}};
    r.fitSpectra = true;
    r.spectraResidualSSE = 0.125;
    r.cycleProducts = "K1*K2 = 1";
    r.pathProducts = "";
    r.snapshot.entries.push_back({"k+1", 12.5, 0, true, -1, 0});
    r.snapshot.entries.push_back({"D", 0.3, 2, false, 2, 0});
    return r;
}

inline std::vector<char> bytesOf(const FitResults& r)
{
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    r.saveBinary(sink);
    return bytes;
}

}  // namespace fitting::testing
