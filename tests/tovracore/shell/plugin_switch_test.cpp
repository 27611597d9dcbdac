/*
 * Drives plug-in switching with two plug-ins registered during static initialization, whose
 * callbacks write to one shared log. A request only stores a name in newPlugin; pluginMaintain
 * later makes the switch and updates curPlugin, so the tests call them in turn. Other tests cover
 * the choice buttons built from the registered names and the pick of the startup plug-in.
 * curPlugin and newPlugin are globals, so the tests that change them leave them empty.
 */
#include "tovracore/shell/plugin_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "oxulib/files/user_folder.h"
#include "oxulib/platform/zplugin.h"
#include "oxulib/widgets/zui_widgets.h"
#include "tovracore/shell/app_shell.h"

namespace {

// A function-local static is built on first use, so the log exists whenever a callback writes to
// it.
std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

void alphaStartup() { calls().push_back("alpha startup"); }
void alphaShutdown() { calls().push_back("alpha shutdown"); }
void betaStartup() { calls().push_back("beta startup"); }

// Globals of one file are initialized from top to bottom, so the tables must stand above the
// registrations that take their addresses.
ZHashTable alphaTable(8);
ZHashTable betaTable(8);
ZPluginRegister alphaRegistration("alpha", &alphaTable);
ZPluginExportRegister alphaName("name", "alpha", &alphaTable);
ZPluginExportRegister alphaStart("startup", &alphaStartup, &alphaTable);
ZPluginExportRegister alphaStop("shutdown", &alphaShutdown, &alphaTable);
ZPluginRegister betaRegistration("beta", &betaTable);
ZPluginExportRegister betaName("name", "beta", &betaTable);
ZPluginExportRegister betaStart("startup", &betaStartup, &betaTable);

TEST(PluginChoiceTest, KeyBindingsRunFromFiveOneOnward) {
    std::vector<std::string> keys;
    // The binding counts in tenths from 5.1, so index i gives 51 + i tenths: index 9 gives 60,
    // written 6.0 and not 5.10, and index 19 gives 70, written 7.0.
    for (int i = 0; i < 11; ++i) keys.push_back(pluginChoiceKeyBinding(i));
    EXPECT_EQ(keys, (std::vector<std::string>{"5.1", "5.2", "5.3", "5.4", "5.5", "5.6", "5.7", "5.8", "5.9", "6.0",
                                              "6.1"}));
    EXPECT_EQ(pluginChoiceKeyBinding(19), "7.0");
    // Twenty buttons still fit in two columns; the twenty-first opens a third.
    EXPECT_EQ(pluginChoiceColumns(20), 2);
    EXPECT_EQ(pluginChoiceColumns(21), 3);
}

TEST(PluginSwitchTest, RequestsOfTheRunningEmptyOrOverlongNamesAreIgnored) {
    std::strcpy(curPlugin, "alpha");
    newPlugin.clear();
    requestPluginChange("alpha");
    requestPluginChange("");
    EXPECT_EQ(newPlugin, "");
    // Too long for curPlugin: refused whole, never cut to a shorter name.
    const std::string overlong(sizeof curPlugin, 'p');
    requestPluginChange(overlong.c_str());
    EXPECT_EQ(newPlugin, "");
    // One character fewer leaves room for the terminating zero, so this is the longest name that
    // is accepted.
    const std::string longest(sizeof curPlugin - 1, 'p');
    requestPluginChange(longest.c_str());
    EXPECT_EQ(newPlugin, longest);
    // Not registered: it stays pending and nothing switches.
    EXPECT_FALSE(pluginMaintain());
    EXPECT_EQ(newPlugin, longest);
    EXPECT_STREQ(curPlugin, "alpha");
    curPlugin[0] = '\0';
    newPlugin.clear();
}

TEST(PluginSwitchTest, TheRunningPluginShutsDownBeforeTheNextStarts) {
    zuiWidgetsRegister();
    ZUI* view = ZUI::factory("pluginPanel", "ZUIPluginView");
    ZUI* extra = ZUI::factory("pluginExtraZUI", "ZUIPanel");
    // This child checks that a switch empties pluginExtraZUI, so the next plug-in does not inherit
    // widgets from the one before.
    ZUI::factory("leftover", "ZUIPanel")->attachTo(extra);
    calls().clear();
    curPlugin[0] = '\0';

    requestPluginChange("alpha");
    EXPECT_TRUE(pluginMaintain());
    requestPluginChange("beta");
    EXPECT_TRUE(pluginMaintain());
    // The switch used up the request, so another call has nothing to do.
    EXPECT_FALSE(pluginMaintain());

    // The first switch logs no shutdown because curPlugin was empty then; the second must stop
    // alpha before beta starts.
    EXPECT_EQ(calls(), (std::vector<std::string>{"alpha startup", "alpha shutdown", "beta startup"}));
    EXPECT_STREQ(curPlugin, "beta");
    EXPECT_STREQ(view->getS("plugin", ""), "beta");
    EXPECT_EQ(extra->headChild, nullptr);
    EXPECT_EQ(newPlugin, "");
    view->die();
    extra->die();
    ZUI::zuiGarbageCollect();
    curPlugin[0] = '\0';
}

TEST(PluginChoiceTest, OneButtonPerPluginButNull) {
    zuiWidgetsRegister();
    // Static because the registration holds on to plug-in data that nothing here unregisters when
    // the test ends.
    static ZHashTable nullTable(8);
    static ZPluginRegister nullRegistration("null", &nullTable);
    ZUI* panel = ZUI::factory("pluginButtonPanel", "ZUIPanel");
    buildPluginChoiceButtons();
    std::vector<std::string> texts;
    std::vector<std::string> keys;
    for (ZUI* b = panel->headChild; b; b = b->next) {
        texts.emplace_back(b->getS("text", ""));
        keys.emplace_back(b->getS("keyBinding", ""));
        EXPECT_STREQ(b->getS("group", ""), "pluginChoiceButtons");
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"5.1", "5.2"}));
    EXPECT_STREQ(panel->headChild->getS("sendMsg", ""), "type=PluginChange which=alpha");
    EXPECT_EQ(panel->getI("table_cols", 0), 2);
    panel->die();
    ZUI::zuiGarbageCollect();
}

TEST(StartupPluginTest, CommandLineThenOptionThenFirstRegistered) {
    EXPECT_EQ(chooseStartupPlugin("beta", "alpha"), "beta");
    // Just one leading underscore is dropped, whether the name comes from the option or the
    // command line: _alpha gives alpha, but __x gives _x.
    EXPECT_EQ(chooseStartupPlugin("", "_alpha"), "alpha");
    EXPECT_EQ(chooseStartupPlugin("__x", ""), "_x");
    const std::vector<std::string> names = registeredPluginNames();
    // With both sources empty, any registered name passes, so the check does not depend on the
    // order of registration.
    EXPECT_NE(std::find(names.begin(), names.end(), chooseStartupPlugin("", "")), names.end());
}

}  // namespace
