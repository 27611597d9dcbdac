/*
 * Builds a small kinetics::System by hand, with all slot numbers fixed so that tests can state
 * expected indices and values directly. info() fills a parameter, concentration() extends it with
 * its experiment, reagent and mixing step, and referenceModel() assembles the lists and then
 * numbers them. Each call returns a fresh model, so a test may change its copy freely.
 */
#pragma once
// A hand-built two-pair model whose parameter list exercises every rule of the
// fitted-parameter vector: link groups across levels, coefficient kinds,
// "svd_" constants, constants outside the fitted experiments' observables,
// and experiments inside and outside the domain.

#include <string>

#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter.h"

namespace fitting::fixtures {

// Fields without an argument, such as experiment and vmIndex, keep their ParameterInfo defaults;
// callers that need them set them afterwards.
inline kinetics::ParameterInfo info(const std::string& name, kinetics::ParameterKind kind, double value,
                                    int group = 0, bool fit = true, int reaction = -1)
{
    kinetics::ParameterInfo p;
    p.name = name;
    p.kind = kind;
    p.value = value;
    p.group = group;
    p.fit = fit;
    p.reaction = reaction;
    return p;
}

// The slot is computed from a fixed offset, so adding a rate or an observable constant to
// referenceModel() means changing the 17 as well.
inline kinetics::ParameterInfo concentration(const std::string& name, int experiment, int reagent, double value,
                                             int group = 0, bool fit = true, int mixstep = 0)
{
    kinetics::ParameterInfo p = info(name, kinetics::ParameterKind::InitialConcentration, value, group, fit);
    p.experiment = experiment;
    p.reagent = reagent;
    p.mixstep = mixstep;
    // Species slot of the P vector: 4 rates + 8 constants + 5 conditions.
    p.vmIndex = 17 + reagent;
    return p;
}

// Species A, B, C; reactions k+1, k-1, k+2, k-2. Experiments 0 and 2 are in
// the domain {0, 2}; experiment 1 is not.
inline kinetics::System referenceModel()
{
    using K = kinetics::ParameterKind;
    kinetics::System m;
    m.species = {"A", "B", "C"};
    // The entries run k+1 (A to B), k-1 (B to A), k+2 (B to C), k-2 (C to B); -1 marks an unused
    // place. The reaction index given to each rate below relies on this order.
    m.reactions = {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}, {1, -1, 2, -1, -1}, {2, -1, 1, -1, -1}};
    // Group 2 links k+1 and k+2 with ratio 6 / 2 = 3. Group 1 joins k-2 to a concentration of
    // experiment 0, which makes a link across levels.
    m.parameters = {
        info("T0", K::Temperature, 298),
        info("k+1", K::RateConstant, 2, 2, true, 0),
        info("k-1", K::RateConstant, 1, 0, false, 1),  // a rate's fit flag is not consulted
        info("k+2", K::RateConstant, 6, 2, true, 2),
        info("k-2", K::RateConstant, 4, 1, true, 3),
        info("zA", K::VoltageCoefficient, 1, 0, true, 0),
        info("zB", K::VoltageCoefficient, 0.5, 0, true, 0),
        info("EaA", K::ActivationEnergy, 10, 0, true, 0),
        info("EaB", K::ActivationEnergy, 3, 0, true, 0),
        info("sA", K::SolventCoefficient, 1, 0, true, 2),
        info("sB", K::SolventCoefficient, 2, 0, true, 2),
        info("c1", K::ObservableConstant, 1.5),
        info("svd_1", K::ObservableConstant, 1),
        info("xsvd_2y", K::ObservableConstant, 1),
        info("svd_a", K::ObservableConstant, 1),
        info("scale_12b", K::ObservableConstant, 1),
        info("offset_3a", K::ObservableConstant, 0.01),
        info("cOut", K::ObservableConstant, 1),
        info("cNoFit", K::ObservableConstant, 1, 0, false),
    };
    // Two passes share one counter, so the rates take slots 0 to 3 and the constants 4 to 11 (c1
    // is 4, cNoFit 11), although coefficients stand between them in the list.
    int vm = 0;
    for (auto& p : m.parameters) {
        if (p.kind == K::RateConstant) p.vmIndex = vm++;
    }
    for (auto& p : m.parameters) {
        if (p.kind == K::ObservableConstant) p.vmIndex = vm++;
    }
    for (std::size_t i = 0; i < m.parameters.size(); ++i) m.parameters[i].globalIndex = static_cast<int>(i);

    for (int e = 0; e < 3; ++e) {
        kinetics::Experiment x;
        // Ids run 5 to 7 and differ from the positions 0 to 2, so mixing up the two shows in a
        // test.
        x.id = 5 + e;
        kinetics::Mixstep step;
        step.index = 2;
        step.duration = 1;
        x.mixsteps.push_back(step);
        x.metadata.fitObservables[0] = true;
        m.experiments.push_back(std::move(x));
    }
    m.experiments[0].observables = {"svd_a*A + c1*B + scale_12b*C + offset_3a + svd_1 + xsvd_2y + cNoFit"};
    // cOut occurs only here, outside the domain {0, 2}, whereas cNoFit is used inside it but has
    // its fit flag off.
    m.experiments[1].observables = {"cOut*A"};
    m.experiments[2].observables = {"c1*A"};
    m.experiments[0].parameters = {
        concentration("A", 0, 0, 2, 3), concentration("B", 0, 1, 1, 0, false), concentration("C", 0, 2, 0.5, 1),
        info("V0", K::Voltage, -50)};
    // info() takes no experiment, so the voltage just added at the end of the list is assigned to
    // its experiment here.
    m.experiments[0].parameters.back().experiment = 0;
    m.experiments[1].parameters = {concentration("A", 1, 0, 1)};
    // A shares group 3 with A of experiment 0, giving a link between experiments with ratio 4 / 2
    // = 2; A of experiment 1 stays unlinked.
    m.experiments[2].parameters = {concentration("A", 2, 0, 4, 3), concentration("B", 2, 1, 3)};
    m.nextExperimentId = 8;
    return m;
}

}  // namespace fitting::fixtures
