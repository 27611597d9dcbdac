/*
 * Checks how decodeMetadata turns an untyped key and value table into the typed metadata of a
 * system or an experiment. A key is either a fixed name, a member of a family with an index or
 * name inside it, or something unknown that goes into a catch-all map by value type. The tests
 * fill a table, often preset the target with other values, decode, and look at where each entry
 * ended up. Missing entries reset their field, and values whose size contradicts their type are
 * refused.
 */
#include "project/document/legacy/metadata_decoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace xcore::document {
namespace {

TEST(SystemMetadataDecoding, FixedKeysFamiliesAndCatchAll) {
    v2::HashTable t(64);
    t.putF("react-3-x", 12.5f);
    t.putI("react-3-y", 7);
    // "z" is no axis, and the entry below has no index. Both still belong to the layout family, so
    // they are dropped and do not fall into the catch-all map.
    t.putD("react-3-z", 1.0);
    t.putD("react-x-y", 1.0);
    t.putD("freeEnergyLigand_ATP", 2.0);
    // The last dash separates the axis, so the name keeps its own dash and becomes "E-S".
    t.putD("stateE-S-x", 4.0);
    t.putI("stateAB", 9);
    t.putD("EQPATH:", 3.0);
    t.putI("displayFlowZUIs", 1);
    t.putF("transX", 0.5f);
    t.putS("referenceTemperature", "300");
    t.putD("referenceVoltage", -0.1);
    t.putI("visualizeModel", 2);
    kinetics::SystemMetadata md;
    // Set beforehand to show that decoding a table without this key puts it back to -1.
    md.rateDependType = 3;
    decodeMetadata(t, md);

    EXPECT_EQ(md.rateDependType, -1);
    ASSERT_EQ(md.reactionLayouts.size(), 1u);
    EXPECT_EQ(md.reactionLayouts[3].x, 12.5);
    EXPECT_EQ(md.reactionLayouts[3].y, 7.0);
    EXPECT_EQ(md.freeEnergyLigands.at("ATP"), 2.0);
    EXPECT_EQ(md.statePositions.at("E-S").x, 4.0);
    // With no axis at its end this is not a state position, so it is kept as an ordinary integer.
    EXPECT_EQ(md.intValues.at("stateAB"), 9);
    EXPECT_EQ(md.eqPaths.at(""), 3.0);
    EXPECT_EQ(md.intValues.at("displayFlowZUIs"), 1);
    EXPECT_EQ(md.doubleValues.at("transX"), 0.5);
    // A number stored as text is no number.
    EXPECT_EQ(md.referenceTemperature, 0.0);
    EXPECT_EQ(md.referenceVoltage, -0.1);
    EXPECT_EQ(md.visualizeModel, true);
    EXPECT_FALSE(md.doubleValues.contains("react-3-z"));
    EXPECT_FALSE(md.doubleValues.contains("react-x-y"));
}

TEST(SystemMetadataDecoding, KeyParsers) {
    struct Case {
        const char* key;
        bool ok;
        int index;
        char axis;
    };
    // The index is read up to the first character that is no digit, so "12a" gives 12. The axis
    // has to be exactly one character, x or y, which rules out "xx".
    for (const Case& c : {Case{"react-12a-x", true, 12, 'x'}, Case{"react-3-y", true, 3, 'y'},
                          Case{"react-3-z", false, 0, 0}, Case{"react-x-y", false, 0, 0},
                          Case{"react-3-xx", false, 0, 0}, Case{"react-", false, 0, 0}}) {
        int index = 0;
        char axis = 0;
        EXPECT_EQ(parseReactionLayoutKey(c.key, index, axis), c.ok) << c.key;
        if (c.ok) {
            EXPECT_EQ(index, c.index) << c.key;
            EXPECT_EQ(axis, c.axis) << c.key;
        }
    }
    std::string name;
    char axis = 0;
    EXPECT_TRUE(parseStatePositionKey("stateE-S-x", name, axis));
    EXPECT_EQ(name, "E-S");
    // A state name may contain dashes but may not be empty.
    EXPECT_FALSE(parseStatePositionKey("state-x", name, axis));
    EXPECT_FALSE(parseStatePositionKey("stateAB", name, axis));
    EXPECT_FALSE(systemKnownKey("stateAB"));
    EXPECT_TRUE(systemKnownKey("feTrans"));
}

TEST(SystemMetadataDecoding, LongTextsReadWhole) {
    v2::HashTable t(64);
    // Long enough to show a text being cut by a reader with a smaller fixed buffer.
    const std::string text(6000, 'A');
    t.putS("reactionText", text.c_str());
    kinetics::SystemMetadata md;
    decodeMetadata(t, md);
    EXPECT_EQ(md.reactionText.size(), 6000u);
}

TEST(MetadataDecoding, WrongValueSizeThrows) {
    const std::int64_t eight = 1;
    for (const char* key : {"referenceTemperature", "someOtherKey"}) {
        v2::HashTable t(64);
        // Stores eight bytes under a type that takes four. A fixed key and an unknown one are both
        // tried, because the size must be checked on either path.
        t.bputB(key, -1, &eight, 8, v2::zhS32);
        kinetics::SystemMetadata md;
        EXPECT_THROW(decodeMetadata(t, md), DecodeError) << key;
    }
    for (const char* key : {"eqStart", "someOtherKey", "customWeightingOverride_a"}) {
        v2::HashTable t(64);
        t.bputB(key, -1, &eight, 8, v2::zhFLT);
        kinetics::ExperimentMetadata md;
        try {
            decodeMetadata(t, md);
            ADD_FAILURE() << key;
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), "invalid table value size");
        }
    }
}

TEST(ExperimentMetadataDecoding, EmptyTableDefaults) {
    v2::HashTable t(64);
    kinetics::ExperimentMetadata md;
    // Each preset is the opposite of the default, so the checks pass only if decoding writes the
    // fields even when the table is empty.
    md.expPlot = false;
    md.moxFitUseSLERP = false;
    md.isEquilibrium = true;
    decodeMetadata(t, md);
    EXPECT_TRUE(md.expPlot);
    EXPECT_TRUE(md.moxFitUseSLERP);
    EXPECT_FALSE(md.isEquilibrium);
    EXPECT_FALSE(md.seriesType.has_value());
    EXPECT_FALSE(md.name.has_value());
}

TEST(ExperimentMetadataDecoding, NamedIndexedAndCatchAllKeys) {
    v2::HashTable t(64);
    // The index may have a leading zero or blank: "obs02" gives 2 and "obs 3" gives 3. "obs-plot"
    // has no index and is dropped without reaching the catch-all map.
    t.putI("obs02-plot", 0);
    t.putI("obs 3-color", 5);
    t.putI("obs-plot", 1);
    t.putI("observableSpectraId", 4);
    t.putI("observableSpectraId7", 12);
    // An empty name after the prefix is allowed here and is kept under the empty key.
    t.putD("customWeightingOverride_", 2.5);
    t.putD("chi2Normalized", 1.5);
    t.putS("eqStart", "3");
    t.putU("bigCount", 4000000000u);
    t.putF("tenth", 0.1f);
    t.putS("note", "hello");
    t.putS("desc", "a description");
    const std::string longName(5000, 'n');
    t.putS("name", longName.c_str());
    t.putI("seriesType", 0);
    kinetics::ExperimentMetadata md;
    decodeMetadata(t, md);

    EXPECT_EQ(md.plottedObservables.at(2), false);
    EXPECT_EQ(md.observableColors.at(3), 5);
    EXPECT_EQ(md.plottedObservables.size(), 1u);
    EXPECT_EQ(md.observableSpectraIds.size(), 1u);
    EXPECT_EQ(md.observableSpectraIds.at(7), 12);
    EXPECT_EQ(md.customWeightingOverrides.at(""), 2.5);
    // This field is text, so the stored double 1.5 is written out with six decimals.
    EXPECT_EQ(md.chi2Normalized, "1.500000");
    // A text under a numeric key counts as 0, even though it reads "3".
    EXPECT_EQ(md.eqStart, 0.0);
    // Larger than a signed 32-bit integer can hold, so it must be widened and not wrap to a
    // negative number.
    EXPECT_EQ(md.intValues.at("bigCount"), 4000000000LL);
    // The float is widened as it is; the result is not equal to the double 0.1.
    EXPECT_EQ(md.doubleValues.at("tenth"), static_cast<double>(0.1f));
    EXPECT_EQ(md.stringValues.at("note"), "hello");
    EXPECT_EQ(md.description, "a description");
    EXPECT_EQ(md.name, longName);
    // A stored 0 differs from a missing entry, which leaves the optional empty.
    EXPECT_EQ(md.seriesType, 0);
    EXPECT_FALSE(md.intValues.contains("seriesType"));
    EXPECT_FALSE(md.intValues.contains("obs-plot"));
}

TEST(ExperimentMetadataDecoding, ChiTextStaysText) {
    v2::HashTable t(64);
    t.putS("chi2Normalized", "0.25 ok");
    kinetics::ExperimentMetadata md;
    decodeMetadata(t, md);
    EXPECT_EQ(md.chi2Normalized, "0.25 ok");
}

}  // namespace
}  // namespace xcore::document
