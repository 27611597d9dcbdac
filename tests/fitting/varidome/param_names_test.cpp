/*
 * Checks how parameters are labelled for display and which ones are picked by name for a run. The
 * first test links experiments into a group and reads the labels that parameterDisplayName()
 * derives from their place in it. The second gives collectVaridomeParamNames() a hand-made fit,
 * then alters the fit and the groups so that the choice passes from the fit to the model.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitting/varidome/param_names.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace fitting {
namespace {

using kinetics::ParameterKind;

// Returns a reference into m, valid as long as its parameter lists are left alone. mixstep counts
// from 0. A missing match throws, so a wrong setup stops the test here.
const kinetics::ParameterInfo& concentration(const kinetics::System& m, int experiment, int mixstep,
                                             const std::string& species)
{
    for (const auto& p : m.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (p.kind == ParameterKind::InitialConcentration && p.mixstep == mixstep &&
            m.species[static_cast<std::size_t>(p.reagent)] == species)
            return p;
    }
    throw std::runtime_error("no such parameter");
}

TEST(VaridomeParamNames, DisplayNameOfConcentrations)
{
    // Experiments: 0 alone; 1 master of 2 and 3; 3 has two mixing steps; 4 alone.
    kinetics::System m = kinetics::simtest::makeModel("A = B", {{1}, {1}, {1}, {1, 1}, {1}}, {"A", "B"});
    // Links go by experiment id, not by index.
    m.experiments[2].masterId = m.experiments[1].id;
    m.experiments[3].masterId = m.experiments[1].id;
    // Experiments 1 to 3 form the second group and 4 the third. Experiment 3 is the third of its
    // group, hence e2.3. The m part, counted from 1, is absent for experiments with a single
    // mixing step.
    EXPECT_EQ(parameterDisplayName(m, concentration(m, 3, 0, "A")), "A-e2.3m1");
    EXPECT_EQ(parameterDisplayName(m, concentration(m, 3, 1, "B")), "B-e2.3m2");
    EXPECT_EQ(parameterDisplayName(m, concentration(m, 1, 0, "A")), "A-e2.1");
    EXPECT_EQ(parameterDisplayName(m, concentration(m, 4, 0, "A")), "A-e3");
    kinetics::ParameterInfo stray = concentration(m, 0, 0, "A");
    // An index past the end yields number 0 instead of a failure.
    stray.experiment = 99;
    EXPECT_EQ(parameterDisplayName(m, stray), "A-e0");
    EXPECT_EQ(parameterDisplayName(m, m.parameters[0]), m.parameters[0].name);
}

TEST(VaridomeParamNames, FromTheFitFirstThenTheModel)
{
    kinetics::System m = kinetics::simtest::makeModel("A = B\nB = C", {{1}}, {"A"});
    std::vector<std::string> rates;
    for (const auto& p : m.parameters)
        if (p.kind == ParameterKind::RateConstant) rates.push_back(p.name);
    ASSERT_EQ(rates.size(), 4u);

    FitResults fit;
    const auto result = [](std::string name, ParameterKind kind, bool wasFit) {
        FitResults::ParameterResult p;
        p.name = std::move(name);
        p.kind = kind;
        p.wasFit = wasFit;
        return p;
    };
    // The repeated rate is listed once, the one with wasFit false is dropped, and the observable
    // constant needs the flag.
    fit.parameters = {result(rates[1], ParameterKind::RateConstant, true),
                      result("obs", ParameterKind::ObservableConstant, true),
                      result(rates[0], ParameterKind::RateConstant, false),
                      result(rates[1], ParameterKind::RateConstant, true)};
    EXPECT_EQ(collectVaridomeParamNames(m, fit, false), (std::vector<std::string>{rates[1]}));
    EXPECT_EQ(collectVaridomeParamNames(m, fit, true), (std::vector<std::string>{rates[1], "obs"}));

    // No adjusted rate in the fit: the model decides. Group 1 is held; of ratio group 3
    // only the first member is listed.
    fit.parameters.resize(3);
    // The observable constant is still marked as fitted, which does not count as an adjusted rate.
    fit.parameters[0].wasFit = false;
    for (auto& p : m.parameters) {
        if (p.name == rates[0]) p.group = 1;
        if (p.name == rates[2] || p.name == rates[3]) p.group = 3;
    }
    EXPECT_EQ(collectVaridomeParamNames(m, fit, false), (std::vector<std::string>{rates[1], rates[2]}));
}

}  // namespace
}  // namespace fitting
