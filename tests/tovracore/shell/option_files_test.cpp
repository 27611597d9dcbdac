/*
 * Checks how option entries take effect: a name starting with key_ yields a key to bind, while
 * applyOptionsTable sends values to registered variables and key entries to
 * ZUI::globalKeyBindings. The second test starts from option text, so zConfigParse is part of the
 * path it covers.
 */
#include "tovracore/shell/option_files.h"

#include <gtest/gtest.h>

#include "oxulib/config/zconfig.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/zui/zui.h"

namespace {

TEST(OptionFilesTest, KeyOptionsNameTheKeyTheyBind) {
    EXPECT_EQ(optionKeyBinding("key_f5"), "f5");
    EXPECT_EQ(optionKeyBinding("key_ctrl"), "ctrl");
    // The longest run of letters and digits: the rest of the key is not part of the name.
    EXPECT_EQ(optionKeyBinding("key_alt_x"), "alt");
    // An empty result means there is no key to bind: nothing follows the prefix, or the prefix is
    // missing or differs in case.
    EXPECT_EQ(optionKeyBinding("key_"), "");
    EXPECT_EQ(optionKeyBinding("key"), "");
    EXPECT_EQ(optionKeyBinding("Key_f5"), "");
    EXPECT_EQ(optionKeyBinding("pluginPath_mox"), "");
}

TEST(OptionFilesTest, TheTableSetsVariablesAndBindsKeys) {
    // Static because zVarsAdd receives their addresses, which must stay valid after the test
    // returns.
    static double gain = 1.0;
    static int steps = 3;
    static bool registered = (zVarsAdd("Optionstest_gain", &gain), zVarsAdd("Optionstest_steps", &steps, 0, 5), true);
    (void)registered;
    ZHashTable table(16);
    zConfigParse("Optionstest_gain = 2.5e3\n"
                 "Optionstest_steps = 9\n"
                 "key_f7 = type=ZUISet key=hidden toggle=1 toZUI=fpsGraph\n"
                 "pluginPath_mox = plugins/mox/\n",
                 &table);
    applyOptionsTable(table);
    EXPECT_DOUBLE_EQ(gain, 2500.0);
    EXPECT_EQ(steps, 5);  // clamped to the variable's bounds
    EXPECT_STREQ(ZUI::globalKeyBindings.getS("f7", ""), "type=ZUISet key=hidden toggle=1 toZUI=fpsGraph");
}

}  // namespace
