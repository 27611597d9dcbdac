// The data repository list in process: rows and the kind filter, the "plot" switch a row
// binds, the first collection selected on a build, clicks named by build and entry id (and
// stale or malformed ones ignored), a bad filter kind, the repository buttons, and the
// refresh after an import, which adds the new rows to the built ones.

#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/app/plugin_entry.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

// The fixture's helpers fill the repository, read the list's rows back as text and drive clicks
// through the real message path. The usual sequence in a test is to add collections, build the
// list with viewDataCreate, empty the queue with takeQueue, send a message, then take the queue
// again. takeQueue replaces what `queued` held, so find and count see just the messages since the
// previous call; leaving out the first takeQueue would let messages of the build satisfy a later
// check.
class DataList : public repotest::RepoOperationsTest {
protected:
    // A collection of fresh traces; `dimensions` 3 makes it spectra.
    static int collection(std::vector<kinetics::Trace> traces, int dimensions = 2)
    {
        kinetics::TraceCollectionInfo c;
        // Traces go in before the collection because the collection refers to them by the ids that
        // add returns. The order of the argument is kept, so traceIds[0] is the id of the first
        // trace passed.
        for (kinetics::Trace& t : traces) c.traceIds.push_back(repo().add(std::move(t)));
        c.stringMetadata["source"] = "/data/runs/run.txt";
        c.intMetadata["dimensions"] = dimensions;
        const int id = repo().addCollection(std::move(c));
        repo().rememberCollectionCreation(id);
        return id;
    }

    // "tag:id" per entry, in list order.
    std::string entries() const
    {
        std::string out;
        // Hidden rows are included, since the visible flag is not looked at. Collections carry tag
        // 0 and traces tag 1, so collection 5 with traces 8 and 9 reads "0:5 1:8 1:9", and an
        // empty list gives an empty string.
        for (const ListItem* e : list->items) {
            if (!out.empty()) out += ' ';
            out += fmt::format("{}:{}", e->tag, dataEntryRepositoryId(e));
        }
        return out;
    }

    // The build number the list's clicks carry.
    std::string build() const
    {
        const std::string msg = list->getS("clickMsg", "");
        // The 10 is the length of "listBuild=". The text is taken to the end of the message, so
        // this relies on the build number being present and being the last field of clickMsg.
        return msg.substr(msg.find("listBuild=") + 10);
    }

    ListItem* entryOf(int tag, int id) const
    {
        // Tag and id are both compared, which keeps a trace and a collection with equal ids apart.
        // The result is null when no row matches, and it belongs to the current build, so look the
        // entry up again after a rebuild instead of keeping the pointer.
        for (ListItem* e : list->items) {
            if (e->tag == tag && dataEntryRepositoryId(e) == id) return e;
        }
        return nullptr;
    }

    static bool selected(int collectionId)
    {
        // A collection without any view state counts as unselected, so a false result does not
        // show that a state exists.
        const mox::session::CollectionViewState* s = moxUi().repositoryView.collectionStateOrNull(collectionId);
        return s && s->selected;
    }

    // Clicks the entry as the list does and handles the click message it queues.
    void click(ListItem* entry, int preview = 0)
    {
        // A click takes two steps. The list receives the raw item click and answers by queueing
        // "dataItemClick", which carries the build and entry id; that queued message is then
        // completed and dispatched here.
        ZHashTable msg(16);
        msg.putEncoded(fmt::format("type=ZUIList_ItemClicked itemId={}", entry->itemId).c_str());
        list->handleMsg(&msg);
        takeQueue();
        const int at = find("dataItemClick");
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with the selection unchanged.
        ASSERT_GE(at, 0);
        queued[static_cast<std::size_t>(at)]->putI("experimentPreview", preview);
        // release() gives up ownership of the message to the dispatch and leaves a null pointer in
        // that slot of `queued`.
        zMsgDispatchNow(queued[static_cast<std::size_t>(at)].release());
    }

};

TEST_F(DataList, KindFilterAppliesOnlyWhileSpectraArePresent)
{
    const int plain = collection({named("A"), named("B")});
    viewDataCreate(0);
    // Empties the queue of what the build sent, so that the panel message checked below can only
    // come from the filter request.
    takeQueue();
    const int a = repo().getCollection(plain)->traceIds[0];
    const int b = repo().getCollection(plain)->traceIds[1];
    EXPECT_EQ(entries(), fmt::format("0:{} 1:{} 1:{}", plain, a, b));

    // Without spectra the switches are not offered and change nothing.
    send("type=Mox_repoFilter datatype=0 show=0");
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"toZUI", "repoFilterPanel"}, {"val", "1"}}), 0);
    EXPECT_EQ(entries(), fmt::format("0:{} 1:{} 1:{}", plain, a, b));

    // The earlier request to hide datatype 0 had no visible effect but was remembered. As soon as
    // a collection with dimensions 3 is listed the filter applies, so the plain collection drops
    // out without a further request and only the spectra remain.
    const int spectra = collection({named("S")}, 3);
    const int s = repo().getCollection(spectra)->traceIds[0];
    send("type=Mox_UpdateProjectDataList");
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"toZUI", "repoFilterPanel"}, {"val", "0"}}), 0);
    EXPECT_EQ(entries(), fmt::format("0:{} 1:{}", spectra, s));

    // The cases build on each other and their order matters. Plain data is hidden at the start;
    // the first message shows both kinds, the second hides the spectra, and the third also hides
    // plain data, which leaves no rows.
    const struct {
        const char* message;
        std::string rows;
    } cases[] = {
        {"type=Mox_repoFilter datatype=0 show=1", fmt::format("0:{} 1:{} 1:{} 0:{} 1:{}", plain, a, b, spectra, s)},
        {"type=Mox_repoFilter datatype=1 show=0", fmt::format("0:{} 1:{} 1:{}", plain, a, b)},
        {"type=Mox_repoFilter datatype=0 show=0", ""},
    };
    for (const auto& c : cases) {
        send(c.message);
        EXPECT_EQ(entries(), c.rows) << c.message;
    }
}

TEST_F(DataList, RowsBindTheirCheckBoxToPlotWhichStartsAtOne)
{
    kinetics::Trace hidden = named("off");
    // An explicit 0 has to survive the build; only a trace with no value of its own is expected to
    // start at 1.
    hidden.properties().intProperties["plot"] = 0;
    const int c = collection({named("fresh"), std::move(hidden)});
    const int fresh = repo().getCollection(c)->traceIds[0];
    const int off = repo().getCollection(c)->traceIds[1];
    viewDataCreate(0);
    // at() throws on a missing key, so these checks also require "plot" to be present in the
    // properties and in the collection's metadata after the build, not merely to be assumed as a
    // default.
    EXPECT_EQ(repo().get(fresh)->properties().intProperties.at("plot"), 1);
    EXPECT_EQ(repo().get(off)->properties().intProperties.at("plot"), 0);
    EXPECT_EQ(repo().getCollection(c)->intMetadata.at("plot"), 1);

    ListItem* entry = entryOf(kDataTrace, fresh);
    ASSERT_TRUE(entry);
    entry->getRowPanel();
    ZUI* box = getCheckBox(list, entry);
    ASSERT_TRUE(box);
    // The default of -1 tells a check box without a "selected" value from one that is switched
    // off.
    EXPECT_EQ(box->getI("selected", -1), 1);
    EXPECT_EQ(getCheckBox(list, entryOf(kDataTrace, off))->getI("selected", -1), 0);
    // The messages name the collection, and no address travels with them.
    EXPECT_EQ(std::string(box->getS("sendMsgOnSelect", "")), fmt::format("type=Mox_RepoAutoscale tcId={}", c));
    // The drag handle sits on the widget that follows the check box's parent, so this lookup
    // depends on the order of widgets within the row. The handle is text that
    // dataListEntryOfHandle turns back into the entry.
    const std::string handle = box->parent->next->getS("dragEmitObject", "");
    EXPECT_EQ(dataListEntryOfHandle(handle.c_str()), entry);
    // The box is bound to the address of the integer inside the trace's own properties, not to a
    // copy. That integer must therefore stay in place for as long as the row is bound to it.
    EXPECT_EQ(box->getp("selectedPtr64"), &repo().get(fresh)->properties().intProperties.at("plot"));
}

TEST_F(DataList, BuildSelectsTheFirstCollectionAndARebuildKeepsTheSelection)
{
    const int first = collection({named("A")});
    const int second = collection({named("B")});
    mox::session::stateOf(theSession()).viewOptions.DataRepoPlotSingle = 1;
    viewDataCreate(0);
    takeQueue();
    // The selection is held in three places: the list's selected row, the collection's view state
    // and repoSelection. A build has to leave them in agreement, so they are checked together.
    EXPECT_EQ(list->getSelectedListItem(), entryOf(kDataCollection, first));
    EXPECT_TRUE(selected(first));
    EXPECT_FALSE(selected(second));
    EXPECT_EQ(repoSelection().kind, RepoSelectionKind::Collection);
    EXPECT_EQ(repoSelection().id, first);
    EXPECT_GE(find("Mox_MaximizePlot", {{"plotType", "1"}, {"id", std::to_string(first).c_str()}}), 0);

    // The second collection is chosen because a rebuild that fell back to its default would pick
    // the first one and be noticed.
    setSelectedCollection(second, 0);
    viewDataCreate(0);
    EXPECT_EQ(list->getSelectedListItem(), entryOf(kDataCollection, second));
    EXPECT_FALSE(selected(first));
}

TEST_F(DataList, ClickByBuildAndEntrySelectsAndStaleOrMalformedNamesChangeNothing)
{
    const int first = collection({named("A")});
    const int second = collection({named("B"), named("C")});
    const int trace = repo().getCollection(second)->traceIds[1];
    viewDataCreate(0);
    // Building twice yields a build number that is well formed but out of date, which separates
    // the stale case from the malformed ones below.
    const std::string olderBuild = build();
    viewDataCreate(0);
    ASSERT_TRUE(selected(first));

    click(entryOf(kDataCollection, second));
    EXPECT_TRUE(selected(second));
    EXPECT_FALSE(selected(first));

    // Clicking a trace moves repoSelection to the trace and records it as the selected member of
    // its collection, while the collection itself stays selected.
    click(entryOf(kDataTrace, trace));
    EXPECT_EQ(repoSelection().kind, RepoSelectionKind::Trace);
    EXPECT_EQ(repoSelection().id, trace);
    EXPECT_EQ(moxUi().repositoryView.collectionState(second).selectedMemberId, trace);
    EXPECT_TRUE(selected(second));

    // The messages aim at the first collection while the second is selected, so one that was
    // wrongly accepted would move the selection and show up.
    const int firstEntry = entryOf(kDataCollection, first)->itemId;
    const std::string current = build();
    // The names cover an old build, an entry id past the end (the list has five rows: two
    // collections and three traces), a negative entry, a negative build, a build that is not a
    // number, a missing build and zeros for both.
    for (const std::string& names : {fmt::format("listBuild={} itemId={}", olderBuild, firstEntry),
                                     fmt::format("listBuild={} itemId=999", current),
                                     fmt::format("listBuild={} itemId=-1", current),
                                     fmt::format("listBuild=-1 itemId={}", firstEntry),
                                     fmt::format("listBuild=x{} itemId={}", current, firstEntry),
                                     fmt::format("itemId={}", firstEntry), std::string("listBuild=0 itemId=0")}) {
        send(("type=dataItemClick " + names).c_str());
        EXPECT_FALSE(selected(first)) << names;
        EXPECT_TRUE(selected(second)) << names;
    }
    // The same click with the current build is taken.
    send(fmt::format("type=dataItemClick listBuild={} itemId={}", current, firstEntry).c_str());
    EXPECT_TRUE(selected(first));

    // A handle of an earlier build names nothing.
    const std::uint64_t handle = dataListHandle(entryOf(kDataCollection, first));
    // The handle is resolved once before the rebuild, so that the null result afterwards is due to
    // the new build and not to a handle that never worked.
    EXPECT_TRUE(dataListEntryOfHandle(std::to_string(handle).c_str()));
    viewDataCreate(0);
    for (const std::string& text : {std::to_string(handle), std::string("-1"), std::string("abc"), std::string("0")})
        EXPECT_EQ(dataListEntryOfHandle(text.c_str()), nullptr) << text;
}

TEST_F(DataList, ExpansionAndHeightFollowTheSelection)
{
    std::vector<int> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(collection({named("A"), named("B")}));
    viewDataCreate(0);
    // Twelve collapsed collections are more than ten rows.
    EXPECT_EQ(list->getI("layout_forceH", 0), 400);
    // The list holds 36 entries, twelve collections with two traces apiece, but with traces not
    // shown only the twelve collection rows are visible. This includes the selected collection,
    // whose traces stay hidden too.
    for (const ListItem* e : list->items)
        EXPECT_EQ((e->flags & ListItem::kVisible) != 0, e->tag == kDataCollection) << e->itemId;

    repo().clear();
    const int first = collection({named("A"), named("B")});
    const int second = collection({named("C")});
    mox::session::stateOf(theSession()).viewOptions.showRepoTraces = 1;
    setSelectedCollection(second, 0);
    viewDataCreate(0);
    // Two collections and the single trace of the selected one make three visible rows, few enough
    // that the forced height must be absent altogether, not just zero.
    EXPECT_FALSE(list->has("layout_forceH"));
    for (ListItem* e : list->items) {
        // Here -1 stands for a collection row, which is visible regardless of the selection. A
        // trace row is expected to be visible only when its parent is the selected collection, so
        // A and B stay hidden while C is shown.
        const int parent = e->tag == kDataCollection ? -1 : dataEntryRepositoryId(e->getParent());
        EXPECT_EQ((e->flags & ListItem::kVisible) != 0, parent == -1 || parent == second) << e->itemId;
    }
    EXPECT_TRUE(repo().getCollection(first));
}

// Clicking with "experimentPreview" previews the entry in the selected experiment; any click
// first clears what was previewed.
TEST_F(DataList, ClickPreviewsTheEntryInTheSelectedExperiment)
{
    loadProject(1);
    documentForInPlaceEdits().project.experimentSelected = 0;
    const int measured = theDocument().model.experiments[0].mixsteps[0].dataRefs[0].traceId;
    const int other = collection({named("other")});
    // This collection is put together by hand because collection() would add fresh traces, whereas
    // here the trace that the experiment already refers to has to be listed.
    kinetics::TraceCollectionInfo c;
    c.traceIds = {measured};
    const int used = repo().addCollection(std::move(c));
    repo().rememberCollectionCreation(used);
    viewDataCreate(0);
    // A reference into the document, so the checks below see what the clicks change without
    // fetching the metadata again.
    const kinetics::ExperimentMetadata& meta = theDocument().model.experiments[0].metadata;

    // A preview holds either a trace or a collection. Choosing the collection next must empty the
    // trace field, and the last click, sent without preview, must empty the collection field.
    click(entryOf(kDataTrace, measured), 1);
    EXPECT_EQ(meta.choosingTraceId, std::optional<std::int32_t>(measured));
    EXPECT_EQ(meta.choosingCollectionId, std::nullopt);
    click(entryOf(kDataCollection, used), 1);
    EXPECT_EQ(meta.choosingTraceId, std::nullopt);
    EXPECT_EQ(meta.choosingCollectionId, std::optional<std::int32_t>(used));
    click(entryOf(kDataCollection, other), 0);
    EXPECT_EQ(meta.choosingCollectionId, std::nullopt);

    // The data the experiment uses is found and selected again.
    ASSERT_TRUE(selected(other));
    // The search starts from the experiment's data and arrives at `used`, which holds the measured
    // trace. The preceding check that `other` is selected makes sure the selection really has to
    // move.
    send("type=Mox_SelectRawDataUsedByActiveExperiment");
    EXPECT_TRUE(selected(used));
    EXPECT_FALSE(selected(other));
    EXPECT_EQ(list->getSelectedListItem(), entryOf(kDataCollection, used));
}

TEST_F(DataList, RawDataFittingPanelShowsHidesAndToggles)
{
    ZUI* panel = widget("rawDataFittingPanel", "ZUIPanel");
    ZUI* button = widget("repoFit", "ZUIButton");
    ZUI* results = widget("rd_fitResultsContainer_analytic", "ZUIPanel");
    widget("rd_fitResultTitle")->putS("text", "old fit");
    // The state carries over from one case to the next. No key shows the panel, "toggle=1" flips
    // it, "set=0" hides it, and "set=2" shows that a nonzero value other than 1 also counts as
    // shown.
    const struct {
        const char* keys;
        int hidden;
        const char* buttonText;
    } cases[] = {{"", 0, "Back"}, {"toggle=1", 1, "aFit"}, {"toggle=1", 0, "Back"}, {"set=0", 1, "aFit"},
                 {"set=2", 0, "Back"}};
    for (const auto& c : cases) {
        // A child is added before each request so that clearing can be observed: hiding must empty
        // the results container, while showing must leave its contents alone.
        addChild(results, "ZUIText");
        takeQueue();
        send(fmt::format("type=Mox_ShowRawDataFitting {}", c.keys).c_str());
        takeQueue();
        EXPECT_EQ(panel->getI("hidden", -1), c.hidden) << c.keys;
        EXPECT_EQ(std::string(button->getS("text", "")), c.buttonText) << c.keys;
        EXPECT_EQ(button->getI("selected", -1), c.hidden ? 0 : 1) << c.keys;
        EXPECT_EQ(results->headChild == nullptr, c.hidden == 1) << c.keys;
        // The result actions are hidden exactly once per request, whether the panel is being shown
        // or hidden.
        EXPECT_EQ(count("ZUIHide", {{"toZUIGroup", "rd_fitResultActions"}}), 1) << c.keys;
    }
    EXPECT_EQ(std::string(findWidget("rd_fitResultTitle")->getS("text", "")), "");
}

TEST_F(DataList, MalformedRequestsDoNothing)
{
    collection({named("A")});
    viewDataCreate(0);
    takeQueue();
    const std::string before = entries();
    // The click message contains the build number, so comparing it later reveals a rebuild even if
    // the rows come out the same.
    const std::string clickMsg = list->getS("clickMsg", "");
    // A copy, not a reference; otherwise the comparison at the end would hold the options against
    // themselves.
    const xcore::ViewOptions options = theViewOptions();
    // The filter kinds used elsewhere are 0 and 1, so 7 and -1 fall outside on either side. The
    // last message names a parent that does not exist.
    for (const char* message : {"type=Mox_repoFilter datatype=7 show=0", "type=Mox_repoFilter datatype=-1 show=0",
                                "type=Mox_SVDVectorToggle parentId=999 index=0 val=1"}) {
        send(message);
        EXPECT_TRUE(takeQueue().empty()) << message;
    }
    EXPECT_EQ(theViewOptions(), options);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(clickMsg, list->getS("clickMsg", ""));
}

TEST_F(DataList, ButtonsFollowTheSelection)
{
    takeQueue();
    send("type=Mox_updateDataRepoButtons");
    takeQueue();
    ASSERT_EQ(queued.size(), 1u);
    // With nothing selected, one message disables the whole button group, and it is the only
    // message sent.
    EXPECT_EQ(find("ZUISet", {{"toZUIGroup", "repoOp"}, {"key", "disabled"}, {"val", "1"}}), 0);

    const int spectra = collection({named("S")}, 3);
    viewDataCreate(0);
    takeQueue();
    send("type=Mox_updateDataRepoButtons");
    takeQueue();
    // The group must be enabled first, at index 0, and single buttons disabled after it. In the
    // reverse order the group message would switch them on again.
    EXPECT_EQ(find("ZUISet", {{"toZUIGroup", "repoOp"}, {"val", "0"}}), 0);
    for (const char* button : {"repoEdit", "repoFit", "repoSVDSelfModel"})
        EXPECT_GE(find("ZUISet", {{"toZUI", button}, {"key", "disabled"}, {"val", "1"}}), 0) << button;
    // No message for the export button means that it keeps the enabled state the group message
    // gave it.
    EXPECT_EQ(find("ZUISet", {{"toZUI", "repoExport"}}), -1);
    EXPECT_EQ(list->getSelectedListItem(), entryOf(kDataCollection, spectra));
}

// What a user sees of the list and the collections' plot panels.
struct ListView {
    std::string entries;  // "tag:id:parent entry:visible:expanded" per entry
    int selectedEntry = -1;
    float scrollY = 0.f;
    int forcedHeight = -1;
    std::string panels;  // "id:hidden:frame colour" per plot panel

    bool operator==(const ListView&) const = default;
};

class DataListRefresh : public DataList {
protected:
    ListView view() const
    {
        ListView v;
        // Traces and collections are written with their flags as well as their ids, so two lists
        // with the same rows but a different expansion compare as different.
        for (const ListItem* e : list->items)
            v.entries += fmt::format("{}:{}:{}:{}:{} ", e->tag, dataEntryRepositoryId(e), e->parentId,
                                     (e->flags & ListItem::kVisible) != 0, (e->flags & ListItem::kExpanded) != 0);
        v.selectedEntry = list->selectedItemId;
        v.scrollY = list->scrollY;
        v.forcedHeight = list->getI("layout_forceH", -1);
        for (const int id : repo().collectionIdsInOrder(true)) {
            ZUI* panel = findWidget(fmt::format("Mox_DataPlotPanel{}", id));
            // A collection without a plot panel is left out of the text, so a panel that is
            // missing on one side makes the two strings differ.
            if (panel)
                v.panels += fmt::format("{}:{}:{} ", id, panel->hidden, panel->headChild->getS("panelColor", ""));
        }
        return v;
    }

    // An import's store: traces and their collection through the session, the new
    // collection selected as the import selects it.
    static int importCollection()
    {
        namespace s = mox::session;
        std::vector<kinetics::Trace> traces;
        traces.push_back(named("P"));
        traces.push_back(named("Q"));
        // std::get throws if the session answers with another kind of result, which ends the test
        // instead of carrying on with ids that were never assigned.
        const auto ids = std::get<s::AddTracesResult>(theSession().apply(s::AddTraces{std::move(traces)})).ids;
        kinetics::TraceCollectionInfo c;
        c.traceIds.assign(ids.begin(), ids.end());
        c.stringMetadata["source"] = "/data/runs/new.txt";
        c.intMetadata["plot"] = 0;
        const int id =
            std::get<s::AddTraceCollectionResult>(theSession().apply(s::AddTraceCollection{std::move(c)})).id;
        selectAddedCollection(id);
        return id;
    }

    // Marks a listed collection's plot panel, so that a rebuilt one is told from it.
    static void markPanel(int id)
    {
        if (ZUI* panel = findWidget(fmt::format("Mox_DataPlotPanel{}", id))) panel->putI("testMark", 1);
    }
    static bool panelKept(int id)
    {
        // False means either that the panel is gone or that a new one has taken its place, since
        // the mark lives on the widget itself.
        ZUI* panel = findWidget(fmt::format("Mox_DataPlotPanel{}", id));
        return panel && panel->getI("testMark", 0) == 1;
    }
};

// The refresh after an import adds the import's rows and plot panel and keeps what was built
// for the listed collections, whatever their number; the list it leaves is the one a full
// build gives. Where the list cannot be brought up to date so, it is built anew.
TEST_F(DataListRefresh, AfterAnImportAddsTheNewRowsAndEndsAsAFullBuild)
{
    // Suppose the list is built at revision 7 and the import takes the repository to 9. With None
    // the range 7 to 9 joins the list to the present. With ListBuiltEarlier the range starts at 8,
    // which the list never reached; with RepositoryMovedAfter it ends one short of the current
    // revision. In the last two cases the added rows do not account for the whole difference, so a
    // full build is expected.
    enum class Change { None, ListBuiltEarlier, RepositoryMovedAfter };
    // A click after the build gives frames other colours than a new panel has: the
    // clicked one's, and that of a highlighted collection it leaves unselected.
    enum class Click { None, Second, SecondWithFirstHighlighted };
    const struct {
        const char* name;
        bool showTraces;
        bool spectra;
        int data2d;
        Change change;
        bool kept;
        Click click = Click::None;
    } cases[] = {
        {"plain data", false, false, 1, Change::None, true},
        {"traces of the selection shown", true, false, 1, Change::None, true},
        {"spectra listed, plain data shown", false, true, 1, Change::None, true},
        {"spectra listed, plain data filtered out", true, true, 0, Change::None, true},
        {"list built before an earlier change", false, false, 1, Change::ListBuiltEarlier, false},
        {"repository changed after the import", false, false, 1, Change::RepositoryMovedAfter, false},
        {"another collection clicked after the build", false, false, 1, Change::None, true, Click::Second},
        {"a highlighted collection left by a click", false, false, 1, Change::None, true,
         Click::SecondWithFirstHighlighted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing. The view goes first, so that its check boxes, bound to
        // integers inside the traces, are gone before the traces are; then view states and
        // selection are cleared to keep one case from influencing the next.
        viewDataRemove();
        repo().clear();
        moxUi().repositoryView.clear();
        clearRepoSelection();
        mox::session::stateOf(theSession()).viewOptions.showRepoTraces = c.showTraces ? 1 : 0;
        mox::session::stateOf(theSession()).viewOptions.putI("repoShowData2d", c.data2d);
        const int first = collection({named("A"), named("B")});
        const int second = collection({named("C")});
        if (c.click == Click::SecondWithFirstHighlighted) repo().getCollection(first)->intMetadata["highlight"] = 1;
        if (c.spectra) spectralCollection({{"dimensions", 3}});
        setSelectedCollection(first, 0);
        rebuild();
        // The mark has to be set after the build and before the refresh, or it would say nothing
        // about whether the refresh kept the panel.
        markPanel(first);
        if (c.click != Click::None) setSelectedCollection(second, 1);

        if (c.change == Change::ListBuiltEarlier) ++mox::session::stateOf(theSession()).repositoryRevision;
        // The two revisions are read directly before and after the import, so the range covers the
        // import's own changes and nothing else.
        const std::uint64_t since = mox::session::stateOf(theSession()).repositoryRevision;
        importCollection();
        const std::uint64_t until = mox::session::stateOf(theSession()).repositoryRevision;
        if (c.change == Change::RepositoryMovedAfter) ++mox::session::stateOf(theSession()).repositoryRevision;
        // A nonzero position, so that the comparison can notice if the refresh and the full build
        // treat scrolling differently.
        list->scrollY = 80.f;
        send(fmt::format("type=Mox_UpdateProjectDataList addedSince={} addedUntil={}", since, until).c_str());
        EXPECT_EQ(panelKept(first), c.kept);
        EXPECT_TRUE(dataListShowsRepository());
        const ListView refreshed = view();

        // Without the two revision fields the same message leads to a full build, which serves as
        // the reference for the refreshed list.
        send("type=Mox_UpdateProjectDataList");
        const ListView built = view();
        // The fields are compared one by one so that a failure shows which part of the view
        // differs.
        EXPECT_EQ(refreshed.entries, built.entries);
        EXPECT_EQ(refreshed.selectedEntry, built.selectedEntry);
        EXPECT_EQ(refreshed.scrollY, built.scrollY);
        EXPECT_EQ(refreshed.forcedHeight, built.forcedHeight);
        EXPECT_EQ(refreshed.panels, built.panels);
    }
    // Leaves the setting at 1, whatever the last row of the table made of it.
    mox::session::stateOf(theSession()).viewOptions.putI("repoShowData2d", 1);
}

// The frame asks for a rebuild when the repository moved, unless the list was built since.
TEST_F(DataListRefresh, TheFrameRebuildsOnlyAListOlderThanTheRepository)
{
    collection({named("A")});
    // The first call and takeQueue use up the changes made so far, so the counts below reflect
    // only the revisions moved on purpose.
    mox::queueMovedRevisions();
    takeQueue();
    ++mox::session::stateOf(theSession()).repositoryRevision;
    // The revision did move since the last call, but the list is rebuilt after that, so no request
    // may follow. Further down the revision moves after the build, and exactly one is expected.
    rebuild();
    mox::queueMovedRevisions();
    takeQueue();
    EXPECT_EQ(count("Mox_UpdateProjectDataList"), 0);

    ++mox::session::stateOf(theSession()).repositoryRevision;
    mox::queueMovedRevisions();
    takeQueue();
    EXPECT_EQ(count("Mox_UpdateProjectDataList"), 1);

    viewDataRemove();
    EXPECT_FALSE(dataListShowsRepository());
}

}  // namespace
