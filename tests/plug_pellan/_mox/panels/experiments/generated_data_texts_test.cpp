// Names and source texts of generated data, without a window: series members
// named by their series value, lone experiments by observable number, and the
// point-count, sigma, dead-time and wavelength forms of the source.

#include "plug_pellan/_mox/panels/experiments/generated_data_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace {

// A = B observing A and B; with values, experiment 0 is the master of a
// concentration series of A over them.
kinetics::System seriesModel(const std::vector<double>& values)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A", "B"});
    kinetics::simtest::setInitial(model, 0, 0, {{"A", 1.0}});
    if (values.size() > 1) mox::createSeries(model, 0, static_cast<int>(values.size()), 0, 0, 0);
    for (int e = 0; e < static_cast<int>(values.size()); ++e)
        EXPECT_TRUE(mox::setInitialCondition(model, e, 0, 0, values[e]));
    return model;
}

TEST(GeneratedDataTexts, TraceNamesAndSeriesAttributes)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        // Per experiment: the name of observable 1 (counted from 0).
        std::vector<std::string> names;
        const char* key;  // attribute of every experiment; null: none
    } cases[] = {
        {"lone experiment", {}, {"S2"}, nullptr},
        {"concentrations padded to four", {0.5, 1, 2}, {"0.5 ", "1   ", "2   "}, "concentration"},
        {"three significant digits, longer than four", {0.12345, 12.345, 1234.5}, {"0.123", "12.3", "1230"},
         "concentration"},
        {"zero counts as a value", {0, 1}, {"0   ", "1   "}, "concentration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kinetics::System model = seriesModel(c.values);
        ASSERT_EQ(model.experiments.size(), c.names.size());
        for (int e = 0; e < static_cast<int>(c.names.size()); ++e) {
            EXPECT_EQ(mox::generatedTraceName(model, e, 1), c.names[e]) << e;
            const auto attribute = mox::generatedSeriesAttribute(model, e);
            ASSERT_EQ(attribute.has_value(), c.key != nullptr) << e;
            if (!attribute) continue;
            EXPECT_EQ(attribute->key, c.key);
            EXPECT_DOUBLE_EQ(attribute->value, c.values[e]);
        }
    }
    const kinetics::System lone = seriesModel({});
    EXPECT_EQ(mox::generatedTraceName(lone, 0, 0), "S1");
    EXPECT_FALSE(mox::generatedSeriesAttribute(lone, 3).has_value());
}

TEST(GeneratedDataTexts, SourceForms)
{
    struct Case {
        int fewest, most;
        double sigma, deadTime, wavelength;
        const char* text;
    } cases[] = {
        {100, 100, 0.001, 0, 0, "N 100, Sigma 0.001, Deadtime 0"},
        {50, 100, 0.001, 0, 0, "N 50-100, Sigma 0.001, Deadtime 0"},
        {100, 100, 0.001, 0, 450, "N 100, Sigma 0.001, Deadtime 0, W450"},
        {0, 100, 0.012345, 1.5e-3, 512.7, "N 0-100, Sigma 0.0123, Deadtime 0.0015, W513"},
        // The single-precision values of the panel print as their decimal.
        {10, 10, static_cast<double>(0.001f), static_cast<double>(0.3f), static_cast<double>(450.f),
         "N 10, Sigma 0.001, Deadtime 0.3, W450"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mox::generatedDataSource(c.fewest, c.most, c.sigma, c.deadTime, c.wavelength), c.text);
}

}  // namespace
