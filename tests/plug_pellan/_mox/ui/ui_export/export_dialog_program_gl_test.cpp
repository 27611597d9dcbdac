// The simulation export's plot-option dialog through the program, as a user
// meets it: the experiments panel opens it, the export button's chooser is
// answered, and the plot-configuration file holds the dialog's lines in table
// order followed by the export's; a value remembered in the project is shown,
// and Reset brings back the default. The proposed path and the tables too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::ScopedEnvironment;
using moxtest::Document;
using moxtest::Dump;
using testsupport::readFile;

const char* kChooseFile = "type=Mox_ExportChooseFile dlgName=exportDialog expType=exportSim "
                          "exportHandler=Mox_ExportSim pathKey=Mox_outputSimPath fileSuf=-sim fileExt=''\n@idle\n@idle\n";

// The option names of a configuration text, line by line.
std::vector<std::string> keys(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        out.push_back(line.substr(0, line.find(' ')));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

class ExportDialogByScript : public moxtest::ExportProgramTest {};

TEST_F(ExportDialogByScript, ChosenFileGetsTheDialogsLinesThenTheExportsAndTheTables)
{
    // The project remembers a font size for this experiment's simulation export.
    const fs::path project = save("run1.mec", {2.0}, [](Document& d) {
        d.project.experimentSelected = 0;
        const std::string key = "exp" + std::to_string(d.model.experiments[0].id) + "_exportSim_font_size";
        d.options.putI(key.c_str(), 20);
    });
    const fs::path out = dir_ / "it's out";
    fs::create_directories(out);
    const ScopedEnvironment path("PATH", programPath(true));
    // With the system's Python and matplotlib the export draws its figure too.
    const bool plotting = useSystemPython();

    Dump dump;
    testsupport::Result result;
    runDumpAndSave(project,
                   "type=Mox_ExportSimulation\n@idle\n@frames 3\n@screenshot " + (dir_ / "export_dialog.png").string() +
                       "\n@answer " + (out / "run1-sim.txt").string() + "\n" + kChooseFile +
                   "type=Mox_ExportSimulation\n@idle\ntype=Mox_ExportDialogReset dlgName=exportDialog expType=exportSim\n"
                   "@idle\n@answer " + (out / "reset.txt").string() + "\n" + kChooseFile,
                   dump, &result);
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;

    EXPECT_TRUE(fs::exists(dir_ / "export_dialog.png"));
    const std::string log = trace();
    // Nothing remembered the output folder yet: the working folder.
    expectInOrder(log, {"Mox_ExportChooseFile: proposing ./run1-sim.txt",
                        "Mox_ExportChooseFile: proposing " + (out / "run1-sim.txt").string()});
    EXPECT_EQ(log.find("should be added to options.cfg"), std::string::npos) << log;

    const fs::path folder = out / "Text & cfg files";
    const std::string cfg = readFile(folder / "run1-sim.cfg");
    expectInOrder(cfg, {"fontserif 0\nfont_size 20\nlinewidth 1.5\nline_brightness 1\nmarker_size 3\n"
                        "data_lines 0\ntime_max 0\nx_label Time (s)\ny_label Concentration (uM)\nplot_sigma 0\n"});
    const std::vector<std::string> dialogKeys = {"fontserif", "font_size", "linewidth", "line_brightness",
                                                 "marker_size", "data_lines", "time_max", "x_label", "y_label",
                                                 "plot_sigma", "x0", "x1", "y0", "y1"};
    const std::vector<std::string> written = keys(cfg);
    ASSERT_GT(written.size(), dialogKeys.size()) << cfg;
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 14), dialogKeys) << cfg;
    // The simulation export appends its own lines after the dialog's.
    EXPECT_EQ(written[14], "plot_sigma") << cfg;
    for (const char* table : {"run1-sim.txt", "run1-sim.info.txt"})
        EXPECT_TRUE(fs::exists(folder / table)) << table << "\n" << log;

    if (plotting) {
        const std::string figure = readFile(out / "run1-sim.eps");
        EXPECT_EQ(figure.rfind("%!PS", 0), 0u) << figure.substr(0, 40);
    }

    // Reset: the installed default in place of the project's value.
    expectInOrder(readFile(folder / "reset.cfg"), {"fontserif 0\nfont_size 12\n"});
}

}  // namespace
