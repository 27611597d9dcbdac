/*
 * Saves parameter values, groups and fit flags from built models and puts them back. One form of
 * snapshot identifies a record by name, experiment and mixing step and is applied with
 * restoreParameters. The other puts the reaction or the place into the key itself and is handed to
 * rebuildParameters. Round trips save a model, spoil or rebuild it, save it again and compare the
 * snapshots.
 */
#include "kinetics/parameters/parameter_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/fixtures/parameter_fixture.h"

namespace kinetics {
namespace {

using testing::addExperiment;
using testing::makeModel;

// A + B = D with the given rate dependence; experiment ids 0 and 1, the second
// with mixing-step numbers 3 and 4.
System twoExperimentModel(int rateDependType) {
    System model = makeModel({"A", "B", "D"}, {{{0, 1}, {2}}});
    // The type must be set before rebuildParameters, since it decides which coefficient and
    // environment records are created.
    model.metadata.rateDependType = rateDependType;
    addExperiment(model, 1);
    addExperiment(model, 2);
    // Numbers 3 and 4 differ from positions 0 and 1, so mixing them up shows. Records and lookups
    // use the position; names and serialization keys use the number, which therefore has to be set
    // before the build.
    model.experiments[1].mixsteps[0].index = 3;
    model.experiments[1].mixsteps[1].index = 4;
    model.experiments[0].observables = {"eps*D"};
    rebuildParameters(model, ParameterSnapshot{});
    return model;
}

int totalParameters(const System& model) {
    // Both lists count, because a full save or restore covers the model's records and those of
    // each experiment.
    std::size_t n = model.parameters.size();
    for (const Experiment& e : model.experiments) n += e.parameters.size();
    return static_cast<int>(n);
}

TEST(ParameterSnapshot, NameSnapshotRestoresAnUnchangedModel) {
    System model = twoExperimentModel(1);
    const ParameterSnapshot snapshot = saveParameters(model);

    ASSERT_EQ(static_cast<int>(snapshot.entries.size()), totalParameters(model));
    // The model's own records are saved first, with experiment -1 and step 0 as their place.
    const ParameterSnapshot::Entry& rate = snapshot.entries[0];
    EXPECT_EQ(rate.key, "k+1");
    EXPECT_EQ(rate.experiment, -1);
    EXPECT_EQ(rate.mixstep, 0);
    const ParameterSnapshot::Entry* d = snapshot.find("D", 1, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value, 0.0);
    EXPECT_FALSE(d->fit);

    // Spoil every record, then restore.
    const auto spoil = [](ParameterInfo& p) {
        // The fit flag is flipped, not set, so it is wrong afterwards whichever value it had. A
        // restore that left out one of the three fields would fail the final comparison.
        p.value = -3.0;
        p.group = 42;
        p.fit = !p.fit;
    };
    for (ParameterInfo& p : model.parameters) spoil(p);
    for (Experiment& e : model.experiments) {
        for (ParameterInfo& p : e.parameters) spoil(p);
    }
    EXPECT_EQ(restoreParameters(model, snapshot), totalParameters(model));
    EXPECT_EQ(saveParameters(model), snapshot);
}

TEST(ParameterSnapshot, RestoreMatchesExperimentAndMixstep) {
    System model = twoExperimentModel(-1);
    ParameterSnapshot snapshot;
    // The fields are key, value, group, fit, experiment and step. The step is a position, so 1
    // here means the step numbered 4.
    snapshot.entries.push_back({"D", 5.0, 2, true, 1, 1});   // experiment 1, step 1
    snapshot.entries.push_back({"D", 6.0, 0, true, 1, 7});   // no such step
    snapshot.entries.push_back({"A", 7.0, 0, true, 2, 0});   // no such experiment
    snapshot.entries.push_back({"B", 8.0, 0, true, -1, 3});  // by name, first anywhere
    snapshot.entries.push_back({"k-1", 9.0, 1, false, -1, 0});

    // Three of the five entries apply. One whose step or experiment does not exist is dropped and
    // not counted, with no second try by name alone.
    EXPECT_EQ(restoreParameters(model, snapshot), 3);
    const ParameterInfo* d = findParameterByNameAndExperiment(model, "D", 1, 1);
    EXPECT_EQ(d->value, 5.0);
    EXPECT_EQ(d->group, 2);
    EXPECT_TRUE(d->fit);
    // With experiment -1 the entry's step 3 is ignored, and the first B, in experiment 0, takes
    // the 8. The B of experiment 1 keeps its default of 1.
    EXPECT_EQ(findParameterByNameAndExperiment(model, "B", 0, 0)->value, 8.0);
    EXPECT_EQ(findParameterByNameAndExperiment(model, "B", 1, 0)->value, 1.0);
    EXPECT_EQ(findRateParameter(model, 1)->value, 9.0);
    EXPECT_FALSE(findRateParameter(model, 1)->fit);
}

TEST(ParameterSnapshot, SerializationKeys) {
    System model = twoExperimentModel(0);
    struct Case {
        std::string name;
        int experiment;
        int mixstep;
        std::string key;
    };
    // Rate keys spell out the reaction with signed counts: A + B = D is A-1B-1D1 forward, and the
    // signs flip for the reverse. Unlike k+1, such a key does not contain the reaction's number. A
    // concentration gets experiment and step number appended, so B at position 1 becomes B_e1_m4.
    // The names eps and voltage_e1_m3 are used unchanged.
    const std::vector<Case> cases{
        {"k+1", -1, 0, "A-1B-1D1"},
        {"k-1", -1, 0, "A1B1D-1"},
        {"k+1_Vo", -1, 0, "A-1B-1D1_Vo"},
        {"z-1", -1, 0, "A1B1D-1_z"},
        {"eps", -1, 0, "eps"},
        {"B", 1, 1, "B_e1_m4"},
        {"voltage_e1_m3", 1, 0, "voltage_e1_m3"},
    };
    for (const Case& c : cases) {
        const ParameterInfo* p = findParameterByNameAndExperiment(model, c.name, c.experiment, c.mixstep);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(getParameterSerializationKey(model, *p), c.key) << c.name;
    }

    // Activation energies and solvent coefficients: the amplitude by its name's mark.
    ParameterInfo coefficient;
    // The kind selects the pair of suffixes, and the ending of the name selects the amplitude or
    // the other member.
    coefficient.reaction = 0;
    coefficient.kind = ParameterKind::ActivationEnergy;
    coefficient.name = "k+1_To";
    EXPECT_EQ(getParameterSerializationKey(model, coefficient), "A-1B-1D1_To");
    coefficient.name = "k+1_Ea";
    EXPECT_EQ(getParameterSerializationKey(model, coefficient), "A-1B-1D1_Ea");
    coefficient.kind = ParameterKind::SolventCoefficient;
    // The amplitude is named _Co but stored as _k0, so a key cannot be made by copying the ending
    // of the name.
    coefficient.name = "k+1_Co";
    EXPECT_EQ(getParameterSerializationKey(model, coefficient), "A-1B-1D1_k0");
    coefficient.name = "k+1_m";
    EXPECT_EQ(getParameterSerializationKey(model, coefficient), "A-1B-1D1_m");
    // This kind has no suffix pair, so the name comes back as it is, even though the reaction is
    // set.
    coefficient.kind = ParameterKind::PressureCoefficient;
    EXPECT_EQ(getParameterSerializationKey(model, coefficient), "k+1_m");

    // An initial concentration that names no mixing step keeps its name.
    ParameterInfo stray;
    stray.kind = ParameterKind::InitialConcentration;
    stray.name = "A";
    stray.experiment = 0;
    // Experiment 0 has a single step, so position 1 is past its end and offers no number to
    // append. Below, experiment 5 is missing altogether.
    stray.mixstep = 1;
    EXPECT_EQ(getParameterSerializationKey(model, stray), "A");
    stray.experiment = 5;
    stray.mixstep = 0;
    EXPECT_EQ(getParameterSerializationKey(model, stray), "A");
}

TEST(ParameterSnapshot, SerializationSnapshotIsModelWide) {
    System model = twoExperimentModel(3);
    double v = 1.0;
    // Running values and flipped flags move the records away from their defaults; otherwise a
    // rebuild that ignored the snapshot could still pass.
    for (ParameterInfo& p : model.parameters) p.value = v++;
    for (Experiment& e : model.experiments) {
        for (ParameterInfo& p : e.parameters) {
            p.value = v++;
            p.fit = !p.fit;
        }
    }
    const ParameterSnapshot snapshot = saveParametersForSerialization(model);
    ASSERT_EQ(static_cast<int>(snapshot.entries.size()), totalParameters(model));
    // The place is already in the key, as in D_e1_m4, so the entries themselves carry the
    // model-wide -1 and 0.
    for (const auto& e : snapshot.entries) {
        EXPECT_EQ(e.experiment, -1) << e.key;
        EXPECT_EQ(e.mixstep, 0) << e.key;
    }
    EXPECT_EQ(snapshot.entries[0].key, "A-1B-1D1");
    EXPECT_NE(snapshot.find("D_e1_m4"), nullptr);
    EXPECT_NE(snapshot.find("concentration_e1_m3"), nullptr);
    EXPECT_NE(snapshot.find("A1B1D-1_k0"), nullptr);

    // A rebuild from it reproduces the model.
    const ParameterSnapshot names = saveParameters(model);
    rebuildParameters(model, snapshot);
    EXPECT_EQ(saveParameters(model), names);
}

TEST(ParameterSnapshot, LookupsTakeTheFirstMatch) {
    ParameterSnapshot snapshot;
    snapshot.entries.push_back({"A", 1.0, 0, true, 0, 0});
    snapshot.entries.push_back({"A", 2.0, 0, true, 0, 1});
    snapshot.entries.push_back({"A", 3.0, 0, true, 0, 1});

    // Without a place, the first entry with the key is returned, whatever its experiment. With
    // one, experiment and step must both match; of the two entries for step 1 the earlier wins,
    // giving 2 and not 3.
    EXPECT_EQ(snapshot.value("A"), 1.0);
    EXPECT_EQ(snapshot.value("A", 0, 1), 2.0);
    // A miss is an empty optional, so it cannot be confused with a stored 0.
    EXPECT_EQ(snapshot.value("A", 1, 0), std::nullopt);
    EXPECT_EQ(snapshot.value("B"), std::nullopt);
    // The pointer leads into the snapshot itself, so a write through it changes the stored entry.
    snapshot.find("A", 0, 1)->value = 4.0;
    EXPECT_EQ(std::as_const(snapshot).find("A", 0, 1)->value, 4.0);
}

TEST(ParameterSnapshot, ByKindTakesTheModelListOnly) {
    System model = twoExperimentModel(0);
    const ParameterSnapshot snapshot = saveParametersByKind(model, ParameterKind::VoltageCoefficient);
    ASSERT_EQ(snapshot.entries.size(), 4u);
    EXPECT_EQ(snapshot.entries[1].key, "z+1");
    // This model does have voltage records, but they sit in its experiments, which are not
    // searched.
    EXPECT_TRUE(saveParametersByKind(model, ParameterKind::Voltage).entries.empty());
}

}  // namespace
}  // namespace kinetics
