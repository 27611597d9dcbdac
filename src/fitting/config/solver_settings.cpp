/*
 * Connects the flat solver-settings record to the configuration a fit runs on. The schema gives
 * each keyed member its range, default and byte offset, through which the generic record
 * operations reach it. The withSolverSettings functions copy a record into a FitConfig, turning
 * integers into flags and settling options that depend on one another, while the Varidome variant
 * adjusts the record itself and returns it.
 */
#include "fitting/config/solver_settings.h"

#include <string>

#include <spdlog/spdlog.h>

namespace fitting {

// The table is built on the first call and shared by reference afterwards. An offset carries no
// type, so the row maker must match the member: i for int32, f for float, d for double. Defaults
// stand both here and in the record's initialisers, so change the two together.
const std::vector<SolverSettingSpec>& solverSettingsSchema()
{
    using S = SolverSettings;
    static_assert(kinetics::kSettingRecordOk<S>);
    const auto i = kinetics::intSettingRow;
    const auto f = kinetics::floatSettingRow;
    const auto d = kinetics::doubleSettingRow;
    static const std::vector<SolverSettingSpec> rows = {
        d("Mox_fitMaxFitTime", 1, 3000, 30, true, offsetof(S, fitMaxFitTime)),
        i("Mox_fitWhichFitter", 0, 2, 1, false, offsetof(S, fitWhichFitter)),
        i("Mox_fitLevmarMaxIter", 5, 1000, 500, true, offsetof(S, fitLevmarMaxIter)),
        f("Mox_fitFiniteDiffScale", 0.01f, 0.3f, 0.1f, true, offsetof(S, fitFiniteDiffScale)),
        d("Mox_fitMinParamDelta", 1e-9, 0.01, 1e-4, true, offsetof(S, fitMinParamDelta)),
        i("Mox_fitUseSLERP", 0, 1, 1, true, offsetof(S, fitUseSLERP)),
        i("Mox_fitVerbose", 0, 1, 0, true, offsetof(S, fitVerbose)),
        i("Mox_fitLevmarBox", 0, 1, 0, false, offsetof(S, fitLevmarBox)),
        i("Mox_fitLevmarLn", 0, 1, 0, false, offsetof(S, fitLevmarLn)),
        d("Mox_fitLevmarInitialMu", 1e-15, 10, 1e-4, false, offsetof(S, fitLevmarInitialMu)),
        d("Mox_fitLevmarTol1", 1e-15, 10, 1e-8, false, offsetof(S, fitLevmarTol1)),
        d("Mox_fitLevmarTol2", 1e-15, 10, 1e-8, false, offsetof(S, fitLevmarTol2)),
        d("Mox_fitLevmarTol3", 1e-15, 10000, 1e-12, false, offsetof(S, fitLevmarTol3)),
        i("Mox_fitSmallRateScaling", 0, 1, 1, true, offsetof(S, fitSmallRateScaling)),
        d("Mox_fitSampleFudge", 1e-4, 10000, 1, true, offsetof(S, fitSampleFudge)),
        i("Mox_fitPolynomialDegree", 1, 32, 3, false, offsetof(S, fitPolynomialDegree)),
        i("Mox_fitLevmarCycle", 0, 1, 0, false, offsetof(S, fitLevmarCycle)),
        i("Mox_fitLevmarLinear", 0, 1, 0, false, offsetof(S, fitLevmarLinear)),
        i("Mox_fitSolver", 0, 2, 0, false, offsetof(S, fitSolver)),
    };
    return rows;
}

FitConfig withSolverSettings(FitConfig config, const SolverSettings& s)
{
    // Only 0 and 2 pass unchanged; any other value, such as 7 in a record filled without the
    // schema's clamp, becomes 1.
    config.algorithm = (s.fitWhichFitter == 0 || s.fitWhichFitter == 2) ? s.fitWhichFitter : 1;
    config.maxIterations = s.fitLevmarMaxIter;
    config.maxFitTime = s.fitMaxFitTime;
    config.verbose = s.fitVerbose != 0;
    config.finiteDiffScale = static_cast<double>(s.fitFiniteDiffScale);
    config.minParamDelta = s.fitMinParamDelta;
    config.levmarInitialMu = s.fitLevmarInitialMu;
    config.levmarTol1 = s.fitLevmarTol1;
    config.levmarTol2 = s.fitLevmarTol2;
    config.levmarTol3 = s.fitLevmarTol3;
    // Cycle and path constraints are linear in ln k: they need ln rates.
    const bool ln = s.fitLevmarLn != 0;
    config.useBoxConstraints = s.fitLevmarBox != 0;
    config.fitLnRates = ln;
    config.smallRateScaling = s.fitSmallRateScaling != 0;
    // With fitLevmarCycle at 1 and fitLevmarLn at 0 this ends up false, without any message from
    // this overload.
    config.useThermodynamicConstraints = ln && s.fitLevmarCycle != 0;
    config.usePathConstraints = ln && s.fitLevmarLinear != 0;
    config.useSLERP = s.fitUseSLERP != 0;
    config.sampleFudge = s.fitSampleFudge;
    config.userDefinedRange = s.userTimeRange != 0;
    config.fitConcentrationBoundaryPercent = s.concentrationBoundaryPercent;
    config.polynomialDegree = s.fitPolynomialDegree;
    config.solver = (s.fitSolver == 1 || s.fitSolver == 2) ? s.fitSolver : 0;
    // Follows the solver chosen just above, so it is on for 1 and 2 and off for 0, including an
    // out-of-range value that fell back to 0.
    config.sensitivityJacobian = config.solver != 0;
    return config;
}

FitConfig withSolverSettings(FitConfig config, const SolverSettings& s, FitConfig::FitDomain domain,
                             int selectedExperiment)
{
    // Tests the settings rather than the finished configuration, where a dropped constraint can no
    // longer be told from one that was never requested. With both set, the warning names
    // "Mox_fitLevmarCycle and Mox_fitLevmarLinear"; with one set, just that key.
    if (s.fitLevmarLn == 0) {
        std::string dropped;
        if (s.fitLevmarCycle != 0) dropped = "Mox_fitLevmarCycle";
        if (s.fitLevmarLinear != 0) dropped += dropped.empty() ? "Mox_fitLevmarLinear" : " and Mox_fitLevmarLinear";
        if (!dropped.empty()) {
            spdlog::warn("Mox_fitLevmarLn=0: {} ignored. The cycle and path constraints need ln rates "
                         "(Mox_fitLevmarLn=1).",
                         dropped);
        }
    }
    config = withSolverSettings(std::move(config), s);
    config.fitDomain = domain;
    config.selectedExperiment = selectedExperiment;
    return config;
}

SolverSettings solverSettingsForVaridome(SolverSettings settings)
{
    if (settings.fitLevmarLn == 0) {
        settings.fitLevmarCycle = 0;
        settings.fitLevmarLinear = 0;
    }
    // Must come after the constraints are cleared. With ln rates off, box 1 and cycle 1, the cycle
    // goes to 0 first and the box then follows; tested in the other order, the box would survive
    // alone.
    if (settings.fitLevmarBox != 0 && settings.fitLevmarCycle == 0 && settings.fitLevmarLinear == 0)
        settings.fitLevmarBox = 0;
    return settings;
}

}  // namespace fitting
