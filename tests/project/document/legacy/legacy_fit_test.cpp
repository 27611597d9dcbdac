/*
 * Writes fit records with the fixture builders, decodes them and checks the result, then converts
 * a decoded fit into the results type used by the rest of the program. Records differ by version
 * in which fields they hold, so the cases go through the versions and check what each one yields
 * when a field is absent. Reads of whole records are followed by a marker integer, which shows
 * that exactly the record's bytes were consumed. Refused records are recognised by the text of the
 * DecodeError.
 */
#include "project/document/legacy/legacy_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "project/document/legacy/legacy_fixtures.h"

namespace xcore::document {
namespace {

using namespace testing;

// Writes one fixture and reads it back in the given byte order. The 4242 after the record catches
// a reader that stops early or runs on, even if the decoded fields happen to look right.
DecodedFit decode(const FitFixture& fixture, bool big) {
    LegacyWriter w(big);
    writeFit(w, big, fixture);
    w.i32(4242);
    MemCursor cursor(w.bytes);
    LegacyReader r(cursor, big ? 1 : 0);
    DecodedFit fit = readFit(r);
    EXPECT_EQ(r.readInt(), 4242);
    return fit;
}

TEST(LegacyFit, VersionsAndNormalisation) {
    struct Case {
        std::int32_t version;
        std::int32_t oldSwitch, secondSwitch;
        int normalization;
        bool forceHomogeneous;
    };
    // Columns are version, oldSwitch, secondSwitch, then the expected normalization and
    // forceHomogeneous. The two oldest versions derive normalization from switches: a set
    // oldSwitch gives 6, even when secondSwitch is set as well (2 and 1 give 6), while
    // secondSwitch alone gives 1. From 20100119 the stored value, 3 by default in the fixture, is
    // used. The homogeneous flag is stored from 20100208 on and is false before that.
    const Case cases[] = {
        {20080407, 1, 0, 6, false}, {20080407, 0, 0, 0, false}, {20100108, 0, 1, 1, false},
        {20100108, 2, 1, 6, false}, {20100108, 0, 0, 0, false}, {20100119, 0, 0, 3, false},
        {20100208, 0, 0, 3, true},  {20110523, 0, 0, 3, true},
    };
    for (bool big : {false, true})
        for (const Case& c : cases) {
            FitFixture fixture;
            fixture.version = c.version;
            fixture.oldSwitch = c.oldSwitch;
            fixture.secondSwitch = c.secondSwitch;
            const DecodedFit fit = decode(fixture, big);
            EXPECT_EQ(static_cast<int>(fit.config.normalization), c.normalization) << c.version;
            EXPECT_EQ(fit.config.forceHomogeneous, c.forceHomogeneous) << c.version;
            // From here on the expected values are the fixture's defaults. They sit on both sides
            // of the version-dependent fields, so a misplaced field would disturb them.
            EXPECT_EQ(fit.config.function, 18);
            EXPECT_EQ(fit.config.data, 1);
            EXPECT_EQ(fit.chi2, 1.5);
            EXPECT_EQ(fit.dof, 7);
            EXPECT_EQ(fit.sigma, 0.25);
            EXPECT_EQ(fit.covariance, (std::vector<double>{4.0}));
            ASSERT_EQ(fit.parameters.size(), 1u);
        }
}

TEST(LegacyFit, ParameterWidthsAndHalvedErrors) {
    // The first version stores names in 16 bytes and the other two in 32, so a wrong width would
    // shift the numbers that follow the name.
    for (std::int32_t version : {20080407, 20151105, 20171024}) {
        FitFixture fixture;
        FitParamFixture p;
        p.version = version;
        p.name = "abcdefghijklmno";  // 15 letters: fits either width
        p.ratioMaster = "k-1";
        p.status = 2;
        p.type = 7;
        fixture.parameters = {p};
        const DecodedFitParameter d = decode(fixture, true).parameters.at(0);
        EXPECT_EQ(d.name, "abcdefghijklmno");
        EXPECT_EQ(d.ratioMaster, "k-1");
        EXPECT_EQ(d.initialValue, 1.0);
        EXPECT_EQ(d.value, 2.0);
        EXPECT_EQ(d.type, 7);
        EXPECT_EQ(d.status, 2);
        // The fixture stores 0.2 in all three cases. Version 20171024 returns it as it is; the two
        // earlier versions return half, 0.1.
        EXPECT_DOUBLE_EQ(d.error, version == 20171024 ? 0.2 : 0.1);
    }
}

TEST(LegacyFit, ResultsTableAndBounds) {
    v2::HashTable table(16);
    table.putI("fitSpectraAllowNegativeAbsorbance", 0);
    table.putI("fitSpectraTotal3D", 1);
    table.putI("errorsScaledBySigma", 1);
    table.putU("utc", 123456u);
    table.putD("AIC", -3.5);
    // Lands in slot 1 of the multipliers, while slot 0, which has no key here, stays at 0.0.
    table.putD("NR_chi2mult", 2.5);
    table.putI("fitReturnValue", 2);
    table.putS("fitStopReason", "small gradient");
    table.putS("pathEqProduct", "K1*K2");
    table.putD("scaleConstantU", 2.0);
    // The suffix is neither L nor U, so the value 9.0 must not reach a bound; the lower one is
    // checked against its default below.
    table.putD("scaleConstantX", 9.0);
    // An integer is accepted for a bound and converted: -3 becomes -3.0.
    table.putI("offsetConstantL", -3);
    table.putS("offsetConstantU", "text");  // not a number: skipped
    // The fixture's default parameter is called "k+1", so this key with its L suffix names an
    // existing parameter and its bound is kept.
    table.putI("k+1L", 3);
    table.putI("k+9L", 3);  // no such fitted parameter
    FitFixture fixture;
    fixture.table = &table;
    const DecodedFit fit = decode(fixture, false);
    EXPECT_FALSE(fit.config.spectraAllowNegativeAbsorbance);
    EXPECT_TRUE(fit.config.spectraTotal3D);
    EXPECT_FALSE(fit.config.spectraComponentsPerExperiment);
    EXPECT_TRUE(fit.errorsScaledBySigma);
    EXPECT_EQ(fit.utc, 123456u);
    EXPECT_EQ(fit.aic, -3.5);
    EXPECT_EQ(fit.chi2Multipliers[0], 0.0);
    EXPECT_EQ(fit.chi2Multipliers[1], 2.5);
    EXPECT_EQ(fit.fitReturnValue, 2);
    EXPECT_EQ(fit.fitStopReason, "small gradient");
    EXPECT_EQ(fit.pathEqProduct, "K1*K2");
    EXPECT_EQ(fit.config.scaleConstantUB, 2.0);
    EXPECT_EQ(fit.config.scaleConstantLB, fitting::FitConfig{}.scaleConstantLB);
    EXPECT_EQ(fit.config.offsetConstantLB, -3.0);
    EXPECT_EQ(fit.config.offsetConstantUB, fitting::FitConfig{}.offsetConstantUB);

    // The second argument comes back when no bound is known. So 3.0 proves that the first key was
    // taken over, and -1.0 that the key for the unknown parameter was dropped.
    EXPECT_EQ(fit.config.getParamBound("k+1L", -1.0), 3.0);
    EXPECT_EQ(fit.config.getParamBound("k+9L", -1.0), -1.0);
}

TEST(LegacyFit, RefusedRecords) {
    // Gives the error text, or an empty string if the record was accepted, so a missing exception
    // fails the comparison too.
    auto errorOf = [](auto build) {
        LegacyWriter w(false);
        build(w);
        MemCursor cursor(w.bytes);
        LegacyReader r(cursor, 0);
        try {
            readFit(r);
        } catch (const DecodeError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(errorOf([](LegacyWriter& w) { w.i32(20100109); }), "unsupported fit version");
    EXPECT_EQ(errorOf([](LegacyWriter& w) {
                  FitFixture s;
                  s.parameters[0].version = 20151106;
                  writeFit(w, false, s);
              }),
              "unsupported fit parameter version");
    EXPECT_EQ(errorOf([](LegacyWriter& w) {
                  v2::HashTable t(16);
                  // Three bytes are too few for a double, as are the two stored below.
                  t.putB("k+1U", "abcd", 3);
                  const char bad[2] = {1, 2};
                  // Goes through bputB to mark two bytes as zhDBL, a size that does not fit the
                  // type. The key length 15 is the 14 letters plus the terminator.
                  t.bputB("scaleConstantL", 15, bad, 2, v2::zhDBL);
                  FitFixture s;
                  s.table = &t;
                  writeFit(w, false, s);
              }),
              "invalid table value size");

    LegacyWriter w(false);
    // One above the set version that the next test uses, so the set must be refused at its first
    // word.
    w.i32(20080408);
    MemCursor cursor(w.bytes);
    LegacyReader r(cursor, 0);
    try {
        discardFitSet(r);
        ADD_FAILURE();
    } catch (const DecodeError& e) {
        EXPECT_STREQ(e.what(), "unsupported nested version");
    }
}

TEST(LegacyFit, StoredFitSetsAreSkippedWhole) {
    for (bool big : {false, true}) {
        LegacyWriter w(big);
        w.i32(20080407);
        writeEmptyTable(w);
        // Two records of different versions follow. The second also has a results table, so
        // skipping must go by the version of each record and not by a fixed size.
        w.i32(2);
        FitFixture old;
        old.version = 20080407;
        writeFit(w, big, old);
        writeFit(w, big, FitFixture{});
        // The set ends with a 32-byte text field; the marker is found only if that is skipped as
        // well.
        w.text("", 32).i32(4242);
        MemCursor cursor(w.bytes);
        LegacyReader r(cursor, big ? 1 : 0);
        discardFitSet(r);
        EXPECT_EQ(r.readInt(), 4242);
    }
}

TEST(LegacyFit, ConversionToResults) {
    kinetics::System model;
    kinetics::Experiment e0, e1;
    e0.id = 1;
    e1.id = 3;
    e1.mixsteps.resize(2);
    e1.mixsteps[0].index = 0;
    // Ids and stored indices differ from list positions on purpose: experiment 3 sits at position
    // 1, and its step with index 2 also at position 1.
    e1.mixsteps[1].index = 2;
    model.experiments = {e0, e1};

    DecodedFit fit;
    fit.fitReturnValue = 2;
    fit.fitStopReason = "why";
    fit.chi2 = 3.0;
    fit.dof = 4;
    fit.cycleEqProduct = "c";
    const double inf = std::numeric_limits<double>::infinity();
    auto param = [](std::string name, int status, int type, double error) {
        DecodedFitParameter p;
        p.name = std::move(name);
        p.status = status;
        p.type = type;
        p.error = error;
        p.ratioMaster = "m";
        p.ratio = 0.5;
        return p;
    };
    // Arguments are name, status, type and error. Status 3 counts as not fitted, 2 as a ratio to a
    // master and 9 as fitted. The errors 0.0, -1.0 and infinity must be reported as unavailable.
    fit.parameters = {param("k+1", 3, 0, 0.1),       param("k-1", 2, 3, 0.0),       param("x", 9, 4, -1.0),
                      param("A_e3_m2", 0, 7, inf),   param("A_e3_mX", 0, 7, 0.1),   param("B_e1_e3_m0", 0, 7, 0.1),
                      param("c", 0, 2, 0.1),         param("p", 0, 5, 0.1),         param("s", 0, 6, 0.1)};
    fit.covariance.assign(9, 1.0);
    fit.covarianceRows = fit.covarianceColumns = 3;
    // The ids are passed as 3, 1 and must come out in that order, not sorted.
    const fitting::FitResults r = toFitResults(fit, {3, 1}, model);
    EXPECT_EQ(r.stopReason, fitting::FitResults::fromLevmarInfo(2));
    EXPECT_EQ(r.stopReasonDetail, "why");
    EXPECT_EQ(r.chi2, 3.0);
    EXPECT_EQ(r.dof, 4);
    EXPECT_EQ(r.cycleProducts, "c");
    EXPECT_EQ(r.experimentIds, (std::vector<std::int32_t>{3, 1}));
    ASSERT_EQ(r.parameters.size(), 9u);
    const auto& p = r.parameters;
    EXPECT_FALSE(p[0].wasFit);
    EXPECT_FALSE(p[0].isRatio);
    EXPECT_TRUE(p[0].errorAvailable);
    EXPECT_FALSE(p[1].wasFit);
    EXPECT_TRUE(p[1].isRatio);
    EXPECT_EQ(p[1].ratioMaster, "m");
    EXPECT_EQ(p[1].ratio, 0.5);
    EXPECT_TRUE(p[2].wasFit);
    for (int i : {1, 2, 3}) EXPECT_FALSE(p[static_cast<std::size_t>(i)].errorAvailable) << i;
    using K = kinetics::ParameterKind;
    const K kinds[] = {K::RateConstant, K::VoltageCoefficient, K::ActivationEnergy, K::InitialConcentration,
                       K::InitialConcentration, K::InitialConcentration, K::ObservableConstant,
                       K::PressureCoefficient, K::SolventCoefficient};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(p[i].kind, kinds[i]) << i;
    EXPECT_EQ(p[3].name, "A");
    // "A_e3_m2" is split into the name "A" and list positions: id 3 is found at position 1 and
    // step index 2 at position 1.
    EXPECT_EQ(p[3].experiment, 1);
    EXPECT_EQ(p[3].mixstep, 1);
    // "mX" holds no number, so the name stays whole and the experiment is -1, though the kind
    // still follows from the type.
    EXPECT_EQ(p[4].name, "A_e3_mX");
    EXPECT_EQ(p[4].experiment, -1);
    EXPECT_EQ(p[5].name, "B_e1");  // the last "_e" counts
    EXPECT_EQ(p[5].experiment, 1);
    EXPECT_EQ(p[5].mixstep, 0);
    ASSERT_TRUE(r.covariance);
    EXPECT_EQ(r.covarianceSize, 3);
    EXPECT_EQ(r.covarianceStatus, fitting::FitResults::CovarianceStatus::Available);

    // A 3 by 2 matrix is not square, so the result carries no covariance even though its six
    // values match the stated shape.
    fit.covarianceColumns = 2;
    fit.covariance.assign(6, 1.0);
    EXPECT_FALSE(toFitResults(fit, {}, model).covariance);
}

}  // namespace
}  // namespace xcore::document
