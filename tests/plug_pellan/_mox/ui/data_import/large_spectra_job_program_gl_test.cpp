// A large 3D spectra file through the program: turned round with Swap Axes, its decomposition is
// made behind the progress box as the one of the file as read, and that box's Cancel stores
// nothing; a quit or SIGTERM while such a file is surveyed or decomposed ends the program at
// once, with nothing stored, rather than waiting for that step.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/panels/data_import/import_reading.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

// Two bands exchanging over time, a matrix of rank 2.
double absorbance(int line, int column, int lines, int columns)
{
    const double x = line / double(lines);
    const double t = 5.0 * column / columns;
    return std::exp(-t) * std::exp(-std::pow((x - 0.3) / 0.1, 2)) +
           (1 - std::exp(-t)) * std::exp(-std::pow((x - 0.6) / 0.15, 2));
}

// With noise as well, so the decomposition has the work of a measured matrix.
double noisyAbsorbance(int line, int column, int lines, int columns)
{
    const double noise = 1e-3 * (static_cast<std::uint32_t>(line * 7919 + column * 104729) % 1000) / 1000.0;
    return absorbance(line, column, lines, columns) + noise;
}

double waveOf(int line) { return 200 + line / 4.0; }
double timeOf(int column) { return column / 100.0; }

// One line per wavelength, the times on the title line.
std::string spectraText(int lines, int columns, bool noisy)
{
    std::string text = "wave/t";
    for (int c = 0; c < columns; ++c) fmt::format_to(std::back_inserter(text), "\t{:g}", timeOf(c));
    for (int l = 0; l < lines; ++l) {
        fmt::format_to(std::back_inserter(text), "\n{:g}", waveOf(l));
        for (int c = 0; c < columns; ++c)
            fmt::format_to(std::back_inserter(text), "\t{:.6f}",
                           noisy ? noisyAbsorbance(l, c, lines, columns) : absorbance(l, c, lines, columns));
    }
    return text + "\n";
}

class LargeSpectraJobProgramTest : public moxtest::ImportProgramTest {
protected:
    fs::path spectraFile(int lines, int columns, bool noisy)
    {
        const fs::path file = dir_ / "large spectra.txt";
        testsupport::writeFile(file, spectraText(lines, columns, noisy));
        EXPECT_GE(fs::file_size(file), mox::kBackgroundImportBytes);
        return file;
    }
    static std::string begin(const fs::path& file)
    {
        return "type=Mox_BeginImportData2 importDataType=1 filespec='" + file.string() + "'\n";
    }
};

// The file's lines are wavelengths; turned round they are times. Import is pressed in the box
// shown after the swap, and the box's Cancel comes a frame later, or never.
TEST_F(LargeSpectraJobProgramTest, SwappedSpectraAreDecomposedBehindTheBoxAndCancelStoresNothing)
{
    constexpr int kLines = 800, kColumns = 800;
    const fs::path file = spectraFile(kLines, kColumns, false);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "let run");
        const fs::path during = dir_ / "during.txt";
        fs::remove(during);
        fs::remove(stateFolder() / "trace.log");
        Dump dump;
        const auto doc = runDumpAndSave(project(),
                                        "@answer Swap Axes\n" + begin(file) + "@idle\n@key enter\n@frames 1\n@dump " +
                                            during.string() + "\n" +
                                            (cancel ? "type=Mox_CancelImportData2\n" : "") + "@idle\n",
                                        dump);
        EXPECT_TRUE(moxtest::visible(moxtest::readDump(during), "importProgressBox"));
        EXPECT_FALSE(moxtest::visible(dump, "importProgressBox"));
        // The box of the axes as read and as turned round, then the job of the swapped matrix.
        const std::string log = trace();
        expectInOrder(log, {"import job: Reading large spectra.txt", "import job: Decomposing large spectra.txt",
                            "import job ended", "MessageBox title='Import 3D Spectra'",
                            "MessageBox title='Import 3D Spectra'", "import job: Decomposing large spectra.txt ...",
                            cancel ? "import job dropped: Decomposing large spectra.txt ..." : "import job ended"});

        if (cancel) {
            EXPECT_TRUE(doc.repository.spectralMatrices.empty());
            EXPECT_TRUE(doc.repository.traces.empty());
            continue;
        }
        // The matrix turned round (the file's lines are its times) and its decomposition over
        // those times: two bands and noise below the cutoff.
        const spectra::SpectralMatrix* imported = nullptr;
        std::vector<std::string> basis;
        for (const auto& [id, m] : doc.repository.spectralMatrices) {
            if (m.stringMetadata.count("name") && m.stringMetadata.at("name") == "A") imported = &m;
            else basis.push_back(m.stringMetadata.at("name"));
        }
        ASSERT_NE(imported, nullptr);
        ASSERT_EQ(imported->times.size(), std::size_t(kLines));
        ASSERT_EQ(imported->wavelengths.size(), std::size_t(kColumns));
        const std::size_t nw = kColumns;
        for (int l : {0, 333, kLines - 1}) {
            EXPECT_DOUBLE_EQ(imported->times[l], waveOf(l));
            for (int c : {0, 17, kColumns - 1}) {
                EXPECT_DOUBLE_EQ(imported->wavelengths[c], timeOf(c));
                EXPECT_NEAR(imported->values[l * nw + c], absorbance(l, c, kLines, kColumns), 5e-7);
            }
        }
        std::sort(basis.begin(), basis.end());
        EXPECT_EQ(basis, (std::vector<std::string>{"Vt1", "Vt2"}));
        ASSERT_EQ(doc.repository.traces.size(), 2u);
        for (const auto& [id, t] : doc.repository.traces) EXPECT_EQ(t.columnCount(), std::size_t(kLines));
    }
}

// The quit comes once the job shows the decomposition (or the survey before it), as @quit or as
// SIGTERM to the program.
TEST_F(LargeSpectraJobProgramTest, AQuitWhileSpectraAreDecomposedEndsAtOnceStoringNothing)
{
    // A survey of seconds and a decomposition of tens of seconds, far longer than a shutdown.
    const fs::path file = spectraFile(2000, 1999, true);
    const fs::path mec = project();
    const std::string before = testsupport::readFile(mec);
    struct Road {
        const char* phase;
        bool signal;
    };
    for (const Road road : {Road{"Decomposing", false}, Road{"Decomposing", true}, Road{"Surveying", false}}) {
        SCOPED_TRACE(fmt::format("{} {}", road.phase, road.signal ? "SIGTERM" : "@quit"));
        const std::string shown = fmt::format("import job: {} large spectra.txt ...", road.phase);
        fs::remove(stateFolder() / "trace.log");
        const fs::path go = dir_ / "go";
        fs::remove(go);
        // Nothing after the wait but the quit: a signal comes while the script still waits.
        const testsupport::Child child =
            start("@idle\n" + begin(file) + "@wait " + (road.signal ? (dir_ / "never").string() : go.string()) +
                      "\n@quit\n",
                  PELLAN_PROGRAM, {}, {"-f=" + mec.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (trace().find(shown) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool reached = trace().find(shown) != std::string::npos;
        EXPECT_TRUE(reached) << trace();
        const auto quit = std::chrono::steady_clock::now();
        if (road.signal || !reached) ::kill(child.pid, reached ? SIGTERM : SIGKILL);
        else testsupport::writeFile(go, "");
        const testsupport::Result r = wait(child);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
        if (!reached) continue;

        EXPECT_EQ(r.status, 0) << r.err;
        // Generous: the shutdown takes a moment, the decomposition it no longer waits for far longer.
        EXPECT_LT(seconds, 10.0);
        expectInOrder(trace(), {shown, fmt::format("import job dropped: {} large spectra.txt ...", road.phase),
                                "completed plugin shutdown"});
        EXPECT_EQ(trace().find("import job ended"), std::string::npos);
        EXPECT_EQ(testsupport::readFile(mec), before);
    }
}

}  // namespace
