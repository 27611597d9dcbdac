// The Varidome panel's refusals and switches through the program: a start with
// nothing to fit shows the "Varidome Aborted" box and leaves the buttons idle;
// the timing switch writes the panel's timing lines only for the values that
// turn it on; with the system's Python the export writes the data file and palette beside the
// figures. Skipped without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;
using fakepython::ScopedEnv;
using moxtest::Dump;

class VaridomePanelProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B with nothing fitted and no data: nothing to fit.
    fs::path nothingToFit() { return save("empty.mec", {2.0}); }
};

TEST_F(VaridomePanelProgram, NothingToFitShowsTheAbortBoxAndLeavesTheButtonsIdle)
{
    Dump dump;
    runDumpAndSave(nothingToFit(), "type=Mox_computeVaridomeBegin restart=1 gridsample=1\n@idle\n", dump);
    EXPECT_NE(trace().find("MessageBox title='Varidome Aborted' text='No data to fit.  Please ensure at least 1 "
                           "experiment is enabled for global fitting, and that at least one observable is enabled "
                           "and has data assigned.'"),
              std::string::npos)
        << trace();
    EXPECT_EQ(moxtest::text(dump, "computeVaridome"), "Compute Varidome 1D");
    EXPECT_EQ(moxtest::text(dump, "computeVaridome2"), "Compute Varidome 2D");
}

TEST_F(VaridomePanelProgram, TimingLinesOnlyForTheValuesThatSwitchThemOn)
{
    const fs::path project = nothingToFit();
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{"MODERN", true}, {"1", true}, {"yes", true}, {"0", false}, {"off", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "'" + *c.value + "'" : "unset");
        const ScopedEnv perf("PELLAN_VARIDOME_PERF", c.value);
        fs::remove(stateFolder() / "trace.log");
        Dump dump;
        runDumpAndSave(project, "type=Mox_computeVaridomeBegin gridsample=0\n@idle\n", dump);
        const std::string log = trace();
        EXPECT_EQ(log.find("Varidome[PERF][modern-ui] prepareFitConfigAndObservables: ") != std::string::npos, c.on)
            << log;
    }
}

TEST_F(VaridomePanelProgram, WithThePythonOfTheSystemTheExportWritesDataPaletteAndFigures)
{
    if (std::system("/usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "no matplotlib for /usr/bin/python3";
    const ScopedEnv home("PELLAN_PYTHON_HOME", std::nullopt);
    const ScopedEnv search("PELLAN_DISABLE_PYTHON_SEARCH", std::nullopt);
    const fs::path project =
        save("vd.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    Dump dump;
    runDumpAndSave(project, "type=Mox_exportVaridome filespec='" + (out / "vd.txt").string() + "'\n@idle\n", dump);

    const std::string log = trace();
    const fs::path tables = out / "Text & cfg files";
    EXPECT_EQ(testsupport::readFile(tables / "vd.txt").rfind("PARAMCOUNT ", 0), 0u) << log;
    EXPECT_TRUE(fs::exists(tables / "vd.palette.txt")) << log;
    for (const char* figure : {"vd.1d.eps", "vd.contourf.eps", "vd.normfwd.eps"})
        EXPECT_EQ(testsupport::readFile(out / figure).rfind("%!PS", 0), 0u)
            << figure << "\n" << testsupport::readFile(stateFolder() / "python.log");
}

}  // namespace
