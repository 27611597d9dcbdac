/*
 * Exercises a registry that ties names to variables by address: bounds, defaults, stepping, change
 * tracking, and saving and loading as text. Calls go through the registry, and the tests then look
 * at the variable itself to see the effect. The variables are static so that their addresses stay
 * valid while they are registered.
 */
#include "oxulib/runtime/zvars.h"

#include "oxulib/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each test registers under its own prefix and removes it afterwards.
class ZVars : public ::testing::Test {
protected:
    void TearDown() override { zVarsDel("t_"); }
};

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempPath()
{
    char tmpl[] = "/tmp/zvarsXXXXXX";
    // mkstemp creates the file and opens it; only the name is needed, so the descriptor is closed
    // at once. The caller removes the file.
    close(mkstemp(tmpl));
    return tmpl;
}

TEST_F(ZVars, SentinelRangesMeanUnbounded)
{
    static int a = 5;
    static int b = 250;
    // Both limits at these extremes mean no bounds at all; one real limit, as in the next call, is
    // enough to make a variable bounded.
    zVarsAdd("t_a", &a, -2147483646, 2147483646);
    zVarsAdd("t_b", &b, -2147483646, 100);
    EXPECT_EQ(zVarsLookup("t_a")->bounded, 0);
    ZVarPtr* vb = zVarsLookup("t_b");
    EXPECT_EQ(vb->bounded, 1);
    EXPECT_EQ(b, 100);  // clamped at once
    // The default is the value from before the clamp, 250 and not 100.
    EXPECT_EQ(vb->defaultVal, 250.0);
    vb->resetDefault();
    EXPECT_EQ(b, 250);  // the default is restored even outside the bounds
    zVarsBoundAll();
    EXPECT_EQ(b, 100);

    static float f = 1.0f;
    static double d = 2.0;
    static short s = 3;
    zVarsAdd("t_f", &f);
    zVarsAdd("t_d", &d);
    zVarsAdd("t_s", &s);
    EXPECT_EQ(zVarsLookup("t_f")->bounded, 0);
    EXPECT_EQ(zVarsLookup("t_d")->bounded, 0);
    EXPECT_EQ(zVarsLookup("t_s")->bounded, 0);
    EXPECT_EQ(zVarsLookup("t_s")->getPtrSize(), 2);
    EXPECT_EQ(zVarsLookup("t_missing"), nullptr);
}

TEST_F(ZVars, SetRoundsHalfUpAndClamps)
{
    static int i = 0;
    zVarsAdd("t_i", &i);
    ZVarPtr* v = zVarsLookup("t_i");
    // Halves go up, so -2.5 becomes -2 and not -3. Values beyond an int stop at its limits; the
    // smallest is written as a difference because 2147483648 is not an int literal.
    const std::pair<double, int> cases[] = {{2.5, 3}, {-2.5, -2}, {2.49, 2}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const auto& [in, out] : cases) {
        v->setFromDouble(in);
        EXPECT_EQ(i, out) << in;
    }
    static short s = 0;
    zVarsAdd("t_s", &s, -10, 10);
    zVarsSetFromDouble("t_s", 99.0);
    EXPECT_EQ(s, 10);
    // The sum 10 - 30.6 = -20.6 lies below the lower bound and ends at -10.
    zVarsLookup("t_s")->deltaFromDouble(-30.6);
    EXPECT_EQ(s, -10);
    static double d = 0.0;
    zVarsAdd("t_d", &d, -1.5, 1.5);
    zVarsSetFromDouble("t_d", 0.25);
    EXPECT_EQ(d, 0.25);
    zVarsSetFromDouble("t_d", 9.0);
    EXPECT_EQ(d, 1.5);
    zVarsSetFromDouble("t_unknown", 1.0);  // ignored
}

TEST_F(ZVars, ExponentialIncrementStaysInTheType)
{
    static int i = 0;
    zVarsAdd("t_i", &i);
    ZVarPtr* v = zVarsLookup("t_i");
    // The step comes from the current value and the argument gives only its direction: at 0 the
    // step is e^0 = 1, so -5 leads to -1.
    v->exponentialIncrement(-5);
    EXPECT_EQ(i, -1);
    i = 0;
    v->exponentialIncrement(0);
    EXPECT_EQ(i, 0);
    i = 2;
    v->exponentialIncrement(1);
    EXPECT_EQ(i, 9);  // 2 + e^2 = 9.39
    i = 30;  // e^30 is far beyond an int
    v->exponentialIncrement(1);
    EXPECT_EQ(i, 2147483647);
    static short s = 12;
    zVarsAdd("t_s", &s, -100, 100);
    // 12 + e^12 is about 162767, too large even for a short, so it must be limited before it is
    // stored.
    zVarsLookup("t_s")->exponentialIncrement(1);
    EXPECT_EQ(s, 100);
    static float f = 1.0f;
    zVarsAdd("t_f", &f);
    zVarsLookup("t_f")->exponentialIncrement(1);
    // Floating-point variables move by a fiftieth of the exponential: 1 + 2.718 / 50 = 1.054.
    EXPECT_FLOAT_EQ(f, static_cast<float>(1.0 + std::exp(1.0) / 50.0));
    // e^200 / 50 is about 1.4e85, far beyond the largest float, so the result has to be limited.
    f = 200.0f;
    zVarsLookup("t_f")->exponentialIncrement(1);
    EXPECT_TRUE(std::isfinite(f));
}

TEST_F(ZVars, FindResetDeleteAndChanged)
{
    static int za = 1;
    static int zb = 2;
    zVarsAdd("t_zoomB", &zb);
    zVarsAdd("t_zoomA", &za);
    // The index wraps around the number of matches: with two of them, 3 means entry 1.
    EXPECT_STREQ(zVarsFindMatch("t_zoom", 3), "t_zoomB");
    EXPECT_STREQ(zVarsFindMatch("t_zoom", 0), "t_zoomA");
    EXPECT_EQ(zVarsFindMatch("t_nothing", 0), nullptr);
    za = 10;
    zb = 20;
    EXPECT_EQ(zVarsResetMatching("t_zoom"), 2);
    EXPECT_EQ(za, 1);
    EXPECT_EQ(zb, 2);

    // After this a variable reports a change once, even if its value is the same. zVarsChanged
    // then remembers the value, so a repeated call gives 0 until the variable moves.
    zVarsChangedResetAll();
    EXPECT_EQ(zVarsChanged("t_zoomA t_zoomB"), 1);
    // Two spaces between names must not produce an empty name, which would not be found.
    EXPECT_EQ(zVarsChanged("t_zoomA  t_zoomB"), 0);
    za = 5;
    EXPECT_EQ(zVarsChanged("t_zoomA"), 1);
    zVarsChangedResetAll();
    EXPECT_EQ(zVarsChanged("t_zoomB"), 1);
    const ScratchDir scratch;
    // An unknown name ends the program here, whereas zVarsSetFromDouble ignores one.
    EXPECT_DEATH((scratch.enter(), zVarsChanged("t_unknownVar")), "varPtr");

    ZVarPtr* v = zVarsLookup("t_zoomA");
    v->updateCopy();
    EXPECT_EQ(v->copiesAreDifferent(), 0);
    za = 6;
    EXPECT_EQ(v->copiesAreDifferent(), 1);

    zVarsSetAdjustLinMode("t_zoomA", 0.5);
    EXPECT_EQ(v->adjustMode, 1);
    EXPECT_EQ(v->linIncrement, 0.5);
    zVarsSetAdjustExpMode("t_zoomA", 10.0);
    EXPECT_EQ(v->adjustMode, 0);

    // Compared as a difference, since the registry may hold variables from elsewhere.
    const int before = zVarsCount();
    zVarsDel("t_zoomA");
    EXPECT_EQ(zVarsCount(), before - 1);
    EXPECT_EQ(zVarsLookup("t_zoomA"), nullptr);
}

TEST_F(ZVars, TextForms)
{
    static float speed = 1.0f;
    static int count = 7;
    zVarsAdd("t_speed", &speed);
    zVarsAdd("t_count", &count, 0, 100);
    std::string value;
    zVarsSprintValOnly(value, "t_speed");
    EXPECT_EQ(value, "1.00e+00");
    // An unknown name leaves the string untouched, so the earlier text is still there.
    zVarsSprintValOnly(value, "t_none");
    EXPECT_EQ(value, "1.00e+00");

    std::string line;
    zVarsLookup("t_count")->makeTabLine(line);
    EXPECT_EQ(line.substr(0, 9), "t_count\t1");
    EXPECT_EQ(line.substr(line.size() - 4), "\t7\r\n");

    const std::string plain = tempPath();
    const std::string macro = tempPath();
    ASSERT_EQ(zVarsSave(plain.c_str(), 0), 1);
    ASSERT_EQ(zVarsSave(macro.c_str(), 1), 1);
    const std::string p = fileText(plain);
    EXPECT_LT(p.find("t_speed = 1.00e+00\n"), p.find("t_count = 7\n"));  // registration order
    const std::string m = fileText(macro);
    EXPECT_NE(m.find("ZVAR( float, t_speed, 1.00e+00 );\n"), std::string::npos);
    EXPECT_NE(m.find("ZVARB( int, t_count, 7, 0, 100 );\n"), std::string::npos);

    // Both values are moved away first, so the load has something to restore.
    speed = 3.0f;
    count = 1;
    ASSERT_EQ(zVarsLoad(plain.c_str()), 1);
    EXPECT_EQ(speed, 1.0f);
    EXPECT_EQ(count, 7);
    unlink(plain.c_str());
    unlink(macro.c_str());
}

TEST_F(ZVars, LoadReadsNumbersAndClamps)
{
    static int count = 0;
    static double scale = 0.0;
    zVarsAdd("t_count", &count, 0, 100);
    zVarsAdd("t_scale", &scale);
    const std::string path = tempPath();
    const std::string longName(300, 'n');
    // The stream is a temporary and closes here, before the load opens the file. The input covers
    // a tab and spaces around the equals sign, an overlong name, and text behind a number: 500 is
    // cut to the bound of 100, and -2.5e1x reads as -25.
    std::ofstream(path) << "ZVAR( int, t_count, 5 );\n"
                        << longName << " = 4\n"
                        << "t_count\t=  500 trailing\n"
                        << "t_scale=-2.5e1x"
                        ;
    ASSERT_EQ(zVarsLoad(path.c_str()), 1);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(scale, -25.0);  // last line without a line end still read
    // Opened before the file is rewritten: rewriting keeps the same file, and nothing has been
    // read yet, so this stream sees the new content.
    std::FILE* f = std::fopen(path.c_str(), "r");
    scale = 0.0;
    count = 0;
    std::ofstream(path) << "t_count = 9\n--end\nt_scale = 1\n";
    // Reading stops at the given end line, so t_scale behind it keeps its 0. The stream stays open
    // and is the caller's to close.
    EXPECT_EQ(zVarsLoad(f, "--end"), 1);
    std::fclose(f);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(scale, 0.0);
    EXPECT_EQ(zVarsLoad("/nonexistent/vars.txt"), 0);
    unlink(path.c_str());
}

} // namespace
