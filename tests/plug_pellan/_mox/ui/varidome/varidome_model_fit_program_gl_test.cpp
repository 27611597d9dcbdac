// Varidome after an analytic fit of repository data, through the program: a
// project of A = B fitted to its measured data, then a one-exponential trace
// imported and fitted in the raw-data panel, then "Compute Varidome 1D". The
// run explores the model's rate constants, each boundary bracketing the least
// squares fit computed here; without the model fit the program says so in a
// box and starts nothing.
// Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/import_program.h"
#include "plug_pellan/_mox/ui/support/varidome_dump.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::press;

// The measured data of the fitted project: A(t) = (1 + 2 exp(-3 t)) / 3 + 0.01
// at t = 0, 0.05, ..., 2.
double measuredA(double t) { return (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0 + 0.01; }

struct Rates {
    double forward = 0.0;
    double backward = 0.0;
};

// Least squares of A = B from A = 1: A(t) = q + (1 - q) exp(-s t) with
// s = k+1 + k-1 and q = k-1 / s. For a given s the best q is linear; s by a
// golden-section search.
Rates leastSquaresRates()
{
    const auto bestQ = [](double s) {
        double num = 0.0, den = 0.0;
        for (int i = 0; i <= 40; ++i) {
            const double t = 0.05 * i;
            const double e = std::exp(-s * t);
            num += (measuredA(t) - e) * (1.0 - e);
            den += (1.0 - e) * (1.0 - e);
        }
        return num / den;
    };
    const auto sse = [&](double s) {
        const double q = bestQ(s);
        double sum = 0.0;
        for (int i = 0; i <= 40; ++i) {
            const double t = 0.05 * i;
            const double r = q + (1.0 - q) * std::exp(-s * t) - measuredA(t);
            sum += r * r;
        }
        return sum;
    };
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = 0.5, b = 10.0;
    while (b - a > 1e-12) {
        const double c = b - g * (b - a);
        const double d = a + g * (b - a);
        if (sse(c) < sse(d))
            b = d;
        else
            a = c;
    }
    const double s = (a + b) / 2.0;
    const double q = bestQ(s);
    return {s * (1.0 - q), s * q};
}

class VaridomeAfterAnalyticFit : public moxtest::ImportProgramTest {
protected:
    fs::path project(bool modelFit)
    {
        return save("fitted.mec", {2.0}, [modelFit](Document& d) {
            mox::session::test::loadFittedDocument(d, xcore::Settings{});
            if (!modelFit) d.results = Document::Results{};
            d.project.experimentSelected = 0;
        });
    }

    // A one-exponential trace imported into the repository and fitted with
    // "1 Exp" in the raw-data panel, then the 1D Varidome button pressed.
    std::string analyticFitThenVaridome() const
    {
        const fs::path data = dir_ / "one exponential.txt";
        std::string text = "time\tsignal\n";
        char line[96];
        for (int i = 0; i <= 80; ++i) {
            const double t = 0.05 * i;
            std::snprintf(line, sizeof line, "%.17g\t%.17g\n", t, 0.8 * (1.0 - std::exp(-2.5 * t)) + 0.1);
            text += line;
        }
        testsupport::writeFile(data, text);
        std::string lines = importLines(data, 0) +
                            "type=Mox_ShowRawDataFitting set=1\n@idle\n"
                            "type=ZUISet key=selected val=1 toZUI=rd_showAnalyticFitStatus\n@idle\n";
        for (int code = 1; code <= 17; ++code)
            lines += "type=ZUISet key=selected val=" + std::string(code == 2 ? "1" : "0") + " toZUI=rd_ft" +
                     std::to_string(code) + "\n";
        lines += "type=Mox_UpdateAnalyticFit repo=1\n@idle\n";
        for (const auto& [name, value] : {std::pair{"a0", "0"}, {"a1", "0.5"}, {"b1", "2"}})
            lines += std::string("type=ZUIVar_EditCallback text=") + value + " toZUI=rd_analyticFitValue" + name + "\n";
        return lines + "@idle\n" + press("rd_performAnalyticFit") + press("computeVaridome");
    }

    Document runOn(const fs::path& file)
    {
        moxtest::Dump dump;
        testsupport::Result result;
        Document saved = runDumpAndSave(file, analyticFitThenVaridome(), dump, &result);
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        EXPECT_EQ(moxtest::text(dump, "computeVaridome"), "Compute Varidome 1D");
        // The analytic fit ran and is still the last fit.
        const auto& params = saved.results.lastFit.parameters;
        EXPECT_TRUE(std::any_of(params.begin(), params.end(), [](const auto& p) { return p.name == "b1"; }))
            << trace();
        return saved;
    }
};

TEST_F(VaridomeAfterAnalyticFit, ExploresTheModelFitsRateConstants)
{
    const Document saved = runOn(project(true));
    // Reaction 0 is A -> B.
    const Rates best = leastSquaresRates();
    std::set<std::string> rateNames;
    std::map<std::string, double> reference;
    for (const kinetics::ParameterInfo& p : saved.model.parameters) {
        if (p.kind != kinetics::ParameterKind::RateConstant) continue;
        rateNames.insert(p.name);
        reference[p.name] = p.reaction == 0 ? best.forward : best.backward;
    }
    ASSERT_EQ(rateNames.size(), 2u);

    const fitting::VaridomeResults& r = saved.varidomeResults;
    EXPECT_EQ(std::set<std::string>(r.paramNames.begin(), r.paramNames.end()), rateNames);
    ASSERT_EQ(r.boundaries.size(), 2u) << trace();
    for (const auto& [name, b] : r.boundaries) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rateNames.count(name));
        const double k = reference[name];
        EXPECT_NEAR(b.bestFitValue, k, 1e-3 * k);
        EXPECT_LT(b.lowerBound, k);
        EXPECT_GT(b.upperBound, k);
    }

    const auto rows = moxtest::varidomeTableRows(dumpFile());
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        EXPECT_TRUE(rateNames.count(row[0]));
        EXPECT_LT(std::stod(row[1]), std::stod(row[2]));
    }
}

TEST_F(VaridomeAfterAnalyticFit, WithoutAModelFitSaysSoAndStartsNothing)
{
    const Document saved = runOn(project(false));
    EXPECT_NE(trace().find("MessageBox title='Varidome Aborted' text='There is no model fit to explore."),
              std::string::npos)
        << trace();
    const fitting::VaridomeResults& r = saved.varidomeResults;
    EXPECT_TRUE(r.paramNames.empty());
    EXPECT_TRUE(r.boundaries.empty());
    EXPECT_EQ(r.status, 0);
    // The stored configuration stays the analytic fit's.
    EXPECT_EQ(saved.fitSetup.config.function, 2);
}

}  // namespace
