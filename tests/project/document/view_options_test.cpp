/*
 * Checks that integer options can be reached by name, filled from text or from a v2::HashTable,
 * and stored back. The tests compare single fields or the whole object with a fresh ViewOptions{}.
 * Reading a table begins from the defaults, so earlier values do not survive it.
 */
#include "project/document/view_options.h"

#include <gtest/gtest.h>

namespace {

using xcore::ViewOptions;

TEST(ViewOptions, NamesReachTheirIntegersAndNothingElse) {
    ViewOptions v;
    EXPECT_EQ(v.getI("maximizePlotId", 7), -1);
    EXPECT_EQ(v.getI("uiSection_Model", 7), 1);
    // Names match by exact case, so this one counts as unknown and the fallback 7 comes back.
    EXPECT_EQ(v.getI("uisection_model", 7), 7);
    EXPECT_EQ(v.getI("unknown", 7), 7);
    EXPECT_TRUE(v.has("showRepoTraces"));
    EXPECT_FALSE(v.has("showRepoTrace"));
    v.putI("unknown", 3);
    EXPECT_EQ(v, ViewOptions{});
    v.putI("repoShowSpectraSVD", 4);
    EXPECT_EQ(v.repoShowSpectraSVD, 4);
    v.clear();
    EXPECT_EQ(v, ViewOptions{});
}

TEST(ViewOptions, TextTakesItsLeadingInteger) {
    struct Case {
        const char* text;
        int want;
    };
    // Leading blanks and a sign are accepted and parsing stops at the first non-digit, so "0x10"
    // gives 0, not 16.
    const Case cases[] = {{" 42abc", 42}, {"0x10", 0}, {nullptr, 0}, {"-3", -3}, {"+8", 8}, {"", 0}, {"x1", 0}};
    for (const Case& c : cases) {
        ViewOptions v;
        v.putS("continuousSim", c.text);
        EXPECT_EQ(v.continuousSim, c.want) << (c.text ? c.text : "(none)");
    }
}

TEST(ViewOptions, TableValuesAreTakenByTheirStoredType) {
    v2::HashTable t(64);
    t.putD("uiSection_Model", 0.9);
    // A blob is not taken as a number: the field keeps its default 1 instead of becoming 9.
    const std::uint8_t blob[4] = {9, 0, 0, 0};
    t.putB("uiSection_Project", blob, 4);
    t.putS("maximizePlotId", " 17 plots");
    // Only the low 32 bits survive, so 5 * 2^32 + 6 arrives as 6.
    t.putL("maximizePlotType", (5LL << 32) + 6);
    t.putF("normalizeData", -2.5f);
    t.putU("showRepoTraces", 3u);
    ViewOptions v;
    v.continuousSim = 0;  // reset by reading
    v.fromHashTable(t);
    EXPECT_EQ(v.uiSection_Model, 0);
    EXPECT_EQ(v.uiSection_Project, 1);
    EXPECT_EQ(v.maximizePlotId, 17);
    EXPECT_EQ(v.maximizePlotType, 6);
    EXPECT_EQ(v.normalizeData, -2);
    EXPECT_EQ(v.showRepoTraces, 3);
    EXPECT_EQ(v.continuousSim, 1);

    v2::HashTable empty(64);
    v.fromHashTable(empty);
    EXPECT_EQ(v, ViewOptions{});
}

TEST(ViewOptions, TableRoundTripKeepsAllTwentyFive) {
    ViewOptions v;
    int i = 100;
    // Each key gets its own value, 100 to 124, so two swapped keys would show.
    for (std::string_view key : ViewOptions::keys()) v.putI(key, i++);
    v2::HashTable t(64);
    v.toHashTable(t);
    EXPECT_EQ(t.activeCount(), ViewOptions::kCount);
    ViewOptions back;
    back.fromHashTable(t);
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.showRepoTraces, 124);
}

}  // namespace
