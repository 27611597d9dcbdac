// Beginning an import in process: the dialog's fields and state set from a surveyed file,
// the file chooser without a file, refusals that leave nothing pending, a pending import
// replaced by another file but kept for the same one, and 3D spectra shown with their axes,
// swapped or not, and stored in both layouts with their decomposition.

#include "plug_pellan/_mox/ui/data_import/import_begin.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "kinetics/data/trace_import.h"
#include "plug_pellan/_mox/panels/data_import/import_finish.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"

namespace {


// These tests drive the start of an import by sending messages and then reading what changed: the
// pending import or pending spectra, widgets made by hand, and the repository with its revision
// counter. Input files are written under `home_`, and their paths go into the message as
// `filespec`. Messages the program queues in response are collected with `takeQueue()`, which has
// to run before `count` or `projectui::boxes` can see them. The pending state and the file chooser
// hook live outside the fixture, so they are cleared or restored around each test.
class ImportBegin : public frametest::FrameTest {
protected:
    // Leftovers of an earlier test are dropped before the chooser is replaced. The replacement
    // only records the request, so no real chooser opens; the hook it displaces is kept for
    // `TearDown`.
    void SetUp() override
    {
        FrameTest::SetUp();
        releasePendingImport();
        releasePendingSpectra();
        requests().clear();
        previousChooser_ = zuiSetFileChooser([](const ZUIFileChooserRequest& r) { requests().push_back(r); });
    }
    // The earlier chooser goes back first, then both kinds of pending state are released, and the
    // base fixture is taken down last.
    void TearDown() override
    {
        zuiSetFileChooser(previousChooser_);
        releasePendingImport();
        releasePendingSpectra();
        FrameTest::TearDown();
    }

    // A function-local static lets the chooser lambda reach the list without capturing the
    // fixture. It outlives a single test, which is why `SetUp` empties it.
    static std::vector<ZUIFileChooserRequest>& requests()
    {
        static std::vector<ZUIFileChooserRequest> all;
        return all;
    }

    // The parent folder is created first, so `name` may contain a subfolder such as
    // `tmp/second.txt`. Reusing a name puts new bytes under the same path. The result is the full
    // path, ready to append to `filespec=`.
    std::string file(const char* name, const std::string& bytes)
    {
        std::filesystem::create_directories((home_ / name).parent_path());
        projectui::writeBytes(home_ / name, bytes);
        return (home_ / name).string();
    }

    // Tests take this number before an action and compare it afterwards; an equal value shows that
    // the repository was not edited in between.
    static std::uint64_t repositoryRevision() { return mox::session::stateOf(theSession()).repositoryRevision; }
    static kinetics::TraceRepository& repository() { return documentForInPlaceEdits().repository; }

private:
    ZUIFileChooser previousChooser_ = nullptr;
};

// Widgets are given stale values first, so that each expectation proves the import wrote the field
// and did not merely find it right.
TEST_F(ImportBegin, AFileSetsTheDialogAndBecomesThePendingImport)
{
    ZUI* dialog = make("importMapperDlg2");
    dialog->putS("reimportSource", "left over");
    dialog->putS("headerText", "left over");
    for (const char* name : {"importFilename2", "importWavelen2", "importTimeOffset2", "headerText"}) make(name);
    ZUI* averaging = make("importAvgN2");
    // Starts at 4 so that the expected 1 can only come from the import resetting the averaging.
    averaging->putI("val", 4);
    ZUI* drag = make("dragHorizontal");
    ZUI* series = make("importTypeSeries");
    ZUI* smh = make("importTypeSMH");
    // The other kind starts out selected; the import has to clear it as well as select the series
    // button.
    smh->putI("selected", 1);
    make("importTypeITC");

    // A concentration series under a header and a sigma line.
    const std::string path = file("series.txt",
                                  "Titration 4\r\n"
                                  "sigma, 0.1, 0.2, 0.3\r\n"
                                  "time, 0.5, 1, 2\r\n"
                                  "0, 1, 2, 3\r\n"
                                  "1, 4, 5, 6\r\n");
    // No `importDataType` is given here, and the series kind is still chosen for this file. The
    // wavelength 452.37 appears in its field as 452.
    send(("type=Mox_BeginImportData2 noImportUI=1 filespec=" + path + " wavelength=452.37").c_str());

    const PendingImport* pending = pendingImport();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->path, path);
    // The cells are split at the commas and lose the blank after each one: "time, 0.5, 1, 2" gives
    // "time", "0.5", "1", "2".
    EXPECT_EQ(pending->titles, (std::vector<std::string>{"time", "0.5", "1", "2"}));
    EXPECT_EQ(pending->averageSigma, (std::vector<std::string>{"sigma", "0.1", "0.2", "0.3"}));

    EXPECT_STREQ(findWidget("importFilename2")->getS("text", ""), path.c_str());
    EXPECT_EQ(averaging->getI("val", 0), 1);
    EXPECT_STREQ(findWidget("importWavelen2")->getS("text", ""), "452");
    EXPECT_STREQ(findWidget("importTimeOffset2")->getS("text", ""), "0");
    // The file's CR LF arrives as a plain line feed, and only the line above the sigma line counts
    // as header text.
    EXPECT_STREQ(findWidget("headerText")->getS("text", ""), "Titration 4\n");
    // Line indices count from zero: the header is 0, sigma 1, titles 2, and data 3 and 4, so the
    // count is 4 - 3 + 1 = 2. The four columns include time. The default of -9 matches no expected
    // value, so a key that was not set fails the check.
    EXPECT_EQ(dialog->getI("firstDataLineIndex", -9), 3);
    EXPECT_EQ(dialog->getI("lastDataLineIndex", -9), 4);
    EXPECT_EQ(dialog->getI("dataLineCount", -9), 2);
    EXPECT_EQ(dialog->getI("maxDataLineCols", -9), 4);
    EXPECT_EQ(dialog->getI("sigmaLine", -9), 1);
    EXPECT_EQ(dialog->getI("labelsLine", -9), 2);
    EXPECT_EQ(dialog->getI("importing2dSpectra", -9), 0);
    EXPECT_STREQ(dialog->getS("filename", ""), path.c_str());
    // The key has to be gone, not just emptied, which is why this asks `has` and does not compare
    // text.
    EXPECT_FALSE(dialog->has("reimportSource"));
    EXPECT_STREQ(dialog->getS("headerText", ""), "Titration 4\n");
    EXPECT_EQ(drag->hidden, 1);
    EXPECT_EQ(series->getI("selected", -1), 1);
    EXPECT_EQ(smh->getI("selected", -1), 0);
    // The file's folder is remembered for the next import.
    EXPECT_EQ(AppConfig::instance().mox.rawdataPath, (home_ / "*.txt").string());

    // The column check is queued, not run within `send`, so it can be counted only after the queue
    // is taken.
    takeQueue();
    EXPECT_EQ(count("Mox_ValidateImportColumnData2"), 1);
    EXPECT_TRUE(projectui::boxes(queued).empty());
}

TEST_F(ImportBegin, WithoutAFileTheChooserAsksForOne)
{
    // The remembered value is a folder with a pattern, and the chooser receives it unchanged.
    AppConfig::instance().mox.rawdataPath = "/data/runs/*.txt";
    send("type=Mox_BeginImportData2 importDataType=2");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].title, "Import File");
    EXPECT_EQ(requests()[0].path, "/data/runs/*.txt");
    EXPECT_EQ(requests()[0].openMode, 1);
    // The chooser hands back the original message, so the requested kind survives the user's
    // choice of a file.
    EXPECT_EQ(requests()[0].okMsg, "type=Mox_BeginImportData2 importDataType=2");
    EXPECT_EQ(pendingImport(), nullptr);
    takeQueue();
    EXPECT_EQ(count("Mox_ValidateImportColumnData2"), 0);

    // An unknown kind is ignored.
    send("type=Mox_BeginImportData2 importDataType=3");
    // Still the one request from before: kind 3 opened no second chooser.
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ImportBegin, RefusedFilesLeaveNothingPendingAndTheRepositoryAsItWas)
{
    // A first line of `fields` words above a small table.
    const auto wideHeader = [](int fields) {
        // The words are "w1" to "w" plus the count, parted by single blanks, so `wideHeader(3)`
        // begins with "w1 w2 w3". Only the first line is wide; the table below it has two columns.
        std::string text = "w1";
        for (int k = 2; k <= fields; ++k) text += " w" + std::to_string(k);
        return text + "\ntime A\n0 1\n1 2\n";
    };
    // The leading 0 plus 1 to 200 makes 201 values per line, and the line is used twice.
    std::string row = "0";
    for (int k = 1; k <= 200; ++k) row += " " + std::to_string(k);
    const std::string tooManyColumns = row + "\n" + row + "\n";

    struct Case {
        const char* name;
        std::string text;
        int kind;
        std::string box;
    };
    // Each case fails for its own reason: 2001 words is one over the limit checked below, "noWave"
    // asks for kind 2 from a file titled "time", and "columns" is plain numbers but too many per
    // line.
    const std::vector<Case> cases = {
        {"wide", wideHeader(2001), 0, std::string(kinetics::kTooManyFieldsText)},
        {"noWave", "time,A\n0,1\n1,2\n", 2,
         "You are attempting to import 2D spectra, but the 'wave' column title does not exist."},
        {"columns", tooManyColumns, 0, "The data appears to be in an unsupported format."},
    };
    const std::uint64_t revision = repositoryRevision();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path. That works because a refusal leaves nothing pending;
        // a pending import of this path would be kept and the new text not read.
        const std::string path = file("refused.txt", c.text);
        send(("type=Mox_BeginImportData2 filespec=" + path + " importDataType=" + std::to_string(c.kind)).c_str());
        EXPECT_EQ(pendingImport(), nullptr);
        takeQueue();
        projectui::expectOneBox(queued, "Invalid Format", c.box, true);
        EXPECT_EQ(count("Mox_ValidateImportColumnData2"), 0);
    }
    // 2000 fields on the first line pass that check.
    send(("type=Mox_BeginImportData2 noImportUI=1 filespec=" + file("w.txt", wideHeader(2000))).c_str());
    takeQueue();
    EXPECT_NE(pendingImport(), nullptr);
    EXPECT_TRUE(projectui::boxes(queued).empty());
    // The revision was taken before the first case, so this also covers the accepted file:
    // beginning an import does not edit the repository.
    EXPECT_EQ(repositoryRevision(), revision);
    EXPECT_TRUE(repository().traces.empty());
}

TEST_F(ImportBegin, AnUnreadableFileSaysWhyAlsoWithoutTheDialog)
{
    // This path is never written, so opening it fails.
    const std::string missing = (home_ / "missing.txt").string();
    send(("type=Mox_BeginImportData2 filespec=" + missing).c_str());
    EXPECT_EQ(pendingImport(), nullptr);
    takeQueue();
    projectui::expectOneBox(queued, "Import Failed",
                            "The file " + missing + " could not be read: No such file or directory", false);
    // A missing file leaves the remembered folder alone.
    EXPECT_TRUE(AppConfig::instance().mox.rawdataPath.empty());

    // `noImportUI=1` suppresses the dialog but not the error box; the same text is expected again.
    send(("type=Mox_BeginImportData2 noImportUI=1 filespec=" + missing).c_str());
    takeQueue();
    projectui::expectOneBox(queued, "Import Failed",
                            "The file " + missing + " could not be read: No such file or directory", false);
    EXPECT_EQ(pendingImport(), nullptr);
}

TEST_F(ImportBegin, AnotherFileReplacesThePendingImportTheSameFileDoesNot)
{
    const std::string first = file("first.txt", "time,A\n0,1\n1,2\n");
    const std::string second = file("tmp/second.txt", "time,P,Q\n0,1,2\n1,3,4\n");
    send(("type=Mox_BeginImportData2 noImportUI=1 filespec=" + first).c_str());
    ASSERT_NE(pendingImport(), nullptr);
    // Time counts as a column, so "time,A" gives 2.
    EXPECT_EQ(pendingImport()->survey.table.columnCount, 2u);

    // The file lies in `tmp/` and is marked with `tmpPath=1`; the remembered folder checked below
    // must stay that of the first file.
    send(("type=Mox_BeginImportData2 noImportUI=1 filespec=" + second + " tmpPath=1").c_str());
    ASSERT_NE(pendingImport(), nullptr);
    EXPECT_EQ(pendingImport()->path, second);
    EXPECT_EQ(pendingImport()->titles, (std::vector<std::string>{"time", "P", "Q"}));
    // A temporary file is not remembered as the folder of measured data.
    EXPECT_EQ(AppConfig::instance().mox.rawdataPath, (home_ / "*.txt").string());

    // The same file again shows the stored state without reading the file anew.
    projectui::writeBytes(second, "time,X\n0,1\n");
    // Made only now, so its hidden flag can come only from the next message, which shows that the
    // dialog is set again although the file is not read.
    make("dragHorizontal");
    // Takes away the checks queued by the first two imports, so the count of 1 below belongs to
    // the repeated message alone.
    takeQueue();
    send(("type=Mox_BeginImportData2 noImportUI=1 filespec=" + second).c_str());
    ASSERT_NE(pendingImport(), nullptr);
    EXPECT_EQ(pendingImport()->titles, (std::vector<std::string>{"time", "P", "Q"}));
    EXPECT_EQ(findWidget("dragHorizontal")->hidden, 1);
    takeQueue();
    EXPECT_EQ(count("Mox_ValidateImportColumnData2"), 1);

    // So does a request without a file, next to the chooser.
    send("type=Mox_BeginImportData2 noImportUI=1");
    // The chooser opens even with `noImportUI=1`, and asking for a file does not discard the
    // import already pending.
    EXPECT_EQ(requests().size(), 1u);
    ASSERT_NE(pendingImport(), nullptr);
    EXPECT_EQ(pendingImport()->path, second);
    takeQueue();
    EXPECT_EQ(count("Mox_ValidateImportColumnData2"), 1);
}

// The rank-two matrix 6 u1 v1' + 3 u2 v2' with u1 = (1,1,1,1)/2, u2 = (1,1,-1,-1)/2 over the
// times 0..3 and v1 = (1,2,2)/3, v2 = (2,1,-2)/3 over the wavelengths 400, 500, 600.
const std::vector<double> kSpectraValues = {2, 2.5, 1, 2, 2.5, 1, 0, 1.5, 3, 0, 1.5, 3};
// One line per time. At time 0 the two terms are 6 * 1/2 * (1,2,2)/3 = (1,2,2) and 3 * 1/2 *
// (2,1,-2)/3 = (1,0.5,-1), together 2, 2.5, 1. From time 2 the second term changes sign, giving 0,
// 1.5, 3.
constexpr const char* kTimeRows =
    "Flash run 2\n"
    "time/w\t400\t500\t600\n"
    "0\t2\t2.5\t1\n"
    "1\t2\t2.5\t1\n"
    "2\t0\t1.5\t3\n"
    "3\t0\t1.5\t3\n";
// The same numbers turned round, with one line per wavelength, blanks for tabs and no header line.
// The line of 400 holds the first column of the table above: 2, 2, 0, 0.
constexpr const char* kWaveRows =
    "wave/t 0 1 2 3\n"
    "400 2 2 0 0\n"
    "500 2.5 2.5 1.5 1.5\n"
    "600 1 1 3 3\n";

// Entries equal up to one common sign, as singular vectors are.
void expectUpToSign(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    // The first entries decide the sign for the whole vector, so `expected[0]` must not be zero.
    // With -0.5 against 0.5 the product is negative and every actual entry is flipped before
    // comparing.
    const double sign = actual[0] * expected[0] < 0 ? -1.0 : 1.0;
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(sign * actual[i], expected[i], 1e-9) << i;
}

TEST_F(ImportBegin, SpectraInEitherLayoutStoreTheSameMatrixAndItsDecomposition)
{
    for (const auto& [name, text, header] : {std::tuple{"time.txt", kTimeRows, "Flash run 2\n"},
                                             std::tuple{"wave.txt", kWaveRows, ""}}) {
        SCOPED_TRACE(name);
        // The second layout has to start from an empty repository, or the check that nothing is
        // stored before the message would meet the first layout's matrix.
        reset();
        const std::string path = file(name, text);
        send(("type=Mox_BeginImportData2 importDataType=1 filespec=" + path).c_str());
        // Kind 1 keeps its state in `pendingSpectra()`, not in the pending import that the mapping
        // dialog uses.
        EXPECT_EQ(pendingImport(), nullptr);
        // First the box of the axes, and nothing stored.
        takeQueue();
        const std::vector<projectui::Box> shown = projectui::boxes(queued);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Import 3D Spectra");
        EXPECT_NE(shown[0].text.find("Time: 4 values, 0 to 3"), std::string::npos) << shown[0].text;
        EXPECT_NE(shown[0].text.find("Wavelength: 3 values, 400 to 600"), std::string::npos) << shown[0].text;
        EXPECT_EQ(shown[0].okMsg, "type=Mox_SpectraImportStore");
        EXPECT_TRUE(repository().spectralMatrices.empty());
        ASSERT_NE(pendingSpectra(), nullptr);
        // Sends by hand what the box's OK button would send, as `okMsg` above shows. The pending
        // spectra are used up by it.
        send("type=Mox_SpectraImportStore");
        EXPECT_EQ(pendingSpectra(), nullptr);
        takeQueue();
        EXPECT_TRUE(projectui::boxes(queued).empty());
        EXPECT_EQ(count("Mox_UpdateProjectDataList"), 1);

        const std::vector<int> ids = repository().spectralCollectionIdsInOrder(true);
        ASSERT_FALSE(ids.empty());
        const spectra::SpectralCollection& collection = *repository().getSpectralCollection(ids.front());
        ASSERT_EQ(collection.matrixIds.size(), 1u);
        EXPECT_EQ(collection.stringMetadata.at("source"), path);
        // `rfind` with position 0 can match only at the start, so a result of 0 means the text
        // begins with "Spectra: ".
        EXPECT_EQ(collection.stringMetadata.at("optime").rfind("Spectra: ", 0), 0u);
        EXPECT_EQ(collection.intMetadata.at("dimensions"), 3);
        EXPECT_EQ(collection.intMetadata.at("repo_import"), 1);
        EXPECT_EQ(collection.intMetadata.at("plot"), 1);
        // A file without a header gets no `headerText` key at all, not an empty one.
        if (*header) EXPECT_EQ(collection.stringMetadata.at("headerText"), header);
        else EXPECT_EQ(collection.stringMetadata.count("headerText"), 0u);

        const spectra::SpectralMatrix& matrix = *repository().getSpectralMatrix(collection.matrixIds[0]);
        EXPECT_EQ(matrix.times, (std::vector<double>{0, 1, 2, 3}));
        EXPECT_EQ(matrix.wavelengths, (std::vector<double>{400, 500, 600}));
        // The values run time by time, with the three wavelengths together, whichever way round
        // the file was written. Hence one expected vector serves both layouts.
        EXPECT_EQ(matrix.values, kSpectraValues);
        EXPECT_EQ(matrix.stringMetadata.at("name"), "A");
        EXPECT_EQ(matrix.stringMetadata.at("source"), path);
        EXPECT_EQ(matrix.stringMetadata.at("optime"), collection.stringMetadata.at("optime"));
        EXPECT_EQ(matrix.intMetadata.at("repo_import"), 1);
        EXPECT_EQ(matrix.intMetadata.at("plot"), 1);

        // Two components; the third singular value is zero.
        const kinetics::TraceCollectionInfo* amplitudes =
            repository().getCollection(static_cast<int>(collection.intMetadata.at("idU")));
        ASSERT_NE(amplitudes, nullptr);
        const std::vector<const kinetics::Trace*> u = repository().getTracesInCollection(amplitudes->id);
        ASSERT_EQ(u.size(), 2u);
        const std::vector<const spectra::SpectralMatrix*> vt =
            repository().getMatricesInCollection(static_cast<int>(collection.intMetadata.at("idVt")));
        ASSERT_EQ(vt.size(), 2u);
        // The u and v vectors behind the matrix are orthonormal, so the factors 6 and 3 are
        // themselves the singular values, largest first.
        const double singular[] = {6, 3};
        const std::vector<std::vector<double>> courses = {{0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, -0.5, -0.5}};
        const std::vector<std::vector<double>> spectra = {{1. / 3, 2. / 3, 2. / 3}, {2. / 3, 1. / 3, -2. / 3}};
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            // Names count from one: `k` = 0 is "U1" and pairs with "Vt1".
            EXPECT_EQ(u[k]->properties().stringProperties.at("name"), "U" + std::to_string(k + 1));
            EXPECT_NEAR(u[k]->properties().doubleProperties.at("singularValue"), singular[k], 1e-9);
            EXPECT_EQ(u[k]->time(), matrix.times);
            expectUpToSign(u[k]->data(), courses[k]);
            EXPECT_EQ(vt[k]->stringMetadata.at("name"), "Vt" + std::to_string(k + 1));
            EXPECT_NEAR(vt[k]->doubleMetadata.at("singularValue"), singular[k], 1e-9);
            expectUpToSign(vt[k]->values, spectra[k]);
        }
    }
}

// Swap turns the pending matrix round and shows the box again; Import then stores it that way,
// decomposed as stored. Cancel, or another file, stores nothing.
TEST_F(ImportBegin, SpectraAxesAreSwappedBeforeStoringOrTheImportIsCancelled)
{
    // Wavelengths along the first line, times down the column, a number top-left.
    const std::string path = file("turned.txt", "0\t300\t400\t500\n0\t1\t2\t3\n10\t4\t5\t6\n");
    send(("type=Mox_BeginImportData2 importDataType=1 filespec=" + path).c_str());
    takeQueue();
    ASSERT_EQ(projectui::boxes(queued).size(), 1u);
    // With only a number in the corner, the first line is initially taken as time, which is wrong
    // for this file and gives the swap something to correct.
    EXPECT_NE(projectui::boxes(queued)[0].text.find("Time: 3 values, 300 to 500 (the first line)"), std::string::npos);
    send("type=Mox_SpectraImportSwap");
    takeQueue();
    const std::vector<projectui::Box> swapped = projectui::boxes(queued);
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_NE(swapped[0].text.find("Time: 2 values, 0 to 10 (the first column)"), std::string::npos) << swapped[0].text;
    EXPECT_NE(swapped[0].text.find("Wavelength: 3 values, 300 to 500 (the first line)"), std::string::npos);
    // Swapping changes only the pending matrix; the repository stays empty until the store
    // message.
    EXPECT_TRUE(repository().spectralMatrices.empty());
    send("type=Mox_SpectraImportStore");
    takeQueue();
    const std::vector<int> ids = repository().spectralCollectionIdsInOrder(true);
    ASSERT_FALSE(ids.empty());
    const spectra::SpectralCollection& collection = *repository().getSpectralCollection(ids.front());
    const spectra::SpectralMatrix& matrix = *repository().getSpectralMatrix(collection.matrixIds[0]);
    EXPECT_EQ(matrix.times, (std::vector<double>{0, 10}));
    EXPECT_EQ(matrix.wavelengths, (std::vector<double>{300, 400, 500}));
    // After the swap each file line is one time: 1, 2, 3 at time 0 and 4, 5, 6 at time 10.
    EXPECT_EQ(matrix.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The decomposition is of the matrix as stored: amplitudes over its two times.
    const kinetics::TraceCollectionInfo* amplitudes =
        repository().getCollection(static_cast<int>(collection.intMetadata.at("idU")));
    ASSERT_NE(amplitudes, nullptr);
    for (const kinetics::Trace* u : repository().getTracesInCollection(amplitudes->id)) EXPECT_EQ(u->time(), matrix.times);

    // Two ways to drop pending spectra: the cancel message, and beginning an import of another
    // kind, here even from the same path. The first entry is spelled as a `std::string` so that
    // both list elements have one type.
    for (const std::string& end :
         {std::string("type=Mox_SpectraImportCancel"), "type=Mox_BeginImportData2 importDataType=2 filespec=" + path}) {
        SCOPED_TRACE(end);
        // Taken anew in each round, since the store earlier in this test has already edited the
        // repository.
        const std::uint64_t revision = repositoryRevision();
        send(("type=Mox_BeginImportData2 importDataType=1 filespec=" + path).c_str());
        ASSERT_NE(pendingSpectra(), nullptr);
        send(end.c_str());
        EXPECT_EQ(pendingSpectra(), nullptr);
        // With nothing pending, a late store message must leave the revision as it was.
        send("type=Mox_SpectraImportStore");
        EXPECT_EQ(repositoryRevision(), revision);
        releasePendingImport();
    }
}

TEST_F(ImportBegin, SpectraWithARepeatedTimeAreRefusedAndNothingIsStored)
{
    const std::uint64_t revision = repositoryRevision();
    // The corner "wave/t" puts times along the first line, so 0.1 occurs twice on the time axis
    // while the wavelengths 400 and 500 differ.
    const std::string path = file("repeat.txt", "wave/t 0 0.1 0.1\n400 1 2 3\n500 4 5 6\n");
    send(("type=Mox_BeginImportData2 importDataType=1 filespec=" + path).c_str());
    takeQueue();
    const std::vector<projectui::Box> shown = projectui::boxes(queued);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Invalid Format");
    EXPECT_TRUE(shown[0].highlighted);
    EXPECT_NE(shown[0].text.find("no duplicate values"), std::string::npos);
    // No refresh of the project list is queued, because the refusal comes before anything is
    // stored.
    EXPECT_EQ(count("Mox_UpdateProjectDataList"), 0);
    EXPECT_EQ(pendingImport(), nullptr);
    EXPECT_EQ(repositoryRevision(), revision);
    EXPECT_TRUE(repository().spectralMatrices.empty());
    EXPECT_TRUE(repository().spectralCollections.empty());
}

}  // namespace
