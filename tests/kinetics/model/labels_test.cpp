/*
 * Checks the text shown for experiment series, repository series members, plots and fits by
 * comparing returned strings with literals. One helper builds a three-experiment model, and the
 * type name and member label tests change its metadata and ask for labels by experiment index. The
 * repository and plot tests need no model: they run tables of inputs against expected text.
 * Spacing, trailing newlines and number format belong to the expected results, so a change in
 * wording or precision fails here.
 */
#include "kinetics/model/labels.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using namespace kinetics;

// A stand-alone experiment (0), and a series master (1) with its member (2) that differ
// in the initial concentration of A.
System labelsSeriesModel()
{
    // The three inner lists give three experiments, which the lines below address as indexes 0 to
    // 2.
    System model = simtest::makeModel("A = B", {{1.0}, {1.0}, {1.0}}, {"A"});
    // The link is by id, not by index. Without it the two experiments would not form a series, and
    // the varying A would yield no label.
    model.experiments[2].masterId = model.experiments[1].id;
    simtest::setInitial(model, 0, 0, {{"A", 1.0}});
    simtest::setInitial(model, 1, 0, {{"A", 2.5}});
    simtest::setInitial(model, 2, 0, {{"A", 5.0}});
    return model;
}

// Runs one model through several values of seriesType. An unset type reads like type 0, while
// values outside 0 to 3, such as -1 and 7, give an empty name in both the full and the short form.
TEST(SeriesLabels, TypeNamesFollowTheSeriesType)
{
    System model = labelsSeriesModel();
    struct Case {
        std::optional<int> type;
        const char* full;
        const char* abbreviated;
    };
    const Case cases[] = {
        {std::nullopt, "Concentration", "Conc"},
        {0, "Concentration", "Conc"},
        {1, "Voltage", "Volt"},
        {2, "Temperature", "Temp"},
        {3, "Solvent Concentration", "SConc"},
        {-1, "", ""},
        {7, "", ""},
    };
    for (const Case& c : cases) {
        model.experiments[0].metadata.seriesType = c.type;
        // The -99 appears only in the failure message, where it tells an unset type from the
        // numbers in the table.
        EXPECT_EQ(seriesTypeName(model, 0, false), c.full) << c.type.value_or(-99);
        EXPECT_EQ(seriesTypeName(model, 0, true), c.abbreviated) << c.type.value_or(-99);
    }
    // With three experiments, -1 and 3 are the nearest indexes outside the range. Both must give
    // an empty string.
    EXPECT_EQ(seriesTypeName(model, -1, false), "");
    EXPECT_EQ(seriesTypeName(model, 3, true), "");
}

TEST(SeriesLabels, AttributeNamesByKind)
{
    EXPECT_EQ(seriesAttributeName(ParameterKind::InitialConcentration), "concentration");
    EXPECT_EQ(seriesAttributeName(ParameterKind::Voltage), "voltage");
    EXPECT_EQ(seriesAttributeName(ParameterKind::Temperature), "temperature");
    EXPECT_EQ(seriesAttributeName(ParameterKind::SolventConcentration), "solventconc");
    // The remaining kinds share one fallback text. The cast value 42 checks that a number matching
    // none of the four names above takes the same path.
    for (ParameterKind kind : {ParameterKind::RateConstant, ParameterKind::ObservableConstant,
                               ParameterKind::VoltageCoefficient, ParameterKind::ActivationEnergy,
                               ParameterKind::Pressure, ParameterKind::PressureCoefficient,
                               ParameterKind::SolventCoefficient, static_cast<ParameterKind>(42)})
        EXPECT_EQ(seriesAttributeName(kind), "unknown") << static_cast<int>(kind);
}

// A label joins the series type name and the experiment's own value of the varying quantity, so
// master and member differ: 2.5 for index 1 and 5.0, printed as 5, for index 2.
TEST(SeriesLabels, MemberLabelShowsTheVaryingValue)
{
    System model = labelsSeriesModel();
    EXPECT_EQ(seriesMemberLabel(model, 1), "Concentration 2.5");
    EXPECT_EQ(seriesMemberLabel(model, 2), "Concentration 5");
    // Nothing varies for a stand-alone experiment.
    EXPECT_EQ(seriesMemberLabel(model, 0), "");
    EXPECT_EQ(seriesMemberLabel(model, -1), "");
    EXPECT_EQ(seriesMemberLabel(model, 3), "");
    // An unknown series type has no name, so no label.
    model.experiments[1].metadata.seriesType = 9;
    // The values of A still differ here, so the empty result comes from the type alone.
    EXPECT_EQ(seriesMemberLabel(model, 1), "");
}

// Walks the two ways of reading repository values. Concentration labels need the selected text to
// be a complete number, while trace labels take a leading number and fall back to a numbered trace
// name when nothing varies or the index is out of range.
TEST(SeriesLabels, RepositoryMemberLabels)
{
    using Values = std::vector<std::optional<std::string>>;
    struct Case {
        // Selects the strict reading when true and the lenient one when false. The text "1.5mM" is
        // an error in the first, but "2.5 uM" reads as 2.5 in the second.
        bool concentration;
        // Counts from zero, while the fallback text counts from one: index 4 of two values gives
        // "Data Trace 5".
        unsigned index;
        Values values;
        const char* label;
        // An empty label does not settle this flag. Three equal values give an empty label that is
        // valid, but a selected "-2" gives an empty label that is not.
        bool valid;
    };
    const Case cases[] = {
        // Concentration labels.
        {true, 1, {"1", "2", "3"}, "concentration 2\n", true},
        {true, 0, {"1", "1", "1"}, "", true},
        {true, 0, {"-2", "1"}, "", false},
        {true, 1, {"1", std::nullopt}, "Invalid Concentration 'bogusValue'\n", false},
        {true, 5, {"1", "2"}, "Invalid Concentration 'bogusValue'\n", false},
        {true, 0, {"", "2"}, "Invalid Concentration ''\n", false},
        {true, 0, {"1.", "2"}, "Invalid Concentration '1.'\n", false},
        {true, 0, {" 1", "2"}, "Invalid Concentration ' 1'\n", false},
        {true, 0, {"1.5mM", "2"}, "Invalid Concentration '1.5mM'\n", false},
        {true, 0, {"nan", "2"}, "Invalid Concentration 'nan'\n", false},
        {true, 0, {"+.5e-3", "2"}, "concentration 0.0005\n", true},
        {true, 2, {"0", "1", "1.25E2"}, "concentration 125\n", true},
        {true, 0, {"0", "0"}, "", true},
        // Members without a value take part as -1 in deciding whether the series varies.
        {true, 0, {"1", std::nullopt}, "concentration 1\n", true},
        // Trace labels: leading numbers count, trailing text does not.
        {false, 1, {"1", "2.5 uM"}, "concentration 2.5\n", true},
        {false, 0, {"x", "1"}, "concentration 0\n", true},
        {false, 1, {"3", std::nullopt}, "concentration -1\n", true},
        {false, 1, {"1", "1"}, "Data Trace 2\n", false},
        {false, 4, {"1", "2"}, "Data Trace 5\n", false},
        {false, 0, {}, "Data Trace 1\n", false},
        // NaN never equals the first value.
        {false, 0, {"nan", "nan"}, "concentration nan\n", true},
    };
    for (const Case& c : cases) {
        const RepoSeriesLabel result = repoSeriesMemberLabel(c.concentration, c.index, c.values);
        EXPECT_EQ(result.label, c.label) << c.concentration << " index " << c.index;
        EXPECT_EQ(result.valid, c.valid) << c.concentration << " index " << c.index;
    }
}

TEST(SeriesLabels, PlotAndFitTexts)
{
    // NaN differs from 1.0, so a NaN weight must show up as "(w=nan)" and not be dropped like a
    // weight of one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string actual;
        const char* expected;
    };
    // The weight is left out only for exactly 1.0: 0.999999999 still prints, rounded to "(w=1)".
    // In the simulation labels, a last argument of 1 with equal data counts shows just the second
    // step count, so 90 and 100 give "sim=100"; unequal counts 40 and 50 bring back both numbers
    // of each pair.
    const Case cases[] = {
        {rateVsConcLabel("ATP"), "Rate vs ATP"},
        {ampVsConcLabel("ATP"), "Amp vs ATP"},
        {amplitudeVsConcLabel("Mg 2+"), "Amplitude vs Mg 2+"},
        {experimentSseLabel(0.5, 1.0, ""), "Chi2=0.5 "},
        {experimentSseLabel(1234567.0, 1.0, "Sigma"), "Chi2=1.23457e+06 Sigma"},
        {experimentSseLabel(0.5, 2.0, "SigmaAvg"), "Chi2=0.5 (w=2) SigmaAvg"},
        {experimentSseLabel(0.5, nan, "None"), "Chi2=0.5 (w=nan) None"},
        {experimentSseLabel(0.25, 0.999999999, ""), "Chi2=0.25 (w=1) "},
        {experimentSimLabel(100, 120, 50, 50, 3), "sim=100,120 data=50"},
        {experimentSimLabel(100, 100, 50, 50, 1), "sim=100 data=50"},
        {experimentSimLabel(90, 100, 50, 50, 1), "sim=100 data=50"},
        {experimentSimLabel(100, 120, 40, 50, 1), "sim=100,120 data=40,50"},
        {experimentSimLabel(100, 120, 40, 50, 3), "sim=100,120 data=40,50"},
        {obsSseLabelWithInstruction("A+B", "0.01"), "[A+B,0.01]"},
        {obsSseLabelValueOnly("0.01"), "[0.01]"},
        {obsSseLabelSeriesValue(2.5, "0.01"), "[2.5,0.01]"},
        {obsSseLabelSeriesValue(0.000012345678, "x"), "[1.23457e-05,x]"},
        {obsSseLabelSeriesValue(100000.0, "x"), "[100000,x]"},
        {obsSseLabelSeriesValue(1000000.0, "x"), "[1e+06,x]"},
        {obsChi2HeaderLabel(1, "Conc"), "Obs Chi2: "},
        {obsChi2HeaderLabel(3, "Conc"), "Obs Conc,Chi2: "},
        {obsChi2HeaderLabel(0, "Temp"), "Obs Temp,Chi2: "},
        {totalSseLabel(0.125, "Sigma", true), "0.125 Sigma"},
        {totalSseLabel(0.125, "Sigma", false), "0.125 Mixed Sigma"},
        {totalSseLabel(3.0e-7, "", true), "3e-07 "},
    };
    // The labels were already computed while the table was built, so a failure prints both strings
    // but not the row.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
