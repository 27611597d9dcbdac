// Spectra self-modelling through the program: a 3-component spectra file imported by the test
// script, its SVD basis clicked in the data list, self-modelling requested and its completion
// handled (forged completions before it store nothing), the saved project listed by
// `pellan-project data`; and a run that quits while a completion is still on its way.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;
using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;

// A -> B -> C through three overlapping bands: 16 times by 24 wavelengths of rank 3.
double absorbance(int t, int w)
{
    const double k1 = 1.5, k2 = 0.4, x = 0.25 * t, wave = 400.0 + 10.0 * w;
    const double a = std::exp(-k1 * x);
    const double b = k1 / (k2 - k1) * (std::exp(-k1 * x) - std::exp(-k2 * x));
    const auto band = [&](double centre, double height) {
        return height * std::exp(-std::pow((wave - centre) / 40.0, 2));
    };
    return a * band(450, 1.0) + b * band(520, 0.8) + (1.0 - a - b) * band(580, 0.6);
}

class SelfModelProgram : public ImportProgramTest {
protected:
    fs::path spectraFile()
    {
        std::ostringstream text;
        text.precision(17);
        text << "time/w";
        for (int w = 0; w < 24; ++w) text << "\t" << 400 + 10 * w;
        for (int t = 0; t < 16; ++t) {
            text << "\n" << 0.25 * t;
            for (int w = 0; w < 24; ++w) text << "\t" << absorbance(t, w);
        }
        const fs::path file = dir_ / "abc.txt";
        testsupport::writeFile(file, text.str() + "\n");
        return file;
    }

    // The list entry of the SVD basis after the import: entries are the repository rows in order.
    int basisEntry(const fs::path& file)
    {
        Dump dump;
        const auto doc = runDumpAndSave(project(), importLines(file, 1, false), dump);
        const std::vector<kinetics::repo::RepositoryRow> rows =
            kinetics::repo::buildRepositoryRows(doc.repository, nullptr);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto* basis = doc.repository.getSpectralCollection(rows[i].id);
            if (rows[i].kind == 0 && basis && basis->intMetadata.count("spectralBasisSVD")) return static_cast<int>(i);
        }
        ADD_FAILURE() << "no SVD basis after the import";
        return -1;
    }
};

TEST_F(SelfModelProgram, SelfModellingTheImportedBasisStoresItsCollections)
{
    const fs::path file = spectraFile();
    const int entry = basisEntry(file);
    ASSERT_GE(entry, 0);
    const std::string imported = savedListing();
    ASSERT_EQ(linesStartingWith(imported, "spectral-collection ").size(), 2u) << imported;

    Dump dump;
    const fs::path before = dir_ / "before.txt";
    testsupport::Result result;
    runDumpAndSave(project(),
                   importLines(file, 1, false) +
                       // Forged completions find no result: nothing is stored.
                       "type=Mox_SelfModelComplete result=1\ntype=Mox_SelfModelComplete result=-1\n"
                       "type=Mox_SelfModelComplete result=abc\ntype=Mox_SelfModelComplete result=99999999999999999999\n"
                       "@idle\n@dump " + before.string() + "\n" +
                       "type=ZUIList_ItemClicked itemId=" + std::to_string(entry) + " toZUI=dataList\n@idle\n"
                       // @idle waits for the self-modelling task and its completion.
                       "type=Mox_RepoSVDSelfModel\n@idle\n",
                   dump, &result);
    const std::string listing = savedListing();

    // What the import stored is still there, and the self-model's collections beside it.
    for (const std::string& line : linesStartingWith(imported, "collection "))
        EXPECT_NE(listing.find(line), std::string::npos) << line;
    const auto collections = linesStartingWith(listing, "collection ");
    const auto spectral = linesStartingWith(listing, "spectral-collection ");
    const auto has = [](const std::vector<std::string>& lines, const std::string& part) {
        int n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(has(collections, "traces 0 source \"SVDModel Results "), 1) << listing;
    EXPECT_EQ(has(collections, "traces 3 source \"SVDModel: Amplitudes\""), 1) << listing;
    EXPECT_EQ(has(spectral, "matrices 3 source \"SVDModel: Components\""), 1) << listing;
    const auto traces = linesStartingWith(listing, "trace ");
    for (const char* name : {"\"C1\"", "\"C2\"", "\"C3\""})
        EXPECT_EQ(has(traces, std::string("points 16 sigma 0 normalize -1 name ") + name), 1) << name;
    EXPECT_EQ(has(linesStartingWith(listing, "matrix "), "times 24 wavelengths 1 name \"E"), 3) << listing;

    // Taken once by its token; the forged ones stored nothing.
    expectInOrder(trace(), {"Mox_SelfModelComplete: token 1 stored nothing",
                            "Mox_SelfModelComplete: result '-1' is no token",
                            "Mox_SelfModelComplete: result 'abc' is no token",
                            "Mox_SelfModelComplete: result '99999999999999999999' is no token",
                            "Mox_SelfModelComplete: token 1 stored, 0 earlier"});
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    // The basis is still the selection, so the button is offered again.
    ASSERT_TRUE(moxtest::has(dump, "repoSVDSelfModel"));
    EXPECT_FALSE(dump.at("repoSVDSelfModel").disabled);
    EXPECT_TRUE(moxtest::readDump(before).at("repoSVDSelfModel").disabled);
}

TEST_F(SelfModelProgram, QuittingWithACompletionOnItsWayEndsCleanly)
{
    const fs::path file = spectraFile();
    const int entry = basisEntry(file);
    ASSERT_GE(entry, 0);

    // The program's own allocations are checked for leaks, whatever the test run sets.
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string kept = old ? old : "";
    setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
    const testsupport::Result r =
        run("@idle\n" + importLines(file, 1, false) + "type=ZUIList_ItemClicked itemId=" + std::to_string(entry) +
                " toZUI=dataList\n@idle\ntype=Mox_RepoSVDSelfModel\n@quit\n",
            {"-f=" + project().string()});
    if (old) setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
    // The core logs through the default logger, which is the trace log.
    EXPECT_NE(trace().find("Self-model computation scheduled"), std::string::npos) << trace();
}

}  // namespace
