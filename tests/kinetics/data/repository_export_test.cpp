/*
 * Exports collections from a repository to text files and compares the result with files on disk
 * or with literal text. Three exporters are covered: one for traces, one for spectral matrices,
 * and one that writes single spectra as neighbouring columns. Each returns 0 on success and -1 on
 * failure. Tests first fill a repository through small builders, then export into a directory of
 * their own, which is removed afterwards. The failure tests also check whether a refused export
 * leaves a file behind.
 */
#include "kinetics/data/repository_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kinetics/data/repository_operations.h"

namespace {

namespace fs = std::filesystem;
using kinetics::Trace;
using kinetics::TraceRepository;
using kinetics::repo::exportCollectionAsText;
using kinetics::repo::exportSpectralCollectionAsText;
using kinetics::repo::exportSpectraSideBySideAsText;

std::string readFile(const fs::path& path)
{
    // Binary mode keeps line ends as they are, so comparisons see the exact bytes. A file that
    // cannot be opened reads as an empty string, so existence has to be checked separately where
    // it matters.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string expectedFile(const char* name)
{
    // The macro PELLAN_TEST_DATA has to be supplied by the build as the directory of the expected
    // files.
    return readFile(fs::path(PELLAN_TEST_DATA) / "export" / name);
}

Trace makeExportTrace(std::size_t rows, const std::vector<double>& times, const std::vector<double>& values)
{
    Trace t(rows);
    // Values are given column by column: with two rows, column 1 takes values 2 and 3. The list
    // must hold rows times columns numbers, since the iterators are not checked against its end.
    for (std::size_t c = 0; c < times.size(); ++c)
        t.addColumn(times[c], std::vector<double>(values.begin() + c * rows, values.begin() + (c + 1) * rows));
    return t;
}

int addCollection(TraceRepository& r, std::vector<int> members)
{
    kinetics::TraceCollectionInfo c;
    c.traceIds = std::move(members);
    return r.addCollection(std::move(c));
}

int addSpectralCollection(TraceRepository& r, std::vector<std::int32_t> members)
{
    spectra::SpectralCollection c;
    c.matrixIds = std::move(members);
    return r.addSpectralCollection(std::move(c));
}

struct RepositoryExport : ::testing::Test {
    void SetUp() override
    {
        // The process id keeps parallel runs apart, and the test name keeps tests within one
        // process apart.
        dir = fs::path(::testing::TempDir()) /
              ("repository_export_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Exports with and without header and compares with <stem>_header.txt and <stem>_plain.txt.
    template <class Export>
    void expectBothForms(Export exportText, const TraceRepository& r, int id, const std::string& stem)
    {
        for (const bool header : {true, false}) {
            SCOPED_TRACE(header ? "with header" : "without header");
            const std::string expected = stem + (header ? "_header.txt" : "_plain.txt");
            const fs::path out = dir / expected;
            // A failed assertion leaves this helper, not the calling test, so the plain form is
            // not tried after the header form has failed to export.
            ASSERT_EQ(exportText(r, id, out.string(), header), 0);
            EXPECT_EQ(readFile(out), expectedFile(expected.c_str()));
        }
    }

    fs::path dir;
};

// A one-row trace named "A" with 3 columns and an unnamed three-row trace with 5 columns,
// behind a member id that names nothing.
int twoTraceCollection(TraceRepository& r)
{
    // Three columns here against five in the other trace make the two run out at different lines.
    Trace a = makeExportTrace(1, {0, 0.5, 1}, {1, 0.0001, 1e-5});
    a.properties().stringProperties["name"] = "A";
    Trace b = makeExportTrace(3, {0.1, 0.6, 1.1, 2e6, 1234567},
                        {1.0 / 3, -2.5, 100,                  //
                         123456, 1234567, 0,                  //
                         0.1, 0.2, 0.3,                       //
                         -0.000123, 1e10, 42,                 //
                         3.14159265, 2.718281828, -1e-300});
    const int ia = r.add(std::move(a));
    const int ib = r.add(std::move(b));
    return addCollection(r, {999, ia, ib});
}

TEST_F(RepositoryExport, CollectionMatchesHandWrittenFiles)
{
    TraceRepository r;
    expectBothForms(exportCollectionAsText, r, twoTraceCollection(r), "collection");
}

// Values that six digits would merge or round: neighbouring millisecond times of a long
// run, sums off by one unit in the last place, infinities and a subnormal.
TEST_F(RepositoryExport, CollectionNumbersReadBackExactly)
{
    TraceRepository r;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> times = {10000.001, 10000.002, 10000.003};
    // The first value is 0.30000000000000004 and the second is the next double after 1. The last
    // but one is the smallest positive double, which becomes zero if its exponent is lost.
    const std::vector<double> values = {0.1 + 0.2, std::nextafter(1.0, 2.0), inf, -inf, 4.9e-324, -1.0 / 3};
    const int c = addCollection(r, {r.add(makeExportTrace(2, times, values))});
    const fs::path out = dir / "out.txt";
    ASSERT_EQ(exportCollectionAsText(r, c, out.string(), false), 0);

    std::istringstream lines(readFile(out));
    std::string line;
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream cells(line);
        std::string cell;
        // Cells are parsed with strtod because it also accepts the text of infinities, which
        // reading a double from a stream does not.
        std::vector<double> read;
        while (std::getline(cells, cell, '\t')) read.push_back(std::strtod(cell.c_str(), nullptr));
        ASSERT_EQ(read.size(), 3u) << line;
        EXPECT_EQ(read[0], times[i]) << line;
        EXPECT_EQ(read[1], values[2 * i]) << line;
        EXPECT_EQ(read[2], values[2 * i + 1]) << line;
    }
    // A further line, even an empty one, would fail here.
    EXPECT_FALSE(std::getline(lines, line));
}

TEST_F(RepositoryExport, CollectionTitlesOfNamedMultiRowTraces)
{
    TraceRepository r;
    Trace b = makeExportTrace(2, {-0.25}, {7, 8});
    b.properties().stringProperties["name"] = "B";
    const int c = addCollection(r, {r.add(makeExportTrace(1, {3}, {9})), r.add(std::move(b))});
    const fs::path out = dir / "out.txt";
    ASSERT_EQ(exportCollectionAsText(r, c, out.string(), true), 0);
    // The unnamed trace gets its title from its position, and the named one with two rows gets a
    // numbered title for each row. There is one time column, taken from the first trace: 3 is
    // written and the -0.25 of the second trace is not.
    EXPECT_EQ(readFile(out), "Time\tTrace1\tB_1\tB_2\n3\t9\t7\t8\n");
}

TEST_F(RepositoryExport, CollectionWithoutTracesWritesEmptyFile)
{
    TraceRepository r;
    const int c = addCollection(r, {404});
    const fs::path out = dir / "out.txt";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the export. The export has to empty the file even though it has nothing to write.
    std::ofstream(out) << "old content";
    EXPECT_EQ(exportCollectionAsText(r, c, out.string(), true), 0);
    // The empty string read below could also come from a missing file, so existence is checked
    // first.
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(readFile(out), "");
}

TEST_F(RepositoryExport, CollectionFailures)
{
    TraceRepository r;
    const int c = twoTraceCollection(r);
    const fs::path absent = dir / "absent.txt";
    // An unknown collection is refused before the file is created.
    EXPECT_EQ(exportCollectionAsText(r, 12345, absent.string(), true), -1);
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ(exportCollectionAsText(r, c, (dir / "no_such_dir" / "x.txt").string(), true), -1);
    // A directory cannot be opened as an output file. The missing directory in the case before is
    // not created either.
    EXPECT_EQ(exportCollectionAsText(r, c, dir.string(), true), -1);
}

spectra::SpectralMatrix twoByThree()
{
    spectra::SpectralMatrix m;
    m.times = {0.5, 10};
    m.wavelengths = {400, 550.5, 700};
    // The counts repeat the axis lengths and must agree with them: 2 times 3 gives the six values
    // below. The failure cases break these relations one at a time.
    m.timeCount = 2;
    m.wavelengthCount = 3;
    m.values = {0.001, -1.5e-7, 2, 1e6, 999999, 0.25};
    return m;
}

TEST_F(RepositoryExport, SpectralCollectionMatchesHandWrittenFiles)
{
    TraceRepository r;
    const int first = r.addSpectralMatrix(twoByThree());
    spectra::SpectralMatrix other = twoByThree();
    // The second matrix has the same axes but 99 throughout, so its values would stand out if they
    // reached the output.
    other.values.assign(6, 99.0);
    const int c = addSpectralCollection(r, {first, r.addSpectralMatrix(other)});
    expectBothForms(exportSpectralCollectionAsText, r, c, "matrix_collection");
}

TEST_F(RepositoryExport, SpectralCollectionFailures)
{
    TraceRepository r;
    const int empty = addSpectralCollection(r, {});
    const int good = addSpectralCollection(r, {r.addSpectralMatrix(twoByThree())});
    const fs::path untouched = dir / "untouched.txt";
    // Refused before the file is created.
    EXPECT_EQ(exportSpectralCollectionAsText(r, 12345, untouched.string(), true), -1);
    EXPECT_EQ(exportSpectralCollectionAsText(r, empty, untouched.string(), true), -1);
    EXPECT_FALSE(fs::exists(untouched));
    EXPECT_EQ(exportSpectralCollectionAsText(r, good, (dir / "no_such_dir" / "x.txt").string(), true), -1);

    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*spoil)(spectra::SpectralMatrix&);
    };
    const Case cases[] = {
        {"no times", [](spectra::SpectralMatrix& m) { m.times.clear(); }},
        {"no wavelengths", [](spectra::SpectralMatrix& m) { m.wavelengths.clear(); }},
        {"value count", [](spectra::SpectralMatrix& m) { m.values.pop_back(); }},
        {"more times than counted", [](spectra::SpectralMatrix& m) { m.times.push_back(20); }},
        {"more wavelengths than counted", [](spectra::SpectralMatrix& m) { m.wavelengths.push_back(800); }},
        {"negative counts", [](spectra::SpectralMatrix& m) {
             // The product of -2 and -3 is still 6, the number of values. A check of the product
             // alone would accept this matrix, so the counts must also be compared with the axes.
             m.timeCount = -2;
             m.wavelengthCount = -3;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new valid matrix, so its one change is the sole reason for the
        // refusal.
        spectra::SpectralMatrix m = twoByThree();
        c.spoil(m);
        const int id = addSpectralCollection(r, {r.addSpectralMatrix(m)});
        EXPECT_EQ(exportSpectralCollectionAsText(r, id, (dir / "bad.txt").string(), true), -1);
    }
    // The first member decides, even when a later one is a good matrix.
    const int firstMissing = addSpectralCollection(r, {404, r.getSpectralCollection(good)->matrixIds[0]});
    EXPECT_EQ(exportSpectralCollectionAsText(r, firstMissing, (dir / "bad.txt").string(), true), -1);
}

// A spectrum of one time on the wavelengths 400, 550.5 and 700.
spectra::SpectralMatrix singleSpectrum(std::vector<double> values)
{
    spectra::SpectralMatrix m;
    m.times = {0};
    m.wavelengths = {400, 550.5, 700};
    m.timeCount = 1;
    m.wavelengthCount = 3;
    // The number of values is not checked against the axis, which lets a test build an
    // inconsistent spectrum on purpose.
    m.values = std::move(values);
    return m;
}

TEST_F(RepositoryExport, SingleSpectraSideBySide)
{
    TraceRepository r;
    const int three = addSpectralCollection(r, {r.addSpectralMatrix(singleSpectrum({1, 2, 3})),
                                                r.addSpectralMatrix(singleSpectrum({0.1, -2.5e-7, 1e6})),
                                                r.addSpectralMatrix(singleSpectrum({7, 8, 9}))});
    const fs::path out = dir / "components.txt";
    ASSERT_EQ(exportSpectraSideBySideAsText(r, three, out.string()), 0);
    // There is a line for each wavelength, and the spectra follow in member order without a title
    // line. The second spectrum supplies 0.1, -2.5e-07 and 1000000, the third column of cells.
    EXPECT_EQ(readFile(out), "400\t1\t0.1\t7\n550.5\t2\t-2.5e-07\t8\n700\t3\t1000000\t9\n");

    // Self-modelled components keep each spectrum along the time axis over one placeholder
    // wavelength; they go side by side over that axis like the others, beside one of those.
    const std::vector<int> kept = kinetics::repo::createComponentSpectra(r, {{4, 5, 6}, {-1, 0, 1}},
                                                                         {400, 550.5, 700}, {}, {});
    // The two self-modelled spectra come first and an ordinary one last, so both layouts have to
    // agree on the wavelength axis before they can share lines.
    const int mixed = addSpectralCollection(r, {kept[0], kept[1], r.getSpectralCollection(three)->matrixIds[0]});
    const fs::path components = dir / "self_model.txt";
    ASSERT_EQ(exportSpectraSideBySideAsText(r, mixed, components.string()), 0);
    EXPECT_EQ(readFile(components), "400\t4\t-1\t1\n550.5\t5\t0\t2\n700\t6\t1\t3\n");

    // Refused, with no file written: not single spectra, another wavelength axis, a missing
    // or inconsistent member, no members, no such collection.
    spectra::SpectralMatrix shifted = singleSpectrum({1, 2, 3});
    // The axis keeps its length and differs in one wavelength, so comparing lengths would not be
    // enough to refuse it.
    shifted.wavelengths[1] = 551;
    spectra::SpectralMatrix short_ = singleSpectrum({1, 2});
    // In four of the refused collections this good spectrum comes first, so the refusal must come
    // from the second member. Unlike the matrix export, this one cannot judge by the first member
    // alone.
    const int first = r.getSpectralCollection(three)->matrixIds[0];
    const std::vector<std::pair<const char*, int>> refused = {
        {"two times", addSpectralCollection(r, {first, r.addSpectralMatrix(twoByThree())})},
        {"wavelengths", addSpectralCollection(r, {first, r.addSpectralMatrix(shifted)})},
        {"missing", addSpectralCollection(r, {first, 404})},
        {"inconsistent", addSpectralCollection(r, {first, r.addSpectralMatrix(short_)})},
        {"empty", addSpectralCollection(r, {})},
        {"absent", 12345},
    };
    const fs::path untouched = dir / "untouched.txt";
    for (const auto& [name, id] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(exportSpectraSideBySideAsText(r, id, untouched.string()), -1);
        // The members are checked before the file is opened, so a refusal leaves nothing on disk.
        EXPECT_FALSE(fs::exists(untouched));
    }
    // The collection is the one exported successfully above, so the missing directory is what
    // makes this call fail.
    EXPECT_EQ(exportSpectraSideBySideAsText(r, three, (dir / "no_such_dir" / "x.txt").string()), -1);
}

} // namespace
