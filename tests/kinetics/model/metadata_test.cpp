/*
 * Checks how experiment and model settings are read, written and deleted by text key. A known key
 * leads to a struct member, and other keys land in one of three open maps for integers, reals and
 * strings. Tables pair each key with a pointer to its member, so one loop can write through the
 * key and look at the member directly. The same tables serve the default value test at the end.
 * Deletion has its own table, because its set of keys differs from the set that the getters and
 * setters know.
 */
#include "kinetics/model/metadata.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kinetics {
namespace {

using EM = ExperimentMetadata;

// Tells a member write from a map write. A key that fell through to a map would still read back
// correctly, so the round trip alone cannot show the mistake.
bool mapsEmpty(const EM& md) {
    return md.intValues.empty() && md.doubleValues.empty() && md.stringValues.empty();
}

// ---- Experiment settings reached by key -----------------------------------

struct TextKey {
    const char* key;
    // The member pointer lets the loops inspect the field without going through the key functions
    // under test.
    std::optional<std::string> EM::*member;
};
// These keys belong to getS and putS. The same names used with the other getters and setters go to
// the maps instead.
const TextKey kTextKeys[] = {
    {"name", &EM::name},
    {"description", &EM::description},
    {"chi2Normalized", &EM::chi2Normalized},
    {"preprocessReactionsInputText", &EM::preprocessReactionsInputText},
    {"titrationProfile", &EM::titrationProfile},
};

struct RealKey {
    const char* key;
    std::optional<double> EM::*member;
};
// Keys handled by getD and putD. A key listed here must reach its member and leave the maps empty.
const RealKey kRealKeys[] = {
    {"eqStart", &EM::eqStart},
    {"eqEnd", &EM::eqEnd},
    {"eqStep", &EM::eqStep},
    {"integratorErrorTolerance", &EM::integratorErrorTolerance},
    {"minLogscaleExponentX", &EM::minLogscaleExponentX},
    {"plotScaleX", &EM::plotScaleX},
    {"plotScaleY", &EM::plotScaleY},
    {"plotX0", &EM::plotX0},
    {"plotX1", &EM::plotX1},
    {"plotY0", &EM::plotY0},
    {"plotY1", &EM::plotY1},
    {"fitWeight", &EM::fitWeight},
    {"fitTimeBegin", &EM::fitTimeBegin},
    {"fitTimeEnd", &EM::fitTimeEnd},
};

struct FlagKey {
    const char* key;
    bool EM::*member;
    // Value expected in a new object. It is needed because a plain bool has no unset state that
    // could stand for the default.
    bool defaultValue;
};
// Two of these flags, expPlot and moxFitUseSLERP, start as true, so a default of false for the
// whole group would be wrong.
const FlagKey kFlagKeys[] = {
    {"expPlot", &EM::expPlot, true},
    {"isEquilibrium", &EM::isEquilibrium, false},
    {"isPulseChase", &EM::isPulseChase, false},
    {"singleMolecule", &EM::singleMolecule, false},
    {"fitSeriesWithScaling", &EM::fitSeriesWithScaling, false},
    {"fitSeriesWithOffset", &EM::fitSeriesWithOffset, false},
    {"moxFitUseSLERP", &EM::moxFitUseSLERP, true},
};

struct IntKey {
    const char* key;
    // The member holds 32 bits while getI and putI work with 64, so a stored value can differ from
    // the one passed in.
    std::optional<std::int32_t> EM::*member;
};
const IntKey kIntKeys[] = {
    {"seriesType", &EM::seriesType},
    {"eqSteps", &EM::eqSteps},
    {"nDataPointsToFit", &EM::nDataPointsToFit},
    {"customWeightingProfile", &EM::customWeightingProfile},
    {"eigenCountSVD", &EM::eigenCountSVD},
    {"mixstepSelected", &EM::mixstepSelected},
    {"choosingCollectionId", &EM::choosingCollectionId},
    {"choosingTraceId", &EM::choosingTraceId},
    {"plotSmoothing", &EM::plotSmoothing},
    {"plotTransformedObservablesState", &EM::plotTransformedObservablesState},
};

struct OptFlagKey {
    const char* key;
    // Has three states: unset, false and true. The tests keep unset and false apart.
    std::optional<bool> EM::*member;
};
const OptFlagKey kOptFlagKeys[] = {
    {"plotLogX", &EM::plotLogX},
    {"plotResiduals", &EM::plotResiduals},
    {"plotCombined", &EM::plotCombined},
    {"autoScalePlot", &EM::autoScalePlot},
    {"plotSimSteps", &EM::plotSimSteps},
    {"thickLines", &EM::thickLines},
    {"eqStepsExp", &EM::eqStepsExp},
    {"concSeries", &EM::concSeries},
    {"reagentPartialsIntegratorAdjusted", &EM::reagentPartialsIntegratorAdjusted},
    {"excludeFromGlobalFits", &EM::excludeFromGlobalFits},
    {"hasObservableSpectra", &EM::hasObservableSpectra},
    {"hasObservableData", &EM::hasObservableData},
    {"hasTransformedObservables", &EM::hasTransformedObservables},
    {"spectraSVD", &EM::spectraSVD},
    {"amplitudesSVD", &EM::amplitudesSVD},
    {"svdCoefsUpdated", &EM::svdCoefsUpdated},
    {"useTitrationProfile", &EM::useTitrationProfile},
    {"incrementalTitration", &EM::incrementalTitration},
    {"displayObservableSSE", &EM::displayObservableSSE},
};

// Follows a text key from unset, through a value, to an empty string. The fallback is returned
// only while the member is unset.
TEST(ExperimentMetadataKeys, TextKeysReachTheirMembers) {
    for (const auto& [key, member] : kTextKeys) {
        SCOPED_TRACE(key);
        // A new object for each key keeps an earlier write from hiding a key that reaches the
        // wrong member.
        EM md;
        EXPECT_EQ(getS(md, key, "fb"), "fb");
        putS(md, key, "value");
        EXPECT_EQ(md.*member, "value");
        EXPECT_EQ(getS(md, key, "fb"), "value");
        putS(md, key, "");  // present but empty is still present
        EXPECT_EQ(getS(md, key, "fb"), "");
        EXPECT_TRUE(mapsEmpty(md));
    }
}

// Both 2.5 and -0.125 are exact in binary, so plain equality is enough and no tolerance is needed.
TEST(ExperimentMetadataKeys, RealKeysReachTheirMembers) {
    for (const auto& [key, member] : kRealKeys) {
        SCOPED_TRACE(key);
        EM md;
        EXPECT_EQ(getD(md, key, 2.5), 2.5);
        putD(md, key, -0.125);
        EXPECT_EQ(md.*member, -0.125);
        EXPECT_EQ(getD(md, key, 2.5), -0.125);
        EXPECT_TRUE(mapsEmpty(md));
    }
}

// A plain flag holds a value from the start, so the fallback 7 must not come back. Reads give 0 or
// 1 whatever number was written.
TEST(ExperimentMetadataKeys, PlainFlagsIgnoreTheFallback) {
    for (const auto& [key, member, defaultValue] : kFlagKeys) {
        SCOPED_TRACE(key);
        EM md;
        EXPECT_EQ(md.*member, defaultValue);
        EXPECT_EQ(getI(md, key, 7), defaultValue ? 1 : 0);
        putI(md, key, 0);
        EXPECT_FALSE(md.*member);
        EXPECT_EQ(getI(md, key, 7), 0);
        // Any nonzero number means true, and the number itself is lost: -3 reads back as 1.
        putI(md, key, -3);
        EXPECT_TRUE(md.*member);
        EXPECT_EQ(getI(md, key, 7), 1);
        // The low 32 bits of this value are zero. Narrowing it before the test against zero would
        // turn the flag off.
        putI(md, key, std::int64_t{1} << 40);  // nonzero only above 32 bits
        EXPECT_TRUE(md.*member);
        EXPECT_TRUE(mapsEmpty(md));
    }
}

// Writes a 64-bit number, checks the 32-bit member, then checks that reading widens it again with
// its sign.
TEST(ExperimentMetadataKeys, OptionalIntegersKeepTheLow32BitsSignExtended) {
    // Input and stored value. 4294967298 is 2^32 + 2, so 2 remains; 0xFFFFFFFF has its low 32 bits
    // set and becomes -1; 0x80000000 has only the sign bit and becomes INT32_MIN.
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {4294967298LL, 2},
        {-5, -5},
        {0x80000000LL, INT32_MIN},
        {0xFFFFFFFFLL, -1},
        {0, 0},
    };
    for (const auto& [key, member] : kIntKeys) {
        SCOPED_TRACE(key);
        EM md;
        EXPECT_EQ(getI(md, key, 7), 7);
        // The same object takes the cases in turn, so each write must replace the last. The final
        // 0 shows that a stored zero wins over the fallback 7.
        for (auto [in, stored] : cases) {
            putI(md, key, in);
            EXPECT_EQ(md.*member, stored) << in;
            EXPECT_EQ(getI(md, key, 7), std::int64_t{stored}) << in;
        }
        EXPECT_TRUE(mapsEmpty(md));
    }
}

// Moves each flag from unset to true to false. A write of 5 is stored as true and reads back as 1.
TEST(ExperimentMetadataKeys, OptionalFlags) {
    for (const auto& [key, member] : kOptFlagKeys) {
        SCOPED_TRACE(key);
        EM md;
        // An absent flag reads as the fallback, so callers can tell unset apart.
        EXPECT_EQ(getI(md, key, -1), -1);
        EXPECT_EQ(getI(md, key, 0), 0);
        putI(md, key, 5);
        EXPECT_EQ(md.*member, true);
        EXPECT_EQ(getI(md, key, -1), 1);
        putI(md, key, 0);
        // An empty optional does not equal false, so this fails if writing 0 merely cleared the
        // member.
        EXPECT_EQ(md.*member, false);
        EXPECT_EQ(getI(md, key, -1), 0);
        EXPECT_TRUE(mapsEmpty(md));
    }
}

// The function called decides the family, not the key alone. A key known to one family is an
// ordinary map key for the other two, and the member of that name stays as it was.
TEST(ExperimentMetadataKeys, KeysOfAnotherFamilyGoToThatFamilysMap) {
    EM md;
    putS(md, "expPlot", "text");       // an I key, not an S key
    putD(md, "name", 1.5);             // an S key, not a D key
    putI(md, "fitWeight", 9);          // a D key, not an I key
    putS(md, "spectralData", "s");     // reached by no family
    // Still the default true: the text went to stringValues and did not touch the flag.
    EXPECT_TRUE(md.expPlot);
    EXPECT_FALSE(md.name);
    EXPECT_FALSE(md.fitWeight);
    EXPECT_FALSE(md.spectralData);
    EXPECT_EQ(md.stringValues.at("expPlot"), "text");
    EXPECT_EQ(md.doubleValues.at("name"), 1.5);
    EXPECT_EQ(md.intValues.at("fitWeight"), 9);
    EXPECT_EQ(getS(md, "expPlot", ""), "text");
    EXPECT_EQ(getD(md, "name", 0), 1.5);
    EXPECT_EQ(getI(md, "fitWeight", 0), 9);
    EXPECT_EQ(getS(md, "spectralData", ""), "s");
}

// These members exist, but getI and putI do not know their names. The member and the map entry of
// the same name are therefore independent: the member stays 11 while the map holds 5.
TEST(ExperimentMetadataKeys, MembersWithoutKeyAccessUseTheIntegerMap) {
    const IntKey unkeyed[] = {
        {"spectralData", &EM::spectralData},
        {"preprocessedLinkedReactionCount", &EM::preprocessedLinkedReactionCount},
        {"preprocessedLinkedReactionStride", &EM::preprocessedLinkedReactionStride},
    };
    for (const auto& [key, member] : unkeyed) {
        EM md;
        md.*member = 11;
        SCOPED_TRACE(key);
        // The fallback comes back although the member is set, since getI looks only in the map for
        // this name.
        EXPECT_EQ(getI(md, key, -1), -1);
        putI(md, key, 5);
        EXPECT_EQ(md.*member, 11);
        EXPECT_EQ(md.intValues.at(key), 5);
        EXPECT_EQ(getI(md, key, -1), 5);
    }
}

// Deletion knows this name even though getI and putI do not. It clears the member and leaves the
// map entry that putI made, so getI would still find 5 afterwards.
TEST(ExperimentMetadataKeys, SpectralDataDelClearsTheMemberAndKeepsTheMapEntry) {
    EM md;
    putI(md, "spectralData", 5);
    EXPECT_FALSE(md.spectralData);
    EXPECT_EQ(getI(md, "spectralData", -1), 5);
    // Set directly, because putI with this name writes to the map.
    md.spectralData = 3;
    del(md, "spectralData");
    EXPECT_FALSE(md.spectralData);
    EXPECT_EQ(md.intValues.at("spectralData"), 5);
}

// One open key can hold a text, a real and an integer at the same time, as each type has its own
// map. A write replaces only the entry of its own type, but del removes the key from the three
// maps together.
TEST(ExperimentMetadataKeys, OpenKeysLiveInThreeMaps) {
    EM md;
    putS(md, "exportSimEPSAxis1Label", "t / s");
    putD(md, "exportSimEPSAxis1Label", 2.0);
    putI(md, "exportSimEPSAxis1Label", 3);
    putI(md, "fixedReagentMix0E", 1);
    EXPECT_EQ(getS(md, "exportSimEPSAxis1Label", ""), "t / s");
    EXPECT_EQ(getD(md, "exportSimEPSAxis1Label", 0), 2.0);
    EXPECT_EQ(getI(md, "exportSimEPSAxis1Label", 0), 3);
    putI(md, "exportSimEPSAxis1Label", 4);  // replaces
    EXPECT_EQ(getI(md, "exportSimEPSAxis1Label", 0), 4);

    del(md, "exportSimEPSAxis1Label");
    EXPECT_EQ(md.stringValues.count("exportSimEPSAxis1Label"), 0u);
    EXPECT_EQ(md.doubleValues.count("exportSimEPSAxis1Label"), 0u);
    EXPECT_EQ(md.intValues.count("exportSimEPSAxis1Label"), 0u);
    EXPECT_EQ(md.intValues.at("fixedReagentMix0E"), 1);
    del(md, "missing");  // erasing a missing key does nothing
    EXPECT_EQ(md.intValues.size(), 1u);
}

// Case, a trailing space or a missing letter makes a different key. The four near misses of "name"
// become four separate map entries and leave the member unset.
TEST(ExperimentMetadataKeys, KeysMatchWholeAndCaseSensitive) {
    EM md;
    for (const char* key : {"Name", "name ", "nam", "NAME"}) putS(md, key, key);
    EXPECT_FALSE(md.name);
    EXPECT_EQ(md.stringValues.size(), 4u);
    putI(md, "expplot", 0);
    EXPECT_TRUE(md.expPlot);
}

// Reading an absent key must not change the object. A lookup with operator[] would add an empty
// entry and fail the map check below.
TEST(ExperimentMetadataKeys, GettersNeverInsert) {
    EM md;
    EXPECT_EQ(getS(md, "nope", "a"), "a");
    EXPECT_EQ(getD(md, "nope", 1.0), 1.0);
    EXPECT_EQ(getI(md, "nope", 2), 2);
    EXPECT_EQ(getD(md, "fitWeight", 2.5), 2.5);
    EXPECT_TRUE(mapsEmpty(md));
    EXPECT_FALSE(md.fitWeight);
}

// ---- del -------------------------------------------------------------------

struct DelCase {
    std::string key;
    std::function<void(EM&)> set;          // moves the member off its default
    std::function<bool(const EM&)> after;  // the member's state expected after del
    // True when del leaves the member alone and removes the map entries of that name; false when
    // it resets the member and leaves the maps alone.
    bool erasesMaps;
};

// Expects del to empty the optional. The check looks at presence, not value, so false for plotLogX
// and 0 for mixstepSelected are usable starting values.
template <class T>
DelCase clears(const char* key, std::optional<T> EM::*m, T v) {
    // Capturing by copy is required: the closures outlive this call, and references to its
    // parameters would dangle.
    return {key, [=](EM& md) { md.*m = v; }, [=](const EM& md) { return !(md.*m); }, false};
}
// Here to is the default that del must restore. Starting from its opposite makes sure that a del
// that does nothing fails.
DelCase resets(const char* key, bool EM::*m, bool to) {
    return {key, [=](EM& md) { md.*m = !to; }, [=](const EM& md) { return md.*m == to; }, false};
}
// Expects del to leave the member untouched. T stands for the complete member type, so an optional
// member needs an optional value for both arguments to deduce the same T.
template <class T>
DelCase keeps(const char* key, T EM::*m, T v) {
    return {key, [=](EM& md) { md.*m = v; }, [=](const EM& md) { return md.*m == v; }, true};
}

// Lists the keys by what del does with them. The aliases also steer deduction: clears needs
// S("n"), because a bare literal would deduce a character pointer rather than std::string.
std::vector<DelCase> delCases() {
    using S = std::string;
    using OS = std::optional<std::string>;
    using OD = std::optional<double>;
    using OI = std::optional<std::int32_t>;
    using OB = std::optional<bool>;
    // Having a getter does not imply being reset: fitWeight is cleared, but fitTimeBegin is kept,
    // and moxFitUseSLERP is kept although the other plain flags are reset.
    return {
        resets("expPlot", &EM::expPlot, true),
        resets("isEquilibrium", &EM::isEquilibrium, false),
        resets("isPulseChase", &EM::isPulseChase, false),
        resets("singleMolecule", &EM::singleMolecule, false),
        resets("fitSeriesWithScaling", &EM::fitSeriesWithScaling, false),
        resets("fitSeriesWithOffset", &EM::fitSeriesWithOffset, false),
        clears("name", &EM::name, S("n")),
        clears("description", &EM::description, S("d")),
        clears("chi2Normalized", &EM::chi2Normalized, S("1.5")),
        clears("titrationProfile", &EM::titrationProfile, S("/p")),
        clears("seriesType", &EM::seriesType, 1),
        clears("eqSteps", &EM::eqSteps, 10),
        clears("mixstepSelected", &EM::mixstepSelected, 0),
        clears("customWeightingProfile", &EM::customWeightingProfile, 2),
        clears("spectralData", &EM::spectralData, 4),
        clears("eqStart", &EM::eqStart, 1.0),
        clears("eqEnd", &EM::eqEnd, 2.0),
        clears("eqStep", &EM::eqStep, 0.5),
        clears("integratorErrorTolerance", &EM::integratorErrorTolerance, 1e-9),
        clears("fitWeight", &EM::fitWeight, 3.0),
        clears("eqStepsExp", &EM::eqStepsExp, true),
        clears("excludeFromGlobalFits", &EM::excludeFromGlobalFits, true),
        clears("plotLogX", &EM::plotLogX, false),
        clears("plotCombined", &EM::plotCombined, true),
        clears("plotResiduals", &EM::plotResiduals, true),
        clears("autoScalePlot", &EM::autoScalePlot, true),
        clears("plotSimSteps", &EM::plotSimSteps, true),
        clears("thickLines", &EM::thickLines, true),
        keeps("moxFitUseSLERP", &EM::moxFitUseSLERP, false),
        keeps("concSeries", &EM::concSeries, OB(true)),
        keeps("reagentPartialsIntegratorAdjusted", &EM::reagentPartialsIntegratorAdjusted,
              OB(true)),
        keeps("minLogscaleExponentX", &EM::minLogscaleExponentX, OD(-3.0)),
        keeps("plotScaleX", &EM::plotScaleX, OD(2.0)),
        keeps("plotY1", &EM::plotY1, OD(2.0)),
        keeps("fitTimeBegin", &EM::fitTimeBegin, OD(0.1)),
        keeps("fitTimeEnd", &EM::fitTimeEnd, OD(9.0)),
        keeps("nDataPointsToFit", &EM::nDataPointsToFit, OI(100)),
        keeps("plotSmoothing", &EM::plotSmoothing, OI(3)),
        keeps("plotTransformedObservablesState", &EM::plotTransformedObservablesState, OI(1)),
        keeps("eigenCountSVD", &EM::eigenCountSVD, OI(4)),
        keeps("choosingCollectionId", &EM::choosingCollectionId, OI(8)),
        keeps("choosingTraceId", &EM::choosingTraceId, OI(9)),
        keeps("amplitudesSVD", &EM::amplitudesSVD, OB(false)),
        keeps("useTitrationProfile", &EM::useTitrationProfile, OB(true)),
        keeps("displayObservableSSE", &EM::displayObservableSSE, OB(true)),
        keeps("preprocessReactionsInputText", &EM::preprocessReactionsInputText, OS("A=B")),
        keeps("preprocessedLinkedReactionCount", &EM::preprocessedLinkedReactionCount, OI(3)),
    };
}

// Gives each key a changed member and an entry in the three maps, so a single del shows which side
// it acts on.
TEST(ExperimentMetadataKeys, DelResetsMembersOrErasesMapEntries) {
    for (const DelCase& c : delCases()) {
        SCOPED_TRACE(c.key);
        EM md;
        c.set(md);
        // Written straight into the maps, since putI, putD and putS would send a known key to its
        // member.
        md.intValues[c.key] = 1;
        md.doubleValues[c.key] = 2.0;
        md.stringValues[c.key] = "3";
        // An unrelated entry that must survive, which catches a del that clears a whole map.
        md.intValues["other"] = 4;
        del(md, c.key);
        EXPECT_TRUE(c.after(md));
        // For "expPlot" the map entries stay and the count is 1; for "plotScaleX" they go and the
        // count is 0.
        const std::size_t left = c.erasesMaps ? 0u : 1u;
        EXPECT_EQ(md.intValues.count(c.key), left);
        EXPECT_EQ(md.doubleValues.count(c.key), left);
        EXPECT_EQ(md.stringValues.count(c.key), left);
        EXPECT_EQ(md.intValues.at("other"), 4);
    }
}

// ---- Model settings ------------------------------------------------------------

TEST(SystemMetadataKeys, ReactionTextFallsBackWhenEmpty) {
    // reactionText is a plain string with no unset state, so empty counts as missing and returns
    // the fallback. The optional texts in the next test behave differently.
    SystemMetadata md;
    EXPECT_EQ(getS(md, "reactionText", "fb"), "fb");
    putS(md, "reactionText", "A = B");
    EXPECT_EQ(md.reactionText, "A = B");
    EXPECT_EQ(getS(md, "reactionText", "fb"), "A = B");
    putS(md, "reactionText", "");
    EXPECT_EQ(getS(md, "reactionText", "fb"), "fb");
    EXPECT_TRUE(md.stringValues.empty());
}

// For the optional texts an empty string is a real value and hides the fallback. Other keys go to
// stringValues, the one open map used here.
TEST(SystemMetadataKeys, OptionalTextsAndOpenMap) {
    const std::pair<const char*, std::optional<std::string> SystemMetadata::*> keys[] = {
        {"preprocessReactionsInputText", &SystemMetadata::preprocessReactionsInputText},
        {"freeEnergyReactionText", &SystemMetadata::freeEnergyReactionText},
        {"thermoCyclesReactionText", &SystemMetadata::thermoCyclesReactionText},
        {"pathConstraintsReactionText", &SystemMetadata::pathConstraintsReactionText},
    };
    for (const auto& [key, member] : keys) {
        SCOPED_TRACE(key);
        SystemMetadata md;
        EXPECT_EQ(getS(md, key, "fb"), "fb");
        putS(md, key, "");
        EXPECT_EQ(md.*member, "");
        EXPECT_EQ(getS(md, key, "fb"), "");  // present, even when empty
        EXPECT_TRUE(md.stringValues.empty());
    }
    SystemMetadata md;
    EXPECT_EQ(getS(md, "filename", "none"), "none");
    EXPECT_TRUE(md.stringValues.empty());
    putS(md, "filename", "/tmp/model.mec");
    // Differs from the known key only in its first letter, so it must become a map entry and leave
    // reactionText empty.
    putS(md, "ReactionText", "x");  // case matters
    EXPECT_EQ(getS(md, "filename", "none"), "/tmp/model.mec");
    EXPECT_EQ(md.stringValues.at("ReactionText"), "x");
    EXPECT_TRUE(md.reactionText.empty());
}

TEST(SystemMetadata, Defaults) {
    const SystemMetadata md;
    // Lies outside the types 0 to 3, so a new model starts with no rate dependency chosen.
    EXPECT_EQ(md.rateDependType, -1);
    EXPECT_TRUE(md.reactionText.empty());
    EXPECT_FALSE(md.ea_kcal);
    EXPECT_FALSE(md.referenceTemperature);
    EXPECT_TRUE(md.reactionLayouts.empty());
    EXPECT_EQ(md, SystemMetadata());
}

// Reuses the key tables to look at the members of an untouched object. This separates a wrong
// default from a wrong getter, since no key function is called.
TEST(ExperimentMetadata, DefaultsOfPlainFlagsAndOptionals) {
    const EM md;
    for (const auto& [key, member, defaultValue] : kFlagKeys) {
        EXPECT_EQ(md.*member, defaultValue) << key;
    }
    // EXPECT_FALSE on an optional tests presence: a member set to false, zero or an empty string
    // would fail here.
    for (const auto& [key, member] : kOptFlagKeys) EXPECT_FALSE(md.*member) << key;
    for (const auto& [key, member] : kIntKeys) EXPECT_FALSE(md.*member) << key;
    for (const auto& [key, member] : kRealKeys) EXPECT_FALSE(md.*member) << key;
    for (const auto& [key, member] : kTextKeys) EXPECT_FALSE(md.*member) << key;
    EXPECT_FALSE(md.spectralData);
    EXPECT_FALSE(md.knownSpectraCoefficients);
    EXPECT_FALSE(md.transformedObservableTraces);
    EXPECT_TRUE(mapsEmpty(md));
}

}  // namespace
}  // namespace kinetics
