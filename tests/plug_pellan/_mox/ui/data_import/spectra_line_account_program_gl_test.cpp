// A 3D spectra file's account of its lines through the program: the box that shows its axes
// before it is stored says which lines were read as header and titles, how many data lines were
// taken and which lines below them are not read and why (a line of zeros ends the matrix), and
// the trace log says the same. The stored matrix holds the lines taken.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;
using moxtest::ImportProgramTest;

// A header line, the titles, times 0-3 on lines 3-6, a line of zeros on line 7, a blank line and
// times 4-30 on lines 9-35 that the line of zeros leaves out.
std::string zerosInTheMiddle()
{
    std::string text = "Sample B, 20 C\ntime/w\t350\t352\t354\n";
    const auto line = [](int t) { return std::to_string(t) + "\t0.1\t0.2\t0.3\n"; };
    for (int t = 0; t < 4; ++t) text += line(t);
    text += "0\t0\t0\t0\n\n";
    for (int t = 4; t <= 30; ++t) text += line(t);
    return text;
}

const std::string kAccount = "Header: line 1.  Column titles: line 2.\nData: 4 lines (3-6), all taken.  Left out: "
                             "lines 7-35: a line of zeros (line 7) ends the data.";

TEST_F(ImportProgramTest, TheSpectraAxesBoxSaysWhichLinesAreReadAndWhichLeftOut)
{
    const fs::path file = dir_ / "zeros.txt";
    testsupport::writeFile(file, zerosInTheMiddle());
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        rememberWindowSize(w, h);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        const fs::path shown = dir_ / (size + ".txt"), picture = dir_ / (size + ".png");
        const std::string script = "@answer " + file.string() + "\ntype=Mox_BeginImportData2 importDataType=1\n@idle\n" +
                                   "@frames 3\n@dump " + shown.string() + "\n@screenshot " + picture.string() + "\n" +
                                   kConfirmSpectraAxes;
        Dump dump;
        const moxtest::Document doc = runDumpAndSave(project(), script, dump);

        const std::string box = moxtest::spectraAxesBoxText(moxtest::readDumpRows(shown));
        EXPECT_NE(box.find(kAccount), std::string::npos) << box;
        std::string flat = kAccount;
        flat[flat.find('\n')] = ' ';
        const std::string log = trace();
        EXPECT_NE(log.find("Import of " + file.string() + ": " + flat), std::string::npos) << log;

        // Stored as the box said: the four times above the line of zeros.
        std::vector<double> times;
        for (const auto& [id, m] : doc.repository.spectralMatrices)
            if (m.wavelengthCount == 3) times = m.times;
        EXPECT_EQ(times, (std::vector<double>{0, 1, 2, 3}));
        if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOT"))
            fs::copy_file(picture, fs::path(keep) / ("spectra_" + size + ".png"), fs::copy_options::overwrite_existing);
    }
}

}  // namespace
