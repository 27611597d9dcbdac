// A fit reopened, through the program: a project of A = B with measured data
// (one experiment, a voltage series, a temperature series), fitted by the fit
// panel's buttons, saved over its own file, quit and opened again. Skipped
// without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using kinetics::ParameterKind;

enum class Road { Single, VoltageSeries, TemperatureSeries };

struct RoadCase {
    const char* name;
    Road road;
    int domain;
};

constexpr double kReopenReferenceKelvin = 298.0;
const std::vector<double> kReopenSeriesValues[] = {{}, {-120.0, -100.0, -80.0}, {288.0, 298.0, 318.0}};

// Measured B of A = B from A = 1 with a small deterministic scatter, so the
// fit's chi2 is not zero.
kinetics::Trace reopenMeasuredB(double kf, double kr)
{
    kinetics::Trace trace(1, 41);
    for (int i = 0; i <= 40; ++i) {
        const double t = 0.075 * i;
        const double scatter = ((i * 37) % 11 - 5) * 2e-4;
        trace.addColumn(t, {kf / (kf + kr) * (1.0 - std::exp(-(kf + kr) * t)) + scatter});
    }
    return trace;
}

std::vector<std::string> reopenLinesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class ReopenedFitProgram : public moxtest::ExperimentsProgramTest, public ::testing::WithParamInterface<RoadCase> {
protected:
    fs::path project(Road road)
    {
        return save("reopened fit.mec", {3.0}, [road](moxtest::Document& d) {
            const std::vector<double>& values = kReopenSeriesValues[static_cast<int>(road)];
            const int dependence = road == Road::VoltageSeries ? 0 : road == Road::TemperatureSeries ? 1 : -1;
            d.model = kinetics::simtest::makeModel("A = B", {{3.0}}, {"B"}, dependence);
            d.model.repository = &d.repository;
            if (road == Road::TemperatureSeries) d.model.metadata.referenceTemperature = kReopenReferenceKelvin;
            if (!values.empty()) {
                constexpr int kVoltageSeries = 1, kTemperatureSeries = 2;
                mox::createSeries(d.model, 0, static_cast<int>(values.size()), 0, 0,
                                  road == Road::VoltageSeries ? kVoltageSeries : kTemperatureSeries);
            }
            kinetics::simtest::setRate(d.model, 0, 1.4);
            kinetics::simtest::setRate(d.model, 1, 0.7);
            // The charges are fitted with the constants.
            if (road == Road::VoltageSeries)
                for (kinetics::ParameterInfo& p : d.model.parameters)
                    if (p.kind == ParameterKind::VoltageCoefficient) p.fit = true;
            const std::size_t count = d.model.experiments.size();
            for (std::size_t e = 0; e < count; ++e) {
                const int index = static_cast<int>(e);
                kinetics::simtest::setInitial(d.model, index, 0, {{"A", 1.0}});
                kinetics::Experiment& x = d.model.experiments[e];
                for (kinetics::ParameterInfo& p : x.parameters)
                    if (p.kind == ParameterKind::InitialConcentration) p.fit = false;
                x.metadata.integratorErrorTolerance = 1e-10;
                double kf = 2.0, kr = 1.0;
                if (road == Road::VoltageSeries) {
                    kinetics::simtest::setEnvironment(d.model, index, 0, ParameterKind::Voltage, values[e]);
                    kf *= std::exp(0.01 * (values[e] + 100.0));
                    kr *= std::exp(-0.005 * (values[e] + 100.0));
                } else if (road == Road::TemperatureSeries) {
                    kinetics::simtest::setEnvironment(d.model, index, 0, ParameterKind::Temperature, values[e]);
                    kf *= std::exp(-6000.0 * (1.0 / values[e] - 1.0 / kReopenReferenceKelvin));
                    kr *= std::exp(-3600.0 * (1.0 / values[e] - 1.0 / kReopenReferenceKelvin));
                }
                x.mixsteps[0].dataRefs.resize(1);
                x.mixsteps[0].dataRefs[0].traceId = d.repository.add(reopenMeasuredB(kf, kr));
            }
            d.project.experimentSelected = 0;
        });
    }

    // Runs the lines on the opened project, dumps the widgets to `dump` and
    // quits; the run must end cleanly.
    void runOn(const fs::path& file, const std::string& lines, const fs::path& dump)
    {
        const testsupport::Result r =
            run("@idle\ntype=ZUIShow toZUI=moxExperimentSection\ntype=ZUIShow toZUI=moxFitSection\n@idle\n" + lines +
                    "@idle\n@dump " + dump.string() + "\n@quit\n",
                {"-f=" + file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }

    fakepython::ScopedEnv pythonSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    fakepython::ScopedEnv pythonHome_{"PELLAN_PYTHON_HOME", std::nullopt};
};

// The fit of each road: fitted by "Fit This Experiment" or "Fit All
// Experiments", accepted, exported, a 1D Varidome computed, edits made that
// change nothing (a value editor left as it was, a plot switched off and
// on), saved over its own file and quit; then opened again. The saved file
// holds the fit and neither result is marked stale. Reopened, the panel shows
// the fit with its Export row, the report is the one of before but for its
// date, and neither panel calls its results stale, not even after the same
// edits again; a change of what both depend on (an integrator tolerance)
// marks both.
TEST_P(ReopenedFitProgram, TheReopenedFitIsTheSavedOneExportsTheSameReportAndIsNotStale)
{
    const RoadCase c = GetParam();
    const fs::path file = project(c.road);
    const fs::path before = dir_ / "before.txt", after = dir_ / "after.txt";
    const std::string exportTo = "type=Mox_ExportFitResults fitToModel=1 filespec=";
    const std::string nothingChanged = "type=Mox_ModelValueEdited\n@idle\ntype=Mox_ExpValueEdited\n@idle\n"
                                       "type=Mox_ExperimentPlotCheck expNum=0 selected=0\n@idle\n"
                                       "type=Mox_ExperimentPlotCheck expNum=0 selected=1\n@idle\n";
    runOn(file,
          "type=Mox_PerformModelFit domain=" + std::to_string(c.domain) + "\n@frames 60\n@idle\n" +
              moxtest::press("acceptFit") + exportTo + "'" + before.string() + "'\n@idle\n" +
              moxtest::press("computeVaridome") + "@idle\n" + nothingChanged + "type=Mox_Save filespec='" +
              file.string() + "'\n@idle\n",
          dir_ / "made.txt");
    const moxtest::Dump made = moxtest::readDump(dir_ / "made.txt");
    ASSERT_NE(moxtest::text(made, "g_fitResultTitle").find("Last Fit Results"), std::string::npos);
    EXPECT_EQ(moxtest::text(made, "fitStatus"), "");
    EXPECT_EQ(moxtest::text(made, "varidomeStatus2").find("Settings have changed"), std::string::npos);
    {
        const auto saved = mox::readProject(file.string());
        ASSERT_TRUE(saved.document.has_value());
        EXPECT_TRUE(saved.document->results.hasLastFit) << trace();
        EXPECT_EQ(saved.document->results.lastFitDirty, 0);
        EXPECT_FALSE(saved.document->varidomeResults.boundaries.empty()) << trace();
        EXPECT_FALSE(saved.document->varidomeResults.reservedFlag);
    }

    runOn(file,
          "@dump " + (dir_ / "reopened.txt").string() + "\n" + exportTo + "'" + after.string() + "'\n@idle\n" +
              nothingChanged + "@dump " + (dir_ / "unchanged.txt").string() +
              "\ntype=Mox_IntegratorErrorTolerance val=3e-9\n@idle\n",
          dir_ / "changed.txt");
    for (const char* stage : {"reopened.txt", "unchanged.txt"}) {
        SCOPED_TRACE(stage);
        const moxtest::Dump dump = moxtest::readDump(dir_ / stage);
        EXPECT_TRUE(moxtest::visible(dump, "exportFit"));
        EXPECT_TRUE(moxtest::visible(dump, "g_fitResultPanel"));
        EXPECT_EQ(moxtest::text(dump, "g_fitResultTitle"), moxtest::text(made, "g_fitResultTitle"));
        EXPECT_EQ(moxtest::text(dump, "fitStatus"), "");
        EXPECT_EQ(moxtest::text(dump, "varidomeStatus2").find("Settings have changed"), std::string::npos);
    }
    const moxtest::Dump changed = moxtest::readDump(dir_ / "changed.txt");
    EXPECT_EQ(moxtest::text(changed, "fitStatus"), "Settings have changed since this fit was computed.");
    EXPECT_EQ(moxtest::text(changed, "varidomeStatus2"), "Settings have changed since Varidome was computed.");

    const std::vector<std::string> one = reopenLinesOf(testsupport::readFile(before));
    const std::vector<std::string> two = reopenLinesOf(testsupport::readFile(after));
    ASSERT_GT(one.size(), 20u);
    ASSERT_EQ(one.size(), two.size()) << testsupport::readFile(after);
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (one[i].rfind("UTC Time: ", 0) == 0) continue;
        EXPECT_EQ(one[i], two[i]) << "line " << i + 1;
    }
}

// With no fit held, the export says so in a box and writes nothing, whether
// the file was named already or is still to be chosen.
TEST_F(ReopenedFitProgram, AnExportWithoutAFitSaysSoAndWritesNothing)
{
    const fs::path file = project(Road::VoltageSeries);
    const fs::path report = dir_ / "report.txt";
    runOn(file,
          "type=Mox_ExportFitResults fitToModel=1 filespec='" + report.string() +
              "'\n@idle\n@answer OK\ntype=Mox_ExportFitResultsAs fitToModel=1 repo=0 fileSuf=-fit\n@idle\n",
          dir_ / "dump.txt");
    // A chooser would have taken the answer for the file's name.
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(dir_ / "OK"));
    const std::string log = trace();
    const std::string box = "MessageBox title='Nothing to Export'";
    const std::size_t first = log.find(box);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(box, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Export Finished"), std::string::npos);
    EXPECT_FALSE(moxtest::visible(moxtest::readDump(dir_ / "dump.txt"), "g_fitResultPanel"));
}

INSTANTIATE_TEST_SUITE_P(Roads, ReopenedFitProgram,
                         ::testing::Values(RoadCase{"single", Road::Single, 1},
                                           RoadCase{"voltageSeries", Road::VoltageSeries, 2},
                                           RoadCase{"temperatureSeries", Road::TemperatureSeries, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
