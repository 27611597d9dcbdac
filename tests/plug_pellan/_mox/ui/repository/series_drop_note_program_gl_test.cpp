// A drop on a concentration series says what it assigned: a line under the experiment's
// observables names the traces and the members they went to by their series values, also
// when single files dropped one after another replace each other on one member; the plot
// legend and the exported data table name the members by value. Rows are dropped with the
// messages a mouse drag queues, and once by a real drag (xdotool); the dump, the saved
// project and the export are read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/data_drag_ends.h"
#include "plug_pellan/_mox/ui/support/export_program.h"
#include "plug_pellan/_mox/ui/support/real_input.h"
#include "plug_pellan/_mox/ui/support/series_projects.h"

namespace {

namespace fs = std::filesystem;

using moxtest::Document;
using moxtest::Dump;

constexpr const char* kNote = "Mox_ExperimentDropNote0";
// The experiment's plot shown beside the panels, so its legend has a width.
const std::string kShowPlots = "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                               "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n@frames 5\n";

// Experiment 0 a series of five on L: 1, 3, 9, 27, 54.
void makeSeries(Document& document) { moxtest::makeConcentrationSeries(document, {1, 3, 9, 27, 54}); }

// A file of one time column and one column per name.
void writeColumns(const fs::path& file, const std::vector<std::string>& names)
{
    std::string text = "time";
    for (const std::string& name : names) text += "\t" + name;
    for (int t = 0; t < 3; ++t) {
        text += "\n" + std::to_string(t);
        for (std::size_t k = 0; k < names.size(); ++k) text += "\t" + std::to_string(t + k + 1);
    }
    testsupport::writeFile(file, text + "\n");
}

using moxtest::importedCollection;
using moxtest::seriesMemberTraces;

int collectionId(const Document& d, const std::string& stem)
{
    const kinetics::TraceCollectionInfo* c = importedCollection(d, stem);
    return c ? c->id : -1;
}

class SeriesDropNoteTest : public moxtest::ExportProgramTest {
protected:
    // The lines a mouse drag of the collection's row onto observable 0 queues, found in the
    // dump of a run that stops before the drag.
    std::string dragLines(const fs::path& project, const std::string& before, int collection)
    {
        Dump dump;
        runDumpAndSave(project, before, dump);
        const auto [emitter, acceptor] = moxtest::dataDragEnds(moxtest::readDumpRows(dumpFile()),
                                                               "DataRepoItemExpDesc" + std::to_string(collection));
        EXPECT_FALSE(emitter.empty()) << collection;
        EXPECT_FALSE(acceptor.empty());
        return "type=Mox_RepoDataDragInitHandler fromZUI=" + emitter + "\n@idle\n" +
               "type=Mox_RepoDataDragAcceptHandler zuiAccept=" + acceptor +
               " dragAcceptObjectType=repoData fromZUI=" + emitter + "\n" +
               "type=Mox_RepoDataDragEndHandler cancel=0 fromZUI=" + emitter + "\n@idle\n";
    }
};

TEST_F(SeriesDropNoteTest, TheDropSaysWhichTracesWentToWhichMembersAndTheExportNamesThemByValue)
{
    const fs::path project = save("series.mec", {1.0}, makeSeries);
    writeColumns(dir_ / "five.txt", {"A", "B", "C", "D", "E"});
    writeColumns(dir_ / "one.txt", {"F"});
    writeColumns(dir_ / "other.txt", {"G"});
    writeColumns(dir_ / "three.txt", {"H", "I", "J"});
    const fs::path imported = dir_ / "imported.mec";
    Dump dump;
    runDumpAndSave(project,
                   importLines(dir_ / "five.txt", 0) + importLines(dir_ / "one.txt", 0) +
                       importLines(dir_ / "other.txt", 0) + importLines(dir_ / "three.txt", 0) +
                       "type=Mox_Save filespec=" + quoted(imported) + "\n@idle\n",
                   dump);
    const Document loaded = mox::readProject(imported.string()).document.value_or(Document{});
    const int five = collectionId(loaded, "five");
    const int one = collectionId(loaded, "one");
    const int other = collectionId(loaded, "other");
    const int three = collectionId(loaded, "three");
    ASSERT_GE(std::min({five, one, other, three}), 0) << dataListing(imported);
    const std::vector<int> fiveTraces = loaded.repository.getCollection(five)->traceIds;
    const int oneTrace = loaded.repository.getCollection(one)->traceIds.front();
    const int otherTrace = loaded.repository.getCollection(other)->traceIds.front();

    // The five columns on the series, exported.
    const fs::path onSeries = dir_ / "on_series.mec";
    const fs::path out = dir_ / "export";
    fs::create_directories(out);
    // Wide enough that the legend names every member in full.
    rememberWindowSize(1600, 1000);
    {
        const moxtest::ScopedEnvironment path("PATH", programPath(false));
        const Document d = runDumpAndSave(imported,
                                          kShowPlots + dragLines(imported, kShowPlots, five) +
                                              "type=Mox_ExportSim filespec=" +
                                              quoted(out / "run.txt") + "\n@idle\ntype=Mox_Save filespec=" +
                                              quoted(onSeries) + "\n@idle\n",
                                          dump);
        EXPECT_EQ(seriesMemberTraces(d.model), fiveTraces);
    }
    EXPECT_EQ(moxtest::text(dump, kNote), "5 traces to the 5 members, L = 1 ... 54 \xB5M");
    EXPECT_TRUE(moxtest::visible(dump, kNote));
    // The legend names each member by its parameter, value and unit, the micro sign
    // spelt "u" since its font has no glyph for it ("L = 1 M" would be a thousand-fold off).
    const char* legend[] = {"[L = 1 uM,", "[L = 3 uM,", "[L = 9 uM,", "[L = 27 uM,", "[L = 54 uM,"};
    for (int k = 0; k < 5; ++k) {
        const std::string entry = moxtest::text(dump, "Mox_ObsSSE00" + std::to_string(k));
        EXPECT_EQ(entry.rfind(legend[k], 0), 0u) << entry;
    }
    // One time column shared by the five members, each named by its value (UTF-8 in files).
    const auto table = moxtest::tableCells(testsupport::readFile(out / "run.data.txt"));
    ASSERT_GE(table.size(), 2u) << trace();
    EXPECT_EQ(table[0], (std::vector<std::string>{" ", "L = 1 \xC2\xB5M", "L = 3 \xC2\xB5M", "L = 9 \xC2\xB5M",
                                                  "L = 27 \xC2\xB5M", "L = 54 \xC2\xB5M"}));
    EXPECT_EQ(table[1], (std::vector<std::string>{"Time", "S1", "S1", "S1", "S1", "S1"}));

    // Single files dropped one after another on the third member: each drop says what it
    // replaced, and a file of three columns shrinks the series and says so.
    // In a window too narrow for the names the legend shows the values alone.
    rememberWindowSize(1024, 700);
    const std::string third = "type=Mox_ExperimentSelect expNum=2\n@idle\n";
    const std::string single = "; one file with a column per member assigns all 5";
    const fs::path withOne = dir_ / "with_one.mec";
    struct Case {
        const char* name;
        fs::path project;
        std::string before;
        int collection;
        std::string after;
        fs::path savedAs;
        std::string note;  // empty: no note shown
        std::vector<int> traces;
    };
    // The series retyped to three values: the note of five members would name members gone.
    const std::string retyped = "type=Mox_InitialConcSeriesEdit exp=0 which=" +
                                std::to_string(kinetics::simtest::speciesIndex(loaded.model, "L")) +
                                " seriesCount=3 val0=1 val1=3 val2=9\n@idle\n";
    const std::vector<Case> cases = {
        {"one file on the third member", onSeries, third, one, "", withOne,
         "one to member 3 of 5, L = 9 \xB5M, in place of C" + single,
         {fiveTraces[0], fiveTraces[1], oneTrace, fiveTraces[3], fiveTraces[4]}},
        {"another file on the same member", withOne, third, other, "", {},
         "other to member 3 of 5, L = 9 \xB5M, in place of one" + single,
         {fiveTraces[0], fiveTraces[1], otherTrace, fiveTraces[3], fiveTraces[4]}},
        {"one file on the master", onSeries, "", one, "", {},
         "one to member 1 of 5, L = 1 \xB5M, in place of A; a file dropped on a member's entry under the plot goes "
         "to that member, one with a column per member to all 5",
         {oneTrace, fiveTraces[1], fiveTraces[2], fiveTraces[3], fiveTraces[4]}},
        {"a file of three columns on the master", onSeries, "", three, "", {},
         "3 traces to the 3 members, L = 1 ... 9 \xB5M; the series now has 3 members", {}},
        {"one file on the master, then the series retyped", onSeries, "", one, retyped, {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = kShowPlots + c.before;
        const std::string drop = dragLines(c.project, before, c.collection);
        const Document d = runDumpAndSave(c.project, before + drop + c.after, dump);
        if (c.note.empty()) {
            EXPECT_FALSE(moxtest::has(dump, kNote)) << moxtest::text(dump, kNote);
        } else {
            EXPECT_EQ(moxtest::text(dump, kNote), c.note);
        }
        if (!c.traces.empty()) {
            EXPECT_EQ(seriesMemberTraces(d.model), c.traces);
            EXPECT_EQ(moxtest::text(dump, "Mox_ObsSSE002").rfind("[9,", 0), 0u);
        } else {
            EXPECT_EQ(kinetics::countSeriesExperiments(d.model, 0, false), 3);
        }
        if (!c.savedAs.empty()) fs::copy_file(dir_ / "saved.mec", c.savedAs, fs::copy_options::overwrite_existing);
    }
}

class SeriesDropByMouse : public moxtest::RealInputProgramTest {};

// The row of a file of five columns, pressed and dragged by the mouse onto the series'
// first observable: every member gets its column, and the line under the observables says so.
TEST_F(SeriesDropByMouse, AFileOfColumnsDraggedOntoTheSeriesSaysWhereEachColumnWent)
{
    writeColumns(dir_ / "five.txt", {"A", "B", "C", "D", "E"});
    const std::string before = "@answer " + (dir_ / "five.txt").string() +
                               "\ntype=Mox_BeginImportData2 importDataType=0\n@idle\ntype=Mox_FinishImportData2\n"
                               "@idle\ntype=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                               "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n";
    Dump dump;
    const Document saved = runWithHand(
        save("series.mec", {1.0}, makeSeries), before,
        [](const moxtest::Hand& hand) {
            ASSERT_NE(hand.widget("Mox_ExperimentObservablesEdit00"), nullptr);
            hand.drag(hand.firstShown("ZUIText", "five"), "Mox_ExperimentObservablesEdit00");
        },
        0, dump);
    const kinetics::TraceCollectionInfo* five = importedCollection(saved, "five");
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(seriesMemberTraces(saved.model), five->traceIds);
    EXPECT_EQ(moxtest::text(dump, kNote), "5 traces to the 5 members, L = 1 ... 54 \xB5M");
}

}  // namespace
