// What a fit and a Varidome depend on: edits of the view, of what a simulation
// fills in and of the values a fit moves leave both digests as they were;
// every change of the model, the measured data or the fit's options changes
// both; the Varidome's search settings and user bounds change its own alone.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/result_inputs.h"

namespace {

using Document = xcore::document::ProjectDocument;

// A = B observing B, one experiment of one step with a measured trace;
// k+1 fitted, k-1 held.
void makeFittedProject(Document& d)
{
    d.model = kinetics::simtest::makeModel("A = B", {{2.0}}, {"B"});
    d.model.repository = &d.repository;
    kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
    for (kinetics::ParameterInfo& p : d.model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant) p.fit = p.reaction == 0;
    kinetics::Trace measured(1, 3);
    for (int i = 0; i < 3; ++i) measured.addColumn(0.5 * i, {0.1 * i});
    d.model.experiments[0].mixsteps[0].dataRefs.resize(1);
    d.model.experiments[0].mixsteps[0].dataRefs[0].traceId = d.repository.add(std::move(measured));
}

kinetics::ParameterInfo& rate(Document& d, int reaction)
{
    for (kinetics::ParameterInfo& p : d.model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == reaction) return p;
    throw std::logic_error("no rate");
}

struct Edit {
    const char* what;
    std::function<void(Document&, xcore::Settings&)> apply;
    bool fitChanges;
    bool varidomeChanges;
};

TEST(ResultInputs, OnlyWhatTheResultsDependOnChangesTheirDigests)
{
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
        Document d;
        makeFittedProject(d);
        xcore::Settings settings;
        const std::uint64_t fit = mox::session::fitInputsDigest(d, settings);
        const std::uint64_t varidome = mox::session::varidomeInputsDigest(d, settings);
        e.apply(d, settings);
        EXPECT_EQ(mox::session::fitInputsDigest(d, settings) != fit, e.fitChanges);
        EXPECT_EQ(mox::session::varidomeInputsDigest(d, settings) != varidome, e.varidomeChanges);
    }
}

}  // namespace
