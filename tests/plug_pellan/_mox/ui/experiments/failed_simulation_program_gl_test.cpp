// A simulation that cannot give a result, through the program: a rate constant of NaN,
// infinity or 1e300 read from a project file. The plot's legend says the simulation
// failed and why, and the simulation export says so and writes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;

class FailedSimulationProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(FailedSimulationProgram, TheLegendAndTheExportSayASimulationFailed)
{
    const struct {
        double rate;
        const char* shown;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {1e300, "1e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const fs::path project =
            save("failing.mec", {4.0}, [&](moxtest::Document& d) { kinetics::simtest::setRate(d.model, 0, c.rate); });
        const fs::path out = dir_ / "export";
        fs::remove_all(out);
        fs::create_directories(out);
        moxtest::Dump dump;
        runDumpAndSave(project, "type=Mox_ExportSim filespec=" + zMsgQuoteValue((out / "run.txt").string()) + "\n@idle\n",
                       dump);
        const std::string cause = std::string("the rate constant k+1 is ") + c.shown;
        ASSERT_TRUE(dump.count("Mox_ExperimentPlotSSE0"));
        EXPECT_EQ(dump.at("Mox_ExperimentPlotSSE0").text.rfind("Simulation failed: " + cause, 0), 0u)
            << dump.at("Mox_ExperimentPlotSSE0").text;
        EXPECT_NE(trace().find("MessageBox title='Simulation Failed' text='The simulation of experiment 1 failed: " +
                               cause),
                  std::string::npos)
            << trace();
        EXPECT_EQ(trace().find("Export Finished"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

}  // namespace
