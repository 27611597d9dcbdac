// A constant the data cannot see, through the program: the fixture of
// export_program.h with a second reaction C = D whose species start at 0, so
// k+2 and k-2 have no influence on the measured A and B. After a model fit they
// must read as undetermined wherever an error is shown, exported or saved (the
// results panel, the fit report, the saved project), never as an error of 0,
// while the constants of A = B keep their errors. No python3 on PATH, so the
// report lands at the chosen path.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::ScopedEnvironment;

class UndeterminedErrorProgram : public moxtest::ExportProgramTest {};

TEST_F(UndeterminedErrorProgram, ConstantsWithoutInfluenceAreUndeterminedInPanelReportAndProject)
{
    const fs::path report = dir_ / "fit.txt";
    const ScopedEnvironment path("PATH", programPath(false));
    moxtest::Dump dump;
    testsupport::Result result;
    const moxtest::Document saved = runDumpAndSave(
        exportProject("A = B\nC = D"),
        importAndAssignLines() + "type=Mox_PerformModelFit domain=1\n@frames 60\n@idle\n"
                                 "type=Mox_ExportFitResults fitToModel=1 filespec=" + quoted(report) + "\n@idle\n",
        dump, &result);
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    ASSERT_TRUE(saved.results.hasLastFit) << trace();
    const fitting::FitResults& fit = saved.results.lastFit;

    // The saved project, read back.
    for (const char* name : {"k+2", "k-2"}) {
        const fitting::FitResults::ParameterResult* p = fit.parameterByName(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->wasFit) << name;
        EXPECT_TRUE(std::isnan(p->error)) << name << " " << p->error;
        EXPECT_FALSE(p->errorAvailable) << name;
    }
    for (const char* name : {"k+1", "k-1"}) {
        const fitting::FitResults::ParameterResult* p = fit.parameterByName(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->errorAvailable) << name;
        EXPECT_GT(p->error, 0.0) << name;
        EXPECT_TRUE(std::isfinite(p->error)) << name;
    }

    // The results panel: name, value, error, three cells a constant.
    const std::vector<moxtest::DumpRow> cells =
        moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile()), "lmParamTable0m");
    std::vector<std::string> errors;
    for (std::size_t i = 0; i + 2 < cells.size(); i += 3) {
        if (cells[i].text == "k+2" || cells[i].text == "k-2") errors.push_back(cells[i + 2].text);
        if (cells[i].text == "k+1" || cells[i].text == "k-1") {
            EXPECT_NE(cells[i + 2].text, "ND") << cells[i].text;
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"ND", "ND"})) << cells.size();

    // The report: NaN in the block programs read back, finite errors for A = B.
    const std::vector<std::string> rates = moxtest::reportBlock(testsupport::readFile(report), "RATE-CONSTANTS");
    ASSERT_EQ(rates.size(), 4u) << testsupport::readFile(report);
    for (std::size_t r = 0; r < 4; ++r) {
        std::istringstream words(rates[r]);
        std::string name, value, error;
        words >> name >> value >> error;
        if (r < 2) {
            EXPECT_TRUE(std::isfinite(moxtest::numberCell(error))) << rates[r];
        } else {
            EXPECT_EQ(error, "NaN") << rates[r];
        }
    }
}

}  // namespace
