/*
 * Checks how view options are read from a ZHashTable and a v2::HashTable. One set of entries with
 * mixed value types goes into either table, directly or through copyOptionsTable, and each read
 * must give the same integers. Targets are filled with 77 first, so an option the reader fails to
 * reset shows up.
 */
#include "project/document/view_options.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/io/tables/options_table_copy.h"
#include "plug_pellan/_mox/io/tables/view_options_zhashtable.h"

namespace {

using xcore::ViewOptions;

// The same entries written into either table kind.
template <class Table>
void fillCases(Table& t) {
    t.putD("uiSection_Model", 0.9);
    const std::uint8_t blob[4] = {9, 0, 0, 0};
    t.putB("uiSection_Project", blob, 4);
    // Leading space is skipped and parsing stops at the first non-digit: " 42abc" reads as 42, and
    // "0x10" as 0.
    t.putS("continuousSim", " 42abc");
    t.putS("repoShowData2d", "0x10");
    // Only the low 32 bits survive, so 5 * 2^32 + 6 reads as 6.
    t.putL("maximizePlotType", (std::int64_t{5} << 32) + 6);
    t.putL("maximizePlotId", -2);
    // Fractions are cut toward zero, not floored: -2.7 gives -2.
    t.putF("normalizeData", -2.7f);
    t.putU("showRepoTraces", 3u);
    t.putI("repoShowSpectraSVD", -9);
    t.putI("uisection_datafit", 5);  // keys compare exactly
    t.putI("unrelated", 8);
}

void expectCases(const ViewOptions& v) {
    // Options not set below must come back as defaults, including uiSection_Project, whose entry
    // is a blob.
    ViewOptions want;
    want.uiSection_Model = 0;
    want.continuousSim = 42;
    want.repoShowData2d = 0;
    want.maximizePlotType = 6;
    want.maximizePlotId = -2;
    want.normalizeData = -2;
    want.showRepoTraces = 3;
    want.repoShowSpectraSVD = -9;
    EXPECT_EQ(v, want);
}

ViewOptions dirtied() {
    ViewOptions v;
    for (std::string_view key : ViewOptions::keys()) v.putI(key, 77);
    return v;
}

TEST(ViewOptionsFromTables, BothTableKindsGiveTheSameValues) {
    ZHashTable shell(64);
    shell.setThreadSafe(1);
    fillCases(shell);
    ViewOptions fromShell = dirtied();
    mox::viewOptionsFromHashTable(fromShell, shell);
    expectCases(fromShell);

    v2::HashTable core(64);
    fillCases(core);
    ViewOptions fromCore = dirtied();
    fromCore.fromHashTable(core);
    expectCases(fromCore);

    v2::HashTable copied(64);
    mox::copyOptionsTable(shell, copied);
    ViewOptions fromCopy = dirtied();
    fromCopy.fromHashTable(copied);
    expectCases(fromCopy);
}

TEST(ViewOptionsFromTables, AnEmptyTableGivesTheDefaults) {
    ViewOptions v = dirtied();
    mox::viewOptionsFromHashTable(v, ZHashTable(64));
    EXPECT_EQ(v, ViewOptions{});
}

TEST(ViewOptionsFromTables, WrittenToTheCoreTableAndReadFromTheShellsAllTwentyFiveReturn) {
    ViewOptions v;
    // Each key gets a different value, so options swapped between keys would fail the comparison.
    int i = -12;
    for (std::string_view key : ViewOptions::keys()) v.putI(key, i++);
    v2::HashTable core(64);
    v.toHashTable(core);
    ZHashTable shell(64);
    mox::copyOptionsTable(core, shell);
    ViewOptions back;
    mox::viewOptionsFromHashTable(back, shell);
    EXPECT_EQ(back, v);
}

}  // namespace
