// Data generation in process: noisy traces of A -> B checked against the
// closed form, their names, sources and assignments in a concentration series,
// the mixing steps they are assigned in, the combined collection, the
// wavelength taken from assigned data, clearing data and spectra, the spectra
// folder with quotes in its path, the start of a simulation export, and every
// message doing nothing without a selected experiment.

#include "plug_pellan/_mox/ui/experiments/data_generation.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/decay_residuals.h"

namespace {

namespace session = mox::session;

// The fixture's model and the expected curve share this rate, so every expected value is
// a0·exp(-1.5·t). With a0 = 1, the end of a 2.0 long run is about 0.05.
constexpr double kRate = 1.5;
constexpr double kDuration = 2.0;

// The tests work on the session's own document, edited in place. Messages go in through send, and
// takeQueue then collects what was posted in reply, so find, count and queued describe the state
// as of the last takeQueue.
class DataGeneration : public frametest::FrameTest {
protected:

    // These accessors look the document up on every call. Don't keep an experiment reference
    // across load, which assigns a new model and may grow the experiment list for a series.
    static kinetics::System& model() { return documentForInPlaceEdits().model; }
    static kinetics::TraceRepository& repository() { return documentForInPlaceEdits().repository; }
    static kinetics::Experiment& experiment(int e) { return model().experiments[static_cast<std::size_t>(e)]; }

    // A = B without reverse rate (A -> B at kRate) observing A; experiment 0 has steps of these durations
    // and, with more than one value, is the master of a concentration series
    // of A over them. Simulated and selected.
    void load(const std::vector<double>& a0, const std::vector<double>& steps = {kDuration})
    {
        // Only the model is replaced here and the repository is not emptied, so a test that loads
        // more than once should take the newest collection with back() rather than count on the
        // first.
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel("A = B", {steps}, {"A"});
        kinetics::simtest::setRate(document.model, 0, kRate);
        // Rate 1 is the reverse direction. Without the zero the reaction would approach an
        // equilibrium and the plain exponential would no longer describe it.
        kinetics::simtest::setRate(document.model, 1, 0.0);
        // The count includes the master, so three values give experiments 0, 1 and 2. A single
        // value skips the call and leaves experiment 0 outside any series, which changes how its
        // trace is named.
        if (a0.size() > 1) mox::createSeries(document.model, 0, static_cast<int>(a0.size()), 0, 0, 0);
        for (int e = 0; e < static_cast<int>(a0.size()); ++e)
            ASSERT_TRUE(mox::setInitialCondition(document.model, e, 0, 0, a0[static_cast<std::size_t>(e)]));
        // This has to follow the makeModel assignment, which overwrites the whole model including
        // this pointer. The session is told of the new document only once it is complete, and the
        // simulation runs after the selection.
        document.model.repository = &document.repository;
        theSession().documentReplaced();
        theSession().apply(session::SelectExperiment{0});
        theSession().simulateNow();
        // Drains the messages posted by loading, so that a later takeQueue shows only what the
        // test itself caused.
        takeQueue();
    }

    std::uint64_t revisions() const
    {
        // One number stands for the model, project and repository counters: an advance in one of
        // them changes the sum, so an equal sum before and after means no edit was recorded.
        const session::ProjectSession& s = theSession();
        return mox::session::stateOf(s).modelRevision + mox::session::stateOf(s).projectRevision + mox::session::stateOf(s).repositoryRevision;
    }

    // Trace collections in creation order.
    static std::vector<const kinetics::TraceCollectionInfo*> collections()
    {
        // Creation order makes back() the newest collection. Ids whose lookup gives null are
        // skipped, so callers can dereference each entry. Call this again after a message that
        // generates data, as the returned list is not updated.
        std::vector<const kinetics::TraceCollectionInfo*> out;
        for (int id : repository().collectionIdsInCreationOrder(true)) {
            if (const kinetics::TraceCollectionInfo* c = repository().getCollection(id)) out.push_back(c);
        }
        return out;
    }
};

// Every point's sigma is the noise sigma, and the values follow the closed form.
void expectNoisyClosedForm(const kinetics::Trace& trace, double a0, double sigma)
{
    for (const double s : trace.sigma()) EXPECT_EQ(s, sigma);
    moxtest::expectDecayWithNoise(trace, a0, kRate, sigma);
}

TEST_F(DataGeneration, ConcentrationSeriesGetsNamedNoisyTracesAssignedToEveryMember)
{
    load({0.5, 1.0, 2.0});
    // The description becomes the front of the collection name, giving "run (generated)". With an
    // empty description the name starts with the space, as other tests here expect.
    experiment(0).metadata.description = "run";
    send("type=Mox_GenerateData");

    const auto all = collections();
    ASSERT_EQ(all.size(), 1u);
    const kinetics::TraceCollectionInfo& c = *all[0];
    EXPECT_EQ(c.name, "run (generated)");
    EXPECT_EQ(c.stringMetadata.at("source"), "N 100, Sigma 0.001, Deadtime 0");
    // rfind with position 0 is a starts-with test. The rest of the text varies from run to run, so
    // only the prefix is fixed; further down each trace must carry exactly the same text as its
    // collection.
    EXPECT_EQ(c.stringMetadata.at("optime").rfind("Generated: ", 0), 0u);
    EXPECT_EQ(c.intMetadata.at("concSeries"), 1);
    EXPECT_EQ(c.doubleMetadata.at("wavelength"), 0.0);
    ASSERT_EQ(c.traceIds.size(), 3u);

    const double a0[] = {0.5, 1.0, 2.0};
    // Series traces are named by concentration, padded with spaces to four characters: 0.5 gives
    // "0.5 " and 1 gives "1" followed by three spaces.
    const char* names[] = {"0.5 ", "1   ", "2   "};
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        const kinetics::Trace* trace = repository().get(c.traceIds[e]);
        ASSERT_NE(trace, nullptr);
        const kinetics::TraceProperties& p = trace->properties();
        EXPECT_EQ(p.stringProperties.at("name"), names[e]);
        EXPECT_EQ(p.doubleProperties.at("concentration"), a0[e]);
        EXPECT_EQ(p.stringProperties.at("source"), "N 100, Sigma 0.001, Deadtime 0");
        EXPECT_EQ(p.stringProperties.at("optime"), c.stringMetadata.at("optime"));
        EXPECT_DOUBLE_EQ(trace->getTime(0), 0.0);
        EXPECT_NEAR(trace->getLastTime(), kDuration, 1e-12);
        // The setting is a float and sigma is compared exactly, so the expected value must be the
        // float widened to double. The double literal 0.001 is a slightly different number and
        // would fail.
        expectNoisyClosedForm(*trace, a0[e], static_cast<double>(0.001f));

        const kinetics::Experiment& x = experiment(e);
        ASSERT_EQ(x.mixsteps[0].dataRefs.size(), 1u);
        EXPECT_EQ(x.mixsteps[0].dataRefs[0].traceId, c.traceIds[e]);
        EXPECT_TRUE(x.metadata.hasObservableData.value_or(false));
    }
    takeQueue();
    // find gives a position in the queue, or -1 when nothing matches. Requiring the first to be at
    // least 0 makes the two comparisons after it prove both presence and order: data list, then
    // edited value, then view rebuild.
    EXPECT_GE(find("Mox_UpdateProjectDataList"), 0);
    EXPECT_GT(find("Mox_ExpValueEdited"), find("Mox_UpdateProjectDataList"));
    EXPECT_GT(find("Mox_ExpViewRebuild"), find("Mox_ExpValueEdited"));
}

TEST_F(DataGeneration, PointCountsDeadTimeWavelengthAndOwnSteps)
{
    load({1.0});
    // These settings replace the defaults seen in the source text of the series test. A nonzero
    // wavelength also adds ", W450" to that text.
    moxUi().generatedData.points = 40;
    moxUi().generatedData.sigma = 0.01f;
    moxUi().generatedData.deadTime = 0.5f;
    moxUi().generatedData.wavelength = 450.0f;
    send("type=Mox_GenerateData");
    ASSERT_EQ(collections().size(), 1u);
    const kinetics::TraceCollectionInfo& c = *collections()[0];
    EXPECT_EQ(c.name, " (generated)");
    EXPECT_EQ(c.intMetadata.at("concSeries"), 0);
    EXPECT_EQ(c.stringMetadata.at("source"), "N 40, Sigma 0.01, Deadtime 0.5, W450");
    EXPECT_EQ(c.doubleMetadata.at("wavelength"), 450.0);
    ASSERT_EQ(c.traceIds.size(), 1u);
    const kinetics::Trace& trace = *repository().get(c.traceIds[0]);
    // Outside a series the trace is named S1 instead of by a concentration, and the concentration
    // property is absent rather than zero.
    EXPECT_EQ(trace.properties().stringProperties.at("name"), "S1");
    EXPECT_EQ(trace.properties().doubleProperties.count("concentration"), 0u);
    EXPECT_EQ(trace.properties().doubleProperties.at("wavelength"), 450.0);
    EXPECT_EQ(trace.columnCount(), 40u);
    // The dead time moves the first point but not the clock: the curve still starts from a0 at
    // time 0, so the first value here is near exp(-0.75), about 0.47, not 1.
    EXPECT_DOUBLE_EQ(trace.getTime(0), 0.5);
    expectNoisyClosedForm(trace, 1.0, static_cast<double>(0.01f));

    // The simulation's own time points from the dead time on.
    send("type=Mox_genDataFixedStepsize val=0");
    EXPECT_EQ(moxUi().generatedData.fixedStepsize, 0);
    send("type=Mox_GenerateData");
    ASSERT_EQ(collections().size(), 2u);
    const kinetics::Trace& own = *repository().get(collections()[1]->traceIds.at(0));
    const kinetics::Trace& simulated = mox::session::stateOf(theSession()).simulationState.experiments[0].observables;
    std::size_t expected = 0;
    // The simulation chooses its own time points, so the expected count is computed from its
    // trace, with a point exactly at 0.5 included. The source text must report this count, not the
    // 40 still held in the settings.
    for (std::size_t i = 0; i < simulated.columnCount(); ++i) expected += simulated.getTime(i) >= 0.5 ? 1 : 0;
    EXPECT_EQ(own.columnCount(), expected);
    EXPECT_EQ(collections()[1]->stringMetadata.at("source"),
              "N " + std::to_string(expected) + ", Sigma 0.01, Deadtime 0.5, W450");
}

TEST_F(DataGeneration, TheSpectralBoxChoosesSpectraAndIsKept)
{
    load({1.0});
    ZUI* spectral = widget("SpectralData0", "ZUICheck");
    ZUI* difference = widget("SpectralDifference0", "ZUICheck");
    // The boxes are set directly on the widgets, without a message, so the project flags checked
    // below can only have been picked up by the generate message itself. They are stored even
    // though that generation yields no traces.
    spectral->putI("selected", 1);
    difference->putI("selected", 1);
    // No folder of component definitions: no spectra, and no traces either.
    send("type=Mox_GenerateData");
    EXPECT_EQ(theDocument().project.generateSpectralData, 1);
    EXPECT_EQ(theDocument().project.generateSpectralDifference, 1);
    for (const auto* c : collections()) EXPECT_EQ(c->name.find("(generated)"), std::string::npos) << c->name;

    spectral->putI("selected", 0);
    send("type=Mox_GenerateData");
    EXPECT_EQ(theDocument().project.generateSpectralData, 0);
    // This must stop the test when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(collections().empty());
    EXPECT_EQ(collections().back()->name, " (generated)");
}

TEST_F(DataGeneration, WithoutADomainEveryStepReadsTheTraceFromItsStart)
{
    struct Case {
        int domain;
        // Per step: the time shift of its reference, or -1 for none.
        std::vector<double> shifts;
    } cases[] = {{-1, {0.0, 1.0, 3.0}}, {1, {-1.0, 0.0, -1.0}}};
    // With no domain (-1) one trace spans all steps, and each shift is the sum of the durations
    // before it: steps of 1, 2 and 1 start at 0, 1 and 3. With domain 1 only the middle step gets
    // the trace, and its shift is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        load({1.0}, {1.0, 2.0, 1.0});
        mox::setMixstepDomain(model(), 0, c.domain);
        send("type=Mox_GenerateData");
        // Each round loads again without emptying the repository, so the trace of this round is in
        // the newest collection.
        const int id = collections().back()->traceIds.at(0);
        for (std::size_t s = 0; s < c.shifts.size(); ++s) {
            const auto& refs = experiment(0).mixsteps[s].dataRefs;
            if (c.shifts[s] < 0) {
                // A step without data may have either no reference or one with a negative trace
                // id; both count as unassigned.
                EXPECT_TRUE(refs.empty() || refs[0].traceId < 0) << s;
                continue;
            }
            ASSERT_EQ(refs.size(), 1u) << s;
            EXPECT_EQ(refs[0].traceId, id) << s;
            EXPECT_DOUBLE_EQ(refs[0].timeShift, c.shifts[s]) << s;
        }
    }
}

TEST_F(DataGeneration, AddingTwiceMakesTwoCollectionsAndOneCombined)
{
    load({1.0, 2.0});
    send("type=Mox_AddSimulationDataForExperiment");
    send("type=Mox_AddSimulationDataForExperiment");
    const auto all = collections();
    // Two generations plus the combined collection, which has the fixed id 10000 and is reused by
    // the second message instead of being made again.
    ASSERT_EQ(all.size(), 3u);
    const kinetics::TraceCollectionInfo* combined = repository().getCollection(10000);
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->name, "Combined Data Generation");
    EXPECT_EQ(combined->stringMetadata.at("source"), "Combined Data Generation");
    EXPECT_EQ(combined->intMetadata.at("exportDataLines"), 1);
    EXPECT_EQ(combined->intMetadata.at("plot"), 1);
    std::vector<int> generated;
    for (const auto* c : all) {
        // The combined collection is left out by id, so the comparison does not depend on its
        // place in the creation order. What remains is the four traces in the order generated, and
        // the combined list must match it exactly.
        if (c->id == 10000) continue;
        EXPECT_EQ(c->traceIds.size(), 2u);
        generated.insert(generated.end(), c->traceIds.begin(), c->traceIds.end());
    }
    EXPECT_EQ(combined->traceIds, generated);
    // The second generation's traces are the ones assigned now.
    EXPECT_EQ(experiment(1).mixsteps[0].dataRefs.at(0).traceId, generated.back());
}

TEST_F(DataGeneration, ThePanelTakesTheWavelengthOfAssignedData)
{
    load({1.0});
    ZUI* panel = widget("Mox_GenDataPanel0", "ZUIPanel");
    // Hidden is set first so that the show message has a visible effect to check.
    panel->putI("hidden", 1);
    kinetics::Trace trace(1);
    trace.time() = {0.0, 1.0};
    trace.data() = {1.0, 0.5};
    trace.sigma() = {0.1, 0.1};
    trace.properties().doubleProperties["wavelength"] = 520.0;
    const int id = repository().add(std::move(trace));
    // Assigns the trace to experiment 0, step 0. Opening the panel must then copy its 520 into the
    // generation settings; 520 is exact as a float, so the plain comparison holds.
    ASSERT_TRUE(mox::mixstepDataRefsSet(model(), 0, 0, 0, id, nullptr));

    send("type=Mox_GenerateDataPanel show=1");
    EXPECT_EQ(panel->getI("hidden", -1), 0);
    EXPECT_EQ(theViewOptions().Mox_GenerateDataPanel, 1);
    EXPECT_EQ(moxUi().generatedData.wavelength, 520.0f);

    // Without a show value the message closes the open panel, and the stored view option follows
    // the widget.
    send("type=Mox_GenerateDataPanel");
    EXPECT_EQ(panel->getI("hidden", -1), 1);
    EXPECT_EQ(theViewOptions().Mox_GenerateDataPanel, 0);
}

TEST_F(DataGeneration, ClearDataForgetsTheSeriesData)
{
    load({1.0, 2.0});
    send("type=Mox_GenerateData");
    // Marks the panel as open, so that the zero expected after clearing proves a change. The queue
    // is drained next to keep the messages of the generation out of the count at the end.
    mox::session::stateOf(theSession()).viewOptions.Mox_GenerateDataPanel = 1;
    takeQueue();
    send("type=Mox_ClearData");
    for (int e = 0; e < 2; ++e) {
        // Clearing may leave references in place with a negative trace id. Experiment 1 is checked
        // too: the message is sent with only the master selected, yet reaches the whole series.
        for (const auto& ref : experiment(e).mixsteps[0].dataRefs) EXPECT_LT(ref.traceId, 0) << e;
    }
    EXPECT_FALSE(experiment(0).metadata.hasObservableData.value_or(false));
    EXPECT_EQ(theViewOptions().Mox_GenerateDataPanel, 0);
    takeQueue();
    EXPECT_GE(find("Mox_ExpViewRebuild"), 0);
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);
}

TEST_F(DataGeneration, SpectraFolderPathsArriveWhole)
{
    load({1.0});
    ZUI* label = widget("SpectraFolder0");
    // The process id keeps test runs going on at the same time out of each other's folders.
    const std::filesystem::path base = std::filesystem::temp_directory_path() / ("pellan_datagen_" + std::to_string(::getpid()));
    struct Case {
        const char* folder;
    } cases[] = {{"it's"}, {"';type=Mox_ClearData;'"}, {R"(a "b" \ c)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::filesystem::path folder = base / c.folder;
        // The folder has to exist before the message is sent, since a missing one is refused.
        std::filesystem::create_directories(folder);
        send(("type=Mox_SetSpectraFolder filespec=" + zMsgQuoteValue(folder.string())).c_str());
        EXPECT_EQ(theDocument().project.spectraFolder, folder.string());
        const std::string shown = label->getS("text", "");
        EXPECT_EQ(shown.substr(shown.size() - std::string(c.folder).size()), c.folder);
        // At most "..." and the last 43 characters.
        EXPECT_LE(shown.size(), 46u);
        takeQueue();
        // Only the redraw: the path is in no message.
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_TRUE(matches(*queued[0], "ZUIDirty", {{"toZUI", "SpectraFolder0"}}));
    }
    std::filesystem::remove_all(base);

    // A folder that does not exist is not stored.
    send("type=Mox_SetSpectraFolder filespec='/no/such/folder'");
    EXPECT_NE(theDocument().project.spectraFolder, "/no/such/folder");

    // Gives the clear message a spectrum entry to remove; otherwise the emptiness check below
    // could pass without any work done.
    documentForInPlaceEdits().model.experiments[0].metadata.observableSpectraIds[0] = 5;
    send("type=Mox_ClearSpectra");
    EXPECT_EQ(theDocument().project.spectraFolder, "");
    EXPECT_TRUE(experiment(0).metadata.observableSpectraIds.empty());
    EXPECT_EQ(std::string(label->getS("text", "")), "Choose Folder for Gaussian Definitions");
}

TEST_F(DataGeneration, ExportGoesToTheDialogOrTheChooser)
{
    load({1.0});
    struct Case {
        bool python;
        const char* type;
    } cases[] = {{false, "Mox_ExportSimChooseFile"}, {true, "Mox_ExportDialog"}};
    for (const Case& c : cases) {
        // Drops the remembered result of the Python search, so each case looks again. Otherwise
        // the second case could reuse the first one's answer and never reach the dialog.
        mox::pythonForgetSearch();
        std::optional<fakepython::FakePython> python;
        if (c.python) {
            python.emplace(std::filesystem::temp_directory_path() / ("pellan_datagen_python_" + std::to_string(::getpid())));
            ASSERT_TRUE(python->start());
        }
        send("type=Mox_ExportSimulation");
        takeQueue();
        ASSERT_EQ(queued.size(), 1u) << c.type;
        EXPECT_TRUE(matches(*queued[0], c.type, {}));
        if (c.python) {
            EXPECT_TRUE(matches(*queued[0], c.type,
                                {{"exportHandler", "Mox_ExportSim"}, {"dlgTitle", "Export Simulation"},
                                 {"pathKey", "Mox_outputSimPath"}, {"fileSuf", "-sim"}}));
        }
    }
    // Forgets the search once more, so that later tests don't keep an interpreter whose folder is
    // removed next.
    mox::pythonForgetSearch();
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("pellan_datagen_python_" + std::to_string(::getpid())));

    // Known spectra are exported from the repository instead.
    experiment(0).metadata.plotTransformedObservablesState = 3;
    send("type=Mox_ExportSimulation");
    takeQueue();
    EXPECT_EQ(find("Mox_ExportDialog"), -1);
    EXPECT_EQ(find("Mox_ExportSimChooseFile"), -1);
}

TEST_F(DataGeneration, NothingHappensWithoutASelectedExperiment)
{
    load({1.0});
    // Deselecting comes before the revisions are read, so this edit cannot be mistaken for an
    // effect of the messages.
    documentForInPlaceEdits().project.experimentSelected = -1;
    // An existing folder is used on purpose: the missing selection is then the only reason left
    // for the path not to be stored.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::uint64_t before = revisions();
    const std::vector<std::string> messages = {"type=Mox_GenerateData", "type=Mox_AddSimulationDataForExperiment", "type=Mox_ClearData",
          "type=Mox_ClearSpectra", "type=Mox_ExportSimulation", "type=Mox_SpectraFolder",
          "type=Mox_SetSpectraFolder filespec=" + zMsgQuoteValue(folder.string())};
    for (const std::string& text : messages) {
        send(text.c_str());
        takeQueue();
        EXPECT_TRUE(queued.empty()) << text;
    }
    EXPECT_EQ(revisions(), before);
    EXPECT_TRUE(collections().empty());
    // The direct call reports the same condition by returning -1 in place of a collection id.
    EXPECT_EQ(generateConcentrationData(), -1);
}

}  // namespace
