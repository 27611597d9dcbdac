/*
 * Checks how readSystem turns an older binary model record into a kinetics::System, across record
 * versions and both byte orders. Most tests fill a SystemFixture, let readInto write it with
 * writeSystem and read it back, and then inspect the model, the repository and the experiment
 * tables held in a Read. Traces that a record refers to must be put into that repository before
 * reading, because reading may also change them. The later tests cover the conversions on the way
 * in: old data references, rate dependences, series slots, names and fit flags.
 */
#include "project/document/legacy/legacy_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kinetics/model/reaction_names.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/series.h"
#include "project/document/legacy/legacy_fixtures.h"

namespace xcore::document {
namespace {

using namespace testing;

// After readInto the model points at the repository in the same object, so a Read has to stay
// where it is: a copy's model would still refer to the repository of the one it was copied from.
struct Read {
    kinetics::System model;
    kinetics::TraceRepository repository;
    std::vector<v2::HashTable> tables;
    std::size_t end = 0;
};

// Reads the record followed by a marker int, which must come right after it.
void readInto(const SystemFixture& fixture, bool big, Read& out) {
    LegacyWriter w(big);
    writeSystem(w, big, fixture);
    w.i32(4242);
    MemCursor cursor(w.bytes);
    LegacyReader r(cursor, big ? 1 : 0);
    out.model.repository = &out.repository;
    readSystem(r, out.model, out.repository, out.tables);
    EXPECT_EQ(r.readInt(), 4242);
}

// Gives the message of the DecodeError, or an empty string when the record was read without one,
// so a case that is wrongly accepted shows up as a text mismatch. Other exception types pass
// through and fail the test.
std::string readError(const SystemFixture& fixture) {
    Read out;
    try {
        readInto(fixture, false, out);
    } catch (const DecodeError& e) {
        return e.what();
    }
    return "";
}

TEST(LegacySystem, ReactionOperatorsGetOneBlankEachSide) {
    const std::pair<const char*, const char*> cases[] = {
        {"A+B  =C", "A + B = C"},
        {"A \t+\t B=C", "A + B = C"},
        {"A = B\nC+D = E", "A = B\nC + D = E"},
        {"A + + B", "A +  + B"},  // the blank between two operators went to the first
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(spaceReactionOperators(in), want) << in;
}

TEST(LegacySystem, ExperimentsMixstepsAndReferencesInBothByteOrders) {
    for (bool big : {false, true}) {
        SystemFixture fixture;
        fixture.reactionText = "A+B  =C";
        ExperimentFixture e1;  // version 20100504: three doubles per reference
        e1.id = 5;
        e1.mixsteps = {{1, 2.0, 0.5, {{true, 7, 0.1, 2.0, 0.3}, {false}}}};
        // Characters that do not print are replaced one for one by a blank: the tab gives "A B"
        // and the byte 200 gives "C " with its length kept.
        e1.observables = {"A\tB", std::string("C") + static_cast<char>(200)};
        e1.intKeys = {{"spectralData", 9}};
        ExperimentFixture e2;  // version 20091208: the third double is 0
        e2.version = 20091208;
        e2.id = 6;
        e2.mixsteps = {{3, 1.0, 1.0, {{true, 8, 0.5, 3.0}}}};
        ExperimentFixture e3;  // version 20090629: no reference lists
        e3.version = 20090629;
        e3.id = 7;
        // Sixteen steps is the most a record may hold; the refusal test below uses 17.
        e3.mixsteps.assign(16, MixstepFixture{});
        fixture.experiments = {e1, e2, e3};
        Read out;
        readInto(fixture, big, out);
        const kinetics::System& m = out.model;
        EXPECT_EQ(m.species.size(), 3u);
        // One reversible equation counts as two reactions, one for each direction.
        EXPECT_EQ(m.reactions.size(), 2u);
        EXPECT_EQ(m.metadata.reactionText, "A + B = C");
        EXPECT_EQ(m.nextExperimentId, 100);
        ASSERT_EQ(m.experiments.size(), 3u);
        // One table per experiment, in the same order as the experiments.
        ASSERT_EQ(out.tables.size(), 3u);
        EXPECT_EQ(out.tables[0].getI("spectralData", -1), 9);

        const kinetics::Experiment& x = m.experiments[0];
        EXPECT_EQ(x.id, 5);
        EXPECT_EQ(x.mixstepGap, 1e-10);
        ASSERT_EQ(x.mixsteps.size(), 1u);
        EXPECT_EQ(x.mixsteps[0].index, 1);
        EXPECT_EQ(x.mixsteps[0].duration, 2.0);
        EXPECT_EQ(x.mixsteps[0].dilution, 0.5);
        ASSERT_EQ(x.mixsteps[0].dataRefs.size(), 2u);
        EXPECT_EQ(x.mixsteps[0].dataRefs[0], (kinetics::MixstepDataRef{7, 0.1, 2.0, 0.3}));
        // The second reference was written as absent, yet it keeps its place as a default entry,
        // so the position in the list still matches the observable.
        EXPECT_EQ(x.mixsteps[0].dataRefs[1], kinetics::MixstepDataRef{});
        EXPECT_EQ(x.observables, (std::vector<std::string>{"A B", "C "}));
        EXPECT_EQ(x.metadata.spectralData, 9);
        EXPECT_EQ(m.experiments[1].mixsteps[0].dataRefs[0], (kinetics::MixstepDataRef{8, 0.5, 3.0, 0.0}));
        EXPECT_EQ(m.experiments[2].mixsteps.size(), 16u);
        EXPECT_TRUE(m.experiments[2].mixsteps[0].dataRefs.empty());
    }
}

TEST(LegacySystem, RefusedRecords) {
    using Edit = void (*)(SystemFixture&);
    // Each edit spoils one thing in a fixture that otherwise reads, so the message can be tied to
    // that change. The lambdas capture nothing, which is what lets them convert to plain function
    // pointers. A missing reaction text and one that does not parse give the same message.
    const std::pair<Edit, const char*> cases[] = {
        {[](SystemFixture& s) { s.envelope = 20090702; }, "unsupported system envelope version"},
        {[](SystemFixture& s) { s.version = 20090226; }, "unsupported system version"},
        {[](SystemFixture& s) { s.withReactionText = false; }, "invalid reaction text"},
        {[](SystemFixture& s) { s.reactionText = "A = = B +"; }, "invalid reaction text"},
        {[](SystemFixture& s) { s.experiments[0].envelope = 1; }, "unsupported experiment envelope version"},
        {[](SystemFixture& s) { s.experiments[0].version = 20100505; }, "unsupported experiment version"},
        {[](SystemFixture& s) { s.experiments[0].mixstepCount = 0; }, "invalid mixstep count"},
        {[](SystemFixture& s) { s.experiments[0].mixsteps.assign(17, MixstepFixture{}); },
         "too many mixing steps: 17 in an experiment, at most 16"},
    };
    for (const auto& [edit, want] : cases) {
        SystemFixture fixture;
        fixture.experiments = {ExperimentFixture{}};
        edit(fixture);
        EXPECT_EQ(readError(fixture), want);
    }
}

TEST(LegacySystem, PreprocessedTextWinsOverTheStoredOne) {
    // Written by hand: the fixture stores only "reactionText".
    LegacyWriter w(false);
    writeCompat(w, false);
    w.i32(20091208);
    writeCompat(w, false);
    w.i32(20151029);
    v2::HashTable meta(16);
    // This text cannot be parsed, so the read succeeds only if the preprocessed text is used in
    // its place.
    meta.putS("reactionText", "garbage = = +");
    meta.putS("preprocessReactionsInputText", "X = Y");
    writeTable(w, meta);
    w.i32(0).i32(0);
    writeEmptyTable(w);
    MemCursor cursor(w.bytes);
    LegacyReader r(cursor, 0);
    kinetics::System model;
    kinetics::TraceRepository repo;
    std::vector<v2::HashTable> tables;
    readSystem(r, model, repo, tables);
    EXPECT_EQ(model.species, (std::vector<std::string>{"X", "Y"}));
}

// Two mixing steps of duration 1 and a trace from 0 to 2: both steps refer to
// it, and only the first takes its scale.
TEST(LegacySystem, OldDataReferencesTakeTheScaleOnce) {
    for (bool big : {false, true}) {
        // The repository is filled before readInto, since the ids returned by add are written into
        // the experiment record and looked up while it is read.
        Read out;
        kinetics::Trace t(1);
        for (double x : {0.0, 1.0, 2.0}) t.addColumn(x, {x * 4.0});
        t.properties().doubleProperties["scale"] = 2.0;
        const int id = out.repository.add(std::move(t));
        kinetics::Trace far(1);
        far.addColumn(50.0, {1.0});
        const int farId = out.repository.add(std::move(far));

        SystemFixture fixture;
        ExperimentFixture e;
        // This older pair of versions stores one trace id per observable in place of reference
        // lists for each step.
        e.envelope = 20090701;
        e.version = 20090629;
        e.mixsteps = {{0, 1.0, 1.0, {}}, {1, 1.0, 1.0, {}}};
        e.observables = {"A", "B"};
        e.oldTraceIds = {id, farId};
        fixture.experiments = {e};
        readInto(fixture, big, out);
        const kinetics::Experiment& x = out.model.experiments[0];
        ASSERT_EQ(x.mixsteps[0].dataRefs.size(), 2u);
        // The first step begins at 0 and gets 0 and 2. The second begins at 1, after the first
        // step's duration of 1, and gets 1 and 1, which is what remains of the trace up to its end
        // at 2.
        EXPECT_EQ(x.mixsteps[0].dataRefs[0], (kinetics::MixstepDataRef{id, 0.0, 2.0, 0.0}));
        EXPECT_EQ(x.mixsteps[1].dataRefs[0], (kinetics::MixstepDataRef{id, 1.0, 1.0, 0.0}));
        // The second trace has one row: observable 1 needs two; and it lies outside.
        EXPECT_EQ(x.mixsteps[0].dataRefs[1], kinetics::MixstepDataRef{});
        const kinetics::Trace* scaled = out.repository.get(id);
        // The values 0, 4 and 8 are divided by the scale of 2 once. Taking the scale for both
        // steps would give 0, 1 and 2; removing the property is what keeps it from being applied
        // again.
        EXPECT_EQ(scaled->data(), (std::vector<double>{0.0, 2.0, 4.0}));
        EXPECT_FALSE(scaled->properties().doubleProperties.contains("scale"));
    }
}

TEST(LegacySystem, ActivationEnergiesBecomePreExponentialFactors) {
    kinetics::System scratch;
    ASSERT_TRUE(kinetics::parseReactionsInto("A = B", scratch).empty());
    // The keys are computed from a parsed copy of the reaction and not spelled out, so the rate
    // entries match whatever form makeReactionUniqueKey gives.
    const std::string K0 = kinetics::makeReactionUniqueKey(scratch, 0);
    const std::string K1 = kinetics::makeReactionUniqueKey(scratch, 1);
    for (bool kcal : {false, true}) {
        SystemFixture fixture;
        fixture.intKeys = {{"rateDependType", 1}};
        if (kcal) fixture.intKeys.push_back({"ea_kcal", 1});
        // The first two entries use the current keys, while "k+1_Ea" is the older spelling, which
        // has to be translated to the first reaction. Its group of 4 differs from the 0 of the
        // others so that the check below can tell where the group came from.
        fixture.rates = {{K0, 5.0, 0, 1}, {K1, 3.0, 0, 1}, {"k+1_Ea", 50.0, 4, 1}};
        Read out;
        readInto(fixture, true, out);
        const kinetics::System& m = out.model;
        const kinetics::ParameterInfo* P = nullptr;
        const kinetics::ParameterInfo* Q = nullptr;
        // Both parameters of a reaction share one kind, so they are told apart by order: the first
        // match becomes P, the factor, and the next one Q, the energy.
        for (const kinetics::ParameterInfo& p : m.parameters)
            if (p.kind == kinetics::ParameterKind::ActivationEnergy && p.reaction == 0) (P ? Q : P) = &p;
        ASSERT_TRUE(P && Q);
        const double energy = kcal ? 0.00198720413 : 0.0083144621;
        // The stored rate is the one at 298, so the factor is the rate divided by the exponential.
        // Without the kcal entry 50 / (0.0083144621 * 298) is about 20.18, and 5 * exp(20.18) is
        // about 2.9e9. The tolerance is relative because the values are so large.
        EXPECT_NEAR(P->value, 5.0 / std::exp(-50.0 / (energy * 298.0)), 1e-9 * P->value);
        EXPECT_EQ(Q->value, 50.0);
        EXPECT_EQ(Q->name, "Ea+1");
        // The translated key carries the older entry's group.
        EXPECT_EQ(Q->group, 4);
    }
}

TEST(LegacySystem, VoltageCoefficientSignFollowsTheDirection) {
    kinetics::System scratch;
    ASSERT_TRUE(kinetics::parseReactionsInto("A = B", scratch).empty());
    const std::string K0 = kinetics::makeReactionUniqueKey(scratch, 0);
    const std::string K1 = kinetics::makeReactionUniqueKey(scratch, 1);
    SystemFixture fixture;
    fixture.intKeys = {{"rateDependType", 0}};
    // The temperature of 300 is stored here and so replaces the 298 that the energy and solvent
    // tests, which store none, are computed with.
    fixture.doubleKeys = {{"referenceTemperature", 300.0}, {"referenceVoltage", 50.0}};
    fixture.rates = {{K0, 2.0, 0, 1}, {K1, 2.0, 0, 1}, {"k+1_Vcharge", 0.5, 0, 1}, {"k-1_Vcharge", 0.5, 0, 1}};
    Read out;
    readInto(fixture, false, out);
    // Starting from 0 makes a parameter that is not found fail the comparisons below, as neither
    // expected value is 0.
    double vo[2] = {0, 0};
    for (const kinetics::ParameterInfo& p : out.model.parameters)
        if (p.kind == kinetics::ParameterKind::VoltageCoefficient && p.name.ends_with("_Vo") && p.reaction >= 0 &&
            p.reaction < 2)
            vo[p.reaction] = p.value;
    // 0.5 * 50 * 0.0964853365 / (0.0083144621 * 300) is about 0.967. Both directions store the
    // same coefficient and the same rate of 2, but the forward factor is divided by exp(0.967),
    // giving about 0.76, and the reverse one multiplied by it, giving about 5.26.
    const double x = 0.5 * 50.0 * 0.0964853365 / (0.0083144621 * 300.0);
    EXPECT_NEAR(vo[0], 2.0 / std::exp(x), 1e-12);
    EXPECT_NEAR(vo[1], 2.0 / std::exp(-x), 1e-12);
}

TEST(LegacySystem, SolventCoefficientsAreRenamed) {
    kinetics::System scratch;
    ASSERT_TRUE(kinetics::parseReactionsInto("A = B", scratch).empty());
    const std::string K0 = kinetics::makeReactionUniqueKey(scratch, 0);
    SystemFixture fixture;
    fixture.intKeys = {{"rateDependType", 3}};
    fixture.rates = {{K0, 4.0, 0, 1}, {K0 + "_m", 2.0, 0, 1}};
    Read out;
    readInto(fixture, false, out);
    const kinetics::ParameterInfo* P = nullptr;
    const kinetics::ParameterInfo* Q = nullptr;
    for (const kinetics::ParameterInfo& p : out.model.parameters)
        if (p.kind == kinetics::ParameterKind::SolventCoefficient && p.reaction == 0) (P ? Q : P) = &p;
    ASSERT_TRUE(P && Q);
    EXPECT_EQ(P->name, "k+1_k0");
    EXPECT_EQ(Q->name, "m+1");
    // The exponent is positive here, unlike the activation energy's: 2 / (0.0083144621 * 298) is
    // about 0.807, so the factor is 4 / 2.24, about 1.78.
    EXPECT_NEAR(P->value, 4.0 / std::exp(2.0 / (0.0083144621 * 298.0)), 1e-12);
}

TEST(LegacySystem, SeriesMembersShareTheirHeadsConcentrationSlots) {
    SystemFixture fixture;
    ExperimentFixture a, b, member;
    a.id = 1;
    b.id = 2;
    member.id = 3;
    member.masterId = 2;
    fixture.experiments = {a, b, member};
    Read out;
    readInto(fixture, false, out);
    const kinetics::System& m = out.model;
    const int N = static_cast<int>(m.reactions.size());
    const int S = static_cast<int>(m.species.size());
    const int C = static_cast<int>(kinetics::collectObservableConstants(m).size());
    // For each experiment, the index of the one whose slots it uses. The third names id 2 as its
    // master, and that is the experiment at index 1.
    const int heads[] = {0, 1, 1};
    for (std::size_t e = 0; e < 3; ++e) {
        int seen = 0;
        for (const kinetics::ParameterInfo& p : m.experiments[e].parameters) {
            if (p.kind != kinetics::ParameterKind::InitialConcentration) continue;
            ++seen;
            // Slots are laid out as reactions, then observable constants, then one block of
            // species per experiment. For instance, with N = 2, C = 0 and S = 2, reagent 1 of the
            // third experiment is at 2 + 0 + 1 * 2 + 1 = 5, in the second experiment's block.
            EXPECT_EQ(p.vmIndex, N + C + heads[e] * S + p.reagent) << e;
            EXPECT_LE(p.globalIndex, N + C + S * 3 - 1);
        }
        // Without this the test would pass if no initial concentration had been made at all.
        EXPECT_GT(seen, 0);
    }
}

TEST(LegacySystem, ExperimentNamesFollowSeries) {
    for (bool heads : {true, false}) {
        SystemFixture fixture;
        ExperimentFixture a, b, c;
        a.id = 1;
        // Experiment 1 counts as the head of a series only when it names a mixing step and a
        // reagent; -1 in both leaves it a plain experiment, even though c still gives it as its
        // master.
        a.seriesMixstep = heads ? 0 : -1;
        a.seriesReagent = heads ? 0 : -1;
        b.id = 2;
        c.id = 3;
        c.masterId = 1;
        c.name = "kept";
        fixture.experiments = {a, b, c};
        Read out;
        readInto(fixture, false, out);
        const auto& x = out.model.experiments;
        if (heads) {
            EXPECT_EQ(x[0].metadata.name, "Experiment 1" + kinetics::getSeriesSuffix(0));
            // c is third in the list but the second of its series, so it gets suffix 1, and the
            // series name replaces its own "kept".
            EXPECT_EQ(x[2].metadata.name, "Experiment 1" + kinetics::getSeriesSuffix(1));
        } else {
            EXPECT_EQ(x[0].metadata.name, "Experiment 1");
            EXPECT_EQ(x[2].metadata.name, "kept");
        }
        EXPECT_EQ(x[1].metadata.name, "Experiment 2");
    }
}

TEST(LegacySystem, OldModelsFixInitialConcentrations) {
    for (std::int32_t version : {20090225, 20151029}) {
        SystemFixture fixture;
        fixture.version = version;
        fixture.experiments = {ExperimentFixture{}};
        Read out;
        readInto(fixture, false, out);
        int initial = 0;
        for (const kinetics::ParameterInfo& p : out.model.experiments[0].parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) {
                ++initial;
                // Only the older version forces the fit flag off; for the newer one the test asks
                // no more than that the parameters exist.
                if (version == 20090225) {
                    EXPECT_FALSE(p.fit);
                }
            }
        EXPECT_GT(initial, 0);
    }
}

TEST(LegacySystem, EveryPrefixFailsWithADecodeError) {
    SystemFixture fixture;
    ExperimentFixture e;
    e.observables = {"A"};
    // With an observable and a reference present, the cuts also fall inside the nested lists and
    // not just in the fixed fields.
    e.mixsteps = {{1, 1.0, 1.0, {{true, 1, 0, 1, 0}}}};
    fixture.experiments = {e};
    LegacyWriter w(true);
    writeSystem(w, true, fixture);
    // Stops one byte short of the whole record, the one length that has to be readable.
    for (std::size_t n = 0; n < w.bytes.size(); ++n) {
        std::vector<char> cut(w.bytes.begin(), w.bytes.begin() + static_cast<long>(n));
        MemCursor cursor(cut);
        LegacyReader r(cursor, 1);
        kinetics::System model;
        kinetics::TraceRepository repo;
        std::vector<v2::HashTable> tables;
        EXPECT_THROW(readSystem(r, model, repo, tables), DecodeError) << n;
    }
}

}  // namespace
}  // namespace xcore::document
