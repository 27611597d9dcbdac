// The Varidome export through the program, as a user makes it without Python:
// the data file lands at the chosen path, starts with the parameter count and
// holds the same boundaries as the panel's table. Skipped without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_dump.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;

class VaridomeExportProgram : public moxtest::ExperimentsProgramTest {
protected:
    fakepython::ScopedEnv noSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    fakepython::ScopedEnv noHome_{"PELLAN_PYTHON_HOME", std::nullopt};
};

TEST_F(VaridomeExportProgram, DataFileHoldsTheTablesBoundaries)
{
    const fs::path project =
        save("vd.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    const fs::path bin = dir_ / "bin-none";
    fs::create_directories(bin);
    fakepython::ScopedEnv path{"PATH", bin.string()};
    const fs::path data = dir_ / "out folder" / "vd.txt";
    fs::create_directories(data.parent_path());
    const std::string lines = "type=Mox_UpdateVaridomeBoundaryTable\n@idle\n@dump " + (dir_ / "table.txt").string() +
                              "\ntype=Mox_exportVaridome filespec='" + data.string() + "'\n@idle\n";
    moxtest::Dump dump;
    runDumpAndSave(project, lines, dump);

    const auto rows = moxtest::varidomeTableRows(dir_ / "table.txt");
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(fs::exists(data));
    EXPECT_FALSE(fs::exists(data.parent_path() / "Text & cfg files")) << "without Python the chosen path is kept";
    const std::string text = testsupport::readFile(data);
    EXPECT_EQ(text.rfind("PARAMCOUNT 2\n", 0), 0u);
    // The boundaries section: name, best fit, lower, upper per parameter.
    std::istringstream in(text.substr(text.find("PARAM-BOUNDARIES")));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);  // column heads
    for (const auto& row : rows) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream cells(line);
        std::string name;
        double best = 0.0, lower = 0.0, upper = 0.0;
        cells >> name >> best >> lower >> upper;
        EXPECT_EQ(name, row[0]);
        EXPECT_NEAR(lower, std::strtod(row[1].c_str(), nullptr), 5e-3 * std::abs(lower)) << name;
        EXPECT_NEAR(upper, std::strtod(row[2].c_str(), nullptr), 5e-3 * std::abs(upper)) << name;
        EXPECT_LT(lower, best);
        EXPECT_GT(upper, best);
    }
}

}  // namespace
