// The label of an experiment's plot and the states of its transformed-plot
// button, without a window: which measured data's source the label names,
// the number and axis prefix it carries, and the cycles the button runs
// through with and without SVD observables and observable spectra.

#include "plug_pellan/_mox/panels/experiments/plot_label_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"

namespace {

using kinetics::System;

// Public: the table's set-up steps take the fixture as an argument.
class PlotLabel : public ::testing::Test {
public:
    void SetUp() override { make("A = B", {"A", "B"}); }

    // Replaces repository and model together, giving two experiments of one step each. Traces and
    // metadata set before the call are gone afterwards, so a test calls this first and assigns
    // later. The pointer is set last because the assignment of the model replaces it.
    void make(const char* reactions, const std::vector<std::string>& observables)
    {
        repository = kinetics::TraceRepository();
        model = kinetics::simtest::makeModel(reactions, {{4.0}, {4.0}}, observables);
        model.repository = &repository;
    }

    // A measured trace of two points with that source (none for null), assigned
    // to the observable of experiment e in step 0.
    int assign(int e, int observable, const char* source, int columns = 2)
    {
        kinetics::Trace trace(1);
        // Column c lies at time c with the value 1 + c, so the default gives the points (0, 1) and
        // (1, 2). With 0 columns the loop does not run and the trace has a source but no points.
        for (int c = 0; c < columns; ++c) trace.addColumn(c, {1.0 + c});
        if (source) trace.properties().stringProperties["source"] = source;
        const int id = repository.add(std::move(trace));
        // The repository hands out the id, so the trace must be added before the experiment can
        // refer to it.
        refer(e, observable, id);
        return id;
    }

    // Sets the reference without asking whether the repository holds the trace, which lets a case
    // point to an id that names nothing. The list only grows, so references to other observables
    // stay.
    void refer(int e, int observable, int traceId)
    {
        auto& refs = model.experiments[static_cast<std::size_t>(e)].mixsteps[0].dataRefs;
        if (refs.size() <= static_cast<std::size_t>(observable)) refs.resize(static_cast<std::size_t>(observable) + 1);
        refs[static_cast<std::size_t>(observable)].traceId = traceId;
    }

    // Only hidden observables get an entry. One without an entry counts as plotted, as the cases
    // that hide nothing rely on.
    void unplot(int observable) { model.experiments[0].metadata.plottedObservables[observable] = false; }

    std::string label(int e = 0) const { return mox::experimentPlotLabelText(model, repository, e); }

    System model;
    kinetics::TraceRepository repository;
};

TEST_F(PlotLabel, SourceOfTheFirstPlottedObservableWins)
{
    struct Case {
        const char* what;
        std::function<void(PlotLabel&)> setup;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no data", [](PlotLabel&) {}, "Exp 1. (TIME) (no description)"},
        {"a path is reduced to its file name",
         [](PlotLabel& t) {
             t.model.experiments[0].metadata.description = "Stopped flow";
             // With two separators the text counts as a path and only run7.csv remains; the next
             // case has one separator and is kept whole.
             t.assign(0, 0, "/data/run7.csv");
         },
         "Exp 1. (TIME) Stopped flow / run7.csv"},
        {"a single separator is no path", [](PlotLabel& t) { t.assign(0, 0, "runs/run7.csv"); },
         "Exp 1. (TIME) (no description) / runs/run7.csv"},
        {"TODO sources are never shown",
         [](PlotLabel& t) {
             t.assign(0, 0, "TODO: name it");
             t.assign(0, 1, "second.csv");
         },
         "Exp 1. (TIME) (no description) / second.csv"},
        {"TODO after the path is cut", [](PlotLabel& t) { t.assign(0, 0, "/x/y/TODO.csv"); },
         "Exp 1. (TIME) (no description)"},
        {"both plotted: the first",
         [](PlotLabel& t) {
             t.assign(0, 0, "A.csv");
             t.assign(0, 1, "B.csv");
         },
         "Exp 1. (TIME) (no description) / A.csv"},
        {"an unplotted one gives way to a plotted one",
         [](PlotLabel& t) {
             t.unplot(0);
             t.assign(0, 0, "A.csv");
             t.assign(0, 1, "B.csv");
         },
         "Exp 1. (TIME) (no description) / B.csv"},
        {"among unplotted ones the later",
         [](PlotLabel& t) {
             t.unplot(0);
             t.unplot(1);
             t.assign(0, 0, "A.csv");
             t.assign(0, 1, "B.csv");
         },
         "Exp 1. (TIME) (no description) / B.csv"},
        {"a trace without points is passed over",
         [](PlotLabel& t) {
             // Its source is filled in, so only the lack of points can make the label skip it.
             t.assign(0, 0, "empty.csv", 0);
             t.assign(0, 1, "B.csv");
         },
         "Exp 1. (TIME) (no description) / B.csv"},
        {"an empty source holds no later one back",
         [](PlotLabel& t) {
             t.assign(0, 0, nullptr);
             t.assign(0, 1, "B.csv");
         },
         "Exp 1. (TIME) (no description) / B.csv"},
        {"a trace id naming nothing",
         [](PlotLabel& t) {
             t.refer(0, 0, 4711);
             t.assign(0, 1, "B.csv");
         },
         "Exp 1. (TIME) (no description) / B.csv"},
        {"quotes stay as typed",
         [](PlotLabel& t) {
             // A raw string, so the backslash and the quotes are the very characters that the
             // label must return without escaping.
             t.model.experiments[0].metadata.description = R"(it's a "test" \ ';type=QuitApp;')";
             t.assign(0, 0, "/d/o'clock.csv");
         },
         R"(Exp 1. (TIME) it's a "test" \ ';type=QuitApp;' / o'clock.csv)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the traces, descriptions and hidden observables of the previous case before the
        // next set-up runs.
        SetUp();
        c.setup(*this);
        EXPECT_EQ(label(), c.expected);
    }
}

// The number comes from the position of the master, found by its id and not by an index. An
// experiment index outside the list gives an empty label rather than a number.
TEST_F(PlotLabel, NumberIsTheOrdinalOfTheSeriesMaster)
{
    EXPECT_EQ(label(1), "Exp 2. (TIME) (no description)");
    // Experiment 1 joins the series of 0: it is numbered as its master.
    model.experiments[1].masterId = model.experiments[0].id;
    EXPECT_EQ(label(1), "Exp 1. (TIME) (no description)");
    EXPECT_EQ(label(2), "");
    EXPECT_EQ(label(-1), "");
}

// The prefix leaves (TIME) only when the experiment is an equilibrium one and a mixing step is
// selected. Then a pH series gives (pH) and any other reagent (CONC.). The last two cases each
// drop one of the conditions.
TEST_F(PlotLabel, EquilibriumTitrationsNameTheTitratedQuantity)
{
    struct Case {
        const char* reagent;
        std::optional<int> selected;
        bool equilibrium;
        const char* prefix;
    };
    for (const Case c : {Case{"pH", 0, true, "(pH) "}, Case{"A", 0, true, "(CONC.) "},
                         Case{"pH", std::nullopt, true, "(TIME) "}, Case{"pH", 0, false, "(TIME) "}}) {
        SCOPED_TRACE(c.prefix);
        make("pH + A = B", {"B"});
        kinetics::Experiment& e = model.experiments[0];
        e.metadata.isEquilibrium = c.equilibrium;
        // The series varies its reagent in step 0, the same step that the cases select.
        e.seriesMixstep = 0;
        e.seriesReagent = kinetics::simtest::speciesIndex(model, c.reagent);
        e.metadata.mixstepSelected = c.selected;
        EXPECT_EQ(label(), std::string("Exp 1. ") + c.prefix + "(no description)");
    }
}

// The leading > marks a chase observable. If all plotted observables carry it, the axis is pulse
// time; if only some do, both times are named; if none do, plain time.
TEST_F(PlotLabel, PulseChasePlotsNameThePulseTime)
{
    // The escape is one byte, the micro sign in Latin-1 and not its two-byte UTF-8 form. It ends
    // before M because M is no hexadecimal digit.
    const std::string concentration = "Concentration (\xB5M)";
    struct Case {
        std::vector<std::string> observables;
        bool pulseChase;
        std::vector<int> hidden;
        const char* prefix;
        std::string x;
        std::string y;
    };
    const Case cases[] = {
        {{">B"}, true, {}, "(PULSE TIME) ", "Pulse time (s)", concentration},
        {{">B", ">3*A"}, true, {}, "(PULSE TIME) ", "Pulse time (s)", "Signal"},
        {{">B", "A"}, true, {}, "(TIME, PULSE TIME) ", "Time or pulse time (s)", concentration},
        // What is not plotted does not name the axis.
        {{">B", "A"}, true, {1}, "(PULSE TIME) ", "Pulse time (s)", concentration},
        {{">B", "A"}, true, {0}, "(TIME) ", "Time (s)", concentration},
        {{"B"}, true, {}, "(TIME) ", "Time (s)", concentration},
        // The mark names a chase only in a pulse-chase experiment.
        {{">B"}, false, {}, "(TIME) ", "Time (s)", concentration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.observables) + (c.pulseChase ? " pulse-chase" : ""));
        make("A = B", c.observables);
        kinetics::Experiment& e = model.experiments[0];
        e.metadata.isPulseChase = c.pulseChase;
        // Hiding observable 1 of >B and A leaves only the marked one, hence pulse time; hiding
        // observable 0 leaves only A, hence time.
        for (int k : c.hidden) e.metadata.plottedObservables[k] = false;
        EXPECT_EQ(label(), std::string("Exp 1. ") + c.prefix + "(no description)");
        const mox::PlotAxisTitles titles = mox::experimentPlotAxisTitles(model, 0);
        EXPECT_EQ(titles.x, c.x);
        EXPECT_EQ(titles.y, c.y);
    }
}

// For SVD amplitudes the label looks past the trace's own source to the collection they were
// decomposed from. The file name then also loses its extension: scan.csv shows as scan, while a
// plain source such as first.csv keeps it.
TEST_F(PlotLabel, TransformedObservableNamesTheDecomposedCollection)
{
    make("A = B", {"A", "svd_1", "svd_2"});
    // Amplitudes of observable j decomposed from a collection with that source.
    auto decomposed = [this](int observable, const char* source) {
        kinetics::TraceCollectionInfo matrix;
        matrix.stringMetadata["source"] = source;
        // Added first because the amplitude collection below stores this id as its link to the
        // scanned data.
        const int scanned = repository.addCollection(std::move(matrix));
        kinetics::TraceCollectionInfo u;
        // The same trace is both referenced by the experiment and listed in the collection, which
        // ties the observable to its decomposition. Its own source text must never turn up in a
        // label.
        u.traceIds = {assign(0, observable, "amplitude trace")};
        u.intMetadata["spectralAmplitudesSVD"] = 1;
        u.intMetadata["sourceCollectionId"] = scanned;
        repository.addCollection(std::move(u));
    };
    decomposed(1, "/scans/day1/scan.csv");
    decomposed(2, "/scans/day2/other.csv");
    assign(0, 0, "first.csv");
    // Observable 0 is plotted and comes first, so the decomposed ones are not reached.
    EXPECT_EQ(label(), "Exp 1. (TIME) (no description) / first.csv");
    // A transformed observable is never taken as unplotted: its source is final.
    unplot(0);
    unplot(1);
    // Observable 2 is the only one left plotted, yet svd_1 comes before it and ends the search, so
    // the label says scan and not other.
    EXPECT_EQ(label(), "Exp 1. (TIME) (no description) / scan");
}

// The y axis says concentration only when the plot shows species or their
// sums: SVD amplitudes alone are amplitudes, and a weighted expression (a
// fluorescence signal) or a mix is a signal.
TEST_F(PlotLabel, YAxisNamesWhatThePlotShows)
{
    const std::string concentration = "Concentration (\xB5M)";
    struct Case {
        std::vector<std::string> observables;
        int state;
        std::string y;
    };
    // The state picks which observables count: 0 and 3 the species, 1 the SVD amplitudes, 2 both.
    // Without any species, state 0 still gives the amplitude title. Blanks and an empty expression
    // do no harm to a sum, but a factor or an unfinished sum such as "A + " makes it a signal.
    const Case cases[] = {
        {{"B"}, 0, concentration},
        {{"A + B", " B+A ", ""}, 0, concentration},
        {{"3*B"}, 0, "Signal"},
        {{"B", "0.5*A + B"}, 0, "Signal"},
        {{"A + "}, 0, "Signal"},
        {{"svd_1", "svd_2"}, 1, "SVD amplitude"},
        {{"svd_1", "svd_2"}, 0, "SVD amplitude"},
        {{"A", "B", "svd_1", "svd_2"}, 1, "SVD amplitude"},
        {{"A", "B", "svd_1", "svd_2"}, 0, concentration},
        {{"A", "B", "svd_1", "svd_2"}, 3, concentration},
        {{"A", "B", "svd_1", "svd_2"}, 2, "Signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.observables) + " state " + std::to_string(c.state));
        make("A = B", c.observables);
        model.experiments[0].metadata.plotTransformedObservablesState = c.state;
        const mox::PlotAxisTitles titles = mox::experimentPlotAxisTitles(model, 0);
        EXPECT_EQ(titles.y, c.y);
        // The state and the expressions affect only the y title here; none of these experiments is
        // a pulse-chase one.
        EXPECT_EQ(titles.x, "Time (s)");
    }
}

// States 1 and 2 need transformed observables and state 3 needs spectra; state 0 is open to every
// experiment. With spectra alone the button goes from 0 to 3 and back to 0.
TEST(TransformedPlotState, CyclesSkipWhatTheExperimentLacks)
{
    struct Case {
        bool transformed;
        bool spectra;
        std::vector<int> cycle;
    };
    for (const Case& c : {Case{true, true, {0, 1, 2, 3}}, Case{true, false, {0, 1, 2}}, Case{false, true, {0, 3}},
                          Case{false, false, {0}}}) {
        SCOPED_TRACE(::testing::Message() << "transformed " << c.transformed << " spectra " << c.spectra);
        // Starts with state 0, since the loop records only what follows and stops on the return to
        // 0. The limit of 8 ends the loop if a wrong successor never comes back to 0, so the test
        // fails instead of hanging.
        std::vector<int> seen{0};
        for (int s = mox::nextTransformedPlotState(0, c.transformed, c.spectra); s != 0 && seen.size() < 8;
             s = mox::nextTransformedPlotState(s, c.transformed, c.spectra))
            seen.push_back(s);
        EXPECT_EQ(seen, c.cycle);
    }
    // A stored state outside the four counts from its remainder.
    EXPECT_EQ(mox::nextTransformedPlotState(5, true, true), 2);
    // The remainder is taken as non-negative: -3 counts as 1, whose successor is 2. The plain C++
    // remainder would be -3 and lead to -2.
    EXPECT_EQ(mox::nextTransformedPlotState(-3, true, true), 2);
    // State 2 cannot be reached without transformed observables but may be stored; the cycle still
    // moves on from it to 3.
    EXPECT_EQ(mox::nextTransformedPlotState(2, false, true), 3);
}

// Unlike the successor, the name does not wrap: 4 and -1 give an empty text, not the name of a
// state within 0 to 3.
TEST(TransformedPlotState, Names)
{
    EXPECT_EQ(mox::transformedPlotStateName(0), "Species Only");
    EXPECT_EQ(mox::transformedPlotStateName(1), "SVD Only");
    EXPECT_EQ(mox::transformedPlotStateName(2), "Species + SVD");
    EXPECT_EQ(mox::transformedPlotStateName(3), "Species Spectra");
    EXPECT_EQ(mox::transformedPlotStateName(4), "");
    EXPECT_EQ(mox::transformedPlotStateName(-1), "");
}

}  // namespace
