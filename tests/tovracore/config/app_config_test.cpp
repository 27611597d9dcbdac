/*
 * Checks the shell's options record in both directions: filled from an older options table,
 * written to JSON and read back from JSON. Keys without a field of their own land in the
 * extensions map with their type, while keys that belong to the plug-in section are left to that
 * section's own import. Reading JSON is not all-or-nothing, so the tests also pin down which
 * fields are already changed when a bad member throws.
 */
#include "tovracore/config/app_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "oxulib/table/zhashtable.h"
#include "tovracore/config/support/default_options_file.h"

namespace {

using nlohmann::json;

TEST(AppConfig, ImportFromAnOptionsTable)
{
    ZHashTable table(64);
    table.putS("startupPlugin", "mox");
    table.putS("copyPixels", "1");
    table.putS("fullscreen", "1");
    table.putS("pluginPath_mox", "plugins/mox/");
    table.putS("Mox_whatever", "plug-in's");
    table.putS("varidomeFile", "v.txt");
    table.putS("findCyclesInReactions", "0");
    table.putI("anInt", -4);
    table.putU("anUnsigned", 7u);
    table.putD("aReal", 2.5);
    table.putL("aLong", 1LL << 40);
    table.putF("aFloat", 1.5f);

    AppConfig c;
    c.displayOptimize = true;  // absent key: back to the default
    // Import resets the fields but merges into the extensions: this entry has no counterpart in
    // the table and must survive.
    c.extensions["kept"] = true;
    c.importFromLegacy(table);
    EXPECT_EQ(c.startupPlugin, "mox");
    EXPECT_TRUE(c.fullscreen);
    EXPECT_FALSE(c.displayOptimize);
    // Texts of option files stay texts: the int lookup of "copyPixels" is empty.
    EXPECT_EQ(c.getExtension<std::int32_t>("copyPixels"), std::nullopt);
    EXPECT_EQ(c.getS("copyPixels", "none"), "1");
    EXPECT_EQ(c.getPluginPath("mox"), "plugins/mox/");
    // An empty plug-in name must not match a key that consists of the prefix alone.
    EXPECT_EQ(c.getPluginPath(""), std::nullopt);
    EXPECT_EQ(c.getPluginPath("other"), std::nullopt);
    EXPECT_EQ(c.getExtension<std::int32_t>("anInt"), -4);
    // The unsigned 7 is read back as a signed 32-bit integer, the one integer type the extensions
    // are asked for here.
    EXPECT_EQ(c.getExtension<std::int32_t>("anUnsigned"), 7);
    EXPECT_EQ(c.getExtension<double>("aReal"), 2.5);
    EXPECT_EQ(c.getExtension<bool>("kept"), true);
    // Keys of either section's fields and "Mox_" keys are not the shell's.
    for (const char* key : {"startupPlugin", "fullscreen", "Mox_whatever", "varidomeFile", "findCyclesInReactions",
                            "aLong", "aFloat"})
        EXPECT_EQ(c.extensions.count(key), 0u) << key;
    // The plug-in section is imported by its own call.
    EXPECT_TRUE(c.mox.findCyclesInReactions);
    EXPECT_TRUE(c.mox.varidomeFile.empty());
}

TEST(AppConfig, ToJsonWritesBoolsAlwaysAndTheRestWhenSet)
{
    AppConfig c;
    EXPECT_EQ(c.toJson(), configtest::defaultSection("app"));
    c.startupPlugin = "mox";
    c.extensions["copyPixels"] = std::int32_t{1};
    c.extensions["scale"] = 0.75;
    c.extensions["pluginPath_mox"] = std::string("plugins/mox/");
    c.extensions["flag"] = true;
    const json j = c.toJson();
    EXPECT_EQ(j["startupPlugin"], "mox");
    // The type is checked apart from the value, because JSON numbers compare equal across integer
    // and real: 1 equals 1.0.
    EXPECT_TRUE(j["extensions"]["copyPixels"].is_number_integer());
    EXPECT_TRUE(j["extensions"]["scale"].is_number_float());
    EXPECT_EQ(j["extensions"], json::parse(R"({"copyPixels":1,"scale":0.75,"pluginPath_mox":"plugins/mox/",
                                               "flag":true})"));
}

TEST(AppConfig, FromJsonStopsAtAMistypedMember)
{
    AppConfig c;
    c.displayOptimize = false;
    // The members are read in fromJson's own order, not the text's: the parsed object sorts its
    // keys, which would put "displayOptimize" ahead of "startupPlugin". The number 1 is not
    // accepted as a bool.
    EXPECT_THROW(c.fromJson(json::parse(R"({"startupPlugin":"mox","displayOptimize":1,"fullscreen":true})")),
                 json::type_error);
    EXPECT_EQ(c.startupPlugin, "mox");  // taken before the bad member
    EXPECT_FALSE(c.displayOptimize);
    EXPECT_FALSE(c.fullscreen);         // after it: not reached

    AppConfig d;
    d.fromJson(json::parse("[1, 2]"));  // not an object: nothing
    // Unknown members are not moved into the extensions, and an "extensions" member that is no
    // object is passed over without an error.
    d.fromJson(json::parse(R"({"unknown": 3, "extensions": [1]})"));
    EXPECT_TRUE(d.extensions.empty());
}

TEST(AppConfig, InstanceIsOneRecord)
{
    EXPECT_EQ(&AppConfig::instance(), &AppConfig::instance());
    EXPECT_EQ(&AppConfig::instance().mox, &AppConfig::instance().mox);
}

}  // namespace
