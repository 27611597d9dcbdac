/*
 * Registers one plug-in through static objects, then checks that enumeration finds it once with
 * its exported values and that a later registration under the same name takes over.
 */
#include "oxulib/platform/zplugin.h"

#include <gtest/gtest.h>

namespace {

int startupCalls = 0;
void startup()
{
    ++startupCalls;
}

// The table is built on first use, so it exists when the static registrars below need it.
ZHashTable& moxProperties()
{
    static ZHashTable table;
    return table;
}

// Registered at static initialisation, as a plug-in does.
ZPluginExportRegister exportName("name", "mox", &moxProperties());
ZPluginExportRegister exportStartup("startup", startup, &moxProperties());
ZPluginRegister registerMox("mox", &moxProperties());

TEST(PluginRegistry, EnumeratesEachPluginOnce)
{
    // Enumeration starts from -1, and each call moves the index on.
    int index = -1;
    ZHashTable* props = nullptr;
    int found = 0;
    while (zPluginEnum(index, props)) {
        ++found;
        ASSERT_EQ(props, &moxProperties());
        EXPECT_STREQ(zPlugins->getKey(index), "mox");
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(zPluginEnum(index, props), 0);

    EXPECT_STREQ(props->getS("name"), "mox");
    auto fn = reinterpret_cast<void (*)()>(props->getp("startup"));
    ASSERT_NE(fn, nullptr);
    fn();
    EXPECT_EQ(startupCalls, 1);
}

TEST(PluginRegistry, LaterRegistrationReplaces)
{
    ZHashTable other;
    ZPluginRegister again("mox", &other);
    EXPECT_EQ(zPlugins->getp("mox"), &other);
    // Puts the first table back before the local one is destroyed; otherwise the registry would
    // keep a dangling pointer.
    ZPluginRegister restore("mox", &moxProperties());
    EXPECT_EQ(zPlugins->getp("mox"), &moxProperties());
}

} // namespace
