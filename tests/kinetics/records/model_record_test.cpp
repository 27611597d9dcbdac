/*
 * Checks the binary model record by comparing saveBinary with byte sequences written out by hand
 * and by feeding loadBinary whole, byte-swapped, truncated and damaged records. populatedModel and
 * populatedFixture describe the same model, one as objects and one as bytes, so a change to the
 * record layout has to be made in both. Most of the damage is done by overwriting one int32 in a
 * good record, then looking at the returned model and at the cursor's position and failed flag.
 * Tests that load very many bad records switch logging off and restore the level afterwards.
 */
#include "kinetics/records/model_record.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "support/log_capture.h"
#include "kinetics/fixtures/byte_fixture.h"

namespace {

using kinetics::Experiment;
using kinetics::ParameterInfo;
using kinetics::ParameterKind;
using kinetics::System;
using kinetics::Trace;
using testing_bytes::Bytes;
using xcore::MemCursor;
using xcore::MemSink;

// Both numbers are written out here and not taken from the code under test, so a changed version
// makes the fixture comparisons fail. kVersion opens the record; kTraceVersion opens each trace
// stored inside it.
constexpr std::int32_t kVersion = 20260125;
constexpr std::int32_t kTraceVersion = 20260112;

using testsupport::LogCapture;

// Saves into memory and returns the bytes. It uses EXPECT_TRUE because the ASSERT macros return
// without a value, which a function returning a vector cannot do.
std::vector<char> save(const System& system)
{
    std::vector<char> bytes;
    MemSink sink(bytes);
    EXPECT_TRUE(kinetics::saveBinary(sink, system));
    return bytes;
}

// Overwrites four bytes in place, in the byte order of the host. memcpy lets the offset be
// unaligned, which the mutation test relies on when it tries each byte position. The caller must
// keep offset + 4 within the vector, as nothing is checked here.
void putInt(std::vector<char>& bytes, std::size_t offset, std::int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// ---------------------------------------------------------------------------------------------
// Fixtures written by hand from the record layout.

std::vector<char> defaultModelFixture()
{
    // Every field of a default model takes one int32 here, whether it is a number, a count, a
    // string length or a presence flag. That makes 38 fields of 4 bytes, 152 in all, and the count
    // offsets used by the corruption tests are positions in this sequence.
    Bytes b;
    b.i32(kVersion);
    b.i32(0);  // species
    b.i32(0);  // reactions
    b.i32(0);  // parameters
    b.i32(0);  // nextExperimentId
    // Model metadata.
    b.i32(0);                      // reactionText ""
    // These zeros are presence flags of optional fields, with no value after them, whereas the
    // zero for reactionText above is the length of a string that is stored unconditionally.
    b.i32(0).i32(0).i32(0);        // preprocessed text, linked count, stride
    // This field has no presence flag, so its default of -1 is stored as the value itself.
    b.i32(-1);                     // rateDependType
    b.i32(0).i32(0).i32(0).i32(0); // ea_kcal, three references
    b.i32(0).i32(0);               // reactionLayouts, statePositions
    b.i32(0).i32(0);               // stateTransX, stateTransY
    for (int i = 0; i < 6; ++i) b.i32(0);  // visualizeModel .. plotCombined
    b.i32(0).i32(0).i32(0).i32(0); // feTemp, feTrans, feJoules, freeEnergyPathOverlap
    b.i32(0).i32(0);               // freeEnergyLigands, eqPaths
    b.i32(0).i32(0).i32(0);        // three reaction texts
    b.i32(0).i32(0).i32(0);        // int, double, string maps
    b.i32(0);  // systemFixedReagents
    b.i32(0);  // experiments
    return b.get();
}

// Takes its arguments in the order in which the record stores a parameter, so a call here can be
// compared argument by argument with the matching param call in populatedFixture.
ParameterInfo parameter(ParameterKind kind, int experiment, int reagent, int mixstep, int reaction,
                        int constantIndex, std::string name, double value, int group, bool fit,
                        int globalIndex, int vmIndex)
{
    ParameterInfo p;
    p.kind = kind;
    p.experiment = experiment;
    p.reagent = reagent;
    p.mixstep = mixstep;
    p.reaction = reaction;
    p.constantIndex = constantIndex;
    p.name = std::move(name);
    p.value = value;
    p.group = group;
    p.fit = fit;
    p.globalIndex = globalIndex;
    p.vmIndex = vmIndex;
    return p;
}

// A model with every part of the record in use. `order` varies the insertion order of the maps
// whose entries are records of their own.
System populatedModel(bool reversedOrder = false)
{
    // Each value set below has a counterpart in populatedFixture, so the two must be edited
    // together. Neighbouring fields of the same type often differ on purpose of the comparison:
    // the flags from visualizeModel to plotCombined alternate between true and false, so swapping
    // two neighbours changes the bytes.
    System m;
    m.species = {"A", "B", "AB"};
    m.reactions = {{0, 1, 2, -1, -1}, {2, -1, 0, 1, 3}};
    m.parameters = {
        parameter(ParameterKind::RateConstant, -1, -1, 0, 0, -1, "k+1", 1e6, 0, true, 0, 6),
        parameter(ParameterKind::InitialConcentration, 0, 1, 2, -1, -1, "[B]0", 2.5e-6, 101, false, 5, 11),
    };
    m.nextExperimentId = 7;

    auto& md = m.metadata;
    md.reactionText = "A + B = AB";
    md.preprocessReactionsInputText = "A+B=AB";
    md.preprocessedLinkedReactionCount = 3;
    md.preprocessedLinkedReactionStride = 2;
    md.rateDependType = 1;
    md.ea_kcal = true;
    md.referenceTemperature = 298.15;
    md.referenceVoltage = -50.0;
    md.referenceConcentration = 0.1;
    // This branch inserts the keys in ascending order, -1 before 3 and "A" before "B"; the other
    // branch does the opposite. Both must give the same bytes, because the record holds map
    // entries in key order.
    if (reversedOrder) {
        md.reactionLayouts[-1] = {std::nullopt, 2.5};
        md.reactionLayouts[3] = {1.5, std::nullopt};
        md.statePositions["A"] = {3.0, 4.0};
        md.statePositions["B"] = {1.0, 2.0};
    } else {
        md.reactionLayouts[3] = {1.5, std::nullopt};
        md.reactionLayouts[-1] = {std::nullopt, 2.5};
        md.statePositions["B"] = {1.0, 2.0};
        md.statePositions["A"] = {3.0, 4.0};
    }
    md.stateTransX = 10.0;
    md.stateTransY = -20.0;
    md.visualizeModel = true;
    md.modelFitIcons = false;
    md.modelReactionNumbers = true;
    md.modelRepeatReactionUI = false;
    md.overlayAllExperiments = true;
    md.plotCombined = false;
    md.feTemp = 300.0;
    md.feTrans = 0.5;
    md.feJoules = true;
    md.freeEnergyPathOverlap = 4;
    md.freeEnergyLigands["L"] = 1.25;
    md.eqPaths["p1"] = 0.75;
    md.freeEnergyReactionText = "fe";
    md.thermoCyclesReactionText = "tc";
    md.pathConstraintsReactionText = "pc";
    // 2 to the power 40 does not fit in 32 bits, so the value survives only if the integer map is
    // written and read with 64-bit values.
    md.intValues["n"] = std::int64_t{1} << 40;
    md.doubleValues["d"] = -0.5;
    md.stringValues["filename"] = "m.mec";
    m.systemFixedReagents = {false, true, false};

    Experiment e;
    e.id = 3;
    e.masterId = -1;
    e.seriesMixstep = 1;
    e.seriesReagent = 2;
    e.legacyEquilibrium = true;
    kinetics::Mixstep first;
    first.index = 0;
    first.duration = 1.0;
    first.dilution = 1.0;
    first.dataRefs = {{12, 0.5, 2.0, 0.1}};
    first.dataSources = {{1, 12, -1, 0.5, 2.0, 0.1}};
    kinetics::Mixstep second;
    // The index differs from the step's position in the vector, which is 1. A loader that
    // renumbered the steps by position would turn 4 into 1 and fail the round trip.
    second.index = 4;
    second.duration = 2.5;
    second.dilution = 0.5;
    second.dataSources = {{2, 7, 8, 0.0, 1.0, 0.0}};
    e.mixsteps = {first, second};
    e.mixstepGap = 1e-3;
    e.nextMixstepIndex = 5;
    // The domain is a position in mixsteps, not a step index: 1 selects the second step, whose
    // index is 4. Because that step exists, the loader keeps the value.
    e.mixstepDomain = 1;
    e.observables = {"A", "AB*2"};

    auto& x = e.metadata;
    x.name = "Exp 1";
    x.description = "desc";
    x.expPlot = false;
    x.isEquilibrium = true;
    x.isPulseChase = true;
    x.singleMolecule = true;
    x.seriesType = 2;
    x.eqStart = 0.1;
    x.eqEnd = 10.0;
    x.eqStep = 0.5;
    x.eqSteps = 20;
    x.eqStepsExp = true;
    x.fitSeriesWithScaling = true;
    x.fitSeriesWithOffset = true;
    x.concSeries = false;
    x.integratorErrorTolerance = 1e-8;
    x.moxFitUseSLERP = false;
    x.reagentPartialsIntegratorAdjusted = true;
    x.plotLogX = true;
    x.minLogscaleExponentX = -6.0;
    x.plotScaleX = 1.5;
    x.plotScaleY = 2.5;
    x.plotX0 = 0.0;
    x.plotX1 = 1.0;
    x.plotY0 = -1.0;
    x.plotY1 = 3.0;
    x.plotResiduals = true;
    x.plotCombined = false;
    x.autoScalePlot = true;
    x.plotSimSteps = false;
    x.thickLines = true;
    x.plotSmoothing = 3;
    x.plotTransformedObservablesState = 1;
    // Listed as 1 then 0, while the record expects key 0 first.
    x.plottedObservables = {{1, false}, {0, true}};
    x.observableColors = {{0, 0xff0000}};
    x.observableSpectraIds = {{1, 9}};
    x.fitWeight = 2.0;
    x.fitTimeBegin = 0.01;
    x.fitTimeEnd = 5.0;
    x.nDataPointsToFit = 500;
    x.excludeFromGlobalFits = false;
    x.customWeightingProfile = 2;
    x.customWeightingOverrides = {{"b", 0.3}};
    x.fitObservables = {{0, true}};
    x.hasObservableSpectra = true;
    x.hasObservableData = false;
    x.hasTransformedObservables = true;
    x.spectraSVD = true;
    x.amplitudesSVD = false;
    x.eigenCountSVD = 3;
    x.svdCoefsUpdated = true;
    x.spectralData = 14;
    // Two coefficient lists of different lengths, followed by two integers. The uneven lengths
    // show that the lists are not stored as a rectangular table.
    x.knownSpectraCoefficients = kinetics::KnownSpectraCoefficients{{{1.0, 2.0}, {3.0}}, {0, 2}};
    x.titrationProfile = "t.txt";
    x.useTitrationProfile = true;
    x.incrementalTitration = false;
    if (reversedOrder) {
        x.fixedReagents["0:A"] = false;
        x.fixedReagents["1:B"] = true;
    } else {
        x.fixedReagents["1:B"] = true;
        x.fixedReagents["0:A"] = false;
    }
    x.mixstepSelected = 1;
    x.choosingCollectionId = 21;
    x.choosingTraceId = 22;
    x.chi2Normalized = "0.98";
    x.displayObservableSSE = true;
    x.preprocessReactionsInputText = "pre";
    x.preprocessedLinkedReactionCount = 2;
    x.preprocessedLinkedReactionStride = 1;
    x.intValues["fixedReagentMix0A"] = 1;
    x.doubleValues["plotResidualX0"] = 0.25;
    x.stringValues["exportSimEPSAxis1Label"] = "t";
    // In memory only: must not reach the record.
    x.transformedObservableTraces = std::vector<Trace>(1, Trace(3));

    // The kind travels as a plain integer: the fixture expects 42 in the bytes, and the reloaded
    // parameter must compare equal to this one.
    e.parameters = {parameter(static_cast<ParameterKind>(42), 0, -1, 1, 1, 0, "c0", -3.5, 1, true, 2, 8)};
    Trace titration(1);
    titration.addColumn(0.0, {0.0});
    titration.addColumn(1.0, {1.0});
    titration.rowCoordinates() = {7.0};
    titration.properties().doubleProperties["x"] = 1.0;
    e.titrationProfileTrace = titration;
    // The two traces use opposite optional parts: the titration trace has row coordinates and no
    // sigma, this one has sigma and no row coordinates. Together they cover both flags in the
    // trace header in both states.
    Trace weighting(2);
    weighting.addColumn(0.5, {1.0, 2.0});
    weighting.sigma() = {0.1, 0.2};
    weighting.properties().scaleData = 2.0;
    e.fitWeightingTrace = weighting;
    e.dataChanged = true;
    // Neither vector has a place in the record, so they are filled here to show that a loaded
    // experiment gets them back empty.
    e.observableSSE = {1.0, 2.0};
    e.observableSSENormalizeTypes = {1, 2};
    m.experiments.push_back(e);

    // Apart from its ids, one default step and chi2Normalized, this experiment keeps its defaults,
    // so the second entry covers the absent form of the optional fields that the first one fills.
    Experiment plain;
    plain.id = 5;
    plain.masterId = 3;
    plain.mixsteps.resize(1);
    plain.metadata.chi2Normalized = "1.5";
    m.experiments.push_back(plain);
    return m;
}

// Writes the index, the duration, a dilution of 1.0 and two empty data lists, 28 bytes in all. The
// dilution is the one value that is not zero.
void defaultMixstep(Bytes& b)
{
    b.i32(0).f64(0.0).f64(1.0).i32(0).i32(0);
}

// The record of populatedModel(), written field by field from the layout. `reservedValue` puts a
// present value into the unused experiment-metadata slot.
std::vector<char> populatedFixture(bool bigEndian = false, bool reservedValue = false)
{
    Bytes b(bigEndian);
    // A boolean takes a whole int32, and an optional is a presence flag followed by its value only
    // when present. An absent flag is therefore one zero, while a present false is 1 then 0, and
    // the two must stay distinguishable after loading.
    auto absent = [&] { b.i32(0); };
    auto present = [&] { b.i32(1); };
    auto boolean = [&](bool v) { b.i32(v ? 1 : 0); };
    auto optD = [&](double v) { present(); b.f64(v); };
    auto optI = [&](std::int32_t v) { present(); b.i32(v); };
    auto optB = [&](bool v) { present(); boolean(v); };
    auto optS = [&](const std::string& v) { present(); b.str(v); };
    // Stops just before the text map, because the experiment that uses it stores chi2Normalized
    // there and the caller has to write that map itself.
    auto emptyDefaultsMetadata = [&] {
        // An experiment metadata record at its defaults up to the open maps.
        absent(); absent();                       // name, description
        boolean(true);                            // expPlot
        boolean(false); boolean(false); boolean(false);
        for (int i = 0; i < 6; ++i) absent();     // seriesType .. eqStepsExp
        boolean(false); boolean(false);           // fitSeries...
        absent(); absent();                       // concSeries, tolerance
        boolean(true);                            // moxFitUseSLERP
        for (int i = 0; i < 16; ++i) absent();    // reagentPartials.. plotTransformedObservablesState
        b.i32(0).i32(0).i32(0);                   // three int-keyed maps
        for (int i = 0; i < 6; ++i) absent();     // fitWeight .. customWeightingProfile
        b.i32(0).i32(0);                          // overrides, fitObservables
        for (int i = 0; i < 8; ++i) absent();     // hasObservableSpectra .. spectralData
        absent();                                 // knownSpectraCoefficients
        absent(); absent(); absent();             // titration settings
        b.i32(0);                                 // fixedReagents
        absent(); absent(); absent();             // selections
        absent();                                 // reserved
        absent(); absent(); absent(); absent();   // displayObservableSSE .. stride
        b.i32(0).i32(0);                          // int, double maps
    };
    // Used for the parameters of the model and for those of an experiment, which share one layout.
    auto param = [&](std::int32_t kind, std::int32_t exp, std::int32_t reagent, std::int32_t mixstep,
                     std::int32_t reaction, std::int32_t constant, const std::string& name, double value,
                     std::int32_t group, bool fit, std::int32_t global, std::int32_t vm) {
        b.i32(kind).i32(exp).i32(reagent).i32(mixstep).i32(reaction).i32(constant).str(name).f64(value);
        b.i32(group);
        boolean(fit);
        b.i32(global).i32(vm);
    };

    b.i32(kVersion);
    b.i32(3).str("A").str("B").str("AB");
    // Only the number of reactions is stored. Each reaction is then five int32 values with no
    // length of its own, so these two take 40 bytes.
    b.i32(2);
    b.i32(0).i32(1).i32(2).i32(-1).i32(-1);
    b.i32(2).i32(-1).i32(0).i32(1).i32(3);
    b.i32(2);
    // The kinds appear as numbers, 0 for RateConstant and 2 for InitialConcentration, so
    // renumbering the enum would show up here as a change of the file format.
    param(0, -1, -1, 0, 0, -1, "k+1", 1e6, 0, true, 0, 6);
    param(2, 0, 1, 2, -1, -1, "[B]0", 2.5e-6, 101, false, 5, 11);
    b.i32(7);

    // Model metadata.
    b.str("A + B = AB");
    optS("A+B=AB");
    optI(3);
    optI(2);
    b.i32(1);
    optB(true);
    optD(298.15);
    optD(-50.0);
    optD(0.1);
    b.i32(2);
    // Keys are sorted as signed integers, so -1 comes before 3. Each entry is the key and two
    // optionals, either of which may be absent without the other.
    b.i32(-1); absent(); optD(2.5);
    b.i32(3); optD(1.5); absent();
    b.i32(2).str("A").f64(3.0).f64(4.0).str("B").f64(1.0).f64(2.0);
    optD(10.0);
    optD(-20.0);
    optB(true); optB(false); optB(true); optB(false); optB(true); optB(false);
    optD(300.0);
    optD(0.5);
    optB(true);
    optI(4);
    b.i32(1).str("L").f64(1.25);
    b.i32(1).str("p1").f64(0.75);
    optS("fe");
    optS("tc");
    optS("pc");
    b.i32(1).str("n").i64(std::int64_t{1} << 40);
    b.i32(1).str("d").f64(-0.5);
    b.i32(1).str("filename").str("m.mec");
    b.i32(3);
    boolean(false); boolean(true); boolean(false);

    b.i32(2);  // experiments
    // Experiment 3.
    b.i32(3).i32(-1).i32(1).i32(2);
    boolean(true);
    b.i32(2);
    // A step is its index, duration and dilution, then two counted lists. An entry of the first
    // list has one integer and three doubles, an entry of the second has three integers and three
    // doubles.
    b.i32(0).f64(1.0).f64(1.0);
    b.i32(1).i32(12).f64(0.5).f64(2.0).f64(0.1);
    b.i32(1).i32(1).i32(12).i32(-1).f64(0.5).f64(2.0).f64(0.1);
    b.i32(4).f64(2.5).f64(0.5);
    b.i32(0);
    b.i32(1).i32(2).i32(7).i32(8).f64(0.0).f64(1.0).f64(0.0);
    b.f64(1e-3);
    b.i32(5);
    b.i32(1);
    b.i32(2).str("A").str("AB*2");
    // Its metadata.
    optS("Exp 1");
    optS("desc");
    // These four are plain booleans without a presence flag, 4 bytes each, unlike the optional
    // ones below, which take 8 when present. Turning a plain member into an optional one would
    // shift everything after it.
    boolean(false); boolean(true); boolean(true); boolean(true);
    optI(2);
    optD(0.1); optD(10.0); optD(0.5);
    optI(20);
    optB(true);
    boolean(true); boolean(true);
    optB(false);
    optD(1e-8);
    boolean(false);
    optB(true);
    optB(true);
    optD(-6.0);
    optD(1.5); optD(2.5);
    optD(0.0); optD(1.0); optD(-1.0); optD(3.0);
    optB(true); optB(false); optB(true); optB(false); optB(true);
    optI(3);
    optI(1);
    b.i32(2).i32(0); boolean(true); b.i32(1); boolean(false);
    b.i32(1).i32(0).i32(0xff0000);
    b.i32(1).i32(1).i32(9);
    optD(2.0); optD(0.01); optD(5.0);
    optI(500);
    optB(false);
    optI(2);
    b.i32(1).str("b").f64(0.3);
    b.i32(1).i32(0); boolean(true);
    optB(true); optB(false); optB(true); optB(true); optB(false);
    optI(3);
    optB(true);
    optI(14);
    present();
    b.i32(2).doubles({1.0, 2.0}).doubles({3.0});
    b.i32(2).i32(0).i32(2);
    optS("t.txt");
    optB(true);
    optB(false);
    b.i32(2).str("0:A"); boolean(false); b.str("1:B"); boolean(true);
    optI(1); optI(21); optI(22);
    // The slot has the shape of an optional double, so a present value makes the record 8 bytes
    // longer. A saved record has it absent.
    if (reservedValue) optD(42.0); else absent();
    optB(true);
    optS("pre");
    optI(2);
    optI(1);
    b.i32(1).str("fixedReagentMix0A").i64(1);
    b.i32(1).str("plotResidualX0").f64(0.25);
    // chi2Normalized is a member in memory but has no field of its own in the record. It is an
    // extra entry in the text map, sorted in with the others, which is why the count is 2 although
    // the model sets a single string value.
    b.i32(2).str("chi2Normalized").str("0.98").str("exportSimEPSAxis1Label").str("t");
    // Its parameters, traces and flag.
    b.i32(1);
    param(42, 0, -1, 1, 1, 0, "c0", -3.5, 1, true, 2, 8);
    present();
    // After the version come one row, two columns, no sigma and row coordinates present. The
    // numbers that follow are the column positions 0 and 1, the values 0 and 1, and the row
    // coordinate 7.
    b.i32(kTraceVersion).i32(1).i32(2).i32(0).i32(1);
    b.doubles({0.0, 1.0}).doubles({0.0, 1.0}).doubles({7.0});
    b.f64(1.0);
    b.i32(1).str("x").f64(1.0);
    b.i32(0).i32(0);
    present();
    // Two rows, one column, sigma present and no row coordinates: one column position, two values
    // and two sigmas.
    b.i32(kTraceVersion).i32(2).i32(1).i32(1).i32(0);
    b.doubles({0.5}).doubles({1.0, 2.0}).doubles({0.1, 0.2});
    b.f64(2.0);
    b.i32(0).i32(0).i32(0);
    boolean(true);

    // Experiment 5: defaults, one step, and chi2Normalized travelling in the text map.
    b.i32(5).i32(3).i32(-1).i32(-1);
    boolean(false);
    b.i32(1);
    defaultMixstep(b);
    // The defaults for the gap, the next step index and the domain; -1 as the domain stands for
    // all steps.
    b.f64(0.0).i32(0).i32(-1);
    b.i32(0);
    emptyDefaultsMetadata();
    b.i32(1).str("chi2Normalized").str("1.5");
    b.i32(0);
    absent(); absent();
    boolean(false);
    return b.get();
}

// ---------------------------------------------------------------------------------------------

TEST(ModelRecord, DefaultModelHasFixedBytesAndLoadsBack)
{
    const std::vector<char> fixture = defaultModelFixture();
    // Guards the hand-counted offsets further down: if a field is added to the fixture, this size
    // changes and those constants need to move too.
    ASSERT_EQ(fixture.size(), 152u);
    EXPECT_EQ(save(System()), fixture);

    MemCursor cursor(fixture);
    auto loaded = kinetics::loadBinary(cursor, false);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(cursor.failed);
    // The position must reach the end exactly, which shows that the loader consumed the trailing
    // fields and did not merely stop without an error.
    EXPECT_EQ(cursor.pos, fixture.size());
    const System reference;
    EXPECT_EQ(loaded->species, reference.species);
    EXPECT_TRUE(loaded->reactions.empty());
    EXPECT_TRUE(loaded->parameters.empty());
    EXPECT_TRUE(loaded->experiments.empty());
    EXPECT_EQ(loaded->nextExperimentId, 0);
    EXPECT_EQ(loaded->metadata, reference.metadata);
    EXPECT_TRUE(loaded->systemFixedReagents.empty());
}

TEST(ModelRecord, PopulatedModelMatchesHandWrittenRecord)
{
    // Checks the writer without the loader. A round trip alone would still pass if both sides had
    // the same two fields swapped.
    EXPECT_EQ(save(populatedModel()), populatedFixture());
}

TEST(ModelRecord, PopulatedModelSavesLoadsAndSavesAgainIdentically)
{
    const std::vector<char> first = save(populatedModel());
    MemCursor cursor(first);
    auto loaded = kinetics::loadBinary(cursor, false);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(cursor.failed);
    EXPECT_EQ(cursor.pos, first.size());
    // Comparing bytes covers every stored field at once, including those that have no separate
    // check below.
    EXPECT_EQ(save(*loaded), first);

    const System original = populatedModel();
    EXPECT_EQ(loaded->species, original.species);
    EXPECT_EQ(loaded->reactions, original.reactions);
    EXPECT_EQ(loaded->parameters, original.parameters);
    EXPECT_EQ(loaded->metadata, original.metadata);
    EXPECT_EQ(loaded->systemFixedReagents, original.systemFixedReagents);
    ASSERT_EQ(loaded->experiments.size(), 2u);
    const Experiment& e = loaded->experiments[0];
    EXPECT_EQ(e.mixsteps, original.experiments[0].mixsteps);
    EXPECT_EQ(e.parameters, original.experiments[0].parameters);
    EXPECT_EQ(e.metadata.knownSpectraCoefficients, original.experiments[0].metadata.knownSpectraCoefficients);
    EXPECT_EQ(e.metadata.fixedReagents, original.experiments[0].metadata.fixedReagents);
    EXPECT_EQ(e.metadata.chi2Normalized, std::optional<std::string>("0.98"));
    // The loader moves the entry out of the map into the member. If it stayed in both places, a
    // later change to the member would leave an outdated copy behind.
    EXPECT_EQ(e.metadata.stringValues.count("chi2Normalized"), 0u);
    ASSERT_TRUE(e.titrationProfileTrace);
    EXPECT_EQ(e.titrationProfileTrace->rowCoordinates(), std::vector<double>{7.0});
    ASSERT_TRUE(e.fitWeightingTrace);
    EXPECT_EQ(e.fitWeightingTrace->sigma(), (std::vector<double>{0.1, 0.2}));
    // What the record does not carry comes back in its default state.
    EXPECT_FALSE(e.metadata.transformedObservableTraces);
    EXPECT_TRUE(e.observableSSE.empty());
    EXPECT_TRUE(e.observableSSENormalizeTypes.empty());
    EXPECT_EQ(loaded->repository, nullptr);

    const Experiment& plain = loaded->experiments[1];
    EXPECT_EQ(plain.metadata.chi2Normalized, std::optional<std::string>("1.5"));
    EXPECT_TRUE(plain.metadata.stringValues.empty());
    EXPECT_FALSE(plain.titrationProfileTrace);
    EXPECT_FALSE(plain.fitWeightingTrace);
}

TEST(ModelRecord, BigEndianRecordReadsWithSwap)
{
    const std::vector<char> big = populatedFixture(true);
    MemCursor cursor(big);
    auto loaded = kinetics::loadBinary(cursor, true);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(cursor.failed);
    // Swapping applies to reading only: the model saved again must match the fixture in the normal
    // byte order.
    EXPECT_EQ(save(*loaded), populatedFixture(false));
}

TEST(ModelRecord, MapsComeOutInKeyOrderWhateverTheInsertionOrder)
{
    System a = populatedModel(false);
    System b = populatedModel(true);
    for (int i = 0; i < 40; ++i) {
        // 7 and 40 have no common factor, so i * 7 % 40 gives each number from 0 to 39 once in a
        // scattered order: 0, 7, 14, 21, 28, 35, 2 and so on. The second loop inserts the same
        // pairs backwards.
        const std::string key = "k" + std::to_string(i * 7 % 40);
        a.metadata.statePositions[key] = {double(i), 0.0};
        a.metadata.reactionLayouts[100 + i] = {double(i), std::nullopt};
        a.experiments[0].metadata.fixedReagents[key] = true;
    }
    // Reserving room changes the number of hash buckets, so the two models can iterate in
    // different orders even though their contents are equal.
    b.metadata.statePositions.reserve(200);
    b.experiments[0].metadata.fixedReagents.reserve(200);
    for (int i = 39; i >= 0; --i) {
        const std::string key = "k" + std::to_string(i * 7 % 40);
        b.metadata.statePositions[key] = {double(i), 0.0};
        b.metadata.reactionLayouts[100 + i] = {double(i), std::nullopt};
        b.experiments[0].metadata.fixedReagents[key] = true;
    }
    EXPECT_EQ(save(a), save(b));
}

TEST(ModelRecord, UnusedMetadataSlotIsReadAndDropped)
{
    const std::vector<char> withValue = populatedFixture(false, true);
    MemCursor cursor(withValue);
    auto loaded = kinetics::loadBinary(cursor, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(cursor.pos, withValue.size());
    // The loader has to step over the 8 bytes of the value to read what follows correctly, and
    // saving again must give the record with the slot absent.
    EXPECT_EQ(save(*loaded), populatedFixture());
}

TEST(ModelRecord, Chi2NormalizedTravelsInTheTextMap)
{
    // One combination of the member and a map entry with the same key, and the single text
    // expected both in the record and in the member after loading.
    struct Case {
        std::optional<std::string> member;
        std::optional<std::string> mapEntry;
        std::string stored;
    };
    const Case cases[] = {
        {"1.5", std::nullopt, "1.5"},
        {std::nullopt, "2.5", "2.5"},
        {"1.5", "2.5", "1.5"},  // the member wins
    };
    for (const Case& c : cases) {
        System m;
        Experiment e;
        e.mixsteps.resize(1);
        e.metadata.chi2Normalized = c.member;
        if (c.mapEntry) e.metadata.stringValues["chi2Normalized"] = *c.mapEntry;
        m.experiments.push_back(e);
        const std::vector<char> bytes = save(m);

        // The record ends with the text map, then no parameters, two absent traces and the flag.
        Bytes tail;
        // With the text map holding one entry, everything after it is four zeros, so the end of
        // the record can be checked without knowing the length of what comes before.
        tail.i32(1).str("chi2Normalized").str(c.stored).i32(0).i32(0).i32(0).i32(0);
        const std::vector<char>& t = tail.get();
        ASSERT_GE(bytes.size(), t.size());
        EXPECT_TRUE(std::equal(t.begin(), t.end(), bytes.end() - static_cast<long>(t.size())));

        MemCursor cursor(bytes);
        auto loaded = kinetics::loadBinary(cursor, false);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->experiments[0].metadata.chi2Normalized, std::optional<std::string>(c.stored));
        EXPECT_TRUE(loaded->experiments[0].metadata.stringValues.empty());
    }
}

TEST(ModelRecord, OtherVersionIsRefusedWithWarning)
{
    std::vector<char> bytes = defaultModelFixture();
    putInt(bytes, 0, 20260112);
    LogCapture log;
    MemCursor cursor(bytes);
    EXPECT_FALSE(kinetics::loadBinary(cursor, false));
    // Only the version has been read, and the cursor has not failed. A refused version is thus
    // told apart from a damaged record, which sets the failed flag.
    EXPECT_EQ(cursor.pos, 4u);
    EXPECT_FALSE(cursor.failed);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "warning kinetics::loadBinary: version mismatch: got 20260112, expected 20260125");
}

// Experiments with no or many mixing steps can be made by other code; losing the whole model for
// them would lose the user's work.
TEST(ModelRecord, UnusualMixingStepCountsLoadWithWarning)
{
    System m;
    Experiment none;
    none.id = 0;
    Experiment many;
    many.id = 1;
    for (int i = 0; i < 17; ++i) {
        kinetics::Mixstep step;
        step.index = i;
        // A different duration for each step, 0.5 up to 16.5, lets the comparison below notice
        // steps that are lost, repeated or out of order.
        step.duration = i + 0.5;
        many.mixsteps.push_back(step);
    }
    m.experiments = {none, many};
    const std::vector<char> bytes = save(m);

    LogCapture log;
    MemCursor cursor(bytes);
    auto loaded = kinetics::loadBinary(cursor, false);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(cursor.failed);
    ASSERT_EQ(loaded->experiments.size(), 2u);
    EXPECT_TRUE(loaded->experiments[0].mixsteps.empty());
    EXPECT_EQ(loaded->experiments[1].mixsteps, many.mixsteps);
    EXPECT_EQ(save(*loaded), bytes);
    const auto lines = log.lines();
    // One warning for each experiment and nothing else in the log; the load itself still succeeds
    // with the steps unchanged.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("warning kinetics::loadBinary: experiment 0 has 0 mixing steps"), std::string::npos);
    EXPECT_NE(lines[1].find("warning kinetics::loadBinary: experiment 1 has 17 mixing steps"), std::string::npos);
}

// Files saved while a step deletion left the domain behind name a step that is gone; the
// domain's data went with it, so it reads as all steps.
TEST(ModelRecord, ADomainNamingAMissingStepLoadsAsAllSteps)
{
    System m;
    Experiment e;
    e.mixsteps.resize(2);
    // Two steps occupy positions 0 and 1, so 2 is just past the end and loads as -1, while the
    // copy with 1 names the last step and is kept.
    e.mixstepDomain = 2;
    Experiment kept = e;
    kept.id = 1;
    kept.mixstepDomain = 1;
    m.experiments = {e, kept};
    const std::vector<char> bytes = save(m);
    MemCursor cursor(bytes);
    auto loaded = kinetics::loadBinary(cursor, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->experiments[0].mixstepDomain, -1);
    EXPECT_EQ(loaded->experiments[1].mixstepDomain, 1);
}

// Offsets of counts in the default record.
constexpr std::size_t kSpeciesCount = 4, kReactionCount = 8, kParameterCount = 12,
                      kLayoutCount = 56, kPositionCount = 60, kFixedReagentCount = 144,
                      kExperimentCount = 148;

TEST(ModelRecord, CountsBeyondTheRemainingBytesFailTheLoad)
{
    const std::size_t offsets[] = {kSpeciesCount, kReactionCount, kParameterCount, kLayoutCount,
                                   kPositionCount, kFixedReagentCount, kExperimentCount};
    for (std::size_t offset : offsets) {
        // 200 is more than the bytes left after any of these counts, at most 144. A count of 1 is
        // subtler: for species, the next zero is taken as the length of an empty name, each later
        // field is read at least four bytes late, and the record runs out before its end.
        for (std::int32_t count : {0x7fffffff, 200, 1}) {
            std::vector<char> bytes = defaultModelFixture();
            putInt(bytes, offset, count);
            LogCapture log;
            MemCursor cursor(bytes);
            EXPECT_FALSE(kinetics::loadBinary(cursor, false)) << offset << " " << count;
            EXPECT_TRUE(cursor.failed) << offset << " " << count;
            EXPECT_LE(cursor.pos, cursor.size);
        }
    }
}

TEST(ModelRecord, NegativeCountsMeanNone)
{
    for (std::size_t offset : {kSpeciesCount, kReactionCount, kParameterCount, kLayoutCount,
                               kPositionCount, kFixedReagentCount, kExperimentCount}) {
        std::vector<char> bytes = defaultModelFixture();
        putInt(bytes, offset, -3);
        MemCursor cursor(bytes);
        auto loaded = kinetics::loadBinary(cursor, false);
        ASSERT_TRUE(loaded) << offset;
        EXPECT_FALSE(cursor.failed);
        // Saving again writes 0 where -3 was, so a negative count is not carried over into a new
        // file.
        EXPECT_EQ(save(*loaded), defaultModelFixture()) << offset;
    }
}

TEST(ModelRecord, CorruptMixingStepCountFailsTheLoad)
{
    System m;
    Experiment e;
    e.mixsteps.resize(1);
    m.experiments.push_back(e);
    // The experiment entry follows the default record; its step count follows five int32 fields.
    const std::size_t stepCount = defaultModelFixture().size() + 20;
    // These counts fail because the bytes for so many steps are not there, not because the number
    // is unusual: 17 steps that are really present load with a warning.
    for (std::int32_t count : {0x7fffffff, 100000}) {
        std::vector<char> bytes = save(m);
        ASSERT_EQ(bytes[stepCount], 1);
        putInt(bytes, stepCount, count);
        MemCursor cursor(bytes);
        EXPECT_FALSE(kinetics::loadBinary(cursor, false));
        EXPECT_TRUE(cursor.failed);
    }
}

TEST(ModelRecord, EveryTruncationFailsTheLoad)
{
    const std::vector<char> full = populatedFixture();
    // Thousands of loads could flood the output with warnings. The old level is put back at the
    // end because other tests capture log lines, and the loop uses EXPECT so that a failure cannot
    // skip that step.
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::off);
    for (std::size_t length = 0; length < full.size(); ++length) {
        MemCursor cursor(full.data(), length);
        EXPECT_FALSE(kinetics::loadBinary(cursor, false)) << length;
        EXPECT_LE(cursor.pos, length);
    }
    spdlog::set_level(level);
}

// Seeded mutations of the fixtures: the loader must neither crash, read out of bounds, nor size a
// container from a count the bytes cannot hold (a huge allocation would abort under ASan). A
// model it returns must be whole.
TEST(ModelRecord, MutatedRecordsNeverCrash)
{
    const std::vector<char> fixtures[] = {defaultModelFixture(), populatedFixture(),
                                          populatedFixture(true)};
    // Values at the edges of what a count can be: zero, small, negative, the largest and smallest
    // int32, and 0x01000000, which is 1 with its bytes reversed.
    const std::int32_t nasty[] = {0, 1, -1, 16, 17, 0x7fffffff, INT32_MIN, 0x01000000, 65536};
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::off);

    int cases = 0;
    int accepted = 0;
    // An ASSERT in here returns from the lambda only, so the remaining cases still run and the log
    // level is still restored after the loops.
    auto check = [&](const std::vector<char>& bytes, bool swap) {
        ++cases;
        MemCursor cursor(bytes);
        auto loaded = kinetics::loadBinary(cursor, swap);
        ASSERT_LE(cursor.pos, bytes.size());
        if (!loaded) return;
        ASSERT_FALSE(cursor.failed);
        // Saving what was accepted must work too; a sample is enough.
        if (++accepted % 32 == 0) save(*loaded);
    };

    // Every position of the populated record holding each count that could make a reader size a
    // container beyond the record or read past its end.
    const std::vector<char>& full = fixtures[1];
    // The offset advances by one byte, not four, so values also land across the boundary of two
    // fields. Writing the bound as offset + 4 <= size keeps putInt inside the vector.
    for (std::size_t offset = 0; offset + 4 <= full.size(); ++offset) {
        for (std::int32_t value : {-1, 17, 0x7fffffff, 0x01000000}) {
            std::vector<char> bytes = full;
            putInt(bytes, offset, value);
            check(bytes, false);
        }
    }

    // A fixed seed makes the same build produce the same mutations on each run, so a failing case
    // can be reproduced.
    std::mt19937 rng(20260125);
    for (int i = 0; i < 100000; ++i) {
        const std::size_t which = rng() % 3;
        std::vector<char> bytes = fixtures[which];
        const unsigned mutations = 1 + rng() % 3;
        for (unsigned k = 0; k < mutations && !bytes.empty(); ++k) {
            switch (rng() % 3) {
            // The new length is always shorter than the old one and can be 0. The loop condition
            // tests for an empty vector because the next mutation would otherwise take a remainder
            // by zero.
            case 0: bytes.resize(rng() % bytes.size()); break;
            case 1: bytes[rng() % bytes.size()] ^= static_cast<char>(1u << (rng() % 8)); break;
            default:
                // Subtracting 3 gives the number of offsets at which four bytes fit: with exactly
                // 4 bytes left, the remainder by 1 leaves only offset 0.
                if (bytes.size() >= 4)
                    putInt(bytes, rng() % (bytes.size() - 3), nasty[rng() % std::size(nasty)]);
            }
        }
        // Only the third fixture is big-endian, so the swap flag has to follow the index chosen
        // above.
        check(bytes, which == 2);
    }
    spdlog::set_level(level);
    EXPECT_GE(cases, 100000);
    // If no mutated record were accepted, the checks on returned models would never have run and
    // the test would pass without proving anything about them.
    EXPECT_GT(accepted, 0);
}

}  // namespace
