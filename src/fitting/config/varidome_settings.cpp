/*
 * Holds the table that makes the Varidome settings addressable by key, and the check that turns
 * down an unusable SSE tolerance. The record operations read the table to clamp, look up and
 * serialise members. Some rows are bounded only by their type, so a stored value can still be
 * unusable; for the tolerance, sseToleranceRefusal supplies the sentence that explains why.
 */
#include "fitting/config/varidome_settings.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace fitting {

// The members without a row, includeNonRateParameters and exportMultiple, cannot be reached by key
// and stay out of the JSON, so whoever needs them kept must carry them separately. The offsets
// rely on offsetof, which is only guaranteed for standard-layout types, so keep the record to
// plain members.
const std::vector<VaridomeSettingSpec>& varidomeSettingsSchema()
{
    using V = VaridomeSettings;
    static_assert(kinetics::kSettingRecordOk<V>);
    const auto i = kinetics::intSettingRow;
    const auto f = kinetics::floatSettingRow;
    const auto d = kinetics::doubleSettingRow;
    // A double holds both 32-bit limits exactly, so clamping to them alters no int32 value: grid
    // steps of -5 stay -5, whereas an opacity of 300 becomes 255.
    constexpr double kIntMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kIntMax = std::numeric_limits<std::int32_t>::max();
    // It has to be lowest(), because min() of a double is the smallest positive normal value and
    // would shut out zero and all negative numbers.
    constexpr double kLowest = std::numeric_limits<double>::lowest();
    constexpr double kLargest = std::numeric_limits<double>::max();
    // Float rows hold float-precision bounds (0.8, 1.01, 1.1 and 0.1 as floats).
    static const std::vector<VaridomeSettingSpec> rows = {
        i("Mox_threadPool", 0, 1, 1, true, offsetof(V, threadPool)),
        // Users sanitise rows bounded only by their type (grid steps, search
        // multiples, SSE tolerance, thread count).
        i("Mox_varidomeGridSteps", kIntMin, kIntMax, 10, false, offsetof(V, varidomeGridSteps)),
        i("Mox_varidome3dSmoothing", 0, 10, 3, true, offsetof(V, varidome3dSmoothing)),
        i("Mox_varidomeBoundaryGap", 1, 52, 5, true, offsetof(V, varidomeBoundaryGap)),
        i("Mox_varidomeCalcLBoundDetail", 0, 1, 0, false, offsetof(V, varidomeCalcLBoundDetail)),
        d("Mox_varidomeColorBoundary", 0.001, 0.999, 0.9, true, offsetof(V, varidomeColorBoundary)),
        i("Mox_varidomeColorBoundaryON", 0, 1, 1, true, offsetof(V, varidomeColorBoundaryON)),
        i("Mox_varidomeColorBandSize", 1, 52, 1, true, offsetof(V, varidomeColorBandSize)),
        d("Mox_varidomeMaxParameterValue", 1e10, 1e30, 1e15, true, offsetof(V, varidomeMaxParameterValue)),
        i("Mox_varidomeNonlinearChi2Map", 0, 1, 1, false, offsetof(V, varidomeNonlinearChi2Map)),
        f("Mox_varidomeNormConstrainTest", 0.25, 0.8f, 0.5, true, offsetof(V, varidomeNormConstrainTest)),
        f("Mox_varidomeNormPlotTolerance", 1.01f, 2, 1.1f, false, offsetof(V, varidomeNormPlotTolerance)),
        i("Mox_varidomeNormPlotExpandX", 0, 1, 1, false, offsetof(V, varidomeNormPlotExpandX)),
        i("Mox_varidomeNormPlotSVD", 0, 1, 0, true, offsetof(V, varidomeNormPlotSVD)),
        i("Mox_varidomeOpacity", 0, 255, 60, false, offsetof(V, varidomeOpacity)),
        i("Mox_varidomeParamsInRange", 0, 1, 0, true, offsetof(V, varidomeParamsInRange)),
        f("Mox_varidomePlotExtraFits", 0.1f, 1, 1, true, offsetof(V, varidomePlotExtraFits)),
        i("Mox_varidomePlotLBoundDetail", 0, 1, 0, false, offsetof(V, varidomePlotLBoundDetail)),
        i("Mox_varidomePlotP1Fits", 0, 1, 1, true, offsetof(V, varidomePlotP1Fits)),
        i("Mox_varidomePlotP2Fits", 0, 1, 1, true, offsetof(V, varidomePlotP2Fits)),
        i("Mox_varidomeRefineFits", 0, 1, 0, true, offsetof(V, varidomeRefineFits)),
        i("Mox_varidomeSampleInterior", 0, 1, 1, false, offsetof(V, varidomeSampleInterior)),
        f("Mox_varidomeSearchMultiple", 1.25, 10, 1.25, false, offsetof(V, varidomeSearchMultiple)),
        i("Mox_varidomeSearchMultMax", kIntMin, kIntMax, 10, false, offsetof(V, varidomeSearchMultMax)),
        d("Mox_varidomeSearchMultMin", kLowest, kLargest, 0.001, false, offsetof(V, varidomeSearchMultMin)),
        d("Mox_varidomeSSETolerance", kLowest, kLargest, static_cast<double>(0.67f), false,
          offsetof(V, varidomeSSETolerance)),
        i("Mox_varidomeMaxThreads", kIntMin, kIntMax, 8, false, offsetof(V, varidomeMaxThreads)),
        i("Mox_varidomeUnionBounds", 0, 1, 0, true, offsetof(V, varidomeUnionBounds)),
    };
    return rows;
}

std::string sseToleranceRefusal(double tolerance)
{
    // The helper's own wording is dropped; only whether it is empty matters. Both ends of the
    // range are open, so 0 and 1 are refused while 0.999 passes.
    if (xcore::rangeRefusal(tolerance, kSSEToleranceRange).empty()) return {};
    // With a lowest chi2 of 200, a tolerance of 0.8 admits fits up to 200 / 0.8 = 250, while 1
    // puts the limit at 200 itself. The {:g} format keeps six significant digits, so a widened
    // float such as 1.2f reads as 1.2.
    return fmt::format("The SSE threshold {:g} admits no fit but the best: it is the lowest chi2 over the chi2 of "
                       "the fits admitted, so at 1 or more every bound would be the fitted value.  Type a threshold "
                       "above 0 and below 1 in the Varidome settings (0.67 admits fits up to 1.5 times the lowest "
                       "chi2).",
                       tolerance);
}

}  // namespace fitting
