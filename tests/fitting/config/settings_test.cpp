/*
 * Checks the solver and varidome settings: their schemas, access by key, conversion to and from
 * JSON, and the step that copies solver settings into a FitConfig. A schema row ties a key to a
 * kind, a default and the location of a member, and one template checks the rows of both records.
 * Values are rounded and limited when they are set, from a key or from JSON, so a later read
 * returns the stored value and not the one passed in. The final tests fix which constraints
 * survive when ln rates are off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fitting/config/solver_settings.h"
#include "fitting/config/varidome_settings.h"
#include "support/log_capture.h"

namespace fitting {
namespace {

// Every row's default is what a default record holds, and every row reaches a
// distinct member of its own kind.
template <class Record, class Row>
void checkSchemaAgainstRecord(const std::vector<Row>& rows)
{
    const Record record{};
    std::vector<std::ptrdiff_t> offsets;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key));
        // A row has one location field for each kind, and the unused ones are negative. Exactly
        // one may be set, or the row would point to two members or to none.
        const int located = (row.intMember >= 0) + (row.floatMember >= 0) + (row.doubleMember >= 0);
        EXPECT_EQ(located, 1);
        // The location is picked by the row's kind. If kind and location disagree, this yields a
        // negative number and the next check fails.
        const std::ptrdiff_t at = row.kind == kinetics::SettingKind::Int32   ? row.intMember
                                  : row.kind == kinetics::SettingKind::Float ? row.floatMember
                                                                             : row.doubleMember;
        EXPECT_GE(at, 0);
        EXPECT_EQ(std::count(offsets.begin(), offsets.end(), at), 0);
        offsets.push_back(at);
        const std::optional<double> v = kinetics::settingByKey(rows, record, row.key);
        ASSERT_TRUE(v.has_value());
        // A float member cannot hold most decimal defaults exactly, so the expected value takes
        // the same trip through float: 0.67 reads back as 0.6700000166893005.
        const double expected = row.kind == kinetics::SettingKind::Float
                                    ? static_cast<double>(static_cast<float>(row.defaultValue))
                                    : row.defaultValue;
        EXPECT_EQ(*v, expected);
    }
    // Offsets rise in schema order: the rows are the record's member order.
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
}

TEST(SolverSettings, SchemaMatchesTheRecord) {
    ASSERT_EQ(solverSettingsSchema().size(), 19u);
    checkSchemaAgainstRecord<SolverSettings>(solverSettingsSchema());
    EXPECT_EQ(solverSettingsSchema().front().key, "Mox_fitMaxFitTime");
    EXPECT_EQ(solverSettingsSchema().back().key, "Mox_fitSolver");
    const SolverSettings s;
    EXPECT_EQ(s.userTimeRange, 0);
    EXPECT_EQ(s.concentrationBoundaryPercent, 5.0);
}

TEST(VaridomeSettings, SchemaMatchesTheRecord) {
    ASSERT_EQ(varidomeSettingsSchema().size(), 28u);
    checkSchemaAgainstRecord<VaridomeSettings>(varidomeSettingsSchema());
    const VaridomeSettings v;
    EXPECT_EQ(v.includeNonRateParameters, 0);
    EXPECT_EQ(v.exportMultiple, 1.2);
    EXPECT_EQ(*varidomeSettingByKey(v, "Mox_varidomeSSETolerance"), 0.6700000166893005);
}

// The tolerance is minChi2/Chi2 of the fits a run admits: one of 1 or more
// (a threshold at or below the best chi2) admits no fit but the best.
TEST(VaridomeSettings, AToleranceOfOneOrMoreIsRefusedWithItsReason) {
    // The first value is the default tolerance as it reads back from its float member; an empty
    // string means that it is accepted.
    for (const double taken : {static_cast<double>(0.67f), 0.5, 0.999, 1e-6})
        EXPECT_EQ(sseToleranceRefusal(taken), "") << taken;
    // NaN is neither at most 0 nor at least 1, so the rule has to accept what lies inside the
    // range rather than reject what lies outside it.
    for (const double refused : {1.0, 1.0001, 2.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const std::string why = sseToleranceRefusal(refused);
        EXPECT_NE(why.find("admits no fit but the best"), std::string::npos) << refused;
        EXPECT_NE(why.find("above 0 and below 1"), std::string::npos) << refused;
    }
    // rfind with position 0 tests for a prefix. The number must appear as 1.0001, since rounding
    // it to 1 would hide how close the value was.
    EXPECT_EQ(sseToleranceRefusal(1.0001).rfind("The SSE threshold 1.0001 ", 0), 0u);
}

TEST(SolverSettings, ClampingByKind) {
    struct Case {
        const char* key;
        double in;
        double stored;
    };
    // Integer settings are rounded first and limited second, so 999.5 becomes 1000 and 17.49
    // becomes 17. Limits of float settings are floats too, which is why 1 is cut to
    // 0.30000001192092896 and not to 0.3. The fit time returns 12.3 unchanged, which a float
    // member could not do.
    const std::vector<Case> solver = {
        {"Mox_fitLevmarMaxIter", 2.5, 5},  // rounds to 3, then the minimum
        {"Mox_fitLevmarMaxIter", 1001, 1000},
        {"Mox_fitLevmarMaxIter", 999.5, 1000},
        {"Mox_fitLevmarMaxIter", 17.49, 17},
        {"Mox_fitFiniteDiffScale", 1, 0.30000001192092896},
        {"Mox_fitFiniteDiffScale", 0.001, static_cast<double>(0.01f)},
        {"Mox_fitFiniteDiffScale", 0.2, static_cast<double>(0.2f)},
        {"Mox_fitMaxFitTime", 0, 1},
        {"Mox_fitMaxFitTime", 1e9, 3000},
        {"Mox_fitMaxFitTime", 12.3, 12.3},
        {"Mox_fitSolver", 7, 2},
        {"Mox_fitSolver", -0.5, 0},
    };
    for (const Case& k : solver) {
        SCOPED_TRACE(testing::Message() << k.key << " " << k.in);
        SolverSettings s;
        // The result says whether the key is known, not whether the value was kept: 1e9 for the
        // fit time is limited to 3000 and still gives true.
        EXPECT_TRUE(setSolverSettingByKey(s, k.key, k.in));
        EXPECT_EQ(*solverSettingByKey(s, k.key), k.stored);
    }
    // The tolerance keeps -5 because its setter applies no range; sseToleranceRefusal is what
    // judges it. Integers without a narrower range stop at the ends of int32, which has to happen
    // before the conversion, since casting 1e12 to int is undefined in C++.
    const std::vector<Case> varidome = {
        {"Mox_varidomeSSETolerance", -5, -5},
        {"Mox_varidomeOpacity", 300, 255},
        {"Mox_varidomeGridSteps", -2.5, -2},  // half up, also below zero
        {"Mox_varidomeGridSteps", 1e12, 2147483647},
        {"Mox_varidomeMaxThreads", -1e12, -2147483648.0},
        {"Mox_varidomeNormConstrainTest", 1, 0.800000011920929},
        {"Mox_varidomeNormPlotTolerance", 0, 1.0099999904632568},
        {"Mox_varidomePlotExtraFits", 0, 0.10000000149011612},
        {"Mox_varidomeSearchMultMin", -1e300, -1e300},
        {"Mox_varidomeColorBoundary", 1, 0.999},
    };
    for (const Case& k : varidome) {
        SCOPED_TRACE(testing::Message() << k.key << " " << k.in);
        VaridomeSettings v;
        EXPECT_TRUE(setVaridomeSettingByKey(v, k.key, k.in));
        EXPECT_EQ(*varidomeSettingByKey(v, k.key), k.stored);
    }
}

TEST(SolverSettings, UnknownKeysChangeNothing) {
    SolverSettings s;
    // Keys must match exactly: a different case, a trailing space, a shortened name and an empty
    // key are all unknown.
    for (const char* key : {"mox_fitSolver", "Mox_fitSolver ", "Mox_fitSolve", "", "Mox_threadPool"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(setSolverSettingByKey(s, key, 1));
        EXPECT_FALSE(solverSettingByKey(s, key).has_value());
    }
    EXPECT_EQ(solverSettingsToJson(s), solverSettingsToJson(SolverSettings{}));
    VaridomeSettings v;
    // Each record answers to its own schema alone, so a solver key is unknown to the varidome
    // record.
    EXPECT_FALSE(setVaridomeSettingByKey(v, "Mox_fitSolver", 1));
    EXPECT_FALSE(varidomeSettingByKey(v, "MOX_THREADPOOL").has_value());
}

TEST(SolverSettings, Json) {
    SolverSettings s;
    s.userTimeRange = 1;
    // 0.25 is exact in binary, so it can be compared after the change to double without a
    // tolerance.
    s.fitFiniteDiffScale = 0.25f;
    const auto j = solverSettingsToJson(s);
    ASSERT_EQ(j.size(), 19u);
    EXPECT_FALSE(j.contains("userTimeRange"));
    // The JSON number type follows the row's kind: integer settings stay integers and float
    // settings become floating-point numbers.
    EXPECT_TRUE(j["Mox_fitSolver"].is_number_integer());
    EXPECT_TRUE(j["Mox_fitFiniteDiffScale"].is_number_float());
    EXPECT_EQ(j["Mox_fitFiniteDiffScale"].get<double>(), 0.25);

    // JSON that is not an object gives a default record instead of an error.
    for (const nlohmann::json& odd : {nlohmann::json::array({1}), nlohmann::json("x"), nlohmann::json(nullptr)}) {
        const auto r = solverSettingsFromJson(odd);
        EXPECT_EQ(solverSettingsToJson(r), solverSettingsToJson(SolverSettings{}));
        EXPECT_EQ(r.concentrationBoundaryPercent, 5.0);
    }
    // A number inside a string is not converted, so the default 0 stays. Real numbers pass through
    // the same limits as the setters: 7 becomes 2 below.
    EXPECT_EQ(solverSettingsFromJson({{"Mox_fitSolver", "2"}}).fitSolver, 0);
    EXPECT_EQ(solverSettingsFromJson({{"Mox_fitSolver", 7}}).fitSolver, 2);
    EXPECT_EQ(solverSettingsFromJson({{"Mox_fitSolver", 1u}, {"Mox_fitLevmarTol3", 1e9}}).fitLevmarTol3, 10000.0);

    // Round trip through JSON gives the same record.
    VaridomeSettings v;
    v.varidomeOpacity = 90;
    v.varidomeSearchMultiple = 2.5f;
    const auto back = varidomeSettingsFromJson(varidomeSettingsToJson(v));
    EXPECT_EQ(varidomeSettingsToJson(back), varidomeSettingsToJson(v));
}

TEST(SolverSettings, WithSolverSettingsCopiesAndDropsConstraints) {
    SolverSettings s;
    s.fitWhichFitter = 1;
    // Cycle and linear are asked for while ln rates are off, which is the conflict this test is
    // about. The box setting does not depend on ln rates and must survive.
    s.fitLevmarLn = 0;
    s.fitLevmarCycle = 1;
    s.fitLevmarLinear = 1;
    s.fitLevmarBox = 1;
    s.fitSolver = 2;
    s.fitFiniteDiffScale = 0.2f;
    s.userTimeRange = 1;
    s.concentrationBoundaryPercent = 12.5;
    s.fitPolynomialDegree = 4;
    FitConfig in;
    in.refit = 3;
    in.fitDomain = FitConfig::CurrentExperiment;

    FitConfig c;
    {
        // The two-argument form drops the conflicting constraints without a log line; the longer
        // form further down drops them too and logs a single line that names both settings.
        testsupport::LogCapture log;
        c = withSolverSettings(in, s);
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(c.algorithm, 1);
    EXPECT_FALSE(c.useThermodynamicConstraints);
    EXPECT_FALSE(c.usePathConstraints);
    EXPECT_TRUE(c.useBoxConstraints);
    EXPECT_EQ(c.solver, 2);
    EXPECT_TRUE(c.sensitivityJacobian);
    // The float is widened as it stands, so the expected value is 0.2f as a double and not 0.2.
    EXPECT_EQ(c.finiteDiffScale, static_cast<double>(0.2f));
    EXPECT_EQ(c.maxFitTime, 30.0);
    EXPECT_TRUE(c.userDefinedRange);
    EXPECT_EQ(c.fitConcentrationBoundaryPercent, 12.5);
    EXPECT_EQ(c.polynomialDegree, 4);
    EXPECT_TRUE(c.smallRateScaling);
    // The settings do not supply refit or the domain, so both come from the configuration passed
    // in.
    EXPECT_EQ(c.refit, 3);
    EXPECT_EQ(c.fitDomain, FitConfig::CurrentExperiment);

    {
        testsupport::LogCapture log;
        // Here the arguments decide the domain and the selected experiment, so Global replaces the
        // CurrentExperiment held by the input.
        c = withSolverSettings(in, s, FitConfig::Global, 5);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("Mox_fitLevmarLn=0: Mox_fitLevmarCycle and Mox_fitLevmarLinear ignored. The "
                                      "cycle and path constraints need ln rates (Mox_fitLevmarLn=1)."),
                  std::string::npos);
    }
    EXPECT_EQ(c.fitDomain, FitConfig::Global);
    EXPECT_EQ(c.selectedExperiment, 5);

    // With ln rates on, the same cycle and linear settings now come through as the thermodynamic
    // and path constraints.
    s.fitLevmarLn = 1;
    s.fitWhichFitter = 0;
    s.fitSolver = 0;
    c = withSolverSettings(in, s);
    EXPECT_TRUE(c.fitLnRates && c.useThermodynamicConstraints && c.usePathConstraints);
    EXPECT_EQ(c.algorithm, 0);
    EXPECT_EQ(c.solver, 0);
    EXPECT_FALSE(c.sensitivityJacobian);
}

TEST(SolverSettings, ForVaridome) {
    struct Case {
        int box, ln, cycle, linear;
        int outBox, outCycle, outLinear;
    };
    // Cycle and linear count only with ln rates on, and the box survives only if one of them is
    // still active. In the fourth row ln 0 clears the cycle, and with no constraint left the box
    // goes from 1 to 0. Judging the box by the cycle value before it is cleared would keep it at
    // 1.
    for (const Case& k : std::vector<Case>{{1, 1, 0, 0, 0, 0, 0},
                                           {1, 1, 1, 0, 1, 1, 0},
                                           {1, 1, 0, 1, 1, 0, 1},
                                           {1, 0, 1, 0, 0, 0, 0},
                                           {0, 1, 1, 1, 0, 1, 1}}) {
        SolverSettings s;
        s.fitLevmarBox = k.box;
        s.fitLevmarLn = k.ln;
        s.fitLevmarCycle = k.cycle;
        s.fitLevmarLinear = k.linear;
        const SolverSettings v = solverSettingsForVaridome(s);
        EXPECT_EQ(v.fitLevmarBox, k.outBox);
        EXPECT_EQ(v.fitLevmarCycle, k.outCycle);
        EXPECT_EQ(v.fitLevmarLinear, k.outLinear);
        EXPECT_EQ(v.fitLevmarLn, k.ln);
    }
}

}  // namespace
}  // namespace fitting
