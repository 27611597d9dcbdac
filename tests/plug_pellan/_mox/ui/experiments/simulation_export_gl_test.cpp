// Simulation export and reagent endpoints through the program: A -> B is
// exported with a file and through the file chooser, its endpoints through
// the chooser, and then every message of the experiments panel is sent once,
// first with indices that name nothing (the project must not change) and
// then with harmless values; the run ends cleanly. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/records/model_record.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/experiment_messages.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

// A -> B (the reverse rate is 0) observed as A and B.
constexpr double kExportRate = 1.5;
constexpr double kExportA0 = 2.0;
constexpr double kEnd = 2.0;
// The integration's error bound (a new project integrates to 1e-9 of the
// concentrations' scale) plus half a unit in the last printed digit.
double allowed(double expected, int digits)
{
    return 2e-9 * kExportA0 + 0.5 * std::abs(expected) * std::pow(10.0, 1 - digits);
}

double closedA(double t) { return kExportA0 * std::exp(-kExportRate * t); }
double closedB(double t) { return kExportA0 * (1.0 - std::exp(-kExportRate * t)); }

std::vector<std::vector<double>> numberRows(const std::string& text, std::string& header)
{
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::getline(lines, header);
    for (std::string line; std::getline(lines, line);) {
        std::vector<double> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(std::strtod(cell.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

// The model of a saved project as bytes, its file name left out (each save
// names the project after its own file).
std::vector<char> modelBytes(const fs::path& project)
{
    auto read = mox::readProject(project.string());
    EXPECT_TRUE(read.document.has_value()) << project;
    if (!read.document) return {};
    read.document->model.metadata.stringValues["filename"] = "";
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    kinetics::saveBinary(sink, read.document->model);
    const int selected = read.document->project.experimentSelected;
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(&selected),
                 reinterpret_cast<const char*>(&selected) + sizeof selected);
    return bytes;
}

// Every experiments-panel message with indices that name no experiment, step,
// observable, constant or profile coefficient.
const char* const kForged = R"(type=Mox_ExperimentSelect expNum=99
type=Mox_SingleMoleculeRate which=99 val=1 exp=99
type=Mox_FitWeightProfileEdit which=nosuch val=3
type=Mox_FitWeightProfileEditComplete which=nosuch val=3
type=Mox_MixingStepSelect which=99
type=Mox_SimulationDurationEdited mixstep=99 twiddle=0
type=Mox_ObservableExpressionChanged which=99 text=C
type=Mox_ObservablePlotCheckChanged which=99 selected=0
type=Mox_ObservableEditColor which=99
type=Mox_ObservableSetColor which=99 r=1 g=0 b=0 a=1
type=Mox_ShowObservableOptions which=99
type=Mox_HideObservableOptions which=99
type=Mox_CreateExtCoefsForObs exp=99 obs=0
type=Mox_RemoveExtCoefsFromObs exp=99 obs=0
type=Mox_ObsConstValueEdit index=99 twiddle=0
type=Mox_ExperimentPlotCheck expNum=99 selected=0
type=Mox_PlotTransformedObservables eIndex=99 buttonName=nosuch
type=Mox_HoldInitialConcFixedChanged exp=99 ms=0 r=0 fixed=1
type=Mox_InitialConcEdit ex=99 ic=0 ms=0 val=5 oldval=2
type=Mox_InitialConcEditpH ex=99 ic=0 ms=0 val=7
type=Mox_InitialConcSeriesEdit exp=99 which=0 seriesCount=2 val0=1 val1=2
type=Mox_InitialConcSeriesEditpH exp=99 which=0 seriesCount=2 val0=7 val1=8
type=Mox_VoltageOrTemperatureEdit ms=99 seriesType=1 val=10 oldval=0
type=Mox_VoltageOrTemperatureSeriesEdit exp=99 seriesType=1 seriesCount=2 val0=1 val1=2
type=Mox_IncrementalTitration exp=99 val=1
type=Mox_TitrationProfile exp=99 val=1
type=Mox_exportSimEPSAxis1Label ei=99 text=forged
type=Mox_exportSimEPSAxis2Label ei=-1 text=forged
)";

// The rest, with values that keep the run going; the structural edits last.
const char* const kHarmless = R"(type=Mox_ExperimentSelect expNum=0
type=Mox_exportSimEPSAxis1Label ei=0 text='Time (ms)'
type=Mox_exportSimEPSAxis2Label ei=0 text=Absorbance
type=Mox_ExportSimPanel show=1
type=Mox_ExportSimPanel
type=Mox_IntegratorErrorTolerance val=1e-9
type=Mox_ExperimentDescEdit text=harmless
type=Mox_ExcludeFromGlobalFits val=0
type=Mox_FitWeight val=1
type=Mox_FitWeightProfile val=0 panel=nosuch
type=Mox_SingleMolecule val=0
type=Mox_MixstepDomain val=0
type=Mox_ObsConstantEdited
type=Mox_PlotCombined val=0
type=Mox_AutoScale val=0
type=Mox_PlotSimSteps val=0
type=Mox_PlotLogX val=0
type=Mox_MinExpLogX val=-3
type=Mox_PlotResiduals val=0
type=Mox_ThickLines val=0
type=Mox_PlotSmoothing val=0
type=Mox_ExperimentPlotsChangedSize
type=ZUIReshape oldW=1280 oldH=1024 newW=1280 newH=1024
type=Mox_genDataFixedStepsize val=1
type=Mox_GenerateDataPanel show=1
type=Mox_GenerateDataPanel
@idle
@answer cancel
type=Mox_SpectraFolder
@idle
@answer cancel
type=Mox_ChooseTitrationProfile
@idle
type=Mox_SetSpectraFolder filespec=nosuch-folder
type=Mox_SetTitrationProfile filespec=nosuch-profile.txt
type=Mox_ExpViewRebuild
@idle
type=Mox_GenerateData
@idle
type=Mox_AddSimulationDataForExperiment
@idle
type=Mox_ClearData
type=Mox_ClearSpectra
@idle
type=Mox_NewMixingStep
@idle
type=Mox_DelMixingStep
@idle
type=Mox_NewExperiment
@idle
type=Mox_CopyExperiment
@idle
type=Mox_DeleteExperiment
@idle
)";

class SimulationExportProgram : public testsupport::ProgramTest {
protected:
    fs::path saveProject()
    {
        xcore::document::ProjectDocument document;
        document.model = kinetics::simtest::makeModel("A = B", {{kEnd}}, {"A", "B"});
        document.model.repository = &document.repository;
        kinetics::simtest::setRate(document.model, 0, kExportRate);
        kinetics::simtest::setRate(document.model, 1, 0.0);
        kinetics::simtest::setInitial(document.model, 0, 0, {{"A", kExportA0}});
        document.project.experimentSelected = 0;
        const fs::path path = dir_ / "atob.mec";
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }
};

TEST_F(SimulationExportProgram, ExportsMatchTheClosedFormAndEveryPanelMessageRuns)
{
    const fs::path project = saveProject();
    const fs::path direct = dir_ / "direct", chosen = dir_ / "chosen";
    fs::create_directories(direct);
    fs::create_directories(chosen);
    const fs::path dump = dir_ / "dump.txt";
    // Without an interpreter the simulation export goes to the file chooser.
    const fakepython::ScopedEnv noPythonHome("PELLAN_PYTHON_HOME", std::nullopt);
    const fakepython::ScopedEnv noSearch("PELLAN_DISABLE_PYTHON_SEARCH", "1");
    const std::string exportSimulation = "@answer cancel\ntype=Mox_ExportSimulation\n@idle\n";
    const std::string script =
        "@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\ntype=Mox_MixstepDilutionEdited mixstep=1\n@idle\n"
        "type=Mox_ExportSim filespec='" + (direct / "first.txt").string() + "'\n@idle\n"
        "@answer " + (chosen / "second.txt").string() + "\ntype=Mox_ExportSimChooseFile\n@idle\n"
        "@answer " + (chosen / "ends.txt").string() + "\ntype=Mox_ExportEndpointsAs\n@idle\n"
        "type=Mox_EndpointPanel show=1\ntype=Mox_UpdateEndpoints\n@idle\n@dump " + dump.string() + "\n"
        "type=Mox_ExportEndpoints filespec='" + (direct / "ends.txt").string() + "'\ntype=Mox_EndpointPanel\n"
        "type=Mox_Save filespec='" + (dir_ / "before.mec").string() + "'\n@idle\n" + kForged +
        "@idle\ntype=Mox_Save filespec='" + (dir_ / "forged.mec").string() + "'\n@idle\n" + kHarmless +
        exportSimulation + "@quit\n";
    for (const std::string& name : moxtest::experimentPanelMessageNames())
        EXPECT_TRUE(script.find("type=" + name + " ") != std::string::npos ||
                    script.find("type=" + name + "\n") != std::string::npos)
            << name << " is never sent";

    const testsupport::Result r = run(script, {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("PELLAN_SCRIPT"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;

    // The simulation, written directly and through the chooser, follows the
    // closed form at every written time (written in full precision).
    std::string header;
    const std::vector<std::vector<double>> rows = numberRows(readFile(direct / "first.txt"), header);
    EXPECT_EQ(header, "Time\tS1\tS2\t");
    ASSERT_GT(rows.size(), 10u);
    for (const std::vector<double>& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_NEAR(row[1], closedA(row[0]), allowed(closedA(row[0]), 10)) << "t=" << row[0];
        EXPECT_NEAR(row[2], closedB(row[0]), allowed(closedB(row[0]), 10)) << "t=" << row[0];
    }
    EXPECT_DOUBLE_EQ(rows.back()[0], kEnd);
    // Each time is k steps from the start, not a running sum (0.9, never 0.8999999999999999).
    const double step = kEnd / static_cast<double>(rows.size() - 1);
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k][0], static_cast<double>(k) * step) << "row " << k;
    EXPECT_EQ(readFile(chosen / "second.txt"), readFile(direct / "first.txt"));

    // The folder of the last export is kept in the per-user options file.
    const nlohmann::json options = nlohmann::json::parse(readFile(configFolder() / "moxrecent.json"));
    EXPECT_EQ(options.at("mox").value("outputSimPath", ""), (chosen / "*.txt").string()) << options;

    // Endpoints: six significant digits of the closed form at the end time,
    // the same in the file written directly and in the panel's table.
    const std::string ends = readFile(chosen / "ends.txt");
    std::istringstream lines(ends);
    std::string a, b;
    std::getline(lines, a);
    std::getline(lines, b);
    ASSERT_EQ(a.rfind("A\t", 0), 0u) << ends;
    ASSERT_EQ(b.rfind("B\t", 0), 0u) << ends;
    EXPECT_NEAR(std::strtod(a.c_str() + 2, nullptr), closedA(kEnd), allowed(closedA(kEnd), 6));
    EXPECT_NEAR(std::strtod(b.c_str() + 2, nullptr), closedB(kEnd), allowed(closedB(kEnd), 6));
    EXPECT_EQ(readFile(direct / "ends.txt"), ends);
    std::vector<std::string> cells;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dump), "Mox_EndpointPanelTable0"))
        if (row.cls == "ZUIText") cells.push_back(row.text);
    EXPECT_EQ(cells, (std::vector<std::string>{"A", a.substr(2), "B", b.substr(2)}));

    // Indices that name nothing changed nothing.
    EXPECT_EQ(modelBytes(dir_ / "forged.mec"), modelBytes(dir_ / "before.mec"));
}

}  // namespace
