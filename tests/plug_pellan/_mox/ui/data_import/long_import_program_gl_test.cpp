// A measured-data file too large to read in a moment, through the program: while it is read the
// progress box shows, its Cancel leaves the project without the data, and a reading let run
// stores every line. The project is saved and listed by `pellan-project data`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/panels/data_import/import_reading.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;
using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;

constexpr int kLongRows = 240000;

// Row i: time i / 1000, A = i % 97 + 0.5 and B = 2 i + 1.
std::string longTable()
{
    std::string text = "Long run\ntime\tA\tB\n";
    for (int i = 0; i < kLongRows; ++i) text += fmt::format("{:g}\t{:g}\t{}\n", i / 1000.0, i % 97 + 0.5, 2 * i + 1);
    return text;
}

std::vector<std::string> boxLinesOf(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.find("MessageBox title=") != std::string::npos) out.push_back(line);
    return out;
}

std::string beginWithoutDialog(const fs::path& file)
{
    return "type=Mox_BeginImportData2 noImportUI=1 importDataType=0 filespec='" + file.string() + "'\n";
}

class LongImportProgramTest : public ImportProgramTest {
protected:
    fs::path longFile()
    {
        const fs::path file = dir_ / "long run.txt";
        testsupport::writeFile(file, longTable());
        EXPECT_GE(fs::file_size(file), mox::kBackgroundImportBytes);
        return file;
    }
    std::string traceLog() const { return testsupport::readFile(stateFolder() / "trace.log"); }
};

TEST_F(LongImportProgramTest, ALongTableShowsItsProgressAndIsStoredWhole)
{
    const fs::path file = longFile();
    const fs::path during = dir_ / "during.txt";
    Dump dump;
    // The dump comes in the frame after the reading began, before its outcome can be taken.
    runDumpAndSave(project(),
                   beginWithoutDialog(file) + "@dump " + during.string() +
                       "\n@idle\ntype=Mox_FinishImportData2\n@idle\n",
                   dump);

    const Dump reading = moxtest::readDump(during);
    EXPECT_TRUE(moxtest::visible(reading, "importProgressBox"));
    bool progressText = false;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(during), "importProgressBox"))
        if (row.text.rfind("Reading long run.txt: ", 0) == 0 || row.text == "Surveying long run.txt ...")
            progressText = true;
    EXPECT_TRUE(progressText);
    EXPECT_FALSE(moxtest::visible(dump, "importProgressBox"));
    EXPECT_EQ(boxLinesOf(traceLog()), std::vector<std::string>{});

    const std::string listing = savedListing();
    const auto collections = linesStartingWith(listing, "collection ");
    ASSERT_EQ(collections.size(), 1u) << collections.size();
    EXPECT_NE(collections[0].find(" traces 2 "), std::string::npos) << collections[0];
    const auto traces = linesStartingWith(listing, "trace ");
    ASSERT_EQ(traces.size(), 2u);
    const std::string points = fmt::format("rows 1 points {} ", kLongRows);
    EXPECT_NE(traces[0].find(points), std::string::npos) << traces[0];
    EXPECT_NE(traces[1].find(points), std::string::npos) << traces[1];

    // The first and the last row of each column, as the file was written.
    const std::string a = traces[0].substr(6, traces[0].find(' ', 6) - 6);
    const std::string b = traces[1].substr(6, traces[1].find(' ', 6) - 6);
    const int last = kLongRows - 1;
    const std::vector<std::string> stored = linesStartingWith(listing, "point ");
    ASSERT_EQ(stored.size(), 2u * kLongRows);
    EXPECT_EQ(stored.front(), "point " + a + " 0 0.5");
    EXPECT_EQ(stored[kLongRows - 1], fmt::format("point {} {:g} {:g}", a, last / 1000.0, last % 97 + 0.5));
    EXPECT_EQ(stored[kLongRows], "point " + b + " 0 1");
    EXPECT_EQ(stored.back(), fmt::format("point {} {:g} {}", b, last / 1000.0, 2 * last + 1));
}

TEST_F(LongImportProgramTest, CancelWhileALongTableIsReadOrImportedLeavesTheProjectWithoutIt)
{
    const fs::path file = longFile();
    const fs::path small = dir_ / "small.txt";
    testsupport::writeFile(small, "time\tC\n0\t1\n1\t2\n");
    Dump dump;
    // The Cancel of the progress box comes in the frame after the reading began, and again in the
    // frame after the finish began to turn the read table into traces; a finish after the first
    // finds nothing to import, and a small file imported after both is not disturbed.
    const std::string cancel = "type=Mox_CancelImportData2\n";
    const std::string finish = "type=Mox_FinishImportData2\n";
    runDumpAndSave(project(),
                   beginWithoutDialog(file) + cancel + "@idle\n" + finish + "@idle\n" + beginWithoutDialog(file) +
                       "@idle\n" + finish + cancel + "@idle\n" + finish + "@idle\n" + beginWithoutDialog(small) +
                       "@idle\n" + finish + "@idle\n",
                   dump);

    EXPECT_FALSE(moxtest::visible(dump, "importProgressBox"));
    EXPECT_EQ(boxLinesOf(traceLog()), std::vector<std::string>{});
    const std::string listing = savedListing();
    const auto collections = linesStartingWith(listing, "collection ");
    ASSERT_EQ(collections.size(), 1u) << collections.size();
    EXPECT_NE(collections[0].find(" traces 1 source \"" + small.string()), std::string::npos) << collections[0];
    const auto traces = linesStartingWith(listing, "trace ");
    ASSERT_EQ(traces.size(), 1u) << traces.size();
    EXPECT_NE(traces[0].find("rows 1 points 2 "), std::string::npos) << traces[0];
}

constexpr int kSpectraLines = 60000;
const std::vector<double> kSpectraTimes{0, 0.25, 0.5, 1, 2, 3, 4, 6};

// Two bands exchanging over time, a matrix of rank 2: one line per wavelength 200 + w / 100.
double twoBands(double t, int w)
{
    const double x = w / double(kSpectraLines);
    return std::exp(-t) * std::exp(-std::pow((x - 0.3) / 0.1, 2)) +
           (1 - std::exp(-t)) * std::exp(-std::pow((x - 0.6) / 0.15, 2));
}

std::string longSpectra()
{
    std::string text = "wave/t";
    for (double t : kSpectraTimes) text += fmt::format("\t{:g}", t);
    for (int w = 0; w < kSpectraLines; ++w) {
        text += fmt::format("\n{:.2f}", 200 + w / 100.0);
        for (double t : kSpectraTimes) text += fmt::format("\t{:.6f}", twoBands(t, w));
    }
    return text + "\n";
}

TEST_F(LongImportProgramTest, LongSpectraAreReadAndDecomposedBehindTheBoxOrCancelled)
{
    const fs::path file = dir_ / "long spectra.txt";
    testsupport::writeFile(file, longSpectra());
    ASSERT_GE(fs::file_size(file), mox::kBackgroundImportBytes);
    const std::string begin = "type=Mox_BeginImportData2 importDataType=1 filespec='" + file.string() + "'\n";
    const fs::path during = dir_ / "during.txt";
    Dump dump;
    // Cancelled in the frame after it began, then read again and let run.
    const auto doc = runDumpAndSave(project(),
                                    begin + "type=Mox_CancelImportData2\n@idle\n" + begin + "@dump " +
                                        during.string() + "\n@idle\n" + kConfirmSpectraAxes,
                                    dump);
    EXPECT_TRUE(moxtest::visible(moxtest::readDump(during), "importProgressBox"));
    EXPECT_FALSE(moxtest::visible(dump, "importProgressBox"));
    // Only the box of the axes, once the reading ended.
    const std::vector<std::string> boxes = boxLinesOf(traceLog());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("MessageBox title='Import 3D Spectra'"), std::string::npos) << boxes[0];

    // One imported matrix (the cancelled reading stored none) and its decomposition of two
    // components, the rest being rounding.
    std::vector<const spectra::SpectralMatrix*> imported;
    std::vector<std::string> basis, amplitudes;
    for (const auto& [id, m] : doc.repository.spectralMatrices) {
        const std::string name = m.stringMetadata.count("name") ? m.stringMetadata.at("name") : "";
        if (name == "A") imported.push_back(&m);
        else basis.push_back(name);
    }
    for (const auto& [id, t] : doc.repository.traces) amplitudes.push_back(t.properties().stringProperties.at("name"));
    std::sort(basis.begin(), basis.end());
    std::sort(amplitudes.begin(), amplitudes.end());
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]->times, kSpectraTimes);
    ASSERT_EQ(imported[0]->wavelengths.size(), std::size_t(kSpectraLines));
    const std::size_t nw = kSpectraLines;
    for (int w : {0, 17000, kSpectraLines - 1}) {
        EXPECT_NEAR(imported[0]->wavelengths[w], 200 + w / 100.0, 1e-9);
        for (std::size_t t = 0; t < kSpectraTimes.size(); ++t)
            EXPECT_NEAR(imported[0]->values[t * nw + w], twoBands(kSpectraTimes[t], w), 5e-7);
    }
    EXPECT_EQ(amplitudes, (std::vector<std::string>{"U1", "U2"}));
    EXPECT_EQ(basis, (std::vector<std::string>{"Vt1", "Vt2"}));
}

}  // namespace
