/*
 * Shows the data repository as a tree list, collections with their traces or spectral matrices
 * below them, and gives each collection with members a plot panel. A full build is viewDataRemove
 * followed by viewDataCreate: the repository's rows pass the view filter, become list entries, and
 * are noted in one shared ListBuild; dataZuiCreate then fills a row's panel when the list calls it
 * back. After an import, appendAddedCollections tries to extend the standing build, and a full
 * build follows if it declines. Clicks and drags carry the build number, so one that refers to an
 * earlier filling of the list finds no entry.
 */
#include "plug_pellan/_mox/ui/repository/data_list.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/numbered_widget.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/frame/widget_writes.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "plug_pellan/_mox/ui/repository/sigma_details.h"
#include "plug_pellan/_mox/ui/repository_plots/linked_animation.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_legends.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_panels.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_render.h"
#include "trace_log/trace_log.h"

namespace {

namespace repo = kinetics::repo;
namespace session = mox::session;
using IntMap = std::unordered_map<std::string, std::int64_t>;

// What the current build made: its number and, for a selection by id without a search,
// the entry of each collection; the session and repository revision it was built from.
struct ListBuild {
    // Raised by setUpList at each filling of the list. 0 stands for no filling yet, and
    // entryOfBuild refuses it.
    std::uint32_t number = 0;
    std::unordered_map<int, int> entryOfCollection;
    // 0 until the first viewDataCreate; dataListShowsRepositoryAt takes it as nothing built.
    std::uint64_t sessionSerial = 0;
    // Emptied by viewDataRemove; an empty optional equals no revision, so a removed list never
    // passes for current.
    std::optional<std::uint64_t> repositoryRevision;
    // The rows listed and the entry id of each; the collections given a plot panel, in order.
    std::vector<repo::RepositoryRow> rows;
    // Runs parallel to rows: entryOfRow[i] is the entry id of rows[i]. A row's parentRow is an
    // index into both, so they must grow and be cleared together.
    std::vector<int> entryOfRow;
    // appendAddedCollections compares it with the current order to learn which panels already
    // stand.
    std::vector<int> panelOrder;
};

ListBuild& currentBuild()
{
    return moxUi().state<ListBuild>();
}

// Whether the current build was made from the session's repository at that revision.
bool dataListShowsRepositoryAt(std::uint64_t revision)
{
    // The session serial is compared too, so that an equal revision number in another session does
    // not count as a match.
    const ListBuild& build = currentBuild();
    return build.sessionSerial != 0 && build.sessionSerial == sessionSerial() && build.repositoryRevision == revision;
}

// Null when the widget is missing and also when it is not a ZUIList; the callers test for it.
ZUIList* dataList() { return dynamic_cast<ZUIList*>(findWidget("dataList")); }

// For reading only. The one place here that writes to records, plotFlag, goes through
// documentForInPlaceEdits instead.
const kinetics::TraceRepository& repository() { return theDocument().repository; }

// The id itself becomes the pointer value, so id 7 is stored as address 7. It must never be
// dereferenced; dataEntryRepositoryId turns it back with the reverse casts.
void* idPointer(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

// The metadata of a plain or spectral collection, const as the repository is.
template <class Repository>
auto* collectionIntsIn(Repository& repo, int id)
{
    // decltype does not evaluate its operand, so nothing is looked up here. It only picks the
    // pointer type: to const for a const repository, to a writable map for plotFlag.
    decltype(&repo.getCollection(id)->intMetadata) ints = nullptr;
    // The plain collections are asked first; an id found in neither kind leaves the pointer null.
    if (auto* plain = repo.getCollection(id)) ints = &plain->intMetadata;
    else if (auto* spectral = repo.getSpectralCollection(id)) ints = &spectral->intMetadata;
    return ints;
}

// Null also serves as the test for "no such collection" in recordExists, buildTraceRow and the
// toggle handler.
const IntMap* collectionInts(int id) { return collectionIntsIn(repository(), id); }

// Accepts a null map, so callers can pass the result of collectionInts unchecked. A stored 0 is
// returned as 0; only a missing key gives the fallback.
std::int64_t intOr(const IntMap* ints, const char* key, std::int64_t fallback)
{
    if (!ints) return fallback;
    const auto it = ints->find(key);
    return it == ints->end() ? fallback : it->second;
}

bool isDecomposition(const IntMap* ints)
{
    return intOr(ints, "spectralAmplitudesSVD", 0) != 0 || intOr(ints, "spectralBasisSVD", 0) != 0;
}

// The "plot" switch a row's check box is bound to; null when the record is gone.
long long* plotFlag(int tag, int id)
{
    static_assert(sizeof(std::int64_t) == sizeof(long long));
    // The check box writes through a long long; the metadata maps hold the same 64 bits.
    const auto asBinding = [](std::int64_t& value) { return reinterpret_cast<long long*>(&value); };
    // The rows' check boxes are bound to the records' "plot" switches.
    kinetics::TraceRepository& bound = documentForInPlaceEdits().repository;
    // try_emplace leaves an existing value alone: a switch the user turned off stays 0, and only a
    // missing one starts as 1. The pointer leads into the record's own map, so it is good only
    // while the record and its key exist.
    switch (tag) {
    case kDataCollection:
        if (IntMap* ints = collectionIntsIn(bound, id)) return asBinding(ints->try_emplace("plot", 1).first->second);
        return nullptr;
    case kDataTrace:
        if (kinetics::Trace* t = bound.get(id))
            return &t->properties().intProperties.try_emplace("plot", 1).first->second;
        return nullptr;
    case kDataSpectralMatrix:
        if (auto* m = bound.getSpectralMatrix(id))
            return asBinding(m->intMetadata.try_emplace("plot", 1).first->second);
        return nullptr;
    default: return nullptr;
    }
}

// The type indexes the table directly and must be 0 to 3; handleMox_repoFilter checks the number
// from its message before it calls this.
const char* filterOptionOfType(int type)
{
    static constexpr const char* kOptions[] = {"repoShowData2d", "repoShowSpectra3d", "repoShowSpectraSVD",
                                               "repoShowSpectraFits"};
    return kOptions[type];
}

// 1 and 2 are the places of repoShowSpectra3d and repoShowSpectraSVD in the table of
// filterOptionOfType.
bool isSpectralType(int type) { return type == 1 || type == 2; }

// The position of a member in its collection's list; -1 when it is not there.
int memberIndex(int collectionId, int memberId)
{
    // Stays null when the id names neither kind of collection; the caller then gets -1, just as
    // for a member that is not in the list.
    const std::vector<int>* members = nullptr;
    if (const auto* plain = repository().getCollection(collectionId)) members = &plain->traceIds;
    else if (const auto* spectral = repository().getSpectralCollection(collectionId)) members = &spectral->matrixIds;
    if (!members) return -1;
    for (std::size_t i = 0; i < members->size(); ++i) {
        if ((*members)[i] == memberId) return static_cast<int>(i);
    }
    return -1;
}

void setCheckBox(ZUIList* list, ListItem* item, long long* binding, const std::string& onSelect,
                 const std::string& onUnselect)
{
    ZUI* box = getCheckBox(list, item);
    if (!box) return;
    // Without a switch to write to, the box is hidden, so a row whose record is gone offers
    // nothing to toggle.
    if (!binding) {
        box->putI("hidden", 1);
        return;
    }
    list->setCheckboxState(item, binding, 1);
    // Set here rather than through the list, which would add the entry's address.
    box->putS("sendMsgOnSelect", onSelect.c_str());
    box->putS("sendMsgOnUnselect", onUnselect.c_str());
}

// The text handleMox_SVDVectorToggle reads back: svdToggle(12, 2, 1) gives
// "type=Mox_SVDVectorToggle parentId=12 index=2 val=1". The index is the member's position in its
// collection, not its id.
std::string svdToggle(int parentId, int index, int val)
{
    return fmt::format("type=Mox_SVDVectorToggle parentId={} index={} val={}", parentId, index, val);
}

ZUI* addSmallText(ZUI* parent, const std::string& text)
{
    ZUI* t = addText(parent, text);
    t->putS("font", "verdana8");
    return t;
}

// A row's small plot: 30 x 30, drawn by the thumbnail callback, no dragging or zooming.
void attachThumbnail(ZUI* parent, ZUI* plot, int userid)
{
    plot->attachTo(parent);
    plot->putI("layout_forceW", 30);
    plot->putI("layout_forceH", 30);
    plot->putI("isIconic", 1);
    plot->putI("userid", userid);
    // The cast to void* drops the function's type, so the compiler will not notice if the
    // signature of dataPlotTinyCallback stops matching what the plot calls.
    plot->putP("unrangedCallback", reinterpret_cast<void*>(dataPlotTinyCallback));
    plot->putI("skipGrid", 1);
    plot->putI("dragOnLClick", 0);
    plot->putI("boxZoom", 0);
}

// Both messages of the check box are the same: whether a collection is switched on or off, the
// plots have to be laid out again. The new state itself goes through the bound switch, not through
// the message.
void buildCollectionRow(ZUIList* list, ListItem* item, ZUI* content, int id)
{
    const std::string layout = "type=Mox_PlotsLayout";
    setCheckBox(list, item, plotFlag(kDataCollection, id), layout, layout);
    content->putS("panelColor", "0");
    content->putS("pack_side", "t");
    content->putI("pack_fillOpposite", 1);
    ZUI* panel = addChild(content, "ZUIPanel", fmt::format("subpanel{}", item->itemId).c_str());
    panel->putS("panelColor", "moxPanelGreyMedium");
    panel->putI("layout_forceW", 350);
    // Fit results get no thumbnail. A missing key counts as 0, so any other collection gets one if
    // the plot can be made.
    if (!collectionInts(id) || intOr(collectionInts(id), "spectraFitResults", 0) == 0) {
        if (ZUI* thumbnail = createZUIPlotForCollection(id, {}, 0, 0, 0)) {
            attachThumbnail(panel, thumbnail, repoplot::thumbnailUserid(id, repoplot::kWholeCollection));
            thumbnail->putS("layout_cellAlign", "e");
        }
    }
    ZUI* texts = addChild(panel, "ZUIPanel", fmt::format("subpanel2_{}", item->itemId).c_str());
    texts->putS("pack_side", "t");
    texts->putS("panelColor", "0");
    addText(texts, getSourceForData(id));
    // The widget is named after the collection id, not the entry id, so that
    // updateDataRepositoryItemText can find it and replace the text without building the row
    // again.
    ZUI* desc = addChild(texts, "ZUIText", fmt::format("DataRepoItemExpDesc{}", id).c_str());
    desc->putS("font", "verdana8");
    desc->putS("textColor", "moxText");
    desc->putS("text", getDescForData(id).c_str());
}

// The part of a member row shared by traces and matrices: the panel with the name text.
ZUI* memberPanel(ZUI* content, const std::string& name)
{
    // The label must be the only child when this returns: buildTraceRow colours it through
    // panel->headChild before it adds the thumbnail and the texts.
    ZUI* panel = addChild(content, "ZUIPanel");
    panel->putS("pack_side", "l");
    panel->putS("panelColor", "moxPanelGreyMedium");
    panel->putI("layout_forceW", 335);
    // The name takes its own width: forced to 50 it ran under the thumbnail
    // beside it ("Unnamed" lost its last letter).
    ZUI* label = addText(panel, name);
    label->putS("layout_cellAlign", "c");
    return panel;
}

// The count is the trace's column count or the matrix's timeCount, shown for example as
// "data=120".
ZUI* memberTexts(ZUI* panel, const ListItem* item, std::size_t count)
{
    ZUI* texts = addChild(panel, "ZUIPanel", fmt::format("subpanel2_{}", item->itemId).c_str());
    texts->putS("pack_side", "t");
    texts->putS("panelColor", "0");
    addSmallText(texts, fmt::format("data={}", count));
    return texts;
}

template <class Map>
std::string textOr(const Map& texts, const char* key, const char* fallback)
{
    // An empty text is treated like a missing one, so a record whose name is blank still shows as
    // "Unnamed".
    const auto it = texts.find(key);
    return it == texts.end() || it->second.empty() ? fallback : it->second;
}

void buildTraceRow(ZUIList* list, ListItem* item, ZUI* content, int id, int collectionId)
{
    const kinetics::Trace* t = repository().get(id);
    const IntMap* parentInts = collectionInts(collectionId);
    // The row may be drawn after its records have changed. If the trace or its collection is gone,
    // the row is left with nothing but a hidden check box.
    if (!t || !parentInts) {
        setCheckBox(list, item, nullptr, {}, {});
        return;
    }
    // For an ordinary trace, switching on and off both ask for the parent collection to be scaled
    // anew; a decomposition replaces the two texts below.
    std::string onSelect = fmt::format("type=Mox_RepoAutoscale tcId={}", collectionId);
    std::string onUnselect = onSelect;
    if (isDecomposition(parentInts)) {
        // Members of a decomposition are switched as numbered components, so the message needs the
        // trace's position. For traceIds {40, 41, 42}, trace 41 has index 1.
        const int index = memberIndex(collectionId, id);
        if (index < 0) {
            trace("dataZuiCreate: trace %d is not in its decomposition %d\n", id, collectionId);
            setCheckBox(list, item, nullptr, {}, {});
            return;
        }
        onSelect = svdToggle(collectionId, index, 1);
        onUnselect = svdToggle(collectionId, index, 0);
    }
    setCheckBox(list, item, plotFlag(kDataTrace, id), onSelect, onUnselect);
    const kinetics::TraceProperties& props = t->properties();
    ZUI* panel = memberPanel(content, textOr(props.stringProperties, "name", "Unnamed"));
    const auto obsIndex = props.intProperties.find("obsIndex");
    // A trace of an observable wears its plot colour; others the panel's text colour, which
    // stays readable on the dark list.
    if (obsIndex != props.intProperties.end()) {
        // Padded to eight hex digits, so a colour value of 0xff00 is written as "0x0000ff00".
        const unsigned color = getPlotColorI(static_cast<int>(obsIndex->second), 240, 1);
        panel->headChild->putS("textColor", fmt::format("0x{:08x}", color).c_str());
    } else {
        panel->headChild->putS("textColor", "moxText");
    }
    if (ZUI* thumbnail = createZUIPlotForTrace(id, {}, 0))
        attachThumbnail(panel, thumbnail, repoplot::thumbnailUserid(collectionId, id));
    ZUI* texts = memberTexts(panel, item, t->columnCount());
    // Only the members of an amplitudes collection show their source, and only when there is one.
    const std::string source = textOr(props.stringProperties, "source", "");
    if (intOr(parentInts, "spectralAmplitudesSVD", 0) != 0 && !source.empty()) addSmallText(texts, source);
}

void buildMatrixRow(ZUIList* list, ListItem* item, ZUI* content, int id, int parentId)
{
    const auto* m = repository().getSpectralMatrix(id);
    if (!m) {
        setCheckBox(list, item, nullptr, {}, {});
        return;
    }
    const IntMap* parentInts = collectionInts(parentId);
    // -1 when the parent is no decomposition and also when the matrix is not found in it. The
    // check box then stays bound to the plot switch but has empty messages, unlike a trace row,
    // which hides its box if the position is missing.
    const int index = isDecomposition(parentInts) ? memberIndex(parentId, id) : -1;
    setCheckBox(list, item, plotFlag(kDataSpectralMatrix, id), index >= 0 ? svdToggle(parentId, index, 1) : "",
                index >= 0 ? svdToggle(parentId, index, 0) : "");
    ZUI* panel = memberPanel(content, textOr(m->stringMetadata, "name", "Unnamed"));
    if (ZUI* thumbnail = createZUIPlotForTrace(id, {}, 0))
        attachThumbnail(panel, thumbnail, repoplot::thumbnailUserid(parentId, id));
    ZUI* texts = memberTexts(panel, item, static_cast<std::size_t>(m->timeCount));
    const std::string source = textOr(m->stringMetadata, "source", "");
    const auto* spectralParent = repository().getSpectralCollection(parentId);
    if (spectralParent && intOr(&spectralParent->intMetadata, "spectralAmplitudesSVD", 0) != 0 && !source.empty())
        addSmallText(texts, source);
}

// The qualified call reaches ZHashTable's own bputB, whatever the widget class defines under that
// name.
void removeKey(ZUI* w, const char* key) { w->ZHashTable::bputB(key, -1, nullptr, 0); }

// Turns the numbers of a click message or a drag handle back into an entry. The build number is
// compared first because entry ids belong to one filling of the list: after a reset the same id
// could name another row. Ids above INT32_MAX are refused before they are narrowed to int.
ListItem* entryOfBuild(std::uint64_t build, std::uint64_t itemId)
{
    ZUIList* list = dataList();
    if (!list || build == 0 || build != currentBuild().number || itemId > INT32_MAX) return nullptr;
    return list->getListItemFromId(static_cast<int>(itemId));
}

// Whether the records a clicked entry stands for are still in the repository.
bool recordExists(int tag, int id, int parentId)
{
    // A trace needs both itself and its collection, as the click selects both. A click on a matrix
    // selects only its parent collection, so the parent is all that is tested.
    switch (tag) {
    case kDataCollection: return collectionInts(id) != nullptr;
    case kDataTrace: return repository().contains(id) && collectionInts(parentId) != nullptr;
    case kDataSpectralMatrix: return collectionInts(parentId) != nullptr;
    default: return false;
    }
}

void clearPreview(int experiment)
{
    // With neither a trace nor a collection given, the experiment has no data choice. In the other
    // calls the second field takes a trace id and the third a collection id.
    theSession().apply(session::SetExperimentDataChoice{experiment, std::nullopt, std::nullopt});
}

void setSelectedMember(int collectionId, int memberId)
{
    // Kept per collection, so choosing a member of one leaves the member remembered for another.
    // -1 stands for no member.
    moxUi().repositoryView.collectionState(collectionId).selectedMemberId = memberId;
}

int visibleEntries(const ZUIList* list)
{
    int n = 0;
    for (const ListItem* e : list->items) n += (e->flags & ListItem::kVisible) ? 1 : 0;
    return n;
}

void setUpList(ZUIList* list, int scroll)
{
    ListBuild& build = currentBuild();
    list->reset();
    // Raised along with the reset, so click messages and drag handles made for the old entries no
    // longer match in entryOfBuild.
    ++build.number;
    // Its ids name entries that the reset has just dropped. rows and entryOfRow are cleared by the
    // callers' path, in viewDataCreate and addRepoDataToList.
    build.entryOfCollection.clear();
    list->putS("panelColor", "moxPanelGreyMedium");
    list->putS("itemPanelColor", "moxPanelGreyMedium");
    list->putS("itemPanelSelectedColor", "dataFrameSelected");
    list->putI("itemPanelColorChildren", 0);
    list->putI("scrollYStep", 40);
    // The list calls this for the content of a row, so the build adds bare entries and the widgets
    // are made in the callback.
    list->itemZuiCreate = dataZuiCreate;
    // The number is fixed in the text at this filling; handleDataItemClick compares it with the
    // number current at the time of the click.
    list->putS("clickMsg", fmt::format("type=dataItemClick listBuild={}", build.number).c_str());
    list->scrollY = static_cast<float>(scroll);
    list->putI("treeView", 1);
    list->putI("itemPanelCheckbox", 1);
}

void showSelectedOnly(ZUIList* list)
{
    list->showChildren(-1, 0, 0);
    ListItem* selected = list->getSelectedListItem();
    // Comes before the entries are counted, since opening the selected collection can add visible
    // rows.
    if (theViewOptions().showRepoTraces != 0 && selected) list->expandItem(selected->itemId, 1);
    ZUI* floating = findWidget("floatingDataRepoDlg");
    const bool floatingShown = floating && !floating->hidden;
    // Up to 10 visible entries the list takes its own height; from 11 on, or while the floating
    // dialog is shown, it is held at 400. The key is removed rather than set to 0, so that no
    // forced height remains.
    if (visibleEntries(list) <= 10 && !floatingShown) {
        if (list->has("layout_forceH")) removeKey(list, "layout_forceH");
    } else {
        list->putI("layout_forceH", 400);
    }
    ZUI::layoutRequest();
}

// The rows the list shows now: every collection when there are no spectra (`filtering` off,
// repoHasSpectraOrSpectraFit), else the kinds whose switch is on.
std::vector<repo::RepositoryRow> rowsToList(bool filtering)
{
    const xcore::ViewOptions& view = theViewOptions();
    // With filtering off, every collection passes and the switches are not read. With it on, a
    // switch that was never set counts as off.
    const repo::CollectionFilter filter = [&](int id) {
        return !filtering || view.getI(filterOptionOfType(repo::repositoryCollectionType(repository(), id)), 0) != 0;
    };
    return repo::buildRepositoryRows(repository(), filter);
}

// The entry of the next row of the build, below its parent row's entry.
ListItem* addRowEntry(ZUIList* list, const repo::RepositoryRow& row)
{
    ListBuild& build = currentBuild();
    // Translates a row index into an entry id, so a parent row must be added before its children.
    // With parentRow 3 and entryOfRow[3] equal to 17, the new entry goes below entry 17; a
    // negative parentRow gives -1, the top level.
    const int parent = row.parentRow < 0 ? -1 : build.entryOfRow[static_cast<std::size_t>(row.parentRow)];
    const int tag = row.kind == 0 ? kDataCollection : row.kind == 1 ? kDataTrace : kDataSpectralMatrix;
    ListItem* entry = list->addItem(idPointer(row.id), tag, parent);
    // Both lists grow in the same call, which keeps index i the same row in each.
    build.rows.push_back(row);
    build.entryOfRow.push_back(entry->itemId);
    // Plotted until the user says otherwise; the plots read the flag before any row is drawn.
    plotFlag(tag, row.id);
    if (tag == kDataCollection) {
        // Lets selectCollectionEntry go from a collection id to its entry without a search;
        // members are not recorded.
        build.entryOfCollection[row.id] = entry->itemId;
        if (!row.showCheckbox) list->setCheckboxShow(entry, 0);
    }
    return entry;
}

// The trace and spectral collections given a plot panel, in the order the panels are made:
// the order of creation, in which an import's collections come last.
std::vector<int> panelledCollectionIds() { return repo::collectionIdsInRepositoryOrder(repository(), false); }

void createDataPlotPanel(int id)
{
    const auto* plain = repository().getCollection(id);
    const auto* spectral = plain ? nullptr : repository().getSpectralCollection(id);
    // A plain collection is judged by its traces alone; otherwise a missing spectral collection
    // and one without matrices both end here, without a panel.
    if (plain ? plain->traceIds.empty() : !spectral || spectral->matrixIds.empty()) return;
    ZUI* panel = createDataPlotUI(id);
    if (!panel) return;
    if (moxUi().pluginPanel) panel->attachTo(moxUi().pluginPanel);
    // The 3D plots among them step their animation together.
    if (intOr(collectionInts(id), "dimensions", 0) == 3) linkPlot3dAnimation(id);
}

// The selection, buttons and sigma details once the list and the plot panels are built.
void finishListBuild(ZUIList* list)
{
    const std::vector<int> order = repo::collectionIdsInRepositoryOrder(repository(), false);
    // A missing list counts as having no selection. The first collection is then selected and the
    // function ends; the updates below run when a selection already stands or there are no
    // collections.
    if ((!list || !list->getSelectedListItem()) && !order.empty()) {
        setSelectedCollection(order.front(), 1);
        return;
    }
    updateViewDataButtons();
    updateRepoSigmaDetailUI();
}

// A refresh after collections were only added between two repository revisions (an
// import): the rows of the new collections join the list and their plot panels the plug-in
// panel, and what was built for the others stays, so the refresh costs what the new data
// holds. The list ends as a full build would leave it: the same rows, selection, expansion,
// scroll position and height. False, with nothing changed, when the list shows another
// revision than the first, the repository moved past the second, or the new rows do not
// simply follow the listed ones.
bool appendAddedCollections(ZUIList* list, std::uint64_t since, std::uint64_t until, int scroll)
{
    ListBuild& build = currentBuild();
    // Every test up to the change of build.repositoryRevision only reads. The caller relies on
    // that: after a false it starts a full build from the unchanged state.
    if (!list || since == until || until != theSession().repositoryRevision() || !dataListShowsRepositoryAt(since))
        return false;
    // Asked of the repository as it is now. An import that brings the first spectra turns the
    // filtering on, which can drop listed rows; the comparison below then fails and a full build
    // follows.
    const bool filtering = repoHasSpectraOrSpectraFit();
    const std::vector<repo::RepositoryRow> rows = rowsToList(filtering);
    const std::size_t listed = build.rows.size();
    // The sizes are tested first, or std::equal could read past the end of rows. With 5 rows
    // listed and 8 now, the first 5 must be equal and rows 5 to 7 are new; a list holding other
    // than 5 entries no longer matches its record.
    if (list->items.size() != listed || rows.size() < listed ||
        !std::equal(build.rows.begin(), build.rows.end(), rows.begin()))
        return false;
    // A new member of a listed collection would sit among the listed rows.
    for (std::size_t i = listed; i < rows.size(); ++i)
        if (rows[i].parentRow >= 0 && static_cast<std::size_t>(rows[i].parentRow) < listed) return false;
    // The plot panels follow the order of creation: the new collections must come last in it.
    const std::vector<int> displayOrder = panelledCollectionIds();
    const std::vector<int>& panelled = build.panelOrder;
    if (displayOrder.size() < panelled.size() || !std::equal(panelled.begin(), panelled.end(), displayOrder.begin()))
        return false;
    // The revision moved but brought neither a row nor a panel, so there is nothing to append and
    // the change must be shown by a full build.
    if (rows.size() == listed && displayOrder.size() == panelled.size()) return false;
    // A full build selects the last collection whose view state says so.
    const auto selectedState = [](int id) {
        const mox::session::CollectionViewState* state = moxUi().repositoryView.collectionStateOrNull(id);
        return state && state->selected;
    };
    // Each match overwrites the one before, so the last wins, as it does in addRepoDataToList. An
    // index is kept because new rows have no entry yet.
    std::optional<std::size_t> selectedRow;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == 0 && selectedState(rows[i].id)) selectedRow = i;
    // A selected collection that sits below another row is left to a full build. This is the last
    // way out with nothing changed.
    if (selectedRow && rows[*selectedRow].parentRow >= 0) return false;

    // From here on the build is altered and false must not be returned. Its number stays as it is,
    // since the listed entries keep their ids and their click messages and drag handles remain
    // valid.
    build.repositoryRevision = theSession().repositoryRevision();
    // The filter switches are shown only when there are spectra to filter.
    zMsgQueue("type=ZUISet key=hidden val=%d toZUI=repoFilterPanel", filtering ? 0 : 1);
    for (std::size_t i = listed; i < rows.size(); ++i) addRowEntry(list, rows[i]);
    // Entries of a fresh build start collapsed.
    for (ListItem* entry : list->items)
        if (entry->flags & ListItem::kExpanded) list->expandItem(entry->itemId, 0);
    // Null clears the selection when no listed collection is marked as selected; finishListBuild
    // then picks the first one.
    list->setSelectedListItem(selectedRow ? list->getListItemFromId(build.entryOfRow[*selectedRow]) : nullptr, 0);
    list->scrollY = static_cast<float>(scroll);
    showSelectedOnly(list);

    // The listed collections' panels keep their plots; the frames a selection recoloured
    // take back the colour a new panel starts with.
    for (const int id : takeFramesColouredBySelection()) {
        // An id without a panel from the earlier build is passed over: if its collection is new,
        // its panel is made further down with its own colour.
        ZUI* panel = std::find(panelled.begin(), panelled.end(), id) != panelled.end()
                         ? findNumberedWidget("Mox_DataPlotPanel", id)
                         : nullptr;
        if (!panel || !panel->headChild) continue;
        const char* colour = collectionHighlighted(id) ? "dataFrameSelected" : "dataFrameNormal";
        putTextIfNew(panel->headChild, "panelColor", colour);
    }
    // panelled refers to build.panelOrder itself, so this loop must run before the assignment
    // after it. Assigned first, both sizes would be equal and no new panel would be made. With 3
    // panels standing and 5 in the order, k takes 3 and 4.
    for (std::size_t k = panelled.size(); k < displayOrder.size(); ++k) createDataPlotPanel(displayOrder[k]);
    build.panelOrder = displayOrder;
    finishListBuild(list);
    return true;
}

}  // namespace

// Undoes idPointer. A null entry gives -1, so the result of getParent can be passed in directly.
int dataEntryRepositoryId(const ListItem* entry)
{
    return entry ? static_cast<int>(reinterpret_cast<std::intptr_t>(entry->userPtr)) : -1;
}

std::uint64_t dataListHandle(const ListItem* entry)
{
    if (!entry) return 0;
    // The build number fills the upper 32 bits and the entry id the lower: build 3 and entry 7
    // give 12884901895. The cast to an unsigned 32-bit value keeps the id from reaching into the
    // upper half.
    return (std::uint64_t{currentBuild().number} << 32) + static_cast<std::uint32_t>(entry->itemId);
}

ListItem* dataListEntryOfHandle(const char* handleText)
{
    const std::optional<std::uint64_t> handle = parsePlainDecimal(handleText);
    // Text that is not a number names no entry; neither does a well-formed handle from an earlier
    // filling, which entryOfBuild refuses.
    if (!handle) return nullptr;
    return entryOfBuild(*handle >> 32, *handle & 0xffffffffULL);
}

bool repoHasSpectraOrSpectraFit()
{
    // One such collection is enough: it shows the filter panel and makes the switches count for
    // all kinds of data.
    for (const int id : repository().collectionIdsInCreationOrder(false)) {
        if (isSpectralType(repo::repositoryCollectionType(repository(), id))) return true;
    }
    return false;
}

int addRepoDataToList(ZUIList* list, int restoreSelection)
{
    const std::vector<repo::RepositoryRow> rows = rowsToList(repoHasSpectraOrSpectraFit());
    ListBuild& build = currentBuild();
    // The record starts anew while entries are only added, so the list must already be empty;
    // viewDataCreate sees to that through setUpList.
    build.rows.clear();
    build.entryOfRow.clear();
    for (const repo::RepositoryRow& row : rows) {
        ListItem* entry = addRowEntry(list, row);
        if (entry->tag != kDataCollection) continue;
        const mox::session::CollectionViewState* state = moxUi().repositoryView.collectionStateOrNull(row.id);
        // Later matches replace earlier ones, leaving the last marked collection selected.
        if (restoreSelection && state && state->selected) list->setSelectedListItem(entry, 0);
    }
    // Counts the rows of collections and members together.
    return static_cast<int>(rows.size());
}

ZUI* dataZuiCreate(ZUIList* list, ListItem* item, ZUI* contentPanel)
{
    contentPanel->putS("style", "styleRepoDataDragEmit");
    // The drag carries a number rather than a pointer, so a drop after the list was rebuilt gets
    // null from dataListEntryOfHandle instead of a stale entry.
    contentPanel->putS("dragEmitObject", std::to_string(dataListHandle(item)).c_str());
    const int id = dataEntryRepositoryId(item);
    // A member's collection is taken from the entry above it, as the record id alone does not say
    // under which collection this row stands.
    const int collectionId = item->tag == kDataCollection ? id : dataEntryRepositoryId(item->getParent());
    switch (item->tag) {
    case kDataCollection: buildCollectionRow(list, item, contentPanel, id); break;
    case kDataTrace: buildTraceRow(list, item, contentPanel, id, collectionId); break;
    case kDataSpectralMatrix: buildMatrixRow(list, item, contentPanel, id, collectionId); break;
    default: break;
    }
    // 3-D spectra over wavelength cannot be assigned to an experiment: nothing to drag.
    const IntMap* ints = collectionInts(collectionId);
    // For a member row these are the parent's values, so the traces and matrices of such a
    // collection lose the drag as well.
    if (intOr(ints, "vsWavelength", 0) != 0 && intOr(ints, "dimensions", 0) == 3) {
        removeKey(contentPanel, "style");
        removeKey(contentPanel, "dragEmitObject");
    }
    return contentPanel;
}

// Adds entries and panels without removing the earlier panels, so callers run viewDataRemove
// first.
void viewDataCreate(int scroll)
{
    ListBuild& build = currentBuild();
    // Records what is about to be shown, so that dataListShowsRepositoryAt can later tell whether
    // it is still current.
    build.repositoryRevision = theSession().repositoryRevision();
    build.sessionSerial = sessionSerial();
    build.rows.clear();
    build.entryOfRow.clear();
    zMsgQueue("type=ZUISet key=hidden val=%d toZUI=repoFilterPanel", repoHasSpectraOrSpectraFit() ? 0 : 1);
    ZUIList* list = dataList();
    // Without the list widget the plot panels are still made; finishListBuild accepts a null list.
    if (list) {
        setUpList(list, scroll);
        addRepoDataToList(list, 1);
        showSelectedOnly(list);
    }
    // A plot panel for every collection with members, attached to the plug-in panel.
    build.panelOrder = panelledCollectionIds();
    takeFramesColouredBySelection();  // the panels below start with their first colour
    // Must come before the loop, in which createDataPlotPanel links the 3D collections again.
    clearLinked3dPlots();
    for (const int id : build.panelOrder) createDataPlotPanel(id);
    finishListBuild(list);
}

void viewDataRemove()
{
    if (ZUIList* list = dataList()) {
        list->reset();
        list->dirty();
    }
    for (const int id : repo::collectionIdsInRepositoryOrder(repository(), true)) {
        // Found by the collection id in its name; a collection without members got no panel and is
        // skipped.
        if (ZUI* panel = findWidget(fmt::format("Mox_DataPlotPanel{}", id))) panel->die();
    }
    ListBuild& build = currentBuild();
    build.entryOfCollection.clear();
    build.rows.clear();
    build.entryOfRow.clear();
    build.panelOrder.clear();
    // Enough to mark the build as not current. The number is kept, so the next filling still gets
    // a new one.
    build.repositoryRevision.reset();
    updateViewDataButtons();
    updateRepoSigmaDetailUI();
}

bool dataListShowsRepository()
{
    // The answer is false while there is no session.
    const session::ProjectSession* current = existingSession();
    return current && dataListShowsRepositoryAt(current->repositoryRevision());
}

void updateDataRepositoryItemText()
{
    for (const int id : repo::collectionIdsInRepositoryOrder(repository(), false)) {
        const auto* plain = repository().getCollection(id);
        const auto* spectral = repository().getSpectralCollection(id);
        // Skips the collections that createDataPlotPanel gives no panel, those without members.
        if ((plain && plain->traceIds.empty()) || (!plain && (!spectral || spectral->matrixIds.empty()))) continue;
        setWidgetText(fmt::format("DataRepoItemExpDesc{}", id).c_str(), getDescForData(id));
        updateDataLegend(id);
    }
    // Sent once after the loop, as the new texts may need other sizes.
    zMsgQueue("type=ZUILayout toZUI=dataList");
}

bool selectCollectionEntry(int collectionId, int scroll)
{
    ZUIList* list = dataList();
    const ListBuild& build = currentBuild();
    const auto it = build.entryOfCollection.find(collectionId);
    // A collection the filter hides has no entry, so false can mean "not listed" as well as "no
    // list". Only the list's highlight changes here; setSelectedCollection is a separate step.
    if (!list || it == build.entryOfCollection.end()) return false;
    ListItem* entry = list->getListItemFromId(it->second);
    // The record may outlive the list it was made for.
    if (!entry || entry->tag != kDataCollection || dataEntryRepositoryId(entry) != collectionId) return false;
    list->setSelectedListItem(entry, scroll);
    return true;
}

int getRepoSelection(ListItem** entry, int* collectionId, int* traceId)
{
    ZUIList* list = dataList();
    ListItem* selected = list ? list->getSelectedListItem() : nullptr;
    if (entry) *entry = selected;
    // The outputs are set before the early return, so a caller gets -1 rather than its old value
    // when nothing is selected. Each of the three pointers may be null.
    if (collectionId) *collectionId = -1;
    if (traceId) *traceId = -1;
    if (!selected) return -1;
    const int id = dataEntryRepositoryId(selected);
    // For a selected trace or matrix this is the collection above it. A matrix leaves traceId at
    // -1; the returned tag tells the two apart.
    if (collectionId) *collectionId = selected->tag == kDataCollection ? id : dataEntryRepositoryId(selected->getParent());
    if (traceId && selected->tag == kDataTrace) *traceId = id;
    return selected->tag;
}

void updateViewDataButtons()
{
    int collectionId = -1;
    const int tag = getRepoSelection(nullptr, &collectionId, nullptr);
    if (tag < 0 || tag == 2 || tag > 3) {
        zMsgQueue("type=ZUISet toZUIGroup=repoOp key=disabled val=1");
        return;
    }
    // The whole group is enabled first and single buttons are switched off after it; in the other
    // order this message would undo them.
    zMsgQueue("type=ZUISet toZUIGroup=repoOp key=disabled val=0");
    if (const IntMap* ints = collectionInts(collectionId)) {
        // Only this case leaves repoSVDSelfModel enabled, hence the early return before the line
        // that disables it.
        if (intOr(ints, "spectralBasisSVD", 0) != 0) {
            zMsgQueue("type=ZUISet key=disabled val=%d toZUI=repoSVDSelfModel", 0);
            zMsgQueue("type=ZUIDirty toZUIGroup=repoOp");
            return;
        }
        // The presence of the key decides here, whatever its value. Such results lose editing,
        // fitting and export, while other data with three dimensions loses only the first two.
        const bool fitResults = ints->count("spectraFitResults") != 0;
        if (intOr(ints, "dimensions", 0) == 3 || fitResults) {
            zMsgQueue("type=ZUISet key=disabled val=1 toZUI=repoEdit");
            zMsgQueue("type=ZUISet key=disabled val=1 toZUI=repoFit");
            if (fitResults) zMsgQueue("type=ZUISet key=disabled val=1 toZUI=repoExport");
        }
    }
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=repoSVDSelfModel", 1);
    zMsgQueue("type=ZUIDirty toZUIGroup=repoOp");
}

void handleMox_repoFilter(ZHashTable* msg)
{
    const int type = msg->getI("datatype", -1);
    // Checked here because the number comes from a message and goes on to index the table of
    // switches.
    if (type < 0 || type > 3) {
        trace("Mox_repoFilter: datatype %d is no kind of data\n", type);
        return;
    }
    const int show = msg->getI("show", 0);
    // The default of -1 differs from both 0 and 1, so a switch never set before is still written;
    // an unchanged one costs no rebuild.
    if (theViewOptions().getI(filterOptionOfType(type), -1) == show) return;
    // Stored before the rebuild, which reads the switches again in rowsToList.
    changeViewOptions([type, show](xcore::ViewOptions& view) { view.putI(filterOptionOfType(type), show); });
    viewDataRemove();
    viewDataCreate(0);
    plotsLayout();
}

void handleMox_updateDataRepoButtons(ZHashTable*) { updateViewDataButtons(); }

void handleDataItemClick(ZHashTable* msg)
{
    const std::optional<std::uint64_t> build = parsePlainDecimal(msg->getS("listBuild", ""));
    const std::optional<std::uint64_t> itemId = parsePlainDecimal(msg->getS("itemId", ""));
    ListItem* entry = build && itemId ? entryOfBuild(*build, *itemId) : nullptr;
    const int id = dataEntryRepositoryId(entry);
    const int parentId = entry ? dataEntryRepositoryId(entry->getParent()) : -1;
    // The null test comes first, as recordExists needs the entry's tag. The entry can be valid
    // while its record has been removed, which ends here too.
    if (!entry || !recordExists(entry->tag, id, parentId)) {
        trace("dataItemClick: listBuild=%s itemId=%s names no entry of the list\n", msg->getS("listBuild", ""),
              msg->getS("itemId", ""));
        return;
    }
    const int experiment = selectedExperiment();
    const bool preview = experiment >= 0 && msg->getI("experimentPreview", 0) != 0;
    // With an experiment selected, any valid click drops its earlier preview; a new one is set
    // below only if the message asks for it.
    if (experiment >= 0) clearPreview(experiment);
    switch (entry->tag) {
    case kDataCollection:
        // A click on the collection itself forgets the member chosen in it before.
        setSelectedMember(id, -1);
        setSelectedCollection(id, 0);
        if (preview) theSession().apply(session::SetExperimentDataChoice{experiment, std::nullopt, id});
        break;
    // Sets neither a member nor a preview, so the member remembered for the parent stays.
    case kDataSpectralMatrix: setSelectedCollection(parentId, 0); break;
    // Only traces arrive here, since recordExists has turned away unknown tags. Member and preview
    // are stored before the collection is selected, so that the selection finds them in place.
    default:
        setSelectedMember(parentId, id);
        if (preview) theSession().apply(session::SetExperimentDataChoice{experiment, id, std::nullopt});
        setSelectedCollection(parentId, 0);
        break;
    }
}

void handleMox_SVDVectorToggle(ZHashTable* msg)
{
    const int parentId = msg->getI("parentId", -1);
    if (!collectionInts(parentId)) {
        trace("Mox_SVDVectorToggle: %d names no collection\n", parentId);
        return;
    }
    const session::Result result = theSession().apply(
        session::SetSvdComponentPlotVisibility{parentId, msg->getI("index", 0), msg->getI("val", 0)});
    // get_if gives null if the result is of another kind, which is handled like a change that was
    // not applied.
    const auto* visibility = std::get_if<session::SvdComponentPlotVisibilityResult>(&result);
    if (!visibility || !visibility->applied) {
        trace("Mox_SVDVectorToggle: component %d of %d unchanged\n", msg->getI("index", 0), parentId);
    } else if (ZUIList* list = dataList()) {
        list->dirty();
    }
    // Runs whether or not the change was applied, so descriptions and legends match the state that
    // resulted.
    updateDataRepositoryItemText();
}

void handleMox_UpdateProjectDataList(ZHashTable* msg)
{
    const int scroll = msg->getI("listScroll", 0);
    // Between the revisions "addedSince" and "addedUntil" collections were only added.
    const std::optional<std::uint64_t> since = parsePlainDecimal(msg->getS("addedSince", ""));
    const std::optional<std::uint64_t> until = parsePlainDecimal(msg->getS("addedUntil", ""));
    // Both revisions must be given and readable; otherwise the append is not even tried. A false
    // from it means nothing was changed, so the full rebuild below starts from a consistent list.
    const bool appended = since && until && appendAddedCollections(dataList(), *since, *until, scroll);
    if (!appended) viewDataRemove();
    // Done on both paths: with no experiments in the model their view is made anew, after old data
    // panels are gone and before new ones come.
    if (theDocument().model.experiments.empty()) {
        viewExperimentsRemove();
        viewExperimentsCreate();
    }
    if (!appended) viewDataCreate(scroll);
    plotsLayout();
}

void handleMox_SelectRawDataUsedByActiveExperiment(ZHashTable*)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    int traceId = -1;
    for (const kinetics::Mixstep& step : experimentAt(experiment).mixsteps) {
        for (const kinetics::MixstepDataRef& ref : step.dataRefs) {
            if (ref.traceId >= 0) {
                traceId = ref.traceId;
                break;
            }
        }
        // The break above leaves only the inner loop; this one ends the search at the first mixing
        // step that refers to a trace.
        if (traceId >= 0) break;
    }
    if (traceId < 0) return;
    const std::vector<int> collections = repository().getCollectionsForTrace(traceId);
    if (collections.empty()) return;
    // A trace can be in several collections, and the first is taken. The entry is selected with
    // scrolling; if the filter hides it, the collection is still selected by the next call.
    selectCollectionEntry(collections.front(), 1);
    setSelectedCollection(collections.front(), 0);
}

void handleMox_ShowRawDataFitting(ZHashTable* msg)
{
    ZUI* panel = findWidget("rawDataFittingPanel");
    if (!panel) return;
    // Stays 0, showing the panel, when the message has neither key. "set" goes before "toggle":
    // set=0 hides, any other number shows.
    int hidden = 0;
    if (msg->has("set")) hidden = msg->getI("set", 0) == 0 ? 1 : 0;
    else if (msg->has("toggle")) hidden = panel->hidden ? 0 : 1;
    panel->putI("hidden", hidden);
    ZUI* button = findWidget("repoFit");
    if (hidden) {
        if (button) {
            button->putS("text", "aFit");
            button->putI("selected", 0);
        }
        // Results and title are emptied on hiding, so the panel does not open again with those of
        // an earlier fit.
        if (ZUI* results = findWidget("rd_fitResultsContainer_analytic")) results->killChildren();
        if (ZUI* title = findWidget("rd_fitResultTitle")) title->putS("text", "");
    } else {
        if (button) {
            button->putS("text", "Back");
            button->putI("selected", 1);
        }
        zMsgQueue("type=ZUISet key=selected val=0 toZUI=rd_showAnalyticFitStatus");
        // It stands below the whole list: brought into view once laid out.
        zMsgQueue("type=Mox_ZuiBringIntoView zui=rawDataFittingPanel __countdown__=1");
    }
    // Hidden in both cases, so opening the panel does not bring these actions back either.
    zMsgQueue("type=ZUIHide toZUIGroup=rd_fitResultActions");
}

// The names must match the "type=" texts that are sent, such as those composed in setUpList and
// svdToggle.
const ZMsgRegister registerDataList{
    {"Mox_repoFilter", handleMox_repoFilter},
    {"Mox_updateDataRepoButtons", handleMox_updateDataRepoButtons},
    {"dataItemClick", handleDataItemClick},
    {"Mox_SVDVectorToggle", handleMox_SVDVectorToggle},
    {"Mox_UpdateProjectDataList", handleMox_UpdateProjectDataList},
    {"Mox_SelectRawDataUsedByActiveExperiment", handleMox_SelectRawDataUsedByActiveExperiment},
    {"Mox_ShowRawDataFitting", handleMox_ShowRawDataFitting},
};
