/*
 * Checks how the parameter list of a model is derived from its reactions, observables and
 * experiments, and how earlier values are carried into a new list. buildParameters returns a flat
 * list of rates, observable constants, initial concentrations and dependence records, and
 * distributeParameters hands these out to the model and its experiments. rebuildParameters leaves
 * the result in the model, taking old values from a snapshot by key and defaults where no key
 * matches. Several tests therefore follow one path: rebuild with an empty snapshot, change the
 * records, save a snapshot, rebuild and compare.
 */
#include "kinetics/parameters/parameter_building.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kinetics/model/metadata.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/fixtures/parameter_fixture.h"

namespace kinetics {
namespace {

using testing::addExperiment;
using testing::makeModel;

// Keeps the list order, so comparing the result checks the order of the records as well as their
// names.
std::vector<std::string> namesOf(const std::vector<ParameterInfo>& list) {
    std::vector<std::string> names;
    for (const ParameterInfo& p : list) names.push_back(p.name);
    return names;
}

// Returns copies in list order, so the result stays valid when the argument is a temporary, as in
// the calls that pass buildParameters(model) directly.
std::vector<ParameterInfo> ofKind(const std::vector<ParameterInfo>& list, ParameterKind kind) {
    std::vector<ParameterInfo> out;
    for (const ParameterInfo& p : list) {
        if (p.kind == kind) out.push_back(p);
    }
    return out;
}

TEST(ParameterBuilding, DefaultsOfRatesAndObservableConstants) {
    // Two reversible steps give four reactions, ordered forward then reverse for each step.
    System model = makeModel({"A", "B", "D", "E"}, {{{0, 1}, {2}}, {{2}, {3}}});
    Experiment& e = addExperiment(model, 1);
    e.observables = {"c1*A + offset_1a", "2.5*D + kq*5. + 1.5e3 + 1e999"};

    const std::vector<ParameterInfo> list = buildParameters(model);

    const auto rates = ofKind(list, ParameterKind::RateConstant);
    ASSERT_EQ(rates.size(), 4u);
    const std::vector<std::string> rateNames{"k+1", "k-1", "k+2", "k-2"};
    // Even indices are forward reactions and start at 10, odd ones are reverse and start at 1.
    // Index 2 is thus k+2 with 10.0. Rates come first in the list, so the reaction index equals
    // both other indices.
    for (int r = 0; r < 4; ++r) {
        const ParameterInfo& p = rates[static_cast<std::size_t>(r)];
        EXPECT_EQ(p.name, rateNames[static_cast<std::size_t>(r)]);
        EXPECT_EQ(p.reaction, r);
        EXPECT_EQ(p.globalIndex, r);
        EXPECT_EQ(p.vmIndex, r);
        EXPECT_EQ(p.value, r % 2 == 0 ? 10.0 : 1.0);
        EXPECT_TRUE(p.fit);
        EXPECT_EQ(p.experiment, -1);
    }

    // "5." is no number by the builder's rule: it is looked up as a name. A number
    // beyond the double range reads as infinity.
    struct Expected {
        std::string name;
        double value;
        bool fit;
    };
    // Constants appear in reading order across both observables, and the species A and D are left
    // out. Numerals get records too, but are held out of the fit. Names start at 1.0, except
    // offset_1a at 0.001.
    const std::vector<Expected> expected{
        {"c1", 1.0, true}, {"offset_1a", 0.001, true}, {"2.5", 2.5, false},        {"kq", 1.0, true},
        {"5.", 1.0, true}, {"1.5e3", 1500.0, false},   {"1e999", HUGE_VAL, false},
    };
    const auto constants = ofKind(list, ParameterKind::ObservableConstant);
    ASSERT_EQ(constants.size(), expected.size());
    for (std::size_t q = 0; q < expected.size(); ++q) {
        SCOPED_TRACE(expected[q].name);
        EXPECT_EQ(constants[q].name, expected[q].name);
        EXPECT_EQ(constants[q].value, expected[q].value);
        EXPECT_EQ(constants[q].fit, expected[q].fit);
        EXPECT_EQ(constants[q].constantIndex, static_cast<int>(q));
        // Constants are numbered on from the four rates, so the last of the seven, 1e999, gets 4 +
        // 6 = 10.
        EXPECT_EQ(constants[q].globalIndex, 4 + static_cast<int>(q));
        EXPECT_EQ(constants[q].vmIndex, 4 + static_cast<int>(q));
        EXPECT_EQ(constants[q].experiment, -1);
    }

    // Default count P = R + K + S + 5 once the list is distributed.
    rebuildParameters(model, ParameterSnapshot{});
    // Four rates, seven constants, four species and five further places make 20.
    EXPECT_EQ(buildPVector(model, 0).size(), 4u + 7u + 4u + 5u);
}

TEST(ParameterBuilding, InitialConcentrationsOfTwoMixingSteps) {
    System model = makeModel({"A", "B", "D"}, {{{0, 1}, {2}}});
    addExperiment(model, 2);
    model.experiments[0].observables = {"kobs*D"};
    // One reversible step gives r = 2 reactions, and kobs is the q = 1 constant; the expected
    // indices below are built from these.
    const int r = 2;
    const int q = 1;

    const auto conc = ofKind(buildParameters(model), ParameterKind::InitialConcentration);

    ASSERT_EQ(conc.size(), 6u);
    for (std::size_t i = 0; i < conc.size(); ++i) {
        const ParameterInfo& p = conc[i];
        // Records run through all species of one mixing step before the next, so i = 4 is mixing
        // step 1, species 1.
        const int m = static_cast<int>(i / 3);
        const int s = static_cast<int>(i % 3);
        SCOPED_TRACE(i);
        EXPECT_EQ(p.mixstep, m);
        EXPECT_EQ(p.reagent, s);
        EXPECT_EQ(p.experiment, 0);
        EXPECT_EQ(p.name, model.species[static_cast<std::size_t>(s)]);
        EXPECT_EQ(p.value, m == 0 && s < 2 ? 1.0 : 0.0);
        EXPECT_FALSE(p.fit);
        EXPECT_EQ(p.group, 0);
        // The two indices differ on purpose of use: vmIndex depends on the species alone, so A has
        // 2 + 1 + 5 + 0 = 8 in both mixing steps, while globalIndex keeps counting from 3 to 8.
        EXPECT_EQ(p.vmIndex, r + q + 5 + s);
        EXPECT_EQ(p.globalIndex, r + q + static_cast<int>(i));
    }
}

TEST(ParameterBuilding, NewPHIsHeldAsFixedReagent) {
    System model = makeModel({"pH", "B", "D"}, {{{0, 1}, {2}}});
    addExperiment(model, 2);
    // A reference into the model, because building the list also writes marks into the
    // experiment's metadata.
    const ExperimentMetadata& md = model.experiments[0].metadata;

    const auto conc = ofKind(buildParameters(model), ParameterKind::InitialConcentration);
    ASSERT_EQ(conc.size(), 6u);
    EXPECT_EQ(conc[0].value, 1e-7);
    EXPECT_EQ(conc[1].value, 1.0);
    EXPECT_EQ(conc[3].value, 0.0);
    // The last argument is what getI returns for a missing key, so -1 means no mark was set. Both
    // mixing steps of pH are marked, although only the first starts at 1e-7.
    EXPECT_EQ(getI(md, "fixedReagentMix0pH", -1), 1);
    EXPECT_EQ(getI(md, "fixedReagentMix1pH", -1), 1);
    EXPECT_EQ(getI(md, "fixedReagentMix0B", -1), -1);

    // A pH carried over from the snapshot leaves the marks alone.
    System again = makeModel({"pH", "B", "D"}, {{{0, 1}, {2}}});
    addExperiment(again, 2);
    ParameterSnapshot snapshot;
    // Only mixing step 0 has an entry. It keeps its value and its fit flag and gets no mark, while
    // step 1 still counts as new and is marked.
    snapshot.entries.push_back({"pH_e0_m0", 3e-8, 0, true, -1, 0});
    const auto kept = ofKind(buildParameters(again, snapshot), ParameterKind::InitialConcentration);
    EXPECT_EQ(kept[0].value, 3e-8);
    EXPECT_TRUE(kept[0].fit);
    EXPECT_EQ(getI(again.experiments[0].metadata, "fixedReagentMix0pH", -1), -1);
    EXPECT_EQ(getI(again.experiments[0].metadata, "fixedReagentMix1pH", -1), 1);
}

TEST(ParameterBuilding, SeriesOrderAndNewMembersInheritFromTheHead) {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    // A member listed before its head, an orphan member, then the head (id 2).
    addExperiment(model, 2, /*masterId=*/2);
    // No experiment has the id 42: the three get ids 0, 1 and 2 from the counter.
    addExperiment(model, 1, /*masterId=*/42);
    addExperiment(model, 2);
    // The member's steps carry other numbers than the head's, as after deletions.
    model.experiments[0].mixsteps[0].index = 5;
    model.experiments[0].mixsteps[1].index = 6;
    rebuildParameters(model, ParameterSnapshot{});

    // Series order: the head (index 2) first, then the member; the orphan gets nothing.
    EXPECT_TRUE(model.experiments[1].parameters.empty());
    ASSERT_EQ(model.experiments[2].parameters.size(), 4u);
    ASSERT_EQ(model.experiments[0].parameters.size(), 4u);
    // The two rates take 0 and 1, so the head's four concentrations take 2 to 5 and the member's
    // begin at 6, although the member stands first in the model.
    EXPECT_EQ(model.experiments[2].parameters[0].globalIndex, 2);
    EXPECT_EQ(model.experiments[0].parameters[0].globalIndex, 6);

    // Gives every record of the head its own value, so a mix-up of steps or reagents would show:
    // step 1, reagent 1 gets 5 + 10 + 1 = 16.
    for (ParameterInfo& p : model.experiments[2].parameters) p.value = 5.0 + p.mixstep * 10 + p.reagent;
    model.experiments[2].parameters[3].group = 7;
    // Drop the member's own values, as if it had just been added to the series.
    ParameterSnapshot snapshot = saveParametersForSerialization(model);
    std::erase_if(snapshot.entries, [](const auto& e) { return e.key.find("_e0_") != std::string::npos; });

    rebuildParameters(model, snapshot);
    const auto& member = model.experiments[0].parameters;
    const auto& head = model.experiments[2].parameters;
    // The member's steps are numbered 5 and 6 and the head's 0 and 1, yet the values arrive, so
    // steps are paired by position. Value and group are inherited, but the record still names its
    // own experiment.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(member[i].value, head[i].value);
        EXPECT_EQ(member[i].group, head[i].group);
        EXPECT_EQ(member[i].experiment, 0);
    }
    EXPECT_EQ(member[3].value, 16.0);

    // The head never falls back on anything: without its own entries it starts over.
    std::erase_if(snapshot.entries, [](const auto& e) { return e.key.find("_e2_") != std::string::npos; });
    // The model's records still hold the head's changed values at this point. They are not used:
    // only the snapshot counts, so A returns to 1.0 in the first step and B to 0.0 in the second.
    rebuildParameters(model, snapshot);
    EXPECT_EQ(model.experiments[2].parameters[0].value, 1.0);
    EXPECT_EQ(model.experiments[2].parameters[3].value, 0.0);
}

TEST(ParameterBuilding, RateConstantsFollowTheirReactionsWhenReordered) {
    System model = makeModel({"A", "B", "C", "D"}, {{{0, 1}, {2}}, {{2}, {3}}});
    model.metadata.rateDependType = 1;
    rebuildParameters(model, ParameterSnapshot{});
    for (ParameterInfo& p : model.parameters) {
        // The value encodes the old reaction index, and 50 more marks the temperature
        // coefficients, so each result below shows which reaction it came from.
        p.value = 100.0 + p.reaction + (p.kind == ParameterKind::ActivationEnergy ? 50.0 : 0.0);
        p.fit = p.reaction != 2;
        p.group = p.kind == ParameterKind::RateConstant ? 3 : 0;
    }
    const ParameterSnapshot snapshot = saveParametersForSerialization(model);

    // C = D becomes the first pair, and A + B = C is written B + A = C.
    model.reactions = {};
    // addSteps appends, so the old reactions have to be cleared first or the model would hold
    // eight.
    testing::addSteps(model, {{{2}, {3}}, {{1, 0}, {2}}});
    rebuildParameters(model, snapshot);

    // New reaction 0 is the old reaction 2, hence 102, and new reaction 2 is the old reaction 0,
    // hence 100. The match goes by the species involved, not by position or by the order in which
    // reactants are written.
    const std::vector<double> expectedRate{102.0, 103.0, 100.0, 101.0};
    const auto rates = getParametersByKind(model, ParameterKind::RateConstant);
    ASSERT_EQ(rates.size(), 4u);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rates[static_cast<std::size_t>(r)]->value, expectedRate[static_cast<std::size_t>(r)]);
        EXPECT_EQ(rates[static_cast<std::size_t>(r)]->group, 3);
        // Only old reaction 2 was taken out of the fit, and it is now reaction 0.
        EXPECT_EQ(rates[static_cast<std::size_t>(r)]->fit, r != 0);
    }
    const auto [to, ea] = getRateCoefficients(std::as_const(model), 0, CoefficientType::Temperature);
    ASSERT_TRUE(to && ea);
    // Names follow the new position while values follow the reaction: k+1_To now carries 100 + 2 +
    // 50 = 152, which was stored under k+2_To.
    EXPECT_EQ(to->name, "k+1_To");
    EXPECT_EQ(to->value, 152.0);
    EXPECT_EQ(ea->name, "k+1_Ea");
    EXPECT_EQ(ea->value, 152.0);
}

// One expected outcome for a rateDependType; names and values run in parallel.
struct DependenceCase {
    int type;
    std::vector<std::string> names;  // of the records after the initial concentrations
    std::vector<double> values;
};

TEST(ParameterBuilding, DependenceRecordsByRateDependType) {
    // Records of the experiment come first, one per mixing step, followed by a pair of
    // coefficients for each reaction. Type 3 adds both temperatures and concentrations, and types
    // 2 and -1 add nothing.
    const std::vector<DependenceCase> cases{
        {0, {"voltage_e0_m0", "voltage_e0_m1", "k+1_Vo", "z+1", "k-1_Vo", "z-1"}, {-100.0, 100.0, 1.0, 0.0, 1.0, 0.0}},
        {1,
         {"temperature_e0_m0", "temperature_e0_m1", "k+1_To", "k+1_Ea", "k-1_To", "k-1_Ea"},
         {298.0, 298.0, 1.0, 0.0, 1.0, 0.0}},
        {3,
         {"temperature_e0_m0", "temperature_e0_m1", "concentration_e0_m0", "concentration_e0_m1", "k+1_Co", "k+1_m",
          "k-1_Co", "k-1_m"},
         {298.0, 298.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0}},
        {2, {}, {}},
        {-1, {}, {}},
    };
    for (const DependenceCase& c : cases) {
        SCOPED_TRACE(c.type);
        System model = makeModel({"A", "B"}, {{{0}, {1}}});
        model.metadata.rateDependType = c.type;
        addExperiment(model, 2);
        const std::vector<ParameterInfo> list = buildParameters(model);
        // Two rates and four concentrations (two species in two mixing steps) come first, so type
        // 3 gives 2 + 4 + 8 = 14. The assertion also guards the begin() + 6 below.
        ASSERT_EQ(list.size(), 2u + 4u + c.names.size());
        const std::vector<ParameterInfo> tail(list.begin() + 6, list.end());
        EXPECT_EQ(namesOf(tail), c.names);
        for (std::size_t i = 0; i < tail.size(); ++i) {
            EXPECT_EQ(tail[i].value, c.values[i]) << tail[i].name;
            EXPECT_TRUE(tail[i].fit);
            // Dependence records take no part in either numbering, which covers rates, constants
            // and concentrations.
            EXPECT_EQ(tail[i].globalIndex, -1);
            EXPECT_EQ(tail[i].vmIndex, -1);
            // Experiment records are told apart by their name. A coefficient such as k+1_m lacks
            // the experiment part, and the sign at its second character gives the reaction: + is 0
            // and - is 1.
            const bool environment = tail[i].name.find("_e0_m") != std::string::npos;
            EXPECT_EQ(tail[i].experiment, environment ? 0 : -1);
            EXPECT_EQ(tail[i].reaction, environment ? -1 : (tail[i].name[1] == '+' ? 0 : 1));
        }
    }
}

TEST(ParameterBuilding, OnlyVoltageCoefficientsKeepTheirLinkGroups) {
    for (int type : {0, 1, 3}) {
        SCOPED_TRACE(type);
        System model = makeModel({"A", "B"}, {{{0}, {1}}});
        model.metadata.rateDependType = type;
        addExperiment(model, 1);
        rebuildParameters(model, ParameterSnapshot{});
        // These pointers reach into the model's own lists and are good only until the rebuild
        // replaces the records, so the checks afterwards walk the lists again.
        std::vector<ParameterInfo*> touched;
        for (ParameterInfo& p : model.parameters) touched.push_back(&p);
        for (ParameterInfo& p : model.experiments[0].parameters) touched.push_back(&p);
        for (ParameterInfo* p : touched) {
            p->value = 7.5;
            p->group = 9;
            p->fit = false;
        }

        // The snapshot is complete before the rebuild starts, so it can be taken from the same
        // model.
        rebuildParameters(model, saveParametersForSerialization(model));

        for (const ParameterInfo& p : model.parameters) {
            SCOPED_TRACE(p.name);
            EXPECT_EQ(p.value, 7.5);
            EXPECT_FALSE(p.fit);
            // Value and fit flag survive for every kind, but a link group survives only for rates
            // and voltage coefficients here. Coefficients of types 1 and 3 return to group 0.
            const bool keepsGroup =
                p.kind == ParameterKind::RateConstant || p.kind == ParameterKind::VoltageCoefficient;
            EXPECT_EQ(p.group, keepsGroup ? 9 : 0);
        }
        for (const ParameterInfo& p : model.experiments[0].parameters) {
            SCOPED_TRACE(p.name);
            EXPECT_EQ(p.value, 7.5);
            EXPECT_FALSE(p.fit);
            // Among the experiment's records only the initial concentrations keep their group;
            // voltage, temperature and concentration settings drop back to 0.
            EXPECT_EQ(p.group, p.kind == ParameterKind::InitialConcentration ? 9 : 0);
        }
    }
}

TEST(ParameterBuilding, LaterSnapshotEntryOfAKeyWins) {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    ParameterSnapshot snapshot;
    // Both entries carry the key of the forward reaction. Its rate must be 3.0, neither the
    // earlier 2.0 nor the default 10.0, and the reverse rate without an entry stays at 1.0.
    snapshot.entries.push_back({"A-1B1", 2.0, 0, true, -1, 0});
    snapshot.entries.push_back({"A-1B1", 3.0, 0, true, -1, 0});
    const std::vector<ParameterInfo> list = buildParameters(model, snapshot);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].value, 3.0);
    EXPECT_EQ(list[1].value, 1.0);
}

TEST(ParameterBuilding, DistributionByKind) {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    model.metadata.rateDependType = 3;
    addExperiment(model, 1);
    model.experiments[0].observables = {"c*A"};
    std::vector<ParameterInfo> list = buildParameters(model);
    ParameterInfo stray;
    stray.kind = ParameterKind::Temperature;
    // The model has one experiment, so index 5 points to none. Such a record must end up in the
    // model's list and not be lost.
    stray.experiment = 5;
    stray.name = "stray";
    list.push_back(stray);
    model.parameters.push_back(ParameterInfo{});  // stale records are dropped
    model.experiments[0].parameters.push_back(ParameterInfo{});

    distributeParameters(model, list);

    // Each list keeps the order of the flat list, so the stray record appended last also comes
    // last here.
    EXPECT_EQ(namesOf(model.parameters),
              (std::vector<std::string>{"k+1", "k-1", "c", "k+1_Co", "k+1_m", "k-1_Co", "k-1_m", "stray"}));
    EXPECT_EQ(namesOf(model.experiments[0].parameters),
              (std::vector<std::string>{"A", "B", "temperature_e0_m0", "concentration_e0_m0"}));
}

}  // namespace
}  // namespace kinetics
