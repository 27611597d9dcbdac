// The model-fit report through the program, as a new user makes it: measured
// data of A = B imported and assigned, a model fit, "Mox_ExportFitResults" and
// a save. The report's machine-readable rate constants must be the doubles of
// the saved project's last fit. Fixture: export_program.h (two observables of
// 41 points each, two fitted rate constants). No python3 on PATH, so the
// report lands at the chosen path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/export_text_cells.h"
#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::numberCell;
using moxtest::ScopedEnvironment;

std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Rounded to three significant digits, then in the "%g" form: 5983.2 gives 5980, 999012 gives 999000.
std::string shortNumber(double value)
{
    return printed("%g", std::strtod(printed("%.2e", value).c_str(), nullptr));
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

class FitReportProgram : public moxtest::ExportProgramTest {};

TEST_F(FitReportProgram, TheReportsRateConstantsAreTheSavedLastFit)
{
    const fs::path report = dir_ / "fit.txt";
    const ScopedEnvironment path("PATH", programPath(false));
    const moxtest::Document saved =
        runExport("type=Mox_PerformModelFit domain=1\n@frames 60\n@idle\n"
                  "type=Mox_ExportFitResults fitToModel=1 filespec=" + quoted(report) + "\n@idle\n");
    ASSERT_TRUE(saved.results.hasLastFit) << trace();
    const fitting::FitResults& fit = saved.results.lastFit;
    const std::string text = testsupport::readFile(report);
    ASSERT_FALSE(text.empty()) << trace();
    EXPECT_EQ(trace().find("Failed Export"), std::string::npos);

    // Head and statistics; 2 x 41 points, 2 fitted constants.
    ASSERT_EQ(fit.dof, 80);
    const double scale = fit.errorsScaledBySigma ? 1.0 : std::max(1.0, std::sqrt(fit.chi2) / std::sqrt(80.0));
    testsupport::ProgramTest::expectInOrder(
        text, {std::string(85, '-') + "\n",
               "Fit results exported from file '" + (dir_ / "export model.mec").string() + "'.\n",
               "UTC Time: ", "\nVersion : ", "Fitter      : ", "Fit stop reason: ", "\nFit iterations/calls: iter:",
               "Data to fit  : Empirical Data.\n", "Fit Function : Fit to Model.\n",
               "Fit Domain   : 2 observable(s) over 1 experiment(s).\n", "Fit Time     : ",
               "Experiments     : Exp1 (id=" + std::to_string(saved.model.experiments[0].id) + ")\n",
               "Data Points     : 82\n", "Params Fit      : 2\n", "Deg of Freedom  : 80\n",
               "Chi             : " + printed("%.6g", std::sqrt(fit.chi2)) + "\n",
               "Chi2 / DoF      : " + printed("%.6g", fit.chi2 / 80.0) + "\n",
               "GammaQ          : " + printed("%.6g", fit.gammaQ) + "\n",
               "Computed Sigma  : " + printed("%.6g", fit.sigma) + "\n",
               "Reaction               Constant   Constraint   Value    StdErr      %Error    Keq\n",
               "RATE-CONSTANTS\n", "OUTPUT-FACTORS\n", "INITIAL-CONCENTRATIONS\n", "Covariance Matrix (unscaled)\n"});

    const fitting::FitResults::ParameterResult* rates[2] = {nullptr, nullptr};
    for (const auto& p : fit.parameters) {
        if (p.name == "k+1") rates[0] = &p;
        if (p.name == "k-1") rates[1] = &p;
    }
    ASSERT_TRUE(rates[0] && rates[1]);
    // The constants moved off the generating values to follow the scatter.
    EXPECT_NE(rates[0]->value, moxtest::kExportForward);

    // The rate table for people: errors, percentages and Keq with three
    // significant digits, each value to its error's first digit; the forward
    // line starts with the reaction and ends with Keq, the reverse line has
    // neither.
    const char* names[2] = {"k+1", "k-1"};
    // The name, the value's place for the value, the error and the percentage.
    auto shortCells = [&](int r) {
        const double value = rates[r]->value, error = rates[r]->error * scale;
        return std::vector<std::string>{names[r], "", shortNumber(error), shortNumber(100.0 * error / value)};
    };
    auto expectCells = [&](int r, std::vector<std::string> shown, const std::vector<std::string>& expected) {
        SCOPED_TRACE(names[r]);
        exporttest::expectValueForItsError(shown[1], rates[r]->value, rates[r]->error * scale);
        shown[1].clear();
        EXPECT_EQ(shown, expected);
    };
    std::vector<std::string> forward = shortCells(0);
    forward.push_back(shortNumber(rates[0]->value / rates[1]->value));
    int forwardLines = 0, reverseLines = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = words(line);
        if (w.size() > forward.size() && w[w.size() - forward.size()] == "k+1") {
            ++forwardLines;
            expectCells(0, std::vector<std::string>(w.end() - static_cast<long>(forward.size()), w.end()), forward);
        }
        if (w.size() == 4 && w[0] == "k-1") {
            ++reverseLines;
            expectCells(1, w, shortCells(1));
        }
    }
    EXPECT_EQ(forwardLines, 1) << text;
    EXPECT_EQ(reverseLines, 1) << text;

    // The block a program reads back: every digit of the saved values.
    const std::vector<std::string> constants = moxtest::reportBlock(text, "RATE-CONSTANTS");
    ASSERT_EQ(constants.size(), 2u) << text;
    for (int r = 0; r < 2; ++r) {
        const std::vector<std::string> w = words(constants[static_cast<std::size_t>(r)]);
        ASSERT_EQ(w.size(), 3u) << constants[static_cast<std::size_t>(r)];
        EXPECT_EQ(w[0], names[r]);
        EXPECT_EQ(numberCell(w[1]), rates[r]->value) << w[1];
        EXPECT_DOUBLE_EQ(numberCell(w[2]), rates[r]->error * scale) << w[2];
    }
}

}  // namespace
