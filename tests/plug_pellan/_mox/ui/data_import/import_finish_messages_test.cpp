// Finishing an import in process: a surveyed file becomes one collection of traces with the
// numbers of the file, the dialog's names, averaging and offset decide what is imported, a
// column without values refuses the whole import and leaves the repository as it was, NaN
// sigmas are repaired and reported, and without a pending import nothing happens.

#include "plug_pellan/_mox/ui/data_import/import_finish_messages.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/zui/zui_name_lookups.h"
#include "plug_pellan/_mox/panels/data_import/import_finish.h"
#include "plug_pellan/_mox/ui/data_import/import_begin.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"

namespace {

// A header, a blank line, titles, a sigma column for A and a missing value of B; CR LF ends.
constexpr const char* kRunText =
    "Stopped-flow run 3\r\n"
    "\r\n"
    "time, A, sigma, B\r\n"
    "0, 0.10, 0.01, 1.0\r\n"
    "0.5, 0.20, 0.02, null\r\n"
    "1.0, 0.30, 0.03, 1.2\r\n"
    "1.5, 0.40, 0.04, 1.3\r\n";

class ImportFinish : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        releasePendingImport();
        clearRepoSelection();
    }
    void TearDown() override
    {
        releasePendingImport();
        FrameTest::TearDown();
    }

    std::string begin(const std::string& text)
    {
        const std::filesystem::path path = home_ / "run.txt";
        projectui::writeBytes(path, text);
        send(("type=Mox_BeginImportData2 noImportUI=1 filespec=" + path.string()).c_str());
        EXPECT_NE(pendingImport(), nullptr);
        takeQueue();
        return path.string();
    }

    static kinetics::TraceRepository& repository() { return documentForInPlaceEdits().repository; }
    static std::uint64_t repositoryRevision() { return mox::session::stateOf(theSession()).repositoryRevision; }

    static std::vector<const kinetics::TraceCollectionInfo*> collections()
    {
        std::vector<const kinetics::TraceCollectionInfo*> out;
        for (int id : repository().collectionIdsInCreationOrder(true))
            if (const auto* c = repository().getCollection(id)) out.push_back(c);
        return out;
    }

    static void expectNear(const std::vector<double>& actual, const std::vector<double>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << i;
    }
};

TEST_F(ImportFinish, EveryDataColumnBecomesATraceOfOneSelectedCollection)
{
    const std::string path = begin(kRunText);
    send("type=Mox_FinishImportData2 showDataPlot=1");
    EXPECT_EQ(pendingImport(), nullptr);
    takeQueue();
    EXPECT_TRUE(projectui::boxes(queued).empty());
    EXPECT_EQ(count("Mox_UpdateProjectDataList"), 1);

    const auto all = collections();
    ASSERT_EQ(all.size(), 1u);
    const kinetics::TraceCollectionInfo& c = *all[0];
    EXPECT_EQ(repoSelection().kind, RepoSelectionKind::Collection);
    EXPECT_EQ(repoSelection().id, c.id);
    EXPECT_EQ(c.stringMetadata.at("source"), path + " ");
    EXPECT_EQ(c.stringMetadata.at("headerText"), "Stopped-flow run 3\n\n");
    EXPECT_EQ(c.stringMetadata.at("optime").rfind("Repo Import: ", 0), 0u);
    EXPECT_EQ(c.intMetadata.at("plot"), 1);
    EXPECT_EQ(c.intMetadata.at("repo_import"), 1);
    ASSERT_EQ(c.traceIds.size(), 2u);

    const kinetics::Trace& a = *repository().get(c.traceIds[0]);
    EXPECT_EQ(a.properties().stringProperties.at("name"), "A");
    EXPECT_EQ(a.properties().intProperties.at("importCol"), 1);
    EXPECT_EQ(a.properties().stringProperties.at("source"), path + " ");
    EXPECT_EQ(a.properties().stringProperties.at("optime").rfind("Imported: ", 0), 0u);
    expectNear(a.time(), {0, 0.5, 1.0, 1.5});
    expectNear(a.data(), {0.10, 0.20, 0.30, 0.40});
    expectNear(a.sigma(), {0.01, 0.02, 0.03, 0.04});

    // The missing value leaves its row out of B only.
    const kinetics::Trace& b = *repository().get(c.traceIds[1]);
    EXPECT_EQ(b.properties().stringProperties.at("name"), "B");
    EXPECT_EQ(b.properties().intProperties.at("importCol"), 3);
    expectNear(b.time(), {0, 1.0, 1.5});
    expectNear(b.data(), {1.0, 1.2, 1.3});
    EXPECT_FALSE(b.hasSigma());
}

// Storing an import selects the new collection alone; the list refresh it queues recolours
// the plot frames, so the store visits no widget of the collections already held.
TEST_F(ImportFinish, StoringAnImportLooksUpNoWidgetPerHeldCollection)
{
    const auto lookupsOfImport = [this] {
        begin(kRunText);
        const unsigned long before = zuiNameLookups();
        send("type=Mox_FinishImportData2");
        const unsigned long lookups = zuiNameLookups() - before;
        takeQueue();
        return lookups;
    };
    const unsigned long first = lookupsOfImport();
    for (int i = 0; i < 20; ++i) lookupsOfImport();
    EXPECT_EQ(lookupsOfImport(), first);

    const std::vector<int> ids = repository().collectionIdsInCreationOrder(true);
    ASSERT_EQ(ids.size(), 22u);
    for (const int id : ids) {
        const mox::session::CollectionViewState* state = moxUi().repositoryView.collectionStateOrNull(id);
        EXPECT_EQ(state && state->selected, id == ids.back()) << id;
    }
    EXPECT_EQ(repoSelection().id, ids.back());
}

TEST_F(ImportFinish, TheDialogsNamesAveragingAndOffsetDecide)
{
    for (const char* name : {"importTimeOffset2", "importWavelen2"}) make(name);
    ZUI* averaging = make("importAvgN2");
    const std::string path = begin(kRunText);
    // As the user leaves the dialog: A renamed, B not imported, pairs of rows averaged, shifted by 0.5.
    make("ImportName1")->putS("text", "Abs ");
    make("ImportName3")->putS("text", "");
    averaging->putI("val", 2);
    findWidget("importTimeOffset2")->putS("text", "0.5");
    send("type=Mox_FinishImportData2");

    ASSERT_EQ(collections().size(), 1u);
    const kinetics::TraceCollectionInfo& c = *collections()[0];
    EXPECT_EQ(c.intMetadata.at("plot"), 0);
    EXPECT_EQ(c.stringMetadata.at("source"), path + " DT0.5 ");
    ASSERT_EQ(c.traceIds.size(), 1u);
    const kinetics::Trace& a = *repository().get(c.traceIds[0]);
    EXPECT_EQ(a.properties().stringProperties.at("name"), "Abs");
    expectNear(a.time(), {(0.5 + 1.0) / 2, (1.5 + 2.0) / 2});
    expectNear(a.data(), {(0.10 + 0.20) / 2, (0.30 + 0.40) / 2});
    expectNear(a.sigma(), {std::sqrt(0.01 * 0.01 + 0.02 * 0.02) / 2, std::sqrt(0.03 * 0.03 + 0.04 * 0.04) / 2});
}

TEST_F(ImportFinish, AColumnWithoutValuesRefusesTheWholeImport)
{
    const std::uint64_t revision = repositoryRevision();
    begin("time,A,B\n0,1,\n1,2,\n");
    send("type=Mox_FinishImportData2");
    EXPECT_EQ(pendingImport(), nullptr);
    takeQueue();
    projectui::expectOneBox(queued, "Invalid Format", mox::emptyImportColumnText({2, "B", -1}), true);
    EXPECT_EQ(count("Mox_UpdateProjectDataList"), 1);
    EXPECT_EQ(repositoryRevision(), revision);
    EXPECT_TRUE(repository().traces.empty());
    EXPECT_TRUE(repository().collections.empty());

    // Left unnamed, the empty column is not imported and the rest goes in.
    begin("time,A,B\n0,1,\n1,2,\n");
    make("ImportName2")->putS("text", "");
    send("type=Mox_FinishImportData2");
    ASSERT_EQ(collections().size(), 1u);
    ASSERT_EQ(collections()[0]->traceIds.size(), 1u);
    expectNear(repository().get(collections()[0]->traceIds[0])->data(), {1, 2});
}

TEST_F(ImportFinish, NaNSigmasAreRepairedAndReported)
{
    begin("time,A,sigma\n0,1,0.1\n1,2,NaN\n2,3,0.3\n");
    send("type=Mox_FinishImportData2");
    takeQueue();
    projectui::expectOneBox(queued, "Sigma Values Modified", std::string(mox::kSigmaModifiedText), false);
    ASSERT_EQ(collections().size(), 1u);
    const kinetics::Trace& a = *repository().get(collections()[0]->traceIds.at(0));
    expectNear(a.data(), {1, 2, 3});
    // The NaN takes the mean of the other sigmas.
    expectNear(a.sigma(), {0.1, 0.2, 0.3});
}

TEST_F(ImportFinish, NamesThatGiveNoTraceAreRefusedWithTheirCauseOrNothingPending)
{
    // x columns alone: no empty collection, the box names the cause.
    begin("time,conc\n0,1\n1,2\n");
    const std::uint64_t revision = repositoryRevision();
    send("type=Mox_FinishImportData2");
    EXPECT_EQ(pendingImport(), nullptr);
    takeQueue();
    projectui::expectOneBox(queued, "Invalid Format", mox::importMappingProblem({"time", "conc"}), true);
    EXPECT_EQ(count("Mox_UpdateProjectDataList"), 1);
    EXPECT_EQ(repositoryRevision(), revision);
    EXPECT_TRUE(repository().collections.empty());

    // Without a pending import the message does nothing at all.
    send("type=Mox_FinishImportData2 showDataPlot=1");
    takeQueue();
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(repositoryRevision(), revision);
    EXPECT_EQ(repoSelection().kind, RepoSelectionKind::None);
}

}  // namespace
