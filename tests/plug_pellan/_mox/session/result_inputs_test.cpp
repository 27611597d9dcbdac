// What a fit and a Varidome depend on: edits of the view, of what a simulation
// fills in and of the values a fit moves leave both digests as they were;
// every change of the model, the measured data or the fit's options changes
// both; the Varidome's search settings and user bounds change its own alone.
// Results that name a parameter or an experiment the model no longer has go
// with the first edit after it, whatever command made it.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "fitting/parameters/fit_parameter.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/result_inputs.h"
#include "support/session_host.h"

namespace {

using Document = xcore::document::ProjectDocument;

// A = B observing B, one experiment of one step with a measured trace;
// k+1 fitted, k-1 held.
void makeFittedProject(Document& d)
{
    d.model = kinetics::simtest::makeModel("A = B", {{2.0}}, {"B"});
    // The data reference below holds only a trace id, so the model needs the repository that
    // issued it. The document is filled in place, which keeps this pointer valid.
    d.model.repository = &d.repository;
    kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
    // Reaction 0 is k+1 and reaction 1 is k-1. Fitting just the first gives the table below one
    // fitted and one held value to change.
    for (kinetics::ParameterInfo& p : d.model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant) p.fit = p.reaction == 0;
    // Three points: (0, 0), (0.5, 0.1) and (1.0, 0.2).
    kinetics::Trace measured(1, 3);
    for (int i = 0; i < 3; ++i) measured.addColumn(0.5 * i, {0.1 * i});
    d.model.experiments[0].mixsteps[0].dataRefs.resize(1);
    d.model.experiments[0].mixsteps[0].dataRefs[0].traceId = d.repository.add(std::move(measured));
}

// Finds a rate constant by reaction index and returns a reference into the model, so an edit
// written through it reaches the document. An index without a rate constant throws, which ends the
// test instead of letting it change the wrong parameter.
kinetics::ParameterInfo& rate(Document& d, int reaction)
{
    for (kinetics::ParameterInfo& p : d.model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == reaction) return p;
    throw std::logic_error("no rate");
}

// One row of the table: an edit to a document and its settings, and whether each digest is
// expected to differ afterwards. The two flags are separate because some inputs belong to the
// Varidome alone.
struct Edit {
    const char* what;
    std::function<void(Document&, xcore::Settings&)> apply;
    bool fitChanges;
    bool varidomeChanges;
};

TEST(ResultInputs, OnlyWhatTheResultsDependOnChangesTheirDigests)
{
    // The first row edits nothing and shows that a digest is repeatable, without which the other
    // rows would prove little. Some rows form pairs: changing the fitted k+1 leaves both digests
    // alone, while changing the held k-1 moves both, because a held value is an input to the fit
    // and a fitted one is its outcome.
    const Edit edits[] = {
        {"nothing", [](Document&, xcore::Settings&) {}, false, false},
        {"plot switched off", [](Document& d, xcore::Settings&) { d.model.experiments[0].metadata.expPlot = false; },
         false, false},
        {"plot range and log axis",
         [](Document& d, xcore::Settings&) {
             d.model.experiments[0].metadata.plotX1 = 3.0;
             d.model.experiments[0].metadata.plotLogX = true;
         },
         false, false},
        {"experiment renamed", [](Document& d, xcore::Settings&) { d.model.experiments[0].metadata.name = "x"; }, false,
         false},
        {"network layout", [](Document& d, xcore::Settings&) { d.model.metadata.statePositions["A"] = {1.0, 2.0}; },
         false, false},
        {"file name", [](Document& d, xcore::Settings&) { d.model.metadata.stringValues["filename"] = "/a.mec"; },
         false, false},
        {"chi2 a simulation wrote",
         [](Document& d, xcore::Settings&) { d.model.experiments[0].metadata.chi2Normalized = "0.5"; }, false, false},
        {"observables a fit start chose",
         [](Document& d, xcore::Settings&) { d.model.experiments[0].metadata.fitObservables[0] = true; }, false,
         false},
        {"observable unplotted, so not fitted",
         [](Document& d, xcore::Settings&) { d.model.experiments[0].metadata.plottedObservables[0] = false; }, true,
         true},
        {"fitted value (an accepted fit)", [](Document& d, xcore::Settings&) { rate(d, 0).value = 7.0; }, false, false},
        {"trace plotted", [](Document& d, xcore::Settings&) { d.repository.traces.begin()->second.properties().intProperties["plot"] = 1; },
         false, false},
        {"held value", [](Document& d, xcore::Settings&) { rate(d, 1).value = 7.0; }, true, true},
        {"rate held", [](Document& d, xcore::Settings&) { rate(d, 0).fit = false; }, true, true},
        {"initial concentration",
         [](Document& d, xcore::Settings&) { kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 2.0}}); }, true,
         true},
        {"step duration", [](Document& d, xcore::Settings&) { d.model.experiments[0].mixsteps[0].duration = 3.0; },
         true, true},
        {"observable", [](Document& d, xcore::Settings&) { d.model.experiments[0].observables[0] = "A"; }, true, true},
        {"integrator tolerance",
         [](Document& d, xcore::Settings&) { d.model.experiments[0].metadata.integratorErrorTolerance = 1e-7; }, true,
         true},
        {"data scale", [](Document& d, xcore::Settings&) { d.model.experiments[0].mixsteps[0].dataRefs[0].scale = 2; },
         true, true},
        {"measured value", [](Document& d, xcore::Settings&) { d.repository.traces.begin()->second.setData(1, 0, 0.3); },
         true, true},
        {"normalisation",
         [](Document& d, xcore::Settings&) { d.fitSetup.config.normalization = kinetics::normalizeType::Sigma; },
         true, true},
        {"Varidome threshold", [](Document&, xcore::Settings& s) { s.varidome.varidomeSSETolerance = 0.5; }, false,
         true},
        {"Varidome user bounds", [](Document& d, xcore::Settings&) { d.fitSetup.userBounds["k+1"] = {0.1, 10.0}; },
         false, true},
        {"Varidome colours", [](Document&, xcore::Settings& s) { s.varidome.varidomeColorBoundary = 0.5; }, false,
         false},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        // Document and settings are built anew for each row, so edits do not add up and the order
        // of rows does not matter.
        Document d;
        makeFittedProject(d);
        xcore::Settings settings;
        // Both digests are taken before the edit and again after it on the same objects, so the
        // edit is the only difference between them.
        const std::uint64_t fit = mox::session::fitInputsDigest(d, settings);
        const std::uint64_t varidome = mox::session::varidomeInputsDigest(d, settings);
        e.apply(d, settings);
        // Compared with the flag, not merely asserted, so a row fails both when a digest misses a
        // change and when it reacts to one it should ignore.
        EXPECT_EQ(mox::session::fitInputsDigest(d, settings) != fit, e.fitChanges);
        EXPECT_EQ(mox::session::varidomeInputsDigest(d, settings) != varidome, e.varidomeChanges);
    }
}

// A = B = C, one experiment of one step; its last fit and Varidome name the
// four rates and the experiment's initial A.
kinetics::System threeRateModel() { return kinetics::simtest::makeModel("A = B = C", {{2.0}}, {"A"}); }

// Asks fitDataParamName for the name and does not spell it out, so the tests follow whatever form
// the fitting code uses. It looks in the first experiment's own parameters, so the model must have
// at least one experiment.
std::string initialAName(const kinetics::System& m)
{
    for (const kinetics::ParameterInfo& p : m.experiments[0].parameters)
        if (p.kind == kinetics::ParameterKind::InitialConcentration && m.species[p.reagent] == "A")
            return fitting::fitDataParamName(m, p);
    throw std::logic_error("no initial A");
}

// Builds by hand a fit that names the four rates of A = B = C and carries the id of the model's
// first experiment. Those names and that id are what can later fail to match a changed model. The
// model must have an experiment when this is called.
fitting::FitResults fitOf(const kinetics::System& m)
{
    fitting::FitResults fit;
    fit.chi2 = 0.5;
    fit.experimentIds = {m.experiments[0].id};
    for (const char* name : {"k+1", "k-1", "k+2", "k-2"}) {
        fitting::FitResults::ParameterResult p;
        p.name = name;
        p.wasFit = true;
        fit.parameters.push_back(p);
    }
    return fit;
}

// Builds a Varidome over three rates with one grid of k+1 against k+2. Going from A = B = C to A =
// B therefore takes away a name used both in the list and in the grid. With withInitial it also
// names the initial A, which ties it to the experiment.
fitting::VaridomeResults varidomeOf(const kinetics::System& m, bool withInitial)
{
    fitting::VaridomeResults v;
    v.paramNames = {"k+1", "k-1", "k+2"};
    if (withInitial) v.paramNames.push_back(initialAName(m));
    for (const std::string& name : v.paramNames) v.boundaries[name].name = name;
    v.grids.resize(1);
    v.grids[0].param1 = "k+1";
    v.grids[0].param2 = "k+2";
    v.status = 3;
    return v;
}

// Swaps in a model of another mechanism but keeps the experiment's id, so that the parameter names
// alone decide the outcome. The id has to be copied before the assignment overwrites m.
void replaceMechanism(kinetics::System& m, const char* text)
{
    kinetics::System next = kinetics::simtest::makeModel(text, {{2.0}}, {"A"});
    next.experiments[0].id = m.experiments[0].id;
    m = std::move(next);
}

TEST(ResultInputs, ResultsNamingWhatTheModelNoLongerHasOutliveIt)
{
    struct Case {
        const char* what;
        std::function<void(kinetics::System&)> change;
        bool fitGone;
        bool varidomeGone;
    };
    // Growing to A = B = C = D keeps all the old rate names, so both results stay usable.
    // Shrinking to A = B loses k+2 and k-2, so both are gone. The experiment rows leave the
    // mechanism as it was and test the tie to the experiment instead.
    const Case cases[] = {
        {"nothing", [](kinetics::System&) {}, false, false},
        {"values changed", [](kinetics::System& m) { kinetics::simtest::setRate(m, 2, 9.0); }, false, false},
        {"mechanism grown", [](kinetics::System& m) { replaceMechanism(m, "A = B = C = D"); }, false, false},
        {"mechanism replaced", [](kinetics::System& m) { replaceMechanism(m, "A = B"); }, true, true},
        {"experiment deleted", [](kinetics::System& m) { m.experiments.clear(); }, true, true},
        {"experiment replaced by another",
         [](kinetics::System& m) {
             kinetics::System other = threeRateModel();
             // The old id plus one is certain to differ from it, although the experiment is
             // otherwise built the same way.
             other.experiments[0].id = m.experiments[0].id + 1;
             m.experiments = std::move(other.experiments);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kinetics::System m = threeRateModel();
        // Both results are made from the model before it changes, as real ones would be.
        const fitting::FitResults fit = fitOf(m);
        // Includes the initial A, since varidomeOf records no experiment id and the name is the
        // only tie to the experiment it sets.
        const fitting::VaridomeResults varidome = varidomeOf(m, true);
        c.change(m);
        EXPECT_EQ(mox::session::fitOutlivesModel(m, fit), c.fitGone);
        EXPECT_EQ(mox::session::varidomeOutlivesModel(m, varidome), c.varidomeGone);
    }

    // An analytic fit's parameters are its own.
    kinetics::System m = threeRateModel();
    // The name a0 belongs to no parameter of this model and would count as gone in an ordinary
    // fit. With analyticType set it must not, while the experiment the fit refers to still exists.
    fitting::FitResults analytic = fitOf(m);
    analytic.analyticType = 1;
    analytic.parameters[0].name = "a0";
    EXPECT_FALSE(mox::session::fitOutlivesModel(m, analytic));
}

// The session drops them after any edit that leaves them without their model,
// and keeps them, for the stale mark, after one that only changes values.
TEST(ResultInputs, AnEditThatRemovesTheirModelDropsTheLastFitAndTheVaridome)
{
    using namespace mox::session;
    struct Case {
        const char* what;
        std::function<void(ProjectSession&)> edit;
        bool dropped;
    };
    // One command that changes a value and two that take away something the results refer to. They
    // go through the session, so this checks that the commands themselves trigger the dropping,
    // not only the two predicates tested above.
    const Case cases[] = {
        {"a rate typed", [](ProjectSession& s) { s.apply(SetRateValue{2, 9.0}); }, false},
        {"mechanism replaced",
         [](ProjectSession& s) {
             UpdateReactions reactions;
             reactions.parse = kinetics::parseReactions("A = B");
             reactions.reactionText = "A = B";
             s.apply(std::move(reactions));
         },
         true},
        {"experiment deleted", [](ProjectSession& s) { s.apply(DeleteExperiment{0}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::SessionHost host;
        ProjectSession& s = *host.session;
        Document& d = host.document;
        d.model = threeRateModel();
        // Set after the model is assigned, because the assignment replaces the whole model
        // together with its repository pointer.
        d.model.repository = &d.repository;
        d.hasModel = true;
        d.results.hasLastFit = true;
        d.results.lastFit = fitOf(d.model);
        // Built without the initial A, so this Varidome names rates only. Deleting the experiment
        // must drop it all the same.
        d.varidomeResults = varidomeOf(d.model, false);
        // Both revisions are read after the results are planted, so a later difference can only
        // come from the edit.
        const std::uint64_t varidomeRevision = mox::session::stateOf(s).varidomeRevision;
        const std::uint64_t fitRevision = mox::session::stateOf(s).fitResultsRevision;

        c.edit(s);
        // Dropping means more than clearing the flag: parameters, boundaries, grids and names must
        // be empty too. The two revisions move exactly when the results go, so typing a rate
        // leaves them where they were.
        EXPECT_EQ(!d.results.hasLastFit, c.dropped);
        EXPECT_EQ(d.results.lastFit.parameters.empty(), c.dropped);
        EXPECT_EQ(d.varidomeResults.boundaries.empty(), c.dropped);
        EXPECT_EQ(d.varidomeResults.grids.empty(), c.dropped);
        EXPECT_EQ(d.varidomeResults.paramNames.empty(), c.dropped);
        EXPECT_EQ(mox::session::stateOf(s).varidomeRevision != varidomeRevision, c.dropped);
        EXPECT_EQ(mox::session::stateOf(s).fitResultsRevision != fitRevision, c.dropped);
    }
}

}  // namespace
