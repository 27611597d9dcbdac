/*
 * Copies option tables between ZHashTable and v2::HashTable in both directions and checks that no
 * entry is lost, changed or left over. Both entriesOf overloads turn a table into a sorted list of
 * typed byte entries, so tables of the two classes can be compared with ==. The first test sends
 * one filled table through the core table, its packed block and back; the second checks which
 * table frees a pointer they both hold.
 */
#include "plug_pellan/_mox/io/tables/options_table_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "plug_pellan/_mox/io/tables/zhashtable_entries.h"

namespace {

struct Entry {
    int type;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> value;
    bool operator==(const Entry&) const = default;
    // Key comes first and type and value break ties, which gives a total order consistent with ==.
    bool operator<(const Entry& o) const { return std::tie(key, type, value) < std::tie(o.key, o.type, o.value); }
};

std::vector<std::uint8_t> bytes(const void* p, int n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    // The range is taken by length, so inner NULs stay in the copy and n = 0 gives an empty
    // vector.
    return {b, b + n};
}

std::vector<Entry> entriesOf(const ZHashTable& t) {
    std::vector<Entry> out;
    mox::forEachEntry(t, [&](const char* key, int keyLength, int type, const char* value, int valueLength) {
        out.push_back({type, bytes(key, keyLength), bytes(value, valueLength)});
    });
    // Sorting takes the walk order out of the comparison; only the set of entries counts.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Entry> entriesOf(v2::HashTable& t) {
    std::vector<Entry> out;
    v2::HashWalk walk(t);
    while (walk.next()) out.push_back({walk.type, bytes(walk.key, walk.keyLength), bytes(walk.value, walk.valueLength)});
    std::sort(out.begin(), out.end());
    return out;
}

// Every stored type, a key that is not text (an inner NUL, no final NUL), a
// text stored without its NUL and an empty blob.
void fillEveryType(ZHashTable& t) {
    t.putI("s32", -7);
    t.putU("u32", 0xfffffff0u);
    // This is -1099511627779, which does not fit in 32 bits, so a narrowing copy would change it.
    t.putL("s64", -(std::int64_t{1} << 40) - 3);
    t.putF("flt", 1.25f);
    t.putD("dbl", -0.1);
    t.putS("txt", " 42abc");
    const std::uint8_t blob[5] = {0, 1, 0, 255, 7};
    t.putB("blob", blob, 5);
    const std::uint8_t binaryKey[5] = {'k', 0, 2, 0, 9};
    t.bputI(binaryKey, 5, 42);
    t.bputB("bare", -1, "abc", 3, zhSTR);
    t.bputB("empty", -1, "", 0, zhBIN);
}

TEST(CopyOptionsTable, EveryEntryRoundTripsThroughTheCoreTableAndItsPackedForm) {
    ZHashTable original(64);
    original.setThreadSafe(1);  // the walk must hold the lock
    fillEveryType(original);
    const std::vector<Entry> want = entriesOf(original);
    // Ten puts under ten different keys. Without this count, a walk that found nothing would let
    // the later comparisons pass on empty lists.
    ASSERT_EQ(want.size(), 10u);

    v2::HashTable core(64);
    // Put in before the copy so that a merge would show: it would leave eleven entries, not the
    // ten in want.
    core.putI("stale", 1);
    mox::copyOptionsTable(original, core);
    EXPECT_EQ(entriesOf(core), want);

    v2::HashTable unpacked(64);
    const std::vector<std::uint8_t> block = v2::pack(core);
    ASSERT_EQ(v2::unpack(block, unpacked), static_cast<int>(block.size()));
    // The values keep their meaning, not only their bytes.
    EXPECT_EQ(unpacked.getType("s32"), v2::zhS32);
    EXPECT_EQ(unpacked.getI("s32"), -7);
    EXPECT_EQ(unpacked.getU("u32"), 0xfffffff0u);
    EXPECT_EQ(unpacked.getL("s64"), -(std::int64_t{1} << 40) - 3);
    EXPECT_EQ(unpacked.getF("flt"), 1.25f);
    EXPECT_EQ(unpacked.getD("dbl"), -0.1);
    EXPECT_STREQ(unpacked.getS("txt"), " 42abc");

    ZHashTable back(64);
    back.putS("stale", "gone after the copy");
    mox::copyOptionsTable(unpacked, back);
    EXPECT_EQ(entriesOf(back), want);
    EXPECT_EQ(back.getI("s32"), -7);
    EXPECT_EQ(back.getD("dbl"), -0.1);
    EXPECT_FALSE(back.has("stale"));
}

TEST(CopyOptionsTable, AnOwnedPointerKeepsItsTypeButOnlyTheSourceFreesIt) {
    // Under AddressSanitizer a second owner shows as a double free, and a copy
    // freeing early as a use after free.
    {
        ZHashTable source(64);
        auto* block = static_cast<char*>(std::malloc(16));
        source.putP("owned", block, 1);
        {
            v2::HashTable core(64);
            mox::copyOptionsTable(source, core);
            EXPECT_EQ(core.getType("owned"), v2::zhPFR);
            EXPECT_EQ(core.getp("owned"), block);
        }
        // The inner table is gone by now, so this write touches freed memory if its destructor
        // released the block. The source then frees the block at the end of its own scope.
        std::memset(block, 1, 16);
    }
    {
        // The same check in the other direction, with the core table as the owner.
        v2::HashTable source(64);
        auto* block = static_cast<char*>(std::malloc(16));
        source.putP("owned", block, 1);
        {
            ZHashTable shell(64);
            mox::copyOptionsTable(source, shell);
            EXPECT_EQ(shell.getType("owned"), zhPFR);
            EXPECT_EQ(shell.getp("owned"), block);
        }
        std::memset(block, 1, 16);
    }
}

}  // namespace
