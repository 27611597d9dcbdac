// Assigning measured data in process: a trace in the mixing-step domain or in every step, a
// collection across a series (grown, shrunk, or refused with the model untouched), the offer
// to copy series values and the copy itself, spectra and decompositions, the list's selected
// entry, the drag messages, and handles that are stale (a rebuild between queueing and
// handling), forged or text, which act on nothing.

#include "plug_pellan/_mox/ui/repository/data_assignment.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/session/repository_view_state.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "plug_pellan/_mox/ui/support/layout_scripts.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

namespace session = mox::session;
using Values = std::vector<std::optional<std::string>>;

class DataAssignment : public repotest::RepoOperationsTest {
protected:
    static kinetics::System& model() { return documentForInPlaceEdits().model; }
    static kinetics::Experiment& experiment(int e) { return model().experiments[static_cast<std::size_t>(e)]; }

    // A = B observing A: one experiment per size, those above 1 masters of a series of that
    // type on step 0 (members appended in order); member k of each series starts with A = k + 1.
    static void load(const std::vector<int>& sizes, const std::vector<double>& steps = {1.0},
                     const std::vector<int>& types = {})
    {
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel(
            "A = B", std::vector<std::vector<double>>(sizes.size(), steps), {"A"});
        kinetics::System& m = document.model;
        const int a = kinetics::simtest::speciesIndex(m, "A");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const int type = i < types.size() ? types[i] : 0;
            if (sizes[i] > 1) mox::createSeries(m, static_cast<int>(i), sizes[i], a, 0, type);
            const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, static_cast<int>(i), false);
            for (std::size_t k = 0; k < members.size(); ++k)
                mox::setInitialCondition(m, members[k], 0, a, static_cast<double>(k + 1));
        }
        document.model.repository = &document.repository;
        theSession().documentReplaced();
        theSession().apply(session::SelectExperiment{0});
    }

    // A collection of one trace per value, each with that "concentration" text (none for nullopt).
    static int collection(const Values& values, const std::function<void(kinetics::Trace&)>& edit = nullptr)
    {
        kinetics::TraceCollectionInfo c;
        for (std::size_t i = 0; i < values.size(); ++i) {
            kinetics::Trace t(1, 2);
            t.addColumn(0.0, {1.0});
            t.addColumn(1.0, {0.5});
            t.properties().stringProperties["name"] = fmt::format("T{}", i);
            if (values[i]) t.properties().stringProperties["concentration"] = *values[i];
            if (edit) edit(t);
            c.traceIds.push_back(repo().add(std::move(t)));
        }
        const int id = repo().addCollection(std::move(c));
        repo().rememberCollectionCreation(id);
        return id;
    }

    static int traceOf(int collectionId, int i) { return repo().getCollection(collectionId)->traceIds.at(i); }

    static int ref(int e, int step = 0)
    {
        const auto& refs = experiment(e).mixsteps.at(static_cast<std::size_t>(step)).dataRefs;
        return refs.empty() ? -1 : refs[0].traceId;
    }

    // What an assignment may change: the experiments, their series and references.
    static std::string shape()
    {
        std::string out;
        for (const kinetics::Experiment& e : model().experiments) {
            out += fmt::format("[{} m{} t{}", e.id, e.masterId, e.metadata.seriesType.value_or(-9));
            for (const kinetics::Mixstep& s : e.mixsteps)
                for (const kinetics::MixstepDataRef& r : s.dataRefs) out += fmt::format(" {}", r.traceId);
            out += "]";
        }
        return out;
    }

    // The titles of the message boxes taken from the queue.
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> titles;
        for (const auto& m : queued)
            if (std::string(m->getS("type", "")) == "zuiDialogOpen") titles.push_back(m->getS("title", ""));
        return titles;
    }

    // The row's content panel, which carries the entry's handle.
    static ZUI* emitterOf(ListItem* entry)
    {
        ZUI* row = entry->getRowPanel();
        for (ZUI* c = row ? row->headChild : nullptr; c; c = c->next)
            if (c->has("dragEmitObject")) return c;
        return nullptr;
    }

    void sendAndTake(const std::string& text)
    {
        takeQueue();
        send(text.c_str());
        takeQueue();
    }
};

TEST_F(DataAssignment, ATraceGoesToTheDomainStepOrToEveryStepWithScaleOneAndOffsetZero)
{
    const struct {
        int domain;
        bool byHandle;
    } cases[] = {{-1, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        load({1}, {1.0, 2.0});
        experiment(0).mixstepDomain = c.domain;
        const int data = collection({std::nullopt});
        const int t = traceOf(data, 0);
        viewDataCreate(0);
        const std::string keys = c.byHandle ? fmt::format("listitem={}", dataListHandle(entryOf(kDataTrace, t)))
                                            : fmt::format("dataId={}", t);
        sendAndTake("type=Mox_AssignData experimentIndex=0 observableIndex=0 " + keys);
        EXPECT_EQ(ref(0, 0), c.domain == -1 ? t : -1);
        EXPECT_EQ(ref(0, 1), t);
        const kinetics::MixstepDataRef& r = experiment(0).mixsteps[1].dataRefs.at(0);
        EXPECT_EQ(r.scale, 1.0);
        EXPECT_EQ(r.offset, 0.0);
        // Every step starts at its own start; the domain step at the origin the request names.
        EXPECT_EQ(r.timeShift, c.domain == -1 ? 1.0 : 0.0);
        EXPECT_GE(find("Mox_ExpViewRebuild"), 0);
        EXPECT_GE(find("Mox_ModelDirty", {{"exp", "0"}}), 0);
        EXPECT_TRUE(boxes().empty());
        repo().clear();
    }
}

TEST_F(DataAssignment, AnExperimentWithoutMixingStepsRefusesDataAndSaysSo)
{
    // A new experiment has no mixing step until New Mix adds one: the drop has nowhere to go,
    // so it is refused with a box instead of being reported as assigned.
    for (const bool wholeCollection : {false, true}) {
        SCOPED_TRACE(wholeCollection ? "the file's collection" : "its trace");
        load({1}, {});
        const int data = collection({std::nullopt});
        viewDataCreate(0);
        const std::string before = shape();
        sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 dataId={}",
                                wholeCollection ? data : traceOf(data, 0)));
        EXPECT_EQ(boxes(), std::vector<std::string>{"Data Assignment Error"});
        EXPECT_EQ(shape(), before);
        EXPECT_LT(find("Mox_ModelDirty"), 0);
        repo().clear();
    }
}

TEST_F(DataAssignment, ACollectionFollowsTheSeriesGrowingOrShrinkingItAndKeepingItsType)
{
    // 0 alone; 1 a concentration series of 3 (members 3, 4); 2 a voltage series of 5 (members 5 to 8).
    load({1, 3, 5}, {1.0}, {0, 0, 1});
    const int matching = collection({"1", "2", "3"});

    // Several traces on an experiment without a series: refused, nothing changes.
    const std::string before = shape();
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 dataId={}", matching));
    EXPECT_EQ(shape(), before);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Data Assignment Error"});
    EXPECT_EQ(find("Mox_ExpViewRebuild"), -1);

    // The values match the members': assigned in series order without a question.
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=1 observableIndex=0 dataId={}", matching));
    const std::vector<int> threeSeries = {1, 3, 4};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ref(threeSeries[i]), traceOf(matching, i)) << i;
    EXPECT_TRUE(boxes().empty());

    // Five voltage members shrink to three, still a voltage series whose members keep their
    // values (1, 2, 3 of A); the data's differ.
    const int tens = collection({"10", "20", "30"});
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=2 observableIndex=0 dataId={}", tens));
    const std::vector<int> shrunk = kinetics::getSeriesExperimentIndices(model(), 2, false);
    ASSERT_EQ(shrunk.size(), 3u);
    EXPECT_EQ(model().experiments.size(), 7u);
    EXPECT_EQ(experiment(2).metadata.seriesType, 1);
    for (int i = 0; i < 3; ++i) {
        const int member = shrunk[static_cast<std::size_t>(i)];
        EXPECT_EQ(ref(member), traceOf(tens, i)) << i;
        EXPECT_EQ(mox::getInitialCondition(model(), member, 0, kinetics::simtest::speciesIndex(model(), "A"))->value,
                  i + 1.0)
            << i;
    }
    EXPECT_EQ(boxes(), std::vector<std::string>{"Assign voltages?"});

    // Four traces grow the concentration series by one copy of the master; the values differ
    // now, and "Yes" sends them to the series editor in member order.
    const int four = collection({"1", "2", "3", "4.5"});
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=1 observableIndex=0 dataId={}", four));
    const std::vector<int> grown = kinetics::getSeriesExperimentIndices(model(), 1, false);
    ASSERT_EQ(grown.size(), 4u);
    EXPECT_EQ(experiment(1).metadata.seriesType, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ref(grown[static_cast<std::size_t>(i)]), traceOf(four, i)) << i;
    const int box = find("zuiDialogOpen", {{"title", "Assign reagent concentrations?"}});
    ASSERT_GE(box, 0);
    const std::string yes = queued[static_cast<std::size_t>(box)]->getS("okMsg", "");
    EXPECT_EQ(yes, fmt::format("type=Mox_AssignConcFromData expId={} dataId={}", experiment(1).id, four));
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(box)]->getS("dlgCancelText", "")), "No");
    sendAndTake(yes);
    EXPECT_EQ(find("Mox_InitialConcSeriesEdit", {{"exp", "1"},
                                                 {"seriesType", "0"},
                                                 {"which", "0"},
                                                 {"seriesCount", "4"},
                                                 {"val0", "1"},
                                                 {"val3", "4.5"}}),
              0);
}

TEST_F(DataAssignment, ASeriesThatCannotTakeTheTraceCountIsLeftAsItWas)
{
    const struct {
        const char* what;
        std::vector<int> sizes;
        std::vector<double> steps;
        std::function<void()> edit;
        const char* title;
    } cases[] = {
        // 3 + 252 experiments: five traces would make 257.
        {"past the experiment limit", {3, 252}, {1.0}, nullptr, "Too Many Experiments"},
        {"series on another step", {3}, {1.0, 1.0}, [] { experiment(0).mixstepDomain = 1; }, "Data Assignment Error"},
        {"equilibrium", {3}, {1.0}, [] { experiment(0).metadata.isEquilibrium = true; }, "Data Assignment Error"},
        {"an empty collection", {3}, {1.0}, nullptr, "Data Assignment Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.sizes, c.steps);
        if (c.edit) c.edit();
        const int data = std::string(c.what) == "an empty collection" ? collection({})
                                                                      : collection({"1", "2", "3", "4", "5"});
        const std::string before = shape();
        sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 dataId={}", data));
        EXPECT_EQ(shape(), before);
        EXPECT_EQ(boxes(), std::vector<std::string>{c.title});
        EXPECT_EQ(find("Mox_ModelDirty"), -1);
        repo().clear();
    }
}

TEST_F(DataAssignment, CopyingSeriesValuesNeedsANumberForEveryMember)
{
    load({3});
    const int id = experiment(0).id;
    const struct {
        const char* what;
        Values values;
        std::optional<int> expId;  // the experiment's own when nullopt
        bool unknownCollection = false;
    } refused[] = {
        {"a text", {"1", "high", "3"}, std::nullopt},
        {"no value", {"1", std::nullopt, "3"}, std::nullopt},
        {"a number with blanks", {"1", " 2", "3"}, std::nullopt},
        {"fewer traces than members", {"1", "2"}, std::nullopt},
        {"no such experiment", {"1", "2", "3"}, 999},
        {"no such collection", {"1", "2", "3"}, std::nullopt, true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const int data = collection(c.values);
        sendAndTake(fmt::format("type=Mox_AssignConcFromData expId={} dataId={}", c.expId.value_or(id),
                                c.unknownCollection ? data + 1000 : data));
        EXPECT_EQ(boxes(), std::vector<std::string>{"Operation Failed"});
        EXPECT_EQ(queued.size(), 1u);
    }

    // A long series: the value list has no length limit.
    load({120});
    Values values;
    for (int i = 0; i < 120; ++i) values.push_back(fmt::format("{}.000000000000000000000001", i + 1));
    const int data = collection(values);
    sendAndTake(fmt::format("type=Mox_AssignConcFromData expId={} dataId={}", experiment(0).id, data));
    EXPECT_EQ(find("Mox_InitialConcSeriesEdit",
                   {{"seriesCount", "120"}, {"val0", "1.000000000000000000000001"},
                    {"val119", "120.000000000000000000000001"}}),
              0);
}

TEST_F(DataAssignment, SpectraAndDecompositions)
{
    load({1, 2});
    const auto overWavelength = [](kinetics::Trace& t) { t.properties().intProperties["vsWavelength"] = 1; };
    const int spectra = collection({std::nullopt, std::nullopt}, overWavelength);
    repo().getCollection(spectra)->intMetadata["vsWavelength"] = 1;

    // A single spectrum becomes the observable's observed spectrum.
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 dataId={}", traceOf(spectra, 1)));
    EXPECT_EQ(experiment(0).metadata.observableSpectraIds.at(0), traceOf(spectra, 1));
    EXPECT_EQ(experiment(0).metadata.hasObservableSpectra, true);
    EXPECT_EQ(ref(0), -1);

    // A collection of spectra: the observables in order, as far as they reach.
    experiment(0).metadata.observableSpectraIds.clear();
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 dataId={}", spectra));
    EXPECT_EQ(experiment(0).metadata.observableSpectraIds, (std::unordered_map<std::int32_t, std::int32_t>{
                                                                {0, traceOf(spectra, 0)}}));

    // Amplitude vectors are refused on a series.
    const int amplitudes = collection({std::nullopt, std::nullopt});
    repo().getCollection(amplitudes)->intMetadata["spectralAmplitudesSVD"] = 1;
    const std::string before = shape();
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=1 observableIndex=0 dataId={}", amplitudes));
    EXPECT_EQ(boxes(), std::vector<std::string>{"Data Assign Error"});
    EXPECT_EQ(shape(), before);
}

// Imported 3D spectra (a spectral collection of one time-by-wavelength matrix) give the
// experiment their matrix, on any observable row; an SVD basis gives it its amplitudes; what
// cannot be assigned says so in a box.
TEST_F(DataAssignment, SpectralCollectionsAndMatricesDroppedOnAnExperiment)
{
    load({1, 2});
    const auto matrix = [](int times, int waves) {
        spectra::SpectralMatrix m;
        m.timeCount = times;
        m.wavelengthCount = waves;
        for (int t = 0; t < times; ++t) m.times.push_back(t);
        for (int w = 0; w < waves; ++w) m.wavelengths.push_back(400 + w);
        m.values.assign(static_cast<std::size_t>(times * waves), 0.5);
        return repo().addSpectralMatrix(std::move(m));
    };
    const auto spectral = [](std::vector<std::int32_t> members, std::unordered_map<std::string, std::int64_t> ints) {
        spectra::SpectralCollection c;
        c.matrixIds = std::move(members);
        c.intMetadata = std::move(ints);
        c.intMetadata["dimensions"] = 3;
        const int id = repo().addSpectralCollection(std::move(c));
        repo().rememberCollectionCreation(id);
        return id;
    };
    const int imported = matrix(4, 3);
    const int spectraId = spectral({imported}, {});
    const int amplitudes = collection({std::nullopt});
    repo().getCollection(amplitudes)->intMetadata["spectralAmplitudesSVD"] = 1;
    const int basis = spectral({matrix(1, 3)}, {{"spectralBasisSVD", 1}, {"idU", amplitudes}});
    const int gone = spectral({matrix(1, 3)}, {{"spectralBasisSVD", 1}, {"idU", 99999}});
    const int several = spectral({matrix(4, 3), matrix(4, 3)}, {});
    const int plain = collection({std::nullopt});
    viewDataCreate(0);

    const auto drop = [&](int tag, int id, int observable, int e = 0) {
        ListItem* entry = entryOf(tag, id);
        ASSERT_TRUE(entry) << id;
        sendAndTake(fmt::format("type=Mox_AssignData experimentIndex={} observableIndex={} listitem={}", e, observable,
                                dataListHandle(entry)));
    };
    // The imported collection, dropped on the empty row below the observables, and its matrix.
    for (const auto& [tag, id] : {std::pair{kDataCollection, spectraId}, std::pair{kDataSpectralMatrix, imported}}) {
        SCOPED_TRACE(id);
        experiment(0).metadata.spectralData.reset();
        drop(tag, id, 1);
        EXPECT_EQ(experiment(0).metadata.spectralData, imported);
        EXPECT_TRUE(boxes().empty());
        EXPECT_GE(find("Mox_ExpViewRebuild"), 0);
    }

    // The basis assigns its amplitudes, which a series refuses.
    drop(kDataCollection, basis, 0, 1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Data Assign Error"});

    const struct {
        int tag;
        int id;
        int observable;
        const char* box;
    } refused[] = {
        {kDataCollection, gone, 0, "Data Assignment Error"},
        {kDataCollection, several, 0, "Data Assignment Error"},
        // A basis spectrum holds one time only.
        {kDataSpectralMatrix, repo().getSpectralCollection(basis)->matrixIds[0], 0, "Data Assignment Error"},
        // A time course needs an observable to go to.
        {kDataTrace, traceOf(plain, 0), static_cast<int>(experiment(0).observables.size()), "Undefined Observable"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.id);
        const std::string before = shape();
        drop(r.tag, r.id, r.observable);
        EXPECT_EQ(boxes(), std::vector<std::string>{r.box});
        EXPECT_EQ(shape(), before);
        EXPECT_EQ(experiment(0).metadata.spectralData, imported);
    }
}

TEST_F(DataAssignment, TheListsSelectedEntryIsAssignedOnRequest)
{
    load({1});
    const int data = collection({std::nullopt});
    viewDataCreate(0);
    ASSERT_EQ(list->getSelectedListItem(), entryOf(kDataCollection, data));

    // Without a record named nothing happens but a refresh of the texts.
    sendAndTake("type=Mox_AssignData experimentIndex=0 observableIndex=0");
    EXPECT_EQ(ref(0), -1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(find("ZUILayout", {{"toZUI", "dataList"}}), 0);

    // Indices out of range are the sender's fault: traced, no box.
    for (const char* indices : {"experimentIndex=-1 observableIndex=0", "experimentIndex=1 observableIndex=0",
                                "experimentIndex=0 observableIndex=2", "experimentIndex=0 observableIndex=-1",
                                "experimentIndex=0"}) {
        sendAndTake(std::string("type=Mox_AssignData assignSelected=1 ") + indices);
        EXPECT_EQ(ref(0), -1) << indices;
        EXPECT_TRUE(queued.empty()) << indices;
    }
    // The empty row under the observables is a drop target: a box says what is missing.
    sendAndTake("type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=1");
    EXPECT_EQ(ref(0), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Undefined Observable"});

    // The batch fitting's request.
    sendAndTake("type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=0");
    EXPECT_EQ(ref(0), traceOf(data, 0));
    EXPECT_GE(find("Mox_ModelDirty", {{"exp", "0"}}), 0);
}

TEST_F(DataAssignment, DraggingARowPreviewsItAndDroppingItAssignsTheRowTheEmitterNames)
{
    load({1});
    const int data = collection({std::nullopt, std::nullopt});
    const int spectra = collection({std::nullopt}, [](kinetics::Trace& t) {
        t.properties().intProperties["vsWavelength"] = 1;
    });
    repo().getCollection(spectra)->intMetadata["vsWavelength"] = 1;
    viewDataCreate(0);
    const std::string build = std::to_string(dataListHandle(list->items.front()) >> 32);

    // A collection over wavelength (and its members) is not previewed.
    const struct {
        ListItem* entry;
        const char* preview;
    } starts[] = {{entryOf(kDataCollection, data), "1"},
                  {entryOf(kDataTrace, traceOf(data, 1)), "1"},
                  {entryOf(kDataCollection, spectra), "0"},
                  {entryOf(kDataTrace, traceOf(spectra, 0)), "0"}};
    for (const auto& s : starts) {
        ASSERT_TRUE(s.entry);
        ZUI* emitter = emitterOf(s.entry);
        ASSERT_TRUE(emitter);
        sendAndTake(std::string("type=Mox_RepoDataDragInitHandler fromZUI=") + emitter->name);
        const std::string item = std::to_string(s.entry->itemId);
        EXPECT_EQ(find("dataItemClick", {{"listBuild", build.c_str()},
                                         {"itemId", item.c_str()},
                                         {"experimentPreview", s.preview}}),
                  0)
            << item;
    }

    // The start's click selects and previews the dragged trace; the end clears the preview.
    ListItem* second = entryOf(kDataTrace, traceOf(data, 1));
    const std::string emitter = emitterOf(second)->name;
    sendAndTake("type=Mox_RepoDataDragInitHandler fromZUI=" + emitter);
    zMsgDispatchNow(queued.at(0).release());
    EXPECT_EQ(experiment(0).metadata.choosingTraceId, traceOf(data, 1));
    sendAndTake("type=Mox_RepoDataDragEndHandler cancel=1");
    EXPECT_EQ(find("Mox_ClearDataPreview"), 0);
    send("type=Mox_ClearDataPreview");
    EXPECT_EQ(experiment(0).metadata.choosingTraceId, std::nullopt);

    // The drop names the live emitter's row, whatever text travelled with it.
    ZUI* target = widget("obsRow", "ZUIPanel");
    target->putI("observableIndex", 0);
    sendAndTake("type=Mox_RepoDataDragAcceptHandler zuiAccept=obsRow fromZUI=" + emitter +
                " dragAcceptObjectType=repoData dragAcceptObject=12345");
    ASSERT_EQ(queued.size(), 2u);
    const std::string handle = std::to_string(dataListHandle(second));
    EXPECT_EQ(
        find("Mox_AssignData", {{"experimentIndex", "0"}, {"observableIndex", "0"}, {"listitem", handle.c_str()}}), 0);
    EXPECT_EQ(find("Mox_ClearDataPreview"), 1);
    zMsgDispatchNow(queued.at(0).release());
    EXPECT_EQ(ref(0), traceOf(data, 1));

    // Without a live emitter or target, or from a widget that emits nothing, nothing is queued.
    const std::vector<std::string> unusable = {"zuiAccept=obsRow fromZUI=nothing",
                                               "zuiAccept=nothing fromZUI=" + emitter,
                                               "zuiAccept=obsRow fromZUI=dataList"};
    for (const std::string& names : unusable) {
        sendAndTake("type=Mox_RepoDataDragAcceptHandler dragAcceptObject=" + handle + " " + names);
        EXPECT_TRUE(queued.empty()) << names;
    }
}

// Messages queued before the list was rebuilt name rows and widgets of the old build: handled
// after it, they act on nothing (under ASan: nothing freed is read).
TEST_F(DataAssignment, ValuesOfAnEarlierBuildOrForgedOnesActOnNothing)
{
    load({1});
    const int data = collection({std::nullopt});
    const int t = traceOf(data, 0);
    viewDataCreate(0);
    ListItem* entry = entryOf(kDataTrace, t);
    const std::string handle = std::to_string(dataListHandle(entry));
    const std::string emitter = emitterOf(entry)->name;
    widget("obsRow", "ZUIPanel")->putI("observableIndex", 0);
    const std::vector<std::string> stale = {
        "type=Mox_AssignData experimentIndex=0 observableIndex=0 listitem=" + handle,
        "type=Mox_RepoDataDragInitHandler fromZUI=" + emitter,
        "type=Mox_RepoDataDragAcceptHandler zuiAccept=obsRow fromZUI=" + emitter + " dragAcceptObject=" + handle,
        fmt::format("type=dataItemClick listBuild={} itemId={} experimentPreview=1", dataListHandle(entry) >> 32,
                    entry->itemId),
    };
    std::vector<cycletest::Message> pending;
    for (const std::string& text : stale) {
        pending.emplace_back(new ZHashTable(16));
        pending.back()->putEncoded(text.c_str());
    }
    viewDataCreate(0);
    ZUI::zuiGarbageCollect();
    takeQueue();
    const std::string before = shape();
    for (auto& msg : pending) {
        SCOPED_TRACE(msg->getS("type", ""));
        zMsgDispatchNow(msg.release());
        takeQueue();
        EXPECT_TRUE(queued.empty());
        EXPECT_EQ(shape(), before);
        EXPECT_EQ(experiment(0).metadata.choosingTraceId, std::nullopt);
    }

    for (const char* forged : {"-1", "abc", "12345", "4294967297", "0x10", "1e3", "'3 4'", "18446744073709551615"}) {
        for (const char* key : {"listitem", "dataId"}) {
            sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 {}={}", key, forged));
            EXPECT_TRUE(queued.empty()) << key << "=" << forged;
            EXPECT_EQ(shape(), before) << key << "=" << forged;
        }
    }
    // The record behind a current entry may be gone too.
    ListItem* current = entryOf(kDataTrace, t);
    repo().remove(t);
    sendAndTake(fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 listitem={}",
                            dataListHandle(current)));
    EXPECT_EQ(shape(), before);
}

// ---- on the layout scripts: the styles the rows carry make the toolkit drag and drop

class DataAssignmentLayout : public DataAssignment {
protected:
    void SetUp() override
    {
        frametest::FrameTest::SetUp();
        moxUi().repositoryView.clear();
        clearRepoSelection();
        moxtest::executeLayoutScripts();
        list = dynamic_cast<ZUIList*>(findWidget("dataList"));
        takeQueue();
    }
    void TearDown() override
    {
        moxtest::removeLayoutScriptWidgets();
        RepoOperationsTest::TearDown();
    }
};

TEST_F(DataAssignmentLayout, ARowDraggedOntoAnObservableRowIsPreviewedAssignedAndClearedAgain)
{
    ASSERT_TRUE(list);
    load({1});
    const int data = collection({std::nullopt});
    viewDataCreate(0);
    ZUI* emitter = emitterOf(entryOf(kDataTrace, traceOf(data, 0)));
    ASSERT_TRUE(emitter);
    emitter->styleUpdate();
    EXPECT_EQ(emitter->getI("permitDragDropInit", 0), 1);

    // An observable row under the mouse, which rests at the origin without a window.
    ZUI* target = ZUI::factory("dropRow", "ZUIPanel");
    target->putS("style", "styleRepoDataDragAccept");
    target->putI("observableIndex", 0);
    target->attachTo(findWidget("root"));
    target->x = target->y = 0.f;
    target->w = target->h = 50.f;
    target->styleUpdate();
    takeQueue();

    emitter->beginDragAndDrop(0.f, 0.f);
    emitter->endDragAndDrop();
    // The queue as the frame runs it, for the messages of the drag; the rest is only recorded.
    std::vector<std::string> types;
    for (int round = 0; round < 10; ++round) {
        std::vector<cycletest::Message> now = drain();
        if (now.empty()) break;
        for (cycletest::Message& m : now) {
            const std::string type = m->getS("type", "");
            types.push_back(type);
            if (type.rfind("Mox_RepoDataDrag", 0) == 0 || type == "dataItemClick" || type == "Mox_AssignData") {
                zMsgDispatchNow(m.release());
                if (type == "dataItemClick") {
                    EXPECT_EQ(experiment(0).metadata.choosingTraceId, traceOf(data, 0));
                }
            } else if (type == "Mox_ClearDataPreview") {
                zMsgDispatchNow(m.release());
            }
        }
    }
    const auto at = [&](const char* type) {
        const auto it = std::find(types.begin(), types.end(), type);
        return it == types.end() ? -1 : static_cast<int>(it - types.begin());
    };
    EXPECT_EQ(at("Mox_RepoDataDragInitHandler"), 0);
    EXPECT_GT(at("Mox_RepoDataDragAcceptHandler"), 0);
    EXPECT_GT(at("Mox_RepoDataDragEndHandler"), at("Mox_RepoDataDragAcceptHandler"));
    EXPECT_GT(at("dataItemClick"), 0);
    EXPECT_GT(at("Mox_AssignData"), 0);
    EXPECT_EQ(ref(0), traceOf(data, 0));
    EXPECT_EQ(experiment(0).metadata.choosingTraceId, std::nullopt);
}

}  // namespace
