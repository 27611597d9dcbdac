/*
 * Sends model commands through ProjectSession::apply to a hosted document and checks the edited
 * model, the typed answer and the revision counters. The usual pattern is to take the counters,
 * apply a command, and compare: a command that changes nothing must leave both counters alone, and
 * an effective one counts once. Edits to the model proper are checked against the model revision,
 * display and view settings against the project revision. Tests also edit the model directly
 * through the fixture, so the counters are taken after such setup.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/model_view.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_fixture.h"

namespace mox::session {
namespace {

using kinetics::ParameterKind;

// Compared as a whole where a command must do nothing, so that a bump of either revision is
// caught.
struct ModelCounters {
    std::uint64_t model = 0;
    std::uint64_t project = 0;
    bool operator==(const ModelCounters&) const = default;
};

// What a command may change, compared as a whole.
struct ModelImage {
    std::vector<std::string> species;
    std::vector<kinetics::Reaction> reactions;
    std::vector<kinetics::ParameterInfo> parameters;
    // One list per experiment, in experiment order. Steps, observables and data references are not
    // part of the image, so tests that care about them check them separately.
    std::vector<std::vector<kinetics::ParameterInfo>> experimentParameters;
    kinetics::SystemMetadata metadata;
    bool operator==(const ModelImage&) const = default;
};

// Copies by value, so the image stays as it was while later commands edit the model.
ModelImage image(const kinetics::System& model)
{
    // The empty braces hold the place of experimentParameters, which the loop fills.
    ModelImage out{model.species, model.reactions, model.parameters, {}, model.metadata};
    for (const kinetics::Experiment& e : model.experiments) out.experimentParameters.push_back(e.parameters);
    return out;
}

// GoogleTest builds a new fixture for each test, so documents and counters do not carry over
// between tests.
class ModelCommands : public ::testing::Test {
protected:
    testsupport::SessionHost host;
    // Refers into host and therefore has to be declared after it, as members are initialised in
    // declaration order.
    ProjectSession& session = *host.session;
    // Goes through the document on each call, so it stays right when a test replaces the whole
    // model.
    kinetics::System& model() { return host.document.model; }
    ModelCounters counters() const { return {stateOf(*host.session).modelRevision, stateOf(*host.session).projectRevision}; }

    // A = B with temperature dependence (activation energies present).
    void loadTemperatureModel()
    {
        // The last argument is the rate dependence type; 1 is temperature, which gives the rates
        // their activation energies.
        host.document.model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"}, 1);
        // The assignment replaced the whole model, including its repository pointer, so the
        // pointer has to be set again.
        host.document.model.repository = &host.document.repository;
    }

    // Looks the parameter up afresh on each call, since commands can rebuild the parameter list.
    // The result may be null for a reaction without a rate.
    kinetics::ParameterInfo* rate(int reaction) { return kinetics::findRateParameter(model(), reaction); }
    kinetics::ParameterInfo* activationEnergy(int reaction)
    {
        // The pair holds the amplitude first and the activation energy second.
        return kinetics::getRateCoefficients(model(), reaction, kinetics::CoefficientType::Temperature).second;
    }
};

// Every command that takes an index, sent -1 and one past the end: no change, no counter.
TEST_F(ModelCommands, IndicesOutOfRangeDoNothing)
{
    loadTemperatureModel();
    const int reactions = static_cast<int>(model().reactions.size());
    const int rates = kinetics::countParametersByKind(model(), ParameterKind::RateConstant);
    const int constants = kinetics::countParametersByKind(model(), ParameterKind::ObservableConstant);
    // Makes sure there is something that a wrongly accepted index could change; with an empty
    // model the loop would prove little.
    ASSERT_GT(reactions, 0);
    ASSERT_TRUE(activationEnergy(0));

    struct Case {
        std::string name;
        std::function<Command(int bad)> make;
        // The first index past the valid range; a count of zero still gives an invalid index.
        int end;
    };
    // The link group case puts the bad index in the list as well. Dependence type -1 means "none",
    // so those two cases turn -1 into -2 and their end of 0 into 4, both outside the known types.
    const std::vector<Case> cases = {
        {"SetRateValue", [](int i) { return SetRateValue{i, 42.0}; }, reactions},
        {"SetRateLinkGroup", [](int i) { return SetRateLinkGroup{i, 7, {i}}; }, rates},
        {"SetRateCoefficientGroup",
         [](int i) { return SetRateCoefficientGroup{i, kinetics::CoefficientType::Temperature, 9}; }, reactions},
        {"SetObservableConstantFixed", [](int i) { return SetObservableConstantFixed{i, true}; }, constants},
        {"SetRateDependenceType enable", [](int i) { return SetRateDependenceType{i == -1 ? -2 : 4 + i, true}; }, 0},
        {"SetRateDependenceType disable", [](int i) { return SetRateDependenceType{i == -1 ? -2 : 4 + i, false}; },
         0},
    };
    for (const Case& c : cases) {
        for (const int bad : {-1, c.end}) {
            const ModelImage before = image(model());
            const ModelCounters was = counters();
            const Result r = session.apply(c.make(bad));
            EXPECT_EQ(image(model()), before) << c.name << " " << bad;
            EXPECT_EQ(counters(), was) << c.name << " " << bad;
            // Only some commands answer with a changed flag; for the others the image and the
            // counters are the whole check.
            if (const auto* g = std::get_if<GroupSyncResult>(&r)) {
                EXPECT_FALSE(g->changed);
            }
            if (const auto* d = std::get_if<RateDependenceChangedResult>(&r)) {
                EXPECT_FALSE(d->changed);
            }
        }
    }
}

TEST_F(ModelCommands, ValuesAndGroups)
{
    loadTemperatureModel();
    const std::string name = rate(0)->name;

    ModelCounters was = counters();
    // Unknown names are skipped without an error, and a list with nothing else in it is no change.
    session.apply(SetParameterValues{{{"no such parameter", 3.0}}});
    EXPECT_EQ(counters(), was);
    session.apply(SetParameterValues{{{name, rate(0)->value}}});
    EXPECT_EQ(counters(), was);
    // The unknown name does not block the known one, and the list as a whole counts as one
    // revision.
    session.apply(SetParameterValues{{{"nope", 1.0}, {name, 3.5}}});
    EXPECT_EQ(rate(0)->value, 3.5);
    EXPECT_EQ(counters().model, was.model + 1);

    was = counters();
    session.apply(SetRateValue{1, rate(1)->value});
    EXPECT_EQ(counters(), was);
    session.apply(SetRateValue{1, 0.25});
    EXPECT_EQ(rate(1)->value, 0.25);
    EXPECT_EQ(counters().model, was.model + 1);

    // Link groups: the index and the list take the group; the answer is the sync's.
    was = counters();
    const auto link = std::get<GroupSyncResult>(session.apply(SetRateLinkGroup{0, 5, {1}}));
    // The flag reports whether the following sync altered anything, not whether groups were
    // assigned: both rates do move to group 5, and the revision goes up.
    EXPECT_FALSE(link.changed);
    EXPECT_EQ(rate(0)->group, 5);
    EXPECT_EQ(rate(1)->group, 5);
    EXPECT_EQ(counters().model, was.model + 1);
    was = counters();
    // Both rates are in group 5 already, so the same command again must not count.
    session.apply(SetRateLinkGroup{0, 5, {1}});
    EXPECT_EQ(counters(), was);

    was = counters();
    session.apply(SetRateCoefficientGroup{0, kinetics::CoefficientType::Temperature, 6});
    EXPECT_EQ(activationEnergy(0)->group, 6);
    EXPECT_EQ(counters().model, was.model + 1);

    // Observable constants: fit flag is the negation of fixed.
    host.document.model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"eps*A"});
    // The observable "eps*A" brings in one constant, eps, which is index 0 for the commands below.
    ASSERT_EQ(getObservableConstants(model()).size(), 1u);
    // Taken after the model was swapped, so only the command is measured.
    was = counters();
    session.apply(SetObservableConstantFixed{0, true});
    EXPECT_FALSE(getObservableConstants(model())[0]->fit);
    EXPECT_EQ(counters().model, was.model + 1);
    session.apply(SetObservableConstantFixed{0, false});
    EXPECT_TRUE(getObservableConstants(model())[0]->fit);
}

TEST_F(ModelCommands, ReferenceConditionsRescaleOnChange)
{
    loadTemperatureModel();
    activationEnergy(0)->value = 50.0;  // kJ/mol
    rate(0)->value = 2.0;
    rate(1)->value = 1.0;

    ModelCounters was = counters();
    // 298 is the default, so giving it explicitly equals leaving it unset: nothing is stored and
    // nothing counts.
    session.apply(SetReferenceTemperature{298.0});
    EXPECT_EQ(counters(), was);
    EXPECT_FALSE(model().metadata.referenceTemperature.has_value());

    session.apply(SetReferenceTemperature{310.0});
    EXPECT_EQ(model().metadata.referenceTemperature, 310.0);
    EXPECT_EQ(counters().model, was.model + 1);
    // Arrhenius: the rate at the new reference is the old rate taken to that temperature.
    const double r = 8.314462618e-3;
    // With these numbers the exponent is about 0.781, so the rate grows from 2.0 to about 4.37.
    EXPECT_NEAR(rate(0)->value, 2.0 * std::exp(-50.0 / r * (1.0 / 310.0 - 1.0 / 298.0)), 1e-6);

    was = counters();
    // -100 mV and a concentration of 0 are the defaults in use while the fields are unset, so both
    // commands are no change.
    session.apply(SetReferenceVoltage{-100.0});
    session.apply(SetReferenceConcentration{0.0});
    EXPECT_EQ(counters(), was);
    session.apply(SetReferenceVoltage{-50.0});
    // NaN equals nothing, not even itself, so it counts as a change and is stored.
    session.apply(SetReferenceConcentration{NAN});
    EXPECT_EQ(model().metadata.referenceVoltage, -50.0);
    EXPECT_TRUE(std::isnan(*model().metadata.referenceConcentration));
    EXPECT_EQ(counters().model, was.model + 2);
}

// The rate of a reaction at a probe condition, under the model's reference
// conditions: what a new reference must keep. R and F in kJ/(mol K) and kJ/(mol mV).
double rateAtProbe(const kinetics::System& m, int reaction, double k)
{
    // The digits matter. The longer gas constant in the test above differs by about 7e-8 of its
    // value, which an exponent of 0.78 turns into a relative error near 6e-8: fine for the 1e-6
    // there, far too much for the 1e-12 these rates are held to.
    constexpr double kR = 0.008314462, kRKcal = 0.00198720413, kF = 0.0964853365;
    // The probe differs from all reference values in the cases; at the reference itself the
    // exponent would vanish and the check would show nothing.
    constexpr double v = 30.0, t = 305.0, solvent = 1.5;
    const kinetics::SystemMetadata& md = m.metadata;
    // Unset references fall back to the same defaults that the commands compare with.
    const double tref = md.referenceTemperature.value_or(298.0);
    const double vref = md.referenceVoltage.value_or(-100.0);
    const double sref = md.referenceConcentration.value_or(0.0);
    // Even reactions are forward and odd ones reverse; the voltage term acts on them with opposite
    // sign.
    const double s = reaction % 2 == 0 ? 1.0 : -1.0;
    const auto type = static_cast<kinetics::CoefficientType>(md.rateDependType);
    const double x = kinetics::getRateCoefficients(m, reaction, type).second->value;
    switch (type) {
    // The voltage is divided by the temperature, so a new reference temperature rescales
    // voltage-dependent rates too, even when the reference voltage stays.
    case kinetics::CoefficientType::Voltage: return k * std::exp(s * x * kF * (v / t - vref / tref) / kR);
    case kinetics::CoefficientType::Temperature: {
        // The gas constant has to be in the unit of the activation energy, which the metadata flag
        // selects.
        const double rg = md.ea_kcal.value_or(false) ? kRKcal : kR;
        return k * std::exp(-x / rg * (1.0 / t - 1.0 / tref));
    }
    default: return k * std::exp(x * (solvent / t - sref / tref) / kR);
    }
}

// Each reference change as one command: the rates re-expressed so that the
// model's k(V, T) stays as it was, the answer counting the rates that moved,
// one model revision; the opposite change gives the values back.
TEST_F(ModelCommands, AReferenceChangeKeepsTheModelsRatesAndTheOppositeChangeRestoresThem)
{
    // The before hook prepares the metadata, change(false) moves the reference and change(true)
    // moves it back to the default. rescaled is the number of rates expected to move, in reaction
    // order.
    struct Case {
        const char* name;
        int type;
        double forward, reverse;  // exponents of k+1 and k-1
        std::function<void(kinetics::SystemMetadata&)> before;
        std::function<Command(bool back)> change;
        int rescaled;
    };
    // For the cases that need no metadata beyond the model's own.
    const auto none = [](kinetics::SystemMetadata&) {};
    const std::vector<Case> cases = {
        // k+1 = 50 at -100 mV is 350 at 0 mV with a charge of 0.5.
        {"voltage", 0, 0.5, 1.0, none, [](bool back) { return SetReferenceVoltage{back ? -100.0 : 0.0}; }, 2},
        {"voltage at a set reference temperature", 0, 0.5, 1.0,
         [](kinetics::SystemMetadata& md) { md.referenceTemperature = 310.0; },
         [](bool back) { return SetReferenceVoltage{back ? -100.0 : 20.0}; }, 2},
        {"temperature", 1, 50.0, 20.0, none,
         [](bool back) { return SetReferenceTemperature{back ? 298.0 : 310.0}; }, 2},
        {"temperature, kcal/mol", 1, 12.0, 5.0, [](kinetics::SystemMetadata& md) { md.ea_kcal = true; },
         [](bool back) { return SetReferenceTemperature{back ? 298.0 : 277.0}; }, 2},
        {"temperature of voltage-dependent rates", 0, 0.5, 1.0, none,
         [](bool back) { return SetReferenceTemperature{back ? 298.0 : 310.0}; }, 2},
        {"solvent concentration, the reverse rate independent", 3, 2.0, 0.0, none,
         [](bool back) { return SetReferenceConcentration{back ? 0.0 : 2.0}; }, 1},
        {"no rate depends on the voltage", 0, 0.0, 0.0, none,
         [](bool back) { return SetReferenceVoltage{back ? -100.0 : 0.0}; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so no reference value is left over from the case before.
        host.document.model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"}, c.type);
        host.document.model.repository = &host.document.repository;
        c.before(model().metadata);
        const auto type = static_cast<kinetics::CoefficientType>(c.type);
        kinetics::getRateCoefficients(model(), 0, type).second->value = c.forward;
        kinetics::getRateCoefficients(model(), 1, type).second->value = c.reverse;
        rate(0)->value = 50.0;
        rate(1)->value = 2.0;
        const double original[] = {50.0, 2.0};
        // Taken before the change, under the old reference: these are the values at the probe that
        // must survive it.
        const double kept[] = {rateAtProbe(model(), 0, 50.0), rateAtProbe(model(), 1, 2.0)};

        ModelCounters was = counters();
        auto answer = std::get<ReferenceRescaledResult>(session.apply(c.change(false)));
        EXPECT_EQ(answer.rescaledRates, c.rescaled);
        // One revision even when no rate moves, because the reference itself has changed.
        EXPECT_EQ(counters().model, was.model + 1);
        for (int r = 0; r < 2; ++r) {
            EXPECT_NEAR(rateAtProbe(model(), r, rate(r)->value), kept[r], kept[r] * 1e-12) << "rate " << r;
            // The moving rates come first, so comparing the index with the count tells them apart:
            // with a count of 1 only the forward rate changes, and the reverse rate must stay
            // exactly 2.0.
            EXPECT_EQ(rate(r)->value != original[r], r < c.rescaled) << "rate " << r;
        }

        answer = std::get<ReferenceRescaledResult>(session.apply(c.change(true)));
        EXPECT_EQ(answer.rescaledRates, c.rescaled);
        EXPECT_EQ(counters().model, was.model + 2);
        // Allows little more than the last bit: 2e-14 at 50, where neighbouring doubles lie about
        // 7e-15 apart.
        for (int r = 0; r < 2; ++r) EXPECT_NEAR(rate(r)->value, original[r], original[r] * 4e-16) << "rate " << r;

        // The same reference again is no change.
        was = counters();
        // The answer reports the work of this command alone, so it is zero here.
        answer = std::get<ReferenceRescaledResult>(session.apply(c.change(true)));
        EXPECT_EQ(answer.rescaledRates, 0);
        EXPECT_EQ(counters(), was);
    }
}

TEST_F(ModelCommands, ActivationEnergyConvertsOnce)
{
    loadTemperatureModel();
    // One kilocalorie is 4.184 kJ, so 41.84 kJ/mol must become 10 kcal/mol.
    activationEnergy(0)->value = 41.84;
    ModelCounters was = counters();
    // An unset unit flag already means kJ/mol, so asking for it is no change.
    session.apply(SetActivationEnergyUnit{false});
    EXPECT_EQ(counters(), was);

    session.apply(SetActivationEnergyUnit{true});
    EXPECT_NEAR(activationEnergy(0)->value, 10.0, 1e-12);
    EXPECT_EQ(model().metadata.ea_kcal, true);
    // Converting again would give about 2.39; the stored flag has to stop that.
    session.apply(SetActivationEnergyUnit{true});
    EXPECT_NEAR(activationEnergy(0)->value, 10.0, 1e-12);
    EXPECT_EQ(counters().model, was.model + 1);

    session.apply(SetActivationEnergyUnit{false});
    EXPECT_NEAR(activationEnergy(0)->value, 41.84, 1e-12);
}

TEST_F(ModelCommands, RateDependenceTypeDeletesOnlyItsSeries)
{
    // Four experiments: a voltage series (0 with member 1) and a temperature series (2 with member 3).
    host.document.model = kinetics::simtest::makeModel("A = B", {{1.0}, {1.0}, {1.0}, {1.0}}, {"A"}, 0);
    auto& ex = model().experiments;
    ex[0].metadata.seriesType = static_cast<int>(kinetics::SeriesType::Voltage);
    // Linking by masterId turns the plain experiment into a member of the series.
    ex[1].masterId = ex[0].id;
    ex[2].metadata.seriesType = static_cast<int>(kinetics::SeriesType::Temperature);
    ex[3].masterId = ex[2].id;
    // Ids are kept because the experiments move down when the voltage member goes.
    const int temperatureMaster = ex[2].id;
    const int temperatureMember = ex[3].id;

    ModelCounters was = counters();
    // Type 1 is not the active one, so disabling it must not delete the temperature series,
    // although that series exists.
    auto r = std::get<RateDependenceChangedResult>(session.apply(SetRateDependenceType{1, false}));
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(model().experiments.size(), 4u);
    EXPECT_EQ(counters(), was);

    r = std::get<RateDependenceChangedResult>(session.apply(SetRateDependenceType{0, true}));
    EXPECT_FALSE(r.changed);

    // Disabling the active type sets it to -1 and deletes the voltage member; its master stays, as
    // a count of 3 shows.
    r = std::get<RateDependenceChangedResult>(session.apply(SetRateDependenceType{0, false}));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(model().metadata.rateDependType, -1);
    ASSERT_EQ(model().experiments.size(), 3u);
    // The temperature series moves from indices 2 and 3 to 1 and 2 with its master link intact.
    EXPECT_EQ(model().experiments[1].id, temperatureMaster);
    EXPECT_EQ(model().experiments[2].id, temperatureMember);
    EXPECT_EQ(model().experiments[2].masterId, temperatureMaster);
    EXPECT_EQ(counters().model, was.model + 1);

    // Enabling a type gives the coefficients the groups of their rates.
    rate(0)->group = 5;
    r = std::get<RateDependenceChangedResult>(session.apply(SetRateDependenceType{1, true}));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(model().metadata.rateDependType, 1);
    auto [amplitude, ea] = kinetics::getRateCoefficients(model(), 0, kinetics::CoefficientType::Temperature);
    // Both pointers can be null when the coefficients are absent, so the test stops here before
    // using them.
    ASSERT_TRUE(amplitude && ea);
    EXPECT_EQ(amplitude->group, 5);
    EXPECT_EQ(ea->group, 5);
}

TEST_F(ModelCommands, DisplayOptionsCompareWithDefaults)
{
    loadTemperatureModel();
    struct Case {
        std::string name;
        Command command;
        bool changes;
    };
    // The cases run in order on one model and their effects add up: "network true" is no change
    // only because it comes before "network false".
    const std::vector<Case> cases = {
        {"fit icons false", SetModelDisplay{std::nullopt, false, std::nullopt, std::nullopt}, false},
        {"nothing given", SetModelDisplay{}, false},
        // An absent network switch shows the network: on is no change, off is one.
        {"network true", SetModelDisplay{true, std::nullopt, std::nullopt, std::nullopt}, false},
        {"network false", SetModelDisplay{false, std::nullopt, std::nullopt, std::nullopt}, true},
        {"numbers true", SetModelDisplay{std::nullopt, std::nullopt, true, std::nullopt}, true},
        {"fe temperature 300", SetFreeEnergyOption{std::nullopt, std::nullopt, 300.0, std::nullopt}, false},
        {"fe overlap 1, trans 1", SetFreeEnergyOption{1, false, std::nullopt, 1.0}, false},
        {"fe temperature 310", SetFreeEnergyOption{std::nullopt, std::nullopt, 310.0, std::nullopt}, true},
        {"fe temperature NaN", SetFreeEnergyOption{std::nullopt, std::nullopt, NAN, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        const ModelImage before = image(model());
        const ModelCounters was = counters();
        session.apply(c.command);
        // Display options are saved with the project but do not alter the model, so only the
        // project revision may move.
        EXPECT_EQ(counters().project, was.project + (c.changes ? 1 : 0)) << c.name;
        EXPECT_EQ(counters().model, was.model) << c.name;
        EXPECT_EQ(image(model()) == before, !c.changes) << c.name;
    }
    EXPECT_EQ(model().metadata.modelReactionNumbers, true);
    EXPECT_EQ(model().metadata.visualizeModel, false);
    // A command that matches the default does not write it out; the field stays unset.
    EXPECT_FALSE(model().metadata.modelFitIcons.has_value());
}

TEST_F(ModelCommands, ViewStateCommands)
{
    loadTemperatureModel();
    // Gives the reset something to clear.
    model().metadata.reactionText = "A = B";
    ModelCounters was = counters();
    session.apply(ResetModelViewInfo{"m.mec"});
    EXPECT_EQ(model().metadata.reactionText, "");
    EXPECT_EQ(model().metadata.visualizeModel, true);
    EXPECT_EQ(model().metadata.stringValues.at("filename"), "m.mec");
    session.apply(SetModelFilename{"n.mec"});
    EXPECT_EQ(model().metadata.stringValues.at("filename"), "n.mec");

    session.apply(SetModelViewPan{3.0, -4.0});
    EXPECT_EQ(model().metadata.stateTransX, 3.0);
    EXPECT_EQ(model().metadata.stateTransY, -4.0);
    // Unsets both values instead of storing zeros.
    session.apply(ResetModelViewPan{});
    EXPECT_FALSE(model().metadata.stateTransX || model().metadata.stateTransY);

    session.apply(SetModelStatePosition{"A", 1.0, 2.0});
    // The second position for the same state replaces the first.
    session.apply(SetModelStatePosition{"A", 5.0, 6.0});
    EXPECT_EQ(model().metadata.statePositions.at("A"), (kinetics::StatePosition{5.0, 6.0}));

    model().metadata.freeEnergyLigands["L"] = 1.0;
    // The list is merged into the map: L goes from 1 to 3, and M is added.
    session.apply(SetFreeEnergyLigandConcentrations{{{"M", 2.0}, {"L", 3.0}}});
    EXPECT_EQ(model().metadata.freeEnergyLigands.at("L"), 3.0);
    EXPECT_EQ(model().metadata.freeEnergyLigands.at("M"), 2.0);
    // Seven commands so far: the reset, the filename, the pan, the pan reset, two positions and
    // the ligands.
    EXPECT_EQ(counters().project, was.project + 7);
    EXPECT_EQ(counters().model, was.model);

    session.apply(SetThermoCyclesReactionText{"A = B"});
    session.apply(SetFreeEnergyReactionText{"A = B"});
    EXPECT_EQ(model().metadata.thermoCyclesReactionText, "A = B");
    // An empty optional clears the text, which is different from storing an empty string.
    session.apply(SetThermoCyclesReactionText{std::nullopt});
    session.apply(SetFreeEnergyReactionText{std::nullopt});
    EXPECT_FALSE(model().metadata.thermoCyclesReactionText || model().metadata.freeEnergyReactionText);
    // Unlike the view state above, these two texts count as model changes, for setting and
    // clearing alike.
    EXPECT_EQ(counters().model, was.model + 4);
}

TEST_F(ModelCommands, ExperimentDisplayFlags)
{
    test::loadEquilibriumProject(host.document, 2);
    // Only the first experiment keeps its measured data.
    for (kinetics::Mixstep& step : model().experiments[1].mixsteps) step.dataRefs.clear();
    model().experiments[1].dataChanged = true;
    // Set on for the measured experiment, so the first toggle switches it off and the second
    // switches it on again.
    model().experiments[0].metadata.plotResiduals = true;

    const ModelCounters was = counters();
    session.apply(ToggleResidualPlotsWhereMeasured{});
    EXPECT_EQ(model().experiments[0].metadata.plotResiduals, false);
    // An experiment without data is passed over, so its flag is still unset and not merely false.
    EXPECT_FALSE(model().experiments[1].metadata.plotResiduals.has_value());
    session.apply(ToggleResidualPlotsWhereMeasured{});
    EXPECT_EQ(model().experiments[0].metadata.plotResiduals, true);

    session.apply(SetAllPlotSimSteps{true});
    session.apply(SetAllDisplayObservableSSE{false});
    for (const kinetics::Experiment& e : model().experiments) {
        EXPECT_EQ(e.metadata.plotSimSteps, true);
        EXPECT_EQ(e.metadata.displayObservableSSE, false);
    }
    // One project revision for each of the four commands, however many experiments a command
    // touches.
    EXPECT_EQ(counters().project, was.project + 4);
    EXPECT_EQ(counters().model, was.model);
}

TEST_F(ModelCommands, UpdateReactionsKeepsSurvivingValues)
{
    loadTemperatureModel();
    rate(0)->value = 7.5;
    model().metadata.preprocessReactionsInputText = "macro";
    const ModelCounters was = counters();

    UpdateReactions update;
    // The command carries the finished parse along with the text, so the caller parses first and
    // checks for errors.
    update.parse = kinetics::parseReactions("A = B = C");
    ASSERT_TRUE(update.parse.errors.empty());
    update.reactionText = "A = B = C";
    session.apply(update);

    EXPECT_EQ(model().species, (std::vector<std::string>{"A", "B", "C"}));
    // Each of the two equals signs gives a forward and a reverse reaction, so the rates run from
    // index 0 to 3.
    EXPECT_EQ(model().reactions.size(), 4u);
    // The rate of the reaction that is still there keeps its value through the rebuild.
    EXPECT_EQ(rate(0)->value, 7.5);
    ASSERT_NE(rate(3), nullptr);
    EXPECT_EQ(model().metadata.reactionText, "A = B = C");
    EXPECT_EQ(model().metadata.preprocessedLinkedReactionCount, 0);
    EXPECT_EQ(model().metadata.preprocessedLinkedReactionStride, 0);
    // No preprocessed input was given, so the earlier text is kept; once it is given, as below, it
    // replaces the old one.
    EXPECT_EQ(model().metadata.preprocessReactionsInputText, "macro");
    EXPECT_EQ(counters().model, was.model + 1);

    update.preprocessedInput = "other";
    session.apply(update);
    EXPECT_EQ(model().metadata.preprocessReactionsInputText, "other");
}

TEST_F(ModelCommands, RemoveTraceRefs)
{
    test::loadEquilibriumProject(host.document, 2);
    const int id = model().experiments[1].mixsteps[0].dataRefs[0].traceId;

    ModelCounters was = counters();
    // No experiment refers to this id, so there is no revision and, although the flag asks for it,
    // no reparameterising.
    auto r = std::get<RemoveTraceRefsResult>(session.apply(RemoveExperimentTraceRefs{{9999}, true}));
    EXPECT_TRUE(r.experiments.empty());
    EXPECT_FALSE(r.reparameterised);
    EXPECT_EQ(counters(), was);

    r = std::get<RemoveTraceRefsResult>(session.apply(RemoveExperimentTraceRefs{{id}, true}));
    // The answer lists experiment indices, here only the second experiment.
    EXPECT_EQ(r.experiments, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(r.reparameterised);
    // The slot stays and its trace id becomes -1, so the slots still line up with the observables.
    EXPECT_EQ(model().experiments[1].mixsteps[0].dataRefs[0].traceId, -1);
    EXPECT_NE(model().experiments[0].mixsteps[0].dataRefs[0].traceId, -1);
    EXPECT_EQ(counters().model, was.model + 1);
}

TEST_F(ModelCommands, NormalizationLabels)
{
    ModelCounters was = counters();
    auto r = std::get<SSENormalizationResult>(session.apply(RefreshSSENormalization{}));
    EXPECT_TRUE(r.masters.empty());
    // The refresh counts as a model change even when there is no master to label.
    EXPECT_EQ(counters().model, was.model + 1);

    // A master whose observable uses Sigma; its member uses SigmaAvg then Sigma.
    host.document.model = kinetics::simtest::makeModel("A = B", {{2.0}, {2.0}}, {"A", "B"});
    model().repository = &host.document.repository;
    model().experiments[1].masterId = model().experiments[0].id;
    // Adds a trace of five points with its own sigmas and the given normalisation type, then
    // points one observable at it in each step of the experiment. Both slots are created, so the
    // other one may stay without data.
    auto addData = [&](int experiment, int observable, int type) {
        kinetics::Trace t(1, 5);
        for (int i = 0; i < 5; ++i) t.addColumn(0.25 * i, {0.5});
        t.sigma().assign(5, 0.1);
        t.properties().intProperties["sigmaNormalizeTypeForFit"] = type;
        const int id = host.document.repository.add(std::move(t));
        for (kinetics::Mixstep& step : model().experiments[static_cast<std::size_t>(experiment)].mixsteps) {
            step.dataRefs.resize(2);
            step.dataRefs[static_cast<std::size_t>(observable)].traceId = id;
        }
    };
    // Type 1 is Sigma and 2 is SigmaAvg. The master has 1; the member has 2 and then 1 in
    // observable order.
    addData(0, 0, 1);
    addData(1, 0, 2);
    addData(1, 1, 1);
    // The setup changed the model directly and not through commands, so the simulation has to be
    // requested by hand and finished before the refresh.
    session.apply(MarkSimulationDirty{-1});
    host.simulateToQuiet();

    was = counters();
    r = std::get<SSENormalizationResult>(session.apply(RefreshSSENormalization{}));
    EXPECT_EQ(r.masters, (std::vector<std::int32_t>{0}));
    // The master's label covers its whole series, starting with its own types; the member's label
    // covers only its own, hence the other order.
    EXPECT_EQ(model().experiments[0].metadata.chi2Normalized, "Sigma SigmaAvg");
    EXPECT_EQ(model().experiments[1].metadata.chi2Normalized, "SigmaAvg Sigma");
    EXPECT_EQ(counters().model, was.model + 1);
}

TEST(NormalizeTypesLabel, NamesEachTypeOnce)
{
    EXPECT_EQ(normalizeTypesLabel({}), "");
    // -1 means no type and adds nothing to the label.
    EXPECT_EQ(normalizeTypesLabel({-1, -1}), "");
    // Names follow the first appearance, so the second 1 is dropped.
    EXPECT_EQ(normalizeTypesLabel({1, -1, 2, 1}), "Sigma SigmaAvg");
    // 0 is a type with a name of its own, None, unlike the skipped -1; a number without a name
    // reads Invalid.
    EXPECT_EQ(normalizeTypesLabel({6, 0, 9}), "MaxData None Invalid");
}

}  // namespace
}  // namespace mox::session
