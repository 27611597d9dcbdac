// The repository panel's operations through the program: deleting referenced data after
// the box's OK (a stale confirmation first deletes nothing), unreferenced data at once, the
// first collection selected after the last, re-editing the selection, the export table
// beside the plot configuration, the kind switches with spectra present, and the list
// moving into its floating dialog and back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::DumpRow;
using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;

// A trace of one row per value list, at times 0, 1, 2, ...
kinetics::Trace traceOf(const char* name, const std::vector<std::vector<double>>& rows)
{
    kinetics::Trace t(rows.size(), rows.front().size());
    for (std::size_t i = 0; i < rows.front().size(); ++i) {
        std::vector<double> column;
        for (const auto& row : rows) column.push_back(row[i]);
        t.addColumn(double(i), column);
    }
    t.properties().stringProperties["name"] = name;
    return t;
}

int addCollection(Document& d, std::vector<int> traceIds, const char* source, int dimensions = 2)
{
    kinetics::TraceCollectionInfo c;
    c.traceIds = std::move(traceIds);
    c.stringMetadata["source"] = source;
    c.intMetadata["dimensions"] = dimensions;
    return d.repository.addCollection(std::move(c));
}

// The texts of the list's rows, in order.
std::vector<std::string> rowTexts(const fs::path& dump)
{
    std::vector<std::string> out;
    for (const DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dump), "dataList"))
        if (row.cls == "ZUIText" && !row.text.empty() && row.text != "+" && row.text != "-") out.push_back(row.text);
    return out;
}

// Whether the widget `inner` lies below the widget `outer` in the dump.
bool inside(const fs::path& dump, const std::string& outer, const std::string& inner)
{
    for (const DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dump), outer))
        if (row.name == inner) return true;
    return false;
}

TEST_F(ImportProgramTest, DeletingAsksForReferencedDataAndEditingAndExportingTakeTheSelection)
{
    int first = -1, second = -1, referenced = -1;
    const fs::path project = save("ops.mec", {1.0}, [&](Document& d) {
        first = addCollection(d, {d.repository.add(traceOf("a", {{10, 11, 12}}))}, "/data/first run.txt");
        referenced = d.repository.add(traceOf("b", {{5, 6}}));
        second = addCollection(d, {referenced}, "/data/second run.txt");
        d.model.experiments[0].mixsteps[0].dataRefs.resize(1);
        d.model.experiments[0].mixsteps[0].dataRefs[0].traceId = referenced;
    });
    ASSERT_NE(dataListing(project).find(fmt::format("ref 0 0 0 {}", referenced)), std::string::npos);
    const fs::path cfg = dir_ / "cfg" / "fig.plotcfg";
    fs::create_directories(cfg.parent_path());

    moxtest::Dump dump;
    runDumpAndSave(project,
                   // The first collection is selected when the project opens.
                   "type=Mox_ExportDataWithFilename filespec='" + (dir_ / "fig.eps").string() + "' plotcfg='" +
                       cfg.string() + "'\n@idle\n" +
                       // The second, which experiment 0 uses; a confirmation for the first is stale.
                       "type=Mox_SelectRawDataUsedByActiveExperiment\n@idle\n" +
                       fmt::format("type=Mox_DeleteRawData confirmed=1 dataId={}\n@idle\n", first) +
                       "@answer OK\ntype=Mox_DeleteRawData\n@idle\n@idle\n" +
                       // The last row went: the first is selected, edited and deleted at once.
                       "type=Mox_EditImportData\n@idle\ntype=Mox_CancelImportData2\n@idle\n"
                       "type=Mox_DeleteRawData\n@idle\n",
                   dump);

    EXPECT_EQ(testsupport::readFile(dir_ / "cfg" / "fig.txt"), "0\t10\n1\t11\n2\t12\n");
    EXPECT_FALSE(fs::exists(dir_ / "fig.txt"));
    EXPECT_EQ(testsupport::readFile(stateFolder() / "tmp_repoedit.txt"), "Time\ta\n0\t10\n1\t11\n2\t12\n");

    const std::string log = trace();
    const std::string box = "MessageBox title='Delete Data' text='The data you have selected for deletion is "
                            "referenced 1 time(s) by experiments in this system.  Are you sure you want to delete "
                            "this data?'";
    EXPECT_NE(log.find(box), std::string::npos) << log;
    EXPECT_EQ(log.find(box), log.rfind(box)) << "one question only";

    const std::string listing = savedListing();
    EXPECT_TRUE(linesStartingWith(listing, "trace ").empty()) << listing;
    EXPECT_TRUE(linesStartingWith(listing, "ref ").empty()) << listing;
    // Each collection went with its last trace.
    EXPECT_TRUE(linesStartingWith(listing, "collection ").empty()) << listing;
}

TEST_F(ImportProgramTest, KindSwitchesWithSpectraPresentAndTheFloatingList)
{
    const fs::path project = save("kinds.mec", {1.0}, [&](Document& d) {
        addCollection(d, {d.repository.add(traceOf("p", {{1, 2}}))}, "/data/plain run.txt");
        addCollection(d, {d.repository.add(traceOf("s", {{1, 2}, {3, 4}, {5, 6}}))}, "/data/spectra run.txt", 3);
    });
    const fs::path both = dir_ / "both.txt", plainOnly = dir_ / "plain.txt", spectraOnly = dir_ / "spectra.txt",
                   floating = dir_ / "floating.txt";
    moxtest::Dump dump;
    runDumpAndSave(project,
                   "@dump " + both.string() + "\ntype=Mox_repoFilter datatype=1 show=0\n@idle\n@dump " +
                       plainOnly.string() +
                       "\ntype=Mox_repoFilter datatype=1 show=1\ntype=Mox_repoFilter datatype=0 show=0\n@idle\n"
                       "@dump " + spectraOnly.string() +
                       "\ntype=Mox_repoFilter datatype=0 show=1\ntype=Mox_DetachRepo\n@frames 3\n@dump " +
                       floating.string() + "\ntype=Mox_DetachRepo\n@frames 3\n",
                   dump);

    const auto has = [](const std::vector<std::string>& rows, const std::string& text) {
        for (const std::string& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    };
    const struct {
        const fs::path* dump;
        bool plain, spectra;
    } cases[] = {{&both, true, true}, {&plainOnly, true, false}, {&spectraOnly, false, true}, {&floating, true, true}};
    for (const auto& c : cases) {
        const std::vector<std::string> rows = rowTexts(*c.dump);
        EXPECT_EQ(has(rows, "plain run"), c.plain) << c.dump->filename();
        EXPECT_EQ(has(rows, "spectra run"), c.spectra) << c.dump->filename();
    }
    EXPECT_TRUE(moxtest::visible(moxtest::readDump(both), "repoFilterPanel"));

    const moxtest::Dump floated = moxtest::readDump(floating);
    EXPECT_TRUE(moxtest::visible(floated, "floatingDataRepoDlg"));
    EXPECT_TRUE(moxtest::visible(floated, "dataList"));
    EXPECT_FALSE(moxtest::visible(floated, "fixedDataRepoPanel"));
    EXPECT_TRUE(inside(floating, "floatingDataRepoPanel", "dataList"));
    EXPECT_EQ(moxtest::text(floated, "detachRepo"), "<");

    EXPECT_FALSE(moxtest::visible(dump, "floatingDataRepoDlg"));
    EXPECT_TRUE(moxtest::visible(dump, "dataList"));
    EXPECT_TRUE(inside(dumpFile(), "fixedDataRepoPanel", "dataList"));
    EXPECT_EQ(moxtest::text(dump, "detachRepo"), ">");
}

// The traces of an opened collection keep their whole names: "Unnamed" is
// wider than the 50 px a name once had in the program's font, so its cell
// holds it and the thumbnail beside it moves over.
TEST_F(ImportProgramTest, TraceRowsShowTheirWholeNames)
{
    const fs::path project = save("names.mec", {1.0}, [&](Document& d) {
        kinetics::Trace unnamed = traceOf("", {{6, 7}});
        unnamed.properties().stringProperties.erase("name");
        addCollection(d, {d.repository.add(traceOf("used", {{1, 2, 3}})), d.repository.add(std::move(unnamed))},
                      "/data/names run.txt");
    });
    const fs::path opened = dir_ / "opened.txt";
    moxtest::Dump dump;
    // The collection's expander clicked, the list shows its traces.
    runDumpAndSave(project, "type=ZUIList_ExpanderClicked toZUI=dataList itemId=0\n@idle\n@dump " + opened.string() + "\n",
                   dump);

    const std::vector<DumpRow> listRows = moxtest::dumpSubtree(moxtest::readDumpRows(opened), "dataList");
    int names = 0;
    for (std::size_t i = 0; i + 1 < listRows.size(); ++i) {
        if (listRows[i].text != "Unnamed" && listRows[i].text != "used") continue;
        ++names;
        EXPECT_TRUE(listRows[i].visible) << listRows[i].text;
        EXPECT_EQ(listRows[i + 1].cls, "ZUIPlot");
        EXPECT_GE(listRows[i + 1].x + 0.5f, listRows[i].x + listRows[i].w) << listRows[i].text;
        if (listRows[i].text == "Unnamed") {
            EXPECT_GT(listRows[i].w, 50.f);
        }
    }
    EXPECT_EQ(names, 2);
}

}  // namespace
