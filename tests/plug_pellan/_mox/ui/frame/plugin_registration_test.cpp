// The plug-in registers itself when the program loads: its exports and the
// message handlers the frame takes.

#include <gtest/gtest.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/platform/zplugin.h"

// Nothing here registers the plug-in, so its entry must already be in zPlugins when the test body
// runs. The entry is itself a hash table that holds the name as a string and each entry point as a
// pointer.
TEST(PluginRegistration, MoxExportsItsEntryPoints)
{
    // The table is used on the next line, so a null has to end the test here.
    ASSERT_NE(zPlugins, nullptr);
    ZHashTable* mox = static_cast<ZHashTable*>(zPlugins->getp("mox"));
    ASSERT_NE(mox, nullptr);
    EXPECT_STREQ(mox->getS("name"), "mox");
    for (const char* name : {"startup", "shutdown", "update", "handleMsg", "busy"})
        EXPECT_NE(mox->getp(name), nullptr) << name;
}

// This only asks whether a handler exists for each type. No message is sent, so no simulation or
// shutdown is set off.
TEST(PluginRegistration, TheSimulationCycleAndPythonStatusHandlersAreRegistered)
{
    for (const char* type :
         {"Mox_ModelDirty", "Mox_DataSimComplete", "Mox_ExpValueEdited", "Mox_ExpValueTwiddled",
          "Mox_ModelValueEdited", "Mox_ModelValueTwiddled", "Mox_suspendCalculationToggle",
          "Mox_batchEditRateConstants", "Mox_Autotest", "Mox_Shutdown", "Python_UpdateStatusButton",
          "Mox_ShowPythonStatus"})
        EXPECT_TRUE(zMsgHasHandler(type)) << type;
}

// Scaling and offset each need their fit, apply and revert messages.
TEST(PluginRegistration, TheSeriesScalingAndOffsetHandlersAreRegistered)
{
    for (const char* type : {"Mox_FitSeriesWithScaling", "Mox_FitSeriesWithOffset", "Mox_ApplyScaleFactor",
                             "Mox_RevertScaleFactor", "Mox_ApplyOffsetFactor", "Mox_RevertOffsetFactor"})
        EXPECT_TRUE(zMsgHasHandler(type)) << type;
}
