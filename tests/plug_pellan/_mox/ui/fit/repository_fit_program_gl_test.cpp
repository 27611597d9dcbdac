// Analytic fits with typed start values and held parameters through the
// program, as a user runs them: a one-exponential trace imported, "1 Exp"
// chosen, a0 typed as 0 and held, the fit started with the panel's button;
// in the raw-data panel on the imported collection and in the observable
// panel on the same data assigned to the experiment. The raw-data fit is then
// exported with its panel's button, with Python and without, and the report
// read back. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::ScopedEnvironment;
using ParameterResult = fitting::FitResults::ParameterResult;

// y(t) = a1 (1 - exp(-b1 t)) + a0 with a0 = 0, at 81 times from 0 to 4 s.
constexpr double kAmplitude = 0.8;
constexpr double kRate = 2.5;
constexpr double kDuration = 4.0;
constexpr int kPoints = 81;

double closedForm(double t) { return kAmplitude * (1.0 - std::exp(-kRate * t)); }

// A deterministic scatter below 2e-4: a free offset moves off 0.
double scatter(int i) { return ((i * 37) % 11 - 5) * 4e-5; }

using moxtest::press;

const ParameterResult* parameter(const fitting::FitResults& fit, const std::string& name)
{
    for (const ParameterResult& p : fit.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// a0 stays the typed 0 without being fitted; a1 and b1 are the closed form's.
void expectHeldOffsetAndClosedForm(const fitting::FitResults& fit)
{
    const ParameterResult* a0 = parameter(fit, "a0");
    const ParameterResult* a1 = parameter(fit, "a1");
    const ParameterResult* b1 = parameter(fit, "b1");
    ASSERT_TRUE(a0 && a1 && b1);
    EXPECT_EQ(a0->value, 0.0);
    EXPECT_FALSE(a0->wasFit);
    EXPECT_TRUE(a1->wasFit);
    EXPECT_TRUE(b1->wasFit);
    EXPECT_NEAR(a1->value, kAmplitude, 1e-3 * kAmplitude);
    EXPECT_NEAR(b1->value, kRate, 1e-3 * kRate);
}

class AnalyticHoldProgram : public moxtest::ExportProgramTest {
protected:
    fs::path dataFile() const { return dir_ / "measured" / "one exponential.txt"; }

    fs::path writeProjectAndData()
    {
        std::string text = "time\tsignal\n";
        char line[96];
        for (int i = 0; i < kPoints; ++i) {
            const double t = kDuration * i / (kPoints - 1);
            std::snprintf(line, sizeof line, "%.17g\t%.17g\n", t, closedForm(t) + scatter(i));
            text += line;
        }
        testsupport::writeFile(dataFile(), text);
        return save("one exponential.mec", {kDuration}, [](Document& d) { d.project.experimentSelected = 0; });
    }

    // The copy's panel opened on the imported data, "1 Exp" chosen, start
    // values typed, a0 held (the message its box sends) and the fit started.
    std::string fitLines(int repo) const
    {
        const std::string prefix = repo ? "rd_" : "";
        std::string lines = importLines(dataFile(), 0) + analyticPanelLines(repo, 2, true);
        for (const auto& [name, value] : {std::pair{"a0", "0"}, {"a1", "0.5"}, {"b1", "2"}})
            lines += std::string("type=ZUIVar_EditCallback text=") + value + " toZUI=" + prefix + "analyticFitValue" +
                     name + "\n";
        lines += "@idle\ntype=Mox_HoldAnalyticParamFixedChanged constraint=1 which=a0 repo=" + std::to_string(repo) +
                 "\n@idle\n";
        return lines + press(prefix + "performAnalyticFit");
    }

    Document runLines(const std::string& lines)
    {
        moxtest::Dump dump;
        testsupport::Result result;
        Document saved = runDumpAndSave(writeProjectAndData(), lines, dump, &result);
        EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        return saved;
    }
};

// Both copies of the analytic panel: the raw-data one on the imported
// collection, the observable one on the experiment's measured data.
TEST_F(AnalyticHoldProgram, AHeldOffsetStaysAtItsTypedValueInEitherCopy)
{
    const ScopedEnvironment path("PATH", programPath(false));
    for (const int repo : {1, 0}) {
        SCOPED_TRACE(repo ? "raw-data copy" : "observable copy");
        const Document saved = runLines(fitLines(repo));
        ASSERT_TRUE(saved.results.hasLastFit) << trace();
        EXPECT_EQ(saved.fitSetup.config.function, 2);
        expectHeldOffsetAndClosedForm(saved.results.lastFit);
    }
}

// The report of the raw-data fit, through the export dialog with Python and
// through the save panel without.
class RepositoryFitExport : public AnalyticHoldProgram {
protected:
    void exportAndReadBack(bool python)
    {
        const ScopedEnvironment path("PATH", programPath(python));
        if (python) useSystemPython();
        const fs::path folder = dir_ / "exports";
        fs::create_directories(folder);
        const fs::path chosen = folder / "repository fit.txt";
        const std::string answer = "@answer " + chosen.string() + "\n";
        const std::string exportLines = python ? press("rd_exportFit") + answer + press("exportData2Dialog/exportButton")
                                               : answer + press("rd_exportFit");
        const Document saved = runLines(fitLines(1) + exportLines);
        ASSERT_TRUE(saved.results.hasLastFit) << trace();
        const fitting::FitResults& fit = saved.results.lastFit;
        expectHeldOffsetAndClosedForm(fit);

        const fs::path report = python ? folder / "Text & cfg files" / chosen.filename() : chosen;
        const std::string text = testsupport::readFile(report);
        ASSERT_FALSE(text.empty()) << report << "\n" << trace();
        EXPECT_EQ(text.find("Fit to Model"), std::string::npos) << text;
        testsupport::ProgramTest::expectInOrder(
            text, {"Data to fit  : Empirical Data.\n", "Fit Function : 1 Exp (a0,a1,b1).\n",
                   "Fit Domain   : 1 data traces.\n", "Experiment   : (None - Fitting Repository Data)\n",
                   "Param\tValue\tStdErr\n"});

        // The fitted parameters, every digit of the saved fit; the held a0 is none of them.
        const double scale = fit.errorsScaledBySigma || fit.dof < 1
                                 ? 1.0
                                 : std::max(1.0, std::sqrt(fit.chi2) / std::sqrt(static_cast<double>(fit.dof)));
        std::istringstream in(text.substr(text.find("Param\tValue\tStdErr\n")));
        std::string line;
        std::getline(in, line);
        for (const char* name : {"a1", "b1"}) {
            ASSERT_TRUE(std::getline(in, line));
            const std::vector<std::vector<std::string>> cells = moxtest::tableCells(line);
            ASSERT_EQ(cells.size(), 1u);
            ASSERT_EQ(cells[0].size(), 3u) << line;
            const ParameterResult* p = parameter(fit, name);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(cells[0][0], name);
            EXPECT_EQ(moxtest::numberCell(cells[0][1]), p->value) << line;
            ASSERT_TRUE(p->errorAvailable) << name;
            EXPECT_GT(p->error, 0.0) << name;
            EXPECT_DOUBLE_EQ(moxtest::numberCell(cells[0][2]), p->error * scale) << line;
        }
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, "") << "only a1 and b1 were fitted";
    }
};

TEST_F(RepositoryFitExport, WithPythonTheReportHoldsTheAnalyticFunctionItsParametersAndErrors)
{
    exportAndReadBack(true);
}

TEST_F(RepositoryFitExport, WithoutPythonTheReportHoldsTheAnalyticFunctionItsParametersAndErrors)
{
    exportAndReadBack(false);
}

}  // namespace
