#include "oxulib/table/zhashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bob Jenkins' 1996 lookup2 written out from its published description,
// with the key bytes read either as the published unsigned chars or as
// signed chars.
std::uint32_t referenceLookup2(const char* key, std::uint32_t length, bool signedBytes) {
    auto at = [&](std::uint32_t i) -> std::uint32_t {
        return signedBytes ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(key[i])))
                           : static_cast<std::uint32_t>(static_cast<unsigned char>(key[i]));
    };
    auto mix = [](std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
        a -= b; a -= c; a ^= (c >> 13);
        b -= c; b -= a; b ^= (a << 8);
        c -= a; c -= b; c ^= (b >> 13);
        a -= b; a -= c; a ^= (c >> 12);
        b -= c; b -= a; b ^= (a << 16);
        c -= a; c -= b; c ^= (b >> 5);
        a -= b; a -= c; a ^= (c >> 3);
        b -= c; b -= a; b ^= (a << 10);
        c -= a; c -= b; c ^= (b >> 15);
    };
    std::uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
    std::uint32_t len = length, o = 0;
    while (len >= 12) {
        a += at(o) + (at(o + 1) << 8) + (at(o + 2) << 16) + (at(o + 3) << 24);
        b += at(o + 4) + (at(o + 5) << 8) + (at(o + 6) << 16) + (at(o + 7) << 24);
        c += at(o + 8) + (at(o + 9) << 8) + (at(o + 10) << 16) + (at(o + 11) << 24);
        mix(a, b, c);
        o += 12;
        len -= 12;
    }
    c += length;
    if (len >= 11) c += at(o + 10) << 24;
    if (len >= 10) c += at(o + 9) << 16;
    if (len >= 9) c += at(o + 8) << 8;
    if (len >= 8) b += at(o + 7) << 24;
    if (len >= 7) b += at(o + 6) << 16;
    if (len >= 6) b += at(o + 5) << 8;
    if (len >= 5) b += at(o + 4);
    if (len >= 4) a += at(o + 3) << 24;
    if (len >= 3) a += at(o + 2) << 16;
    if (len >= 2) a += at(o + 1) << 8;
    if (len >= 1) a += at(o);
    mix(a, b, c);
    return c;
}

int startSlot(const std::string& key, int size) {
    return static_cast<int>(ZHashTable::hash(key.c_str(), static_cast<int>(key.size()) + 1) %
                            static_cast<unsigned>(size));
}

// Text keys "k0", "k1", ... whose start slot in a table of `size` slots is `slot`.
std::vector<std::string> keysStartingAt(int slot, int count, int size = 64) {
    std::vector<std::string> keys;
    for (int i = 0; static_cast<int>(keys.size()) < count; ++i) {
        std::string k = "k" + std::to_string(i);
        if (startSlot(k, size) == slot) keys.push_back(k);
    }
    return keys;
}

int slotOf(ZHashTable& t, const std::string& key) {
    for (int i = 0; i < t.size; ++i) {
        int len = 0;
        const char* k = t.getKey(i, &len);
        if (k && len == static_cast<int>(key.size()) + 1 && std::memcmp(k, key.c_str(), len) == 0) return i;
    }
    return -1;
}

TEST(ZHashTableStorage, HashIsLookup2OverSignedBytesWithInitialZero) {
    const std::string keys[] = {"", "a", "type", "hello world!", "twelve bytes", "a key longer than twelve bytes"};
    for (const std::string& k : keys) {
        SCOPED_TRACE(k);
        const auto n = static_cast<std::uint32_t>(k.size()) + 1;
        EXPECT_EQ(ZHashTable::hash(k.c_str(), static_cast<int>(n)), referenceLookup2(k.c_str(), n, false));
    }
    // Bytes of 0x80 and above take their signed reading.
    const char high[] = "caf\xc3\xa9-\xff";
    const auto n = static_cast<std::uint32_t>(sizeof high);
    EXPECT_EQ(ZHashTable::hash(high, static_cast<int>(n)), referenceLookup2(high, n, true));
    EXPECT_NE(ZHashTable::hash(high, static_cast<int>(n)), referenceLookup2(high, n, false));
}

TEST(ZHashTableStorage, TextAndBinaryKeysDiffer) {
    ZHashTable t;
    t.putI("a", 1);
    t.bputI("a", 1, 2);
    EXPECT_EQ(t.numRecords, 2);
    EXPECT_EQ(t.getI("a"), 1);
    EXPECT_EQ(t.bgetI("a", 1), 2);
}

TEST(ZHashTableStorage, EntriesSitAtTheirStartSlotAndProbeWithWrap) {
    ZHashTable t;
    const auto keys = keysStartingAt(63, 3);
    for (const auto& k : keys) t.putI(k.c_str(), 1);
    EXPECT_EQ(slotOf(t, keys[0]), 63);
    EXPECT_EQ(slotOf(t, keys[1]), 0);  // wrapped
    EXPECT_EQ(slotOf(t, keys[2]), 1);
    // Dump order is slot order.
    char* dumped = t.dumpToString(1);
    EXPECT_EQ(std::string(dumped), keys[1] + "=1 " + keys[2] + "=1 " + keys[0] + "=1 ");
    delete[] dumped;
}

TEST(ZHashTableStorage, RemovalLeavesATombstoneThatTheLastPassedOneReuses) {
    ZHashTable t;
    const auto keys = keysStartingAt(10, 4);
    for (int i = 0; i < 3; ++i) t.putI(keys[i].c_str(), i);  // slots 10, 11, 12
    t.changed = 0;
    EXPECT_EQ(t.bputB(keys[0].c_str(), -1, nullptr, 0), 1);
    EXPECT_EQ(t.bputB(keys[1].c_str(), -1, nullptr, 0), 1);
    EXPECT_EQ(t.bputB("absent", -1, nullptr, 0), 0);
    EXPECT_EQ(t.numRecords, 1);
    EXPECT_EQ(t.changed, 1);
    EXPECT_EQ(t.getKey(10), nullptr);
    EXPECT_EQ(t.getType(10), 0);
    EXPECT_EQ(t.getFlags(10), zhDELETED);
    EXPECT_EQ(t.getFlags(11), zhDELETED);

    // A new key starting at 10 passes both tombstones and the live key at 12:
    // it takes the last tombstone passed.
    EXPECT_EQ(t.bputB(keys[3].c_str(), -1, "x", -1, zhSTR), 1);
    EXPECT_EQ(slotOf(t, keys[3]), 11);
    EXPECT_EQ(t.numRecords, 2);

    int count = 0;
    char** names = t.getKeys(count);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

TEST(ZHashTableStorage, GrowsBeforeTheThirtySecondWriteEvenAReplacement) {
    ZHashTable t;
    for (int i = 0; i < 31; ++i) t.putI(("key" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(t.size, 64);
    EXPECT_EQ(t.numRecords, 31);
    t.bputB("key0", -1, nullptr, 0);  // removals never grow
    t.putI("key0", 0);
    EXPECT_EQ(t.size, 64);
    t.putI("key5", 55);  // replacement of an existing key
    EXPECT_EQ(t.size, 128);
    EXPECT_EQ(t.numRecords, 31);
    for (int i = 0; i < 31; ++i) {
        const std::string k = "key" + std::to_string(i);
        EXPECT_EQ(slotOf(t, k) >= 0, true) << k;
        EXPECT_EQ(t.getI(k.c_str()), i == 5 ? 55 : i);
    }
}

// Keys that come and go (widget names, say) must not use up the empty
// slots: a miss probes until it meets one, so a table left with none scans
// every slot on each miss. Tombstones are purged at the same size once they
// and the live entries hold three quarters of the slots.
TEST(ZHashTableStorage, KeysThatComeAndGoLeaveEmptySlots) {
    ZHashTable t;
    t.putI("resident", 1);
    int mostUsed = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string k = "name-" + std::to_string(i);
        t.putI(k.c_str(), i);
        t.bputB(k.c_str(), -1, nullptr, 0);
        int used = 0;  // live or tombstone
        for (int s = 0; s < t.size; ++s) used += t.getFlags(s) != 0;
        mostUsed = std::max(mostUsed, used);
    }
    EXPECT_EQ(t.size, 64);  // two live entries at most: never grown
    EXPECT_LE(mostUsed, 48);
    EXPECT_EQ(t.numRecords, 1);
    EXPECT_EQ(t.getI("resident"), 1);
    EXPECT_FALSE(t.has("name-7"));
}

TEST(ZHashTableStorage, ClearAndInitReturnToTheirSlotCounts) {
    ZHashTable t(64);
    for (int i = 0; i < 40; ++i) t.putI(("k" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(t.size, 128);
    t.clear();
    EXPECT_EQ(t.size, 64);
    EXPECT_EQ(t.numRecords, 0);
    EXPECT_EQ(t.changed, 0);
    t.clear(16);
    EXPECT_EQ(t.size, 16);
    t.init();
    EXPECT_EQ(t.size, 16);
}

TEST(ZHashTableStorage, OwnedPointersAreFreedOnceWhateverCopiesExist) {
    // ASan reports a double free or a leak if ownership goes wrong.
    {
        ZHashTable t;
        t.putP("p", std::malloc(32), 1);
        t.putP("p", std::malloc(32), 1);  // the first is freed here
        t.putI("p", 3);                   // and the second here
        t.putP("q", std::malloc(8), 1);
        t.putS("q", nullptr);
        t.putP("r", std::malloc(8), 1);   // freed with the table
        int plain = 0;
        t.putP("s", &plain, 0);           // never freed
    }
    {
        auto* a = new ZHashTable;
        void* p = std::malloc(16);
        a->putP("p", p, 1);
        ZHashTable b(*a);
        ZHashTable c;
        c.copyFrom(*a);
        c.copyFrom(b);  // the very pointer again under the same key
        EXPECT_EQ(b.getType("p"), zhPFR);
        delete a;
        EXPECT_EQ(b.getp("p"), p);
        std::memset(b.getp("p"), 1, 16);  // still alive
        b.putI("p", 0);
        std::memset(c.getp("p"), 2, 16);  // c is the last holder
    }
    {
        ZHashTable t;
        t.putP("n", nullptr, 1, 0);  // a null owned pointer is stored and never freed
        EXPECT_EQ(t.getType("n"), zhPFR);
        t.putS("n", nullptr);
        t.putP("m", nullptr, 1, 1);
        EXPECT_EQ(t.has("m"), 0);
    }
}

TEST(ZHashTableStorage, LongValuesShrinkWhenRemovedAndValuesMayComeFromTheTable) {
    ZHashTable t;
    const std::string big(1000, 'x');
    t.putS("big", big.c_str());
    t.putS("big", t.getS("big"));  // the value points into the record being replaced
    EXPECT_EQ(std::string(t.getS("big")), big);
    t.putS("big", nullptr);
    EXPECT_EQ(t.has("big"), 0);
    t.putS("big", "small");
    EXPECT_STREQ(t.getS("big"), "small");
}

TEST(ZHashTableStorage, ThreadSafeTablesHandOutCopiesOnly) {
    ZHashTable t;
    t.setThreadSafe(1);
    t.putI("i", 4);
    t.putS("s", "text");
    EXPECT_EQ(t.getI("i"), 4);
    char buf[16];
    int len = sizeof buf;
    EXPECT_STREQ(t.getS("s", "", buf, &len), "text");
    EXPECT_EQ(len, 5);
    t.lock();
    EXPECT_STREQ(t.getSLocked("s"), "text");
    t.unlock();
}

}  // namespace

// A table whose records share one block must behave as one whose records
// each have their own: the same values, slots and tombstones through
// rewrites that shrink and grow values, removals, re-adds, pointers, a
// rebuild and growth past the block, and a clear.
TEST(ZHashTableStorage, PooledRecordsBehaveAsSeparateOnes) {
    ZHashTable plain(16);
    ZHashTable pooled(16);
    pooled.poolRecords(400);
    static int marker = 0;
    const auto both = [&](auto write) {
        write(plain);
        write(pooled);
        ASSERT_EQ(plain.size, pooled.size);
        ASSERT_EQ(plain.numRecords, pooled.numRecords);
        ASSERT_EQ(plain.numDeleted, pooled.numDeleted);
        char* a = plain.dumpToString(1);
        char* b = pooled.dumpToString(1);
        EXPECT_STREQ(a, b);
        delete[] a;
        delete[] b;
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            const std::string key = "key" + std::to_string(i % 13);
            const std::string value(static_cast<std::size_t>((i * 7 + round) % 90), static_cast<char>('a' + i % 26));
            both([&](ZHashTable& t) {
                switch (i % 5) {
                    case 0: t.putS(key.c_str(), value.c_str()); break;
                    case 1: t.putD(key.c_str(), i * 0.5); break;
                    case 2: t.putS(key.c_str(), nullptr); break;
                    case 3: t.putP(key.c_str(), &marker); break;
                    default: t.putS(key.c_str(), t.getS(key.c_str(), "self")); break;  // a value from its own record
                }
            });
        }
        both([](ZHashTable& t) { t.clear(); });
    }
    // Values stay readable after the block is full.
    for (int i = 0; i < 30; ++i) pooled.putI(("n" + std::to_string(i)).c_str(), i);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(pooled.getI(("n" + std::to_string(i)).c_str(), -1), i);
}
