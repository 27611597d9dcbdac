// The sigma detail area in process: what it shows for a trace and a collection, choosing a
// normalisation for the selection, storing the sigmas of an analytic fit of repository data,
// and the plot grid following the selected collection.

#include "plug_pellan/_mox/ui/repository/sigma_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"

namespace {

// The trace property that holds the chosen normalisation type, an index from 0 to
// kNormalizeTypeCount - 1; the tests write it directly to prepare a trace and read it back through
// storedType().
constexpr const char* kTypeKey = "sigmaNormalizeTypeForFit";

// One row of data over time 0, 1, 2 ...
kinetics::Trace oneRow(const std::vector<double>& values, std::vector<double> sigma = {})
{
    kinetics::Trace t(1, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) t.addColumn(double(i), {values[i]});
    // Left empty by default, so the trace has no sigmas of its own and the types that need them
    // come out disabled.
    t.sigma() = std::move(sigma);
    return t;
}

// The number of points behind such a fit is dof plus the parameters marked as fitted, so
// fitOf(0.01, 8, 2) stands for 10 points. The family mean below is weighted by that sum.
fitting::FitResults fitOf(double sigma, int dof, int fittedParameters)
{
    fitting::FitResults r;
    r.sigma = sigma;
    r.dof = dof;
    for (int i = 0; i < fittedParameters; ++i) {
        fitting::FitResults::ParameterResult p;
        p.wasFit = true;
        r.parameters.push_back(p);
    }
    return r;
}

// Builds the widgets of the sigma area by hand. Selecting a trace or collection refreshes them,
// and the tests read back widget properties and the queued messages. The message checks look at
// the batch last taken with takeQueue(), so a test empties the queue before the action it
// measures.
class SigmaDetails : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // All under one panel, so a test may kill any of them.
        ZUI* area = widget("repoSigmaDetailsPanel", "ZUIPanel");
        // The refresh needs this list to exist: without it the area is hidden even for a valid
        // trace.
        addChild(area, "ZUIList", "dataList");
        addChild(area, "ZUIText", "repoSigmaTitle");
        ZUI* types = addChild(area, "ZUIPanel", "repoSigmaTypes");
        for (int i = 0; i < kinetics::kNormalizeTypeCount; ++i) {
            addChild(types, "ZUIRadioButton", fmt::format("st{}", i).c_str());
            // Directly follows its radio button, because buttons() reaches the value text through
            // the button's next pointer. The starting text shows whether a refresh really
            // overwrites or clears it.
            addChild(types, "ZUIText")->putS("text", "stale");
        }
        addChild(area, "ZUICheck", "stPerTrace");
        addChild(area, "ZUIText", "stPerTraceText");
    }
    void TearDown() override
    {
        // The selection is not part of the fixture object, so it is dropped here to keep a later
        // test from starting with an id of this test's document.
        clearRepoSelection();
        FrameTest::TearDown();
    }

    static kinetics::TraceRepository& repo() { return documentForInPlaceEdits().repository; }
    static kinetics::Trace& traceOf(int id) { return *repo().get(id); }
    static int collection(std::vector<int> members)
    {
        kinetics::TraceCollectionInfo c;
        c.traceIds = std::move(members);
        return repo().addCollection(std::move(c));
    }
    // Gives -1 when nothing is stored, which differs from a stored 0, the type None.
    static int storedType(int id)
    {
        const auto& ints = traceOf(id).properties().intProperties;
        const auto it = ints.find(kTypeKey);
        return it == ints.end() ? -1 : static_cast<int>(it->second);
    }

    // Per type: "-" disabled, else the value text (or "on" without one); "*" in front when selected.
    static std::string buttons()
    {
        std::string out;
        for (int i = 0; i < kinetics::kNormalizeTypeCount; ++i) {
            ZUI* b = findWidget(fmt::format("st{}", i));
            if (!out.empty()) out += ' ';
            if (b->getI("selected", 0)) out += '*';
            const std::string value = b->next->getS("text", "");
            // A disabled type that still shows a text gives "-?" and the text, so an expected
            // plain "-" also proves that the old text was cleared.
            out += b->getI("disabled", 0) ? (value.empty() ? "-" : "-?" + value) : value.empty() ? "on" : value;
        }
        return out;
    }
    static std::string text(const char* name) { return findWidget(name)->getS("text", ""); }
    static int flag(const char* name, const char* key) { return findWidget(name)->getI(key, 0); }
};

TEST_F(SigmaDetails, TraceShowsItsOwnSigmasAndDisablesWhatItLacks)
{
    const int plain = repo().add(oneRow({2, -3, 8}));
    takeQueue();
    setSelectedTrace(plain);
    EXPECT_EQ(text("repoSigmaTitle"), "Sigma Options per Trace:");
    // Without sigmas or a stored type the selection falls on type 0, whose value is 1. The last
    // type shows 8, the largest value of the row; the five between have nothing to show.
    EXPECT_EQ(buttons(), "*1 - - - - - 8");
    EXPECT_EQ(flag("stPerTrace", "hidden"), 1);
    EXPECT_EQ(flag("stPerTraceText", "hidden"), 1);
    // The widgets' own change notices come first; the area ends with show, layout, redraw.
    const int n = static_cast<int>(takeQueue().size());
    EXPECT_EQ(find("ZUISet", {{"toZUIGroup", "repoSigmaDetails"}, {"key", "hidden"}, {"val", "0"}}), n - 3);
    EXPECT_EQ(find("ZUILayout"), n - 2);
    EXPECT_EQ(find("ZUIDirty", {{"toZUIGroup", "repoSigmaDetails"}}), n - 1);

    // Own sigmas 0.5 0.25 0.15 (mean 0.3), an external 0.4 and an analytic-fit 0.07; the
    // chosen type (external) is the selected one, and the refresh selects it without sending.
    kinetics::Trace measured = oneRow({2, -3, 8}, {0.5, 0.25, 0.15});
    measured.properties().doubleProperties["sigmaAvgExternal"] = 0.4;
    measured.properties().doubleProperties["sigmaAvgAFit"] = 0.07;
    measured.properties().intProperties[kTypeKey] = 3;
    const int withSigma = repo().add(std::move(measured));
    setSelectedTrace(withSigma);
    // Type 2 is the mean, (0.5 + 0.25 + 0.15) / 3 = 0.3. Type 5 stays disabled because the trace
    // has no family sigma.
    EXPECT_EQ(buttons(), "1 0.5 0.3 *0.4 0.07 - 8");
    EXPECT_EQ(flag("st3", "sentSelectedMsg"), 1);
}

TEST_F(SigmaDetails, NothingSelectedAGoneTraceOrNoListHidesTheArea)
{
    const int id = repo().add(oneRow({1, 2}));
    // The first takeQueue() drops older messages and the second collects what the selection
    // queued. The hide message must be the very first, with exactly one redraw of the area.
    const auto hiddenAfter = [this](auto select) {
        takeQueue();
        select();
        takeQueue();
        return find("ZUISet", {{"toZUIGroup", "repoSigmaDetails"}, {"key", "hidden"}, {"val", "1"}}) == 0 &&
               count("ZUIDirty", {{"toZUIGroup", "repoSigmaDetails"}}) == 1;
    };
    EXPECT_TRUE(hiddenAfter([] { clearRepoSelection(); }));
    EXPECT_TRUE(hiddenAfter([] { setSelectedTrace(12345); }));
    EXPECT_TRUE(hiddenAfter([] { setSelectedCollection(12345, 1); }));
    findWidget("dataList")->die();
    ZUI::zuiGarbageCollect();
    // This trace does exist, so only the missing list can be the reason for hiding.
    EXPECT_TRUE(hiddenAfter([id] { setSelectedTrace(id); }));
}

TEST_F(SigmaDetails, MissingWidgetsAreSkipped)
{
    for (const char* name : {"repoSigmaTitle", "st2", "stPerTrace"}) findWidget(name)->die();
    ZUI::zuiGarbageCollect();
    setSelectedTrace(repo().add(oneRow({2, 8}, {0.5, 0.5})));
    // With sigmas present and no stored type, type 1 is selected. That and the hidden text show
    // that the refresh carries on past each widget that is gone.
    EXPECT_EQ(flag("st1", "selected"), 1);
    EXPECT_EQ(flag("stPerTraceText", "hidden"), 1);
}

TEST_F(SigmaDetails, MixedCollectionMarksPerTraceAndChoosingChangesOnlyTheOthers)
{
    kinetics::Trace a = oneRow({1, 4}, {0.1, 0.1});
    a.properties().intProperties[kTypeKey] = 2;
    kinetics::Trace b = oneRow({1, 5}, {0.2, 0.2});
    b.properties().intProperties[kTypeKey] = 6;
    const int ida = repo().add(std::move(a));
    const int idb = repo().add(std::move(b));
    const int idc = repo().add(oneRow({1, 6}, {0.3, 0.3}));  // no stored type: weighted by Sigma
    const int both = collection({ida, idb, idc});
    setSelectedCollection(both, 1);
    EXPECT_EQ(text("repoSigmaTitle"), "Sigma Options per Experiment:");
    EXPECT_EQ(flag("stPerTrace", "hidden"), 0);
    EXPECT_EQ(flag("stPerTraceText", "hidden"), 0);
    // The three traces count as types 2, 6 and 1, so no single type holds for all of them.
    EXPECT_EQ(flag("stPerTrace", "selected"), 1);
    // No values for a collection; the types none of them has are disabled.
    EXPECT_EQ(buttons(), "on on on - - - on");

    takeQueue();
    send("type=Mox_FitNormalizeTypeForTrace ntype=2");
    takeQueue();
    EXPECT_EQ(storedType(ida), 2);
    EXPECT_EQ(storedType(idb), 2);
    EXPECT_EQ(storedType(idc), 2);
    // Two and not three: the first trace already had type 2, so only the other two report a
    // change.
    EXPECT_EQ(count("Mox_UpdateChi2Computation", {{"__countdown__", "1"}}), 2);
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-2"}}), 2);
    EXPECT_EQ(count("ZUISet", {{"toZUIGroup", "repoSigmaDetails"}, {"val", "0"}}), 1);
    // All three now share one type, so the per-trace mark goes and that type's own button is
    // selected instead.
    EXPECT_EQ(flag("stPerTrace", "selected"), 0);
    EXPECT_EQ(buttons(), "on on *on - - - on");

    // The type they all have already changes nothing.
    send("type=Mox_FitNormalizeTypeForTrace ntype=2");
    takeQueue();
    EXPECT_EQ(count("Mox_ModelDirty"), 0);
    EXPECT_EQ(count("Mox_UpdateChi2Computation"), 0);
}

TEST_F(SigmaDetails, ChoosingForATraceAndRequestsThatDoNothing)
{
    const int id = repo().add(oneRow({1, 4}, {0.1, 0.1}));
    setSelectedTrace(id);
    takeQueue();
    // Outside None ... MaxData: ignored, not even a refresh.
    send("type=Mox_FitNormalizeTypeForTrace ntype=7");
    EXPECT_EQ(storedType(id), -1);
    EXPECT_TRUE(takeQueue().empty());

    send("type=Mox_FitNormalizeTypeForTrace");  // ntype missing: None
    takeQueue();
    EXPECT_EQ(storedType(id), 0);
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-2"}}), 1);
    // The stored 0 now wins over the default, which would have been type 1 for a trace with
    // sigmas.
    EXPECT_EQ(buttons(), "*1 0.1 0.1 - - - 4");

    // Without a trace or collection selected nothing is concerned.
    clearRepoSelection();
    takeQueue();
    send("type=Mox_FitNormalizeTypeForTrace ntype=1");
    takeQueue();
    // Still the 0 from the request before, not the 1 just sent.
    EXPECT_EQ(storedType(id), 0);
    EXPECT_EQ(count("Mox_ModelDirty"), 0);
}

TEST_F(SigmaDetails, AssignSigmaWithoutRepoOrFittedTracesDoesNothing)
{
    const int id = repo().add(oneRow({1, 4}));
    documentForInPlaceEdits().results.lastFit = fitOf(0.02, 8, 2);
    // The fit does name a trace, so it is the absent or zero repo argument alone that stops both
    // requests.
    documentForInPlaceEdits().results.lastFit.batchIds = {id};
    takeQueue();
    send("type=Mox_AssignSigma");
    send("type=Mox_AssignSigma repo=0");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_EQ(traceOf(id).properties().doubleProperties.count("sigmaAvgAFit"), 0u);

    // Now the reverse: repo is set, but the fit names no traces.
    documentForInPlaceEdits().results.lastFit.batchIds.clear();
    send("type=Mox_AssignSigma repo=1");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_EQ(storedType(id), -1);
}

TEST_F(SigmaDetails, AssignSigmaStoresFitSigmasAndTheFamilyMeanOfATraceByTraceFit)
{
    // A fit of one trace: its sigma as type 4, no family.
    const int single = repo().add(oneRow({1, 4}));
    documentForInPlaceEdits().results.lastFit = fitOf(0.02, 8, 2);
    documentForInPlaceEdits().results.lastFit.batchIds = {single};
    setSelectedTrace(single);
    send("type=Mox_AssignSigma repo=1");
    const auto& singleProps = traceOf(single).properties();
    EXPECT_DOUBLE_EQ(singleProps.doubleProperties.at("sigmaAvgAFit"), 0.02);
    EXPECT_EQ(singleProps.doubleProperties.count("sigmaAvgAFitFamily"), 0u);
    EXPECT_EQ(storedType(single), 4);
    // The trace is still selected, so the area already shows the new sigma, with type 4 selected
    // and the family type disabled.
    EXPECT_EQ(buttons(), "1 - - - *0.02 - 4");

    // Trace by trace: 0.01 over 8 + 2 points and 0.04 over 28 + 2; the id -1 takes no part.
    const int first = repo().add(oneRow({1, 4}));
    const int second = repo().add(oneRow({1, 4}));
    // The outer sigma of 0.5 must not reach any trace, since each takes its own from batchResults.
    fitting::FitResults byTrace = fitOf(0.5, 100, 3);
    byTrace.batchResults = {fitOf(0.01, 8, 2), fitOf(0.04, 28, 2), fitOf(9.0, 1000, 2)};
    // Runs parallel to batchResults. The third fit is made large on purpose: counted in, its 1002
    // points at 9.0 would lift the mean from 0.0325 to about 8.66.
    byTrace.batchIds = {first, second, -1};
    documentForInPlaceEdits().results.lastFit = byTrace;
    send("type=Mox_AssignSigma repo=1");
    // Each sigma is weighted by its points, dof plus fitted parameters: (0.1 + 1.2) / 40 = 0.0325.
    const double family = (0.01 * 10 + 0.04 * 30) / 40;
    for (const auto& [id, own] : {std::pair{first, 0.01}, std::pair{second, 0.04}}) {
        const auto& d = traceOf(id).properties().doubleProperties;
        EXPECT_DOUBLE_EQ(d.at("sigmaAvgAFit"), own) << id;
        EXPECT_DOUBLE_EQ(d.at("sigmaAvgAFitFamily"), family) << id;
        // With a family mean the stored type is 5, where the fit of a single trace stored 4.
        EXPECT_EQ(storedType(id), 5) << id;
    }
}

TEST_F(SigmaDetails, PlotGridSeesTheSelectedCollectionOnly)
{
    const int a = collection({});
    const int b = collection({});
    const int t = repo().add(oneRow({1}));
    for (const char* toggle : {"plotSingleData", "toggleDataRepository"}) make(toggle)->putI("selected", 1);
    // The panel's name ends in the collection's id, which ties it to the selection.
    make(fmt::format("Mox_DataPlotPanel{}", a).c_str());
    make(fmt::format("Mox_DataPlotPanel{}", b).c_str());
    setSelectedCollection(b, 1);
    // Only the panel of b is left, and that of a is hidden.
    EXPECT_EQ(dataPlotsUpdateVisibility(), 1);
    EXPECT_EQ(flag(fmt::format("Mox_DataPlotPanel{}", a).c_str(), "hidden"), 1);
    setSelectedTrace(t);
    // A selected trace replaces the collection selection, so the grid is no longer narrowed and
    // both panels count.
    EXPECT_EQ(dataPlotsUpdateVisibility(), 2);
}

}  // namespace
