/*
 * Checks how amplitude expressions are written for the selected components of a decomposition. A
 * config built from an experiment and a decomposition yields one sum per selected component, in
 * which an included observable is multiplied by a name made of experiment id, component number and
 * observable number. Those numbers are joined without separators, so different triples can give
 * the same name. The later tests cover the search for such collisions and the logged warnings,
 * within one experiment and against the others of a model.
 */
#include "spectra/amplitudes/transformed_observables.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model/system.h"
#include "spectra/amplitudes/svd_names.h"
#include "support/log_capture.h"

namespace {

using spectra::TransformedObservableConfig;

kinetics::Experiment experiment3()
{
    kinetics::Experiment e;
    e.id = 3;
    e.observables = {"A", "B", "C+D"};
    return e;
}

// Sets only the selection flags and singular values; the two lists may differ in length, which the
// tests use to reach the fallback scale.
spectra::SvdDecomposition decomposition(std::vector<bool> selected, std::vector<double> sv)
{
    spectra::SvdDecomposition d;
    d.selected = std::move(selected);
    d.singularValues = std::move(sv);
    return d;
}

TEST(TransformedObservables, OneExpressionPerSelectedComponent)
{
    const TransformedObservableConfig c =
        spectra::buildObservableConfig(experiment3(), decomposition({true, false, true}, {10, 5, 1}));
    EXPECT_EQ(c.experimentId, 3);
    ASSERT_EQ(c.observables.size(), 3u);
    EXPECT_EQ(c.observables[2].expression, "C+D");
    const spectra::TransformedObservablesResult r = spectra::buildTransformedObservables(c);
    EXPECT_EQ(r.selectedComponentCount, 2);
    EXPECT_EQ(r.includedObservableCount, 3);
    ASSERT_EQ(r.observables.size(), 2u);
    // Both numbers after the experiment id start at 1. Selected components are counted
    // consecutively, so the third component, the second one selected, is named svd_32x below,
    // while componentIndex keeps its zero-based place 2 and picks the scale 1 from {10, 5, 1}.
    EXPECT_EQ(r.observables[0].expression, "(A)*svd_311 + (B)*svd_312 + (C+D)*svd_313");
    EXPECT_EQ(r.observables[0].componentIndex, 0);
    EXPECT_EQ(r.observables[0].scale, 10.0);
    EXPECT_EQ(r.observables[1].expression, "(A)*svd_321 + (B)*svd_322 + (C+D)*svd_323");
    EXPECT_EQ(r.observables[1].componentIndex, 2);
    EXPECT_EQ(r.observables[1].scale, 1.0);
}

TEST(TransformedObservables, KnownSpectraAndPlotFlagsDecideInclusion)
{
    kinetics::Experiment e = experiment3();
    // Any entry counts as a known spectrum, even a negative id.
    e.metadata.observableSpectraIds[1] = -1;
    auto r = spectra::buildTransformedObservables(
        spectra::buildObservableConfig(e, decomposition({true, false, true}, {10, 5})));
    ASSERT_EQ(r.observables.size(), 2u);
    // B drops out and C+D moves up to number 2: names count included observables, not positions in
    // the experiment.
    EXPECT_EQ(r.observables[0].expression, "(A)*svd_311 + (C+D)*svd_312");
    EXPECT_EQ(r.includedObservableCount, 2);
    // Only two singular values: the third component's scale is 1.
    EXPECT_EQ(r.observables[1].scale, 1.0);

    e = experiment3();
    // A false flag excludes A, a true flag includes B, and C+D without a flag is included as well.
    e.metadata.plottedObservables[0] = false;
    e.metadata.plottedObservables[1] = true;
    r = spectra::buildTransformedObservables(spectra::buildObservableConfig(e, decomposition({true}, {2})));
    ASSERT_EQ(r.observables.size(), 1u);
    EXPECT_EQ(r.observables[0].expression, "(B)*svd_311 + (C+D)*svd_312");
}

TEST(TransformedObservables, NothingToWriteKeepsTheCounts)
{
    kinetics::Experiment e = experiment3();
    auto r = spectra::buildTransformedObservables(
        spectra::buildObservableConfig(e, decomposition({false, false}, {1, 1})));
    // The two counts are independent and tell the cases apart: first no component is selected
    // while three observables qualify, then two components are selected while no observable does.
    EXPECT_TRUE(r.observables.empty());
    EXPECT_EQ(r.selectedComponentCount, 0);
    EXPECT_EQ(r.includedObservableCount, 3);
    for (int i = 0; i < 3; ++i)
        e.metadata.plottedObservables[i] = false;
    r = spectra::buildTransformedObservables(spectra::buildObservableConfig(e, decomposition({true, true}, {1, 1})));
    EXPECT_TRUE(r.observables.empty());
    EXPECT_EQ(r.selectedComponentCount, 2);
    EXPECT_EQ(r.includedObservableCount, 0);
}

TEST(SvdNames, CollidingNamesAreFoundAndWarned)
{
    EXPECT_EQ(spectra::svdAmplitudeName({1, 1, 12}), "svd_1112");
    EXPECT_EQ(spectra::svdAmplitudeName({11, 1, 2}), "svd_1112");
    // The same triple twice is no collision.
    EXPECT_TRUE(spectra::findSvdNameCollisions({{1, 1, 2}, {1, 1, 2}, {1, 2, 1}}).empty());
    // Three different triples share the name, which is nevertheless reported once.
    EXPECT_EQ(spectra::findSvdNameCollisions({{1, 1, 12}, {11, 1, 2}, {1, 11, 2}}),
              (std::vector<std::string>{"svd_1112"}));

    // Eleven components over twelve observables of one experiment: (1, 12) and (11, 2) share a name.
    kinetics::Experiment e;
    e.id = 1;
    for (int i = 0; i < 12; ++i)
        e.observables.push_back("S" + std::to_string(i));
    testsupport::LogCapture log;
    const auto r = spectra::buildTransformedObservables(
        spectra::buildObservableConfig(e, decomposition(std::vector<bool>(11, true), {})));
    ASSERT_EQ(r.observables.size(), 11u);
    // S11 is observable 12 of component 1 and S1 is observable 2 of component 11, so both terms
    // end in the digits 1112.
    EXPECT_NE(r.observables[0].expression.find("(S11)*svd_1112"), std::string::npos);
    EXPECT_NE(r.observables[10].expression.find("(S1)*svd_1112"), std::string::npos);
    bool warned = false;
    // The text must start with "warning" and contain the name in the same line; two separate lines
    // would not do.
    for (const std::string& line : log.lines())
        warned = warned || (line.rfind("warning", 0) == 0 && line.find("svd_1112") != std::string::npos);
    EXPECT_TRUE(warned);
}

TEST(SvdNames, CollisionWithAnotherExperimentOfTheModel)
{
    kinetics::System model;
    kinetics::Experiment other;
    other.id = 11;
    other.observables = {"A", "B", "(A)*svd_1111 + (B)*svd_1112"};
    model.experiments.push_back(other);
    kinetics::Experiment e;
    e.id = 1;
    for (int i = 0; i < 12; ++i)
        e.observables.push_back("S" + std::to_string(i));
    e.observables.push_back("(S0)*svd_111"); // the experiment's own old one: skipped
    model.experiments.push_back(e);
    // The names are read with their owner's id: svd_1111 in experiment 11 is (11, 1, 1), not (1,
    // 1, 11). The second argument is the experiment to leave out; -1 matches neither, so the old
    // svd_111 is counted too.
    EXPECT_EQ(spectra::svdNameTriples(model, 1), (std::vector<spectra::SvdNameTriple>{{11, 1, 1}, {11, 1, 2}}));
    EXPECT_EQ(spectra::svdNameTriples(model, -1).size(), 3u);

    // Removes the old transformed observable from this copy only, leaving the twelve plain ones to
    // be numbered 1 to 12. The model holds its own copy.
    e.observables.pop_back();
    testsupport::LogCapture log;
    const auto r = spectra::buildTransformedObservables(spectra::buildObservableConfig(e, decomposition({true}, {})),
                                                        spectra::svdNameTriples(model, 1));
    ASSERT_EQ(r.observables.size(), 1u);
    // (1, 1, 11) and (1, 1, 12) meet (11, 1, 1) and (11, 1, 2).
    const std::vector<std::string> lines = log.lines();
    // One line per colliding name, in the order of the triples.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("svd_1111"), std::string::npos);
    EXPECT_NE(lines[1].find("svd_1112"), std::string::npos);
    // Without the model's other experiments there is nothing to warn about.
    testsupport::LogCapture quiet;
    spectra::buildTransformedObservables(spectra::buildObservableConfig(e, decomposition({true}, {})));
    EXPECT_TRUE(quiet.lines().empty());
}

} // namespace
