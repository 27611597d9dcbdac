/*
 * Checks the plug-in's options record: import from an older options table, typed access to its
 * extensions, the folder keys that are backed by fields, and the way to JSON and back. Known keys
 * go to their fields and other "Mox_" keys to the extensions, where a read with the wrong type
 * acts as if the key were absent. An import resets the fields first, whereas reading JSON merges
 * into what the record already holds.
 */
#include "tovracore/config/mox_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "oxulib/table/zhashtable.h"
#include "tovracore/config/support/default_options_file.h"

namespace {

using nlohmann::json;

TEST(MoxConfig, ImportFromAnOptionsTable)
{
    ZHashTable table(64);
    table.putS("Mox_modelPath", "/p/*.mec");
    table.putS("varidomeSolid", "1");
    table.putS("varidomeFile", "v.txt");
    table.putS("Mox_Version", "2025.1");
    table.putS("Mox_skipTutorial", "1");
    table.putS("Mox_exportCols", "3");
    table.putS("copyPixels", "1");

    MoxConfig m;
    // Both fields are set to values the table lacks, to show that import does not keep what was
    // there before.
    m.varidomeCompact = true;
    m.lastMecLoaded = "/old.mec";
    m.importFromLegacy(table);
    EXPECT_EQ(m.modelPath, "/p/*.mec");
    EXPECT_TRUE(m.varidomeSolid);
    EXPECT_FALSE(m.varidomeCompact);  // absent: the default again
    EXPECT_TRUE(m.lastMecLoaded.empty());
    EXPECT_TRUE(m.findCyclesInReactions);  // absent: true
    EXPECT_EQ(m.varidomeFile, "v.txt");
    EXPECT_EQ(m.savedWithVersion, "2025.1");
    EXPECT_TRUE(m.skipTutorial);
    // The table's "copyPixels" has no "Mox_" prefix and belongs to the shell, so it must not be
    // counted here.
    EXPECT_EQ(m.extensions.size(), 1u);  // only the unnamed "Mox_" key
    EXPECT_EQ(m.getS("Mox_exportCols", ""), "3");

    table.putS("findCyclesInReactions", "0");
    // A second import into the same record: the text "0" now overrides the default of true, which
    // an absent key had left in place.
    m.importFromLegacy(table);
    EXPECT_FALSE(m.findCyclesInReactions);
}

TEST(MoxConfig, TypedReadsOfAnotherTypeReadAsAbsent)
{
    MoxConfig m;
    m.putI("Mox_n", 3);
    EXPECT_TRUE(m.has("Mox_n"));
    // Nothing is converted: the stored integer 3 is neither the text "3" nor the real 3.0, so both
    // reads give their fallback.
    EXPECT_EQ(m.getS("Mox_n", "dflt"), "dflt");
    EXPECT_EQ(m.getD("Mox_n", -1.0), -1.0);
    EXPECT_EQ(m.getI("Mox_n", 0), 3);
    m.putD("Mox_n", 0.5);  // the previous type does not matter
    EXPECT_EQ(m.getI("Mox_n", 7), 7);
    EXPECT_EQ(m.getD("Mox_n", 0.0), 0.5);
    m.putS("Mox_n", static_cast<const char*>(nullptr));
    // A null pointer is stored as an empty text. The key exists afterwards, so the typed read
    // gives "" and not an empty optional.
    EXPECT_EQ(m.getExtension<std::string>("Mox_n"), "");
    EXPECT_FALSE(m.has("Mox_absent"));
}

TEST(MoxConfig, RememberedFolderKeysReadTheirFields)
{
    MoxConfig m;
    // An empty field counts as unset and gives the caller's fallback; once filled, the same key
    // returns the field.
    EXPECT_EQ(m.getS("Mox_outputFitPath", "./"), "./");
    m.outputFitPath = "/Users/me/fits/*.fit";
    EXPECT_EQ(m.getS("Mox_outputFitPath", "./"), "/Users/me/fits/*.fit");
    // has() looks at the extensions alone, so a folder key kept in a field is not reported.
    EXPECT_FALSE(m.has("Mox_outputFitPath"));
    for (const char* key : {"Mox_modelPath", "Mox_rawdataPath", "Mox_outputDataPath", "Mox_outputFitPath",
                            "Mox_outputSimPath"})
        EXPECT_NE(m.folderField(key), nullptr) << key;
    // lastMecLoaded is a field as well, but not one of the remembered folders, so there is no
    // field pointer for its key.
    EXPECT_EQ(m.folderField("Mox_lastMecLoaded"), nullptr);
}

TEST(MoxConfig, ToJsonOfDefaultsHoldsTheEightBools)
{
    const json j = MoxConfig{}.toJson();
    EXPECT_EQ(j, configtest::defaultSection("mox"));
}

TEST(MoxConfig, FromJsonMergesExtensionsByJsonType)
{
    MoxConfig m;
    m.putS("Mox_keep", "kept");
    // The JSON below holds the same key as a number, which must replace both the text and its
    // type.
    m.putS("Mox_int", "was text");
    // Mox_huge lies above 2147483647, the largest 32-bit integer, but a double still holds it
    // exactly.
    m.fromJson(json::parse(R"({"modelPath":"/p/*.mec","autosave":true,"extra":1,"extensions":{
        "Mox_int":2,"Mox_real":2.5,"Mox_text":"t","Mox_bool":true,"Mox_null":null,"Mox_array":[1],
        "Mox_obj":{},"Mox_neg":-3,"Mox_huge":12345678901}})"));
    EXPECT_EQ(m.modelPath, "/p/*.mec");
    EXPECT_TRUE(m.autosave);
    EXPECT_EQ(m.getExtension<std::int32_t>("Mox_int"), 2);
    EXPECT_EQ(m.getExtension<double>("Mox_real"), 2.5);
    EXPECT_EQ(m.getExtension<std::string>("Mox_text"), "t");
    EXPECT_EQ(m.getExtension<bool>("Mox_bool"), true);
    EXPECT_EQ(m.getExtension<std::int32_t>("Mox_neg"), -3);
    // Beyond 32 bits: kept as a real, never wrapped into another number.
    EXPECT_EQ(m.getExtension<double>("Mox_huge"), 12345678901.0);
    EXPECT_EQ(m.getS("Mox_keep", ""), "kept");
    // Null, arrays and objects have no extension type and are skipped without an error; "extra"
    // stands outside "extensions" and is dropped.
    for (const char* key : {"Mox_null", "Mox_array", "Mox_obj", "extra"}) EXPECT_FALSE(m.has(key)) << key;

    MoxConfig n;
    // The fields are read in fromJson's own order: varidomeCompact is taken, modelPath throws on
    // the number, and autosave is not reached.
    EXPECT_THROW(n.fromJson(json::parse(R"({"varidomeCompact":true,"modelPath":7,"autosave":true})")),
                 json::type_error);
    EXPECT_TRUE(n.varidomeCompact);
    EXPECT_TRUE(n.modelPath.empty());
    EXPECT_FALSE(n.autosave);
}

TEST(MoxConfig, JsonRoundTripKeepsEveryField)
{
    MoxConfig m;
    // Every bool is set to the opposite of its default, which is true for findCyclesInReactions
    // alone. A field lost on the way would otherwise come back with the right value by chance.
    m.varidomeCompact = m.varidomeSolid = m.varidomeGrayscale = m.insertBoundaryFeatures = true;
    m.findCyclesInReactions = false;
    m.userDefault_thickLines = m.autosave = m.skipTutorial = true;
    m.rawdataPath = "/r/*.txt";
    m.lastMecLoaded = "/p/it's ü.mec";
    m.modelPath = "/p/*.mec";
    m.varidomeFile = "v";
    m.outputDataPath = "/d/*.txt";
    m.outputFitPath = "/f/*.fit";
    m.outputSimPath = "/s/*.txt";
    m.savedWithVersion = "2026.11.22-rc3";
    m.putI("Mox_i", -1);
    m.putD("Mox_d", 0.1);
    m.putS("Mox_s", "a \"b\"");
    m.extensions["Mox_b"] = false;
    MoxConfig back;
    // Goes through text and not just through the JSON object, so escaping and the printing of 0.1
    // are covered too.
    back.fromJson(json::parse(m.toJson().dump()));
    EXPECT_EQ(back.toJson(), m.toJson());
    // Compared directly as well, because JSON numbers can be equal although one is an integer and
    // the other a real.
    EXPECT_EQ(back.extensions, m.extensions);
}

}  // namespace
