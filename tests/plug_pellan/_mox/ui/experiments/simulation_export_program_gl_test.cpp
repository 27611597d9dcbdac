// The simulation export through the program, as a new user makes it: measured
// data of A = B imported and assigned, then "Mox_ExportSim" with a file, with
// and without Python plotting, with the debug trace, and into folders that
// cannot take the files. Fixture: export_program.h (two observables, 41 points
// 9.87654321012345e-8 s apart, values with 17 significant digits).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::closedFormA;
using moxtest::closedFormB;
using moxtest::kExportDuration;
using moxtest::kExportPoints;
using moxtest::numberCell;
using moxtest::ScopedEnvironment;
using moxtest::tableCells;
using testsupport::readFile;

const std::vector<std::string> kLabels{"Time", "S1", "S2"};

std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class SimulationExportByScript : public moxtest::ExportProgramTest {
protected:
    std::string exportLine(const fs::path& filespec, const std::string& plotcfg = {}) const
    {
        std::string line = "type=Mox_ExportSim filespec=" + quoted(filespec);
        if (!plotcfg.empty()) line += " plotcfg=" + zMsgQuoteValue(plotcfg);
        return line + "\n@idle\n";
    }

    // Exports to <dir>/export/run.txt with no python3 on PATH and the debug
    // switch as given; the export folder.
    fs::path exportWithoutPython(const std::string& debugSwitch)
    {
        const fs::path out = dir_ / "export";
        fs::create_directories(out);
        const ScopedEnvironment path("PATH", programPath(false));
        const ScopedEnvironment debug("MOX_SIM_EXPORT_DEBUG", debugSwitch);
        runExport(exportLine(out / "run.txt"));
        return out;
    }

    // Label line, then one line per measured time: time, A, B; every cell
    // the double the imported text reads as.
    void expectMeasuredTable(const fs::path& file)
    {
        const std::string text = readFile(file);
        EXPECT_EQ(firstLine(text), "Time\tS1\tS2\t") << file;
        const auto lines = tableCells(text);
        ASSERT_EQ(lines.size(), kExportPoints + 1u) << text;
        for (int i = 0; i < kExportPoints; ++i) {
            const std::vector<std::string>& cells = lines[static_cast<std::size_t>(i) + 1];
            ASSERT_EQ(cells.size(), 3u) << "line " << i + 2;
            EXPECT_EQ(numberCell(cells[0]), std::strtod(measuredA_.times[i].c_str(), nullptr)) << cells[0];
            EXPECT_EQ(numberCell(cells[1]), std::strtod(measuredA_.values[i].c_str(), nullptr)) << cells[1];
            EXPECT_EQ(numberCell(cells[2]), std::strtod(measuredB_.values[i].c_str(), nullptr)) << cells[2];
        }
    }
};

TEST_F(SimulationExportByScript, WithoutPythonTheTablesHoldTheMeasuredValuesExactly)
{
    // 0 asks for no debug file.
    const fs::path out = exportWithoutPython("0");

    EXPECT_EQ(entries(out),
              (std::set<std::string>{"run.txt", "run.data.txt", "run.res.txt", "run.resu.txt", "run.info.txt"}))
        << trace();
    expectMeasuredTable(out / "run.data.txt");

    // Residuals at the measured times: measured minus simulated, and the
    // normalised ones divided by the point's sigma where the data have one.
    const auto unnormalized = tableCells(readFile(out / "run.resu.txt"));
    const auto normalized = tableCells(readFile(out / "run.res.txt"));
    EXPECT_EQ(firstLine(readFile(out / "run.resu.txt")), "Time\tS1\tS2\t");
    EXPECT_EQ(firstLine(readFile(out / "run.res.txt")), "Time\tS1\tS2\t");
    ASSERT_EQ(unnormalized.size(), kExportPoints + 1u);
    ASSERT_EQ(normalized.size(), kExportPoints + 1u);
    for (int i = 0; i < kExportPoints; ++i) {
        const auto& u = unnormalized[static_cast<std::size_t>(i) + 1];
        const auto& n = normalized[static_cast<std::size_t>(i) + 1];
        ASSERT_EQ(u.size(), 3u);
        ASSERT_EQ(n.size(), 3u);
        const double t = std::strtod(measuredA_.times[i].c_str(), nullptr);
        EXPECT_EQ(numberCell(u[0]), t);
        EXPECT_EQ(numberCell(n[0]), t);
        const double residual[2] = {std::strtod(measuredA_.values[i].c_str(), nullptr) - closedFormA(t),
                                    std::strtod(measuredB_.values[i].c_str(), nullptr) - closedFormB(t)};
        for (int o = 0; o < 2; ++o) {
            const double written = numberCell(u[static_cast<std::size_t>(o) + 1]);
            EXPECT_NEAR(written, residual[o], 1e-7) << "t=" << t << " S" << o + 1;
            const double sigma = o == 0 ? std::strtod(measuredA_.sigmas[i].c_str(), nullptr) : 1.0;
            EXPECT_EQ(numberCell(n[static_cast<std::size_t>(o) + 1]), written / sigma) << "t=" << t;
        }
    }

    // The simulation: 200 export steps from 0 to the end of the step,
    // following the closed form.
    const std::string simulation = readFile(out / "run.txt");
    EXPECT_EQ(firstLine(simulation), "Time\tS1\tS2\t");
    const auto rows = tableCells(simulation);
    ASSERT_EQ(rows.size(), 202u);
    EXPECT_EQ(numberCell(rows[1][0]), 0.0);
    EXPECT_NEAR(numberCell(rows.back()[0]), kExportDuration, 1e-9 * kExportDuration);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 3u);
        const double t = numberCell(rows[r][0]);
        EXPECT_NEAR(numberCell(rows[r][1]), closedFormA(t), 1e-7) << "t=" << t;
        EXPECT_NEAR(numberCell(rows[r][2]), closedFormB(t), 1e-7) << "t=" << t;
    }

    // The name loses its last letter; the domain is the first mixing step.
    EXPECT_EQ(readFile(out / "run.info.txt"),
              "Titration 1 Mixstep 1 exported from file '" + (dir_ / "export model.mec").string() + "'.\n\n");
    EXPECT_EQ(trace().find("Failed Export"), std::string::npos);
}

// The experiment with data, then the second one, which has none: its data
// and residual tables are dropped and its plot lines leave their indices out.
TEST_F(SimulationExportByScript, WithAPlotConfigurationTheTablesGoBesideItAndItsPlotLinesFollow)
{
    const fs::path out = dir_ / "export";
    const fs::path cfgFolder = out / "Text & cfg files";
    // The export dialog writes its own lines first.
    testsupport::writeFile(cfgFolder / "run.cfg", "title 'export test'\n");
    testsupport::writeFile(cfgFolder / "bare.cfg", "title 'no data'\n");
    const ScopedEnvironment path("PATH", programPath(true));
    const ScopedEnvironment debug("MOX_SIM_EXPORT_DEBUG", std::nullopt);
    runExport(exportLine(out / "run.txt", (cfgFolder / "run.cfg").string()) +
              "type=Mox_ExperimentSelect expNum=1\n@idle\n" +
              exportLine(out / "bare.txt", (cfgFolder / "bare.cfg").string()));

    EXPECT_EQ(entries(out), (std::set<std::string>{"Text & cfg files", "Histograms"})) << trace();
    EXPECT_TRUE(fs::is_directory(out / "Histograms"));
    EXPECT_EQ(entries(cfgFolder),
              (std::set<std::string>{"run.cfg", "run.txt", "run.data.txt", "run.res.txt", "run.resu.txt",
                                     "run.info.txt", "bare.cfg", "bare.txt", "bare.info.txt"}));
    expectMeasuredTable(cfgFolder / "run.data.txt");
    // The folder remembered for the next export is the one chosen.
    const nlohmann::json options = nlohmann::json::parse(readFile(configFolder() / "moxrecent.json"));
    EXPECT_EQ(options.at("mox").value("outputSimPath", ""), (out / "*.txt").string()) << options;
    // No sigma columns: every value column counted as if it had its own time column.
    EXPECT_EQ(readFile(cfgFolder / "run.cfg"),
              "title 'export test'\n"
              "plot_sigma 0\n"
              "plot_residuals 1\n"
              "norm_residuals 1\n"
              "data_indices 2,4\n"
              "sim_indices 2,4\n"
              "res_indices 2,4\n"
              "observable_name 1 S1 A\n"
              "observable_name 1 S2 B\n");

    EXPECT_EQ(readFile(cfgFolder / "bare.cfg"),
              "title 'no data'\n"
              "plot_sigma 0\n"
              "plot_residuals 0\n"
              "norm_residuals 1\n"
              "sim_indices 2,4\n"
              "observable_name 2 S1 A\n"
              "observable_name 2 S2 B\n");
    EXPECT_EQ(firstLine(readFile(cfgFolder / "bare.txt")), "Time\tS1\tS2\t");
    // No name and no domain: both texts empty around their blank.
    EXPECT_EQ(readFile(cfgFolder / "bare.info.txt"),
              "(Unknown)  exported from file '" + (dir_ / "export model.mec").string() + "'.\n\n");
}

TEST_F(SimulationExportByScript, TheDebugSwitchAddsTheTraceOfTheExport)
{
    const fs::path out = exportWithoutPython("1");

    EXPECT_TRUE(entries(out).count("run.info.txt")) << trace();
    EXPECT_EQ(readFile(out / "run.debug.txt"), "sim export debug: startTime=0 mixstepDomain=0 plotLogX=0\n"
                                               "residuals-normalized: 2 columns\n"
                                               "residuals-unnormalized: 2 columns\n"
                                               "varidome-bounds: 0 columns\n"
                                               "data_file=" + (out / "run.data.txt").string() + "\n"
                                               "sim_file=" + (out / "run.txt").string() + "\n"
                                               "res_file=" + (out / "run.res.txt").string() + "\n");
}

// One export whose folder is a regular file, one whose residual table is
// blocked by a folder of that name: each shows the box once and leaves no
// partial file; the second removes the data table it had written, says so,
// and keeps the old simulation table it never reached.
TEST_F(SimulationExportByScript, FilesThatCannotBeWrittenShowTheBoxAndLeaveNothingHalfWritten)
{
    testsupport::writeFile(dir_ / "notafolder", "x");
    const fs::path blocked = dir_ / "blocked";
    fs::create_directories(blocked / "run.res.txt");
    testsupport::writeFile(blocked / "run.txt", "old export\n");
    const ScopedEnvironment path("PATH", programPath(false));
    const ScopedEnvironment debug("MOX_SIM_EXPORT_DEBUG", std::nullopt);
    runExport(exportLine(dir_ / "notafolder" / "run.txt") + exportLine(blocked / "run.txt"));

    const std::string log = trace();
    EXPECT_EQ(count(log, "MessageBox title='Failed Export'"), 2u) << log;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "notafolder"));
    EXPECT_EQ(readFile(dir_ / "notafolder"), "x");

    EXPECT_EQ(entries(blocked), (std::set<std::string>{"run.res.txt", "run.txt"}));
    EXPECT_TRUE(fs::is_empty(blocked / "run.res.txt"));
    EXPECT_NE(log.find("The files this export had written were removed:\\nrun.data.txt'"), std::string::npos) << log;
    EXPECT_EQ(readFile(blocked / "run.txt"), "old export\n");
}

// Links planted at names the export gives its own files: one inside "Text & cfg files", that
// folder itself, and the figure's name. What they point to stays as it was, each refusal names
// the file in its box, and the export of a refused figure removes the tables it wrote.
TEST_F(SimulationExportByScript, LinksAtTheExportsOwnNamesAreNeverWrittenThrough)
{
    const fs::path elsewhere = dir_ / "elsewhere";
    const std::string untouched = "not the export's\n";
    testsupport::writeFile(elsewhere / "table.txt", untouched);
    testsupport::writeFile(elsewhere / "figure.eps", untouched);
    fs::create_directories(elsewhere / "folder");
    const fs::path inside = dir_ / "link inside";
    testsupport::writeFile(inside / "Text & cfg files" / "run.cfg", "title 'x'\n");
    fs::create_symlink(elsewhere / "table.txt", inside / "Text & cfg files" / "run.data.txt");
    const fs::path folderLink = dir_ / "folder link";
    fs::create_directories(folderLink);
    fs::create_symlink(elsewhere / "folder", folderLink / "Text & cfg files");
    const fs::path figure = dir_ / "figure link";
    testsupport::writeFile(figure / "Text & cfg files" / "run.cfg", "title 'x'\n");
    fs::create_symlink(elsewhere / "figure.eps", figure / "run.eps");
    const ScopedEnvironment path("PATH", programPath(true));
    const ScopedEnvironment debug("MOX_SIM_EXPORT_DEBUG", std::nullopt);
    std::string lines;
    for (const fs::path& out : {inside, folderLink, figure})
        lines += exportLine(out / "run.txt", (out / "Text & cfg files" / "run.cfg").string());
    runExport(lines);

    EXPECT_EQ(readFile(elsewhere / "table.txt"), untouched);
    EXPECT_EQ(readFile(elsewhere / "figure.eps"), untouched);
    EXPECT_TRUE(fs::is_empty(elsewhere / "folder"));
    EXPECT_TRUE(fs::is_symlink(inside / "Text & cfg files" / "run.data.txt"));
    EXPECT_TRUE(fs::is_symlink(folderLink / "Text & cfg files"));
    EXPECT_TRUE(fs::is_symlink(figure / "run.eps"));
    const auto refusal = [](const fs::path& file, const fs::path& link) {
        return "MessageBox title='Failed Export' text='The export did not write \"" + file.string() + "\": \"" +
               link.string() + "\" is a symbolic link.";
    };
    const fs::path insideTable = inside / "Text & cfg files" / "run.data.txt";
    expectInOrder(trace(), {refusal(insideTable, insideTable),
                            refusal(folderLink / "Text & cfg files" / "run.data.txt", folderLink / "Text & cfg files"),
                            refusal(figure / "run.eps", figure / "run.eps")});
    EXPECT_FALSE(fs::exists(figure / "Text & cfg files" / "run.data.txt"));
    EXPECT_FALSE(fs::exists(figure / "Text & cfg files" / "run.txt"));
}

}  // namespace
