/*
 * Pins down how v2::HashTable stores typed values under byte-string keys and hands them back. Each
 * test fills its own table through the put, bput or touch calls and reads it back by key, by index
 * or with a HashWalk, so no state passes between tests and their order is free. Readers such as
 * getI convert the stored value, while geti and its like insist on the stored type and otherwise
 * return the caller's default. The b-prefixed calls take an explicit key length, with -1 for a
 * NUL-terminated key. The ownership tests lean on the sanitizers: their assertions alone would not
 * notice a leaked block.
 */
#include "kinetics/table/hash_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns a copy, so the result does not depend on later writes to the table. An absent key gives
// an empty vector, which differs from a stored empty text: that one holds a single zero byte.
Bytes valueBytes(v2::HashTable& t, const char* key) {
    const v2::HashRecord* rec = t.lookup(key);
    return rec ? rec->valueBytes : Bytes{};
}

TEST(HashTable, TextKeysCarryTheirNulAndFindWithAnyLength) {
    v2::HashTable t;
    t.putS("a", "xyz");
    const v2::HashRecord* rec = t.lookup("a");
    ASSERT_NE(rec, nullptr);
    // The key is stored as two bytes, 'a' and 0. That is why lengths -1, 1 and 2 below all reach
    // the same entry, while "ab" with length 2 differs in its second byte.
    EXPECT_EQ(rec->keyBytes, (Bytes{'a', 0}));
    EXPECT_EQ(rec->valueBytes, (Bytes{'x', 'y', 'z', 0}));
    int len = 0, type = 0;
    EXPECT_STREQ(static_cast<const char*>(t.bgetb("a", -1, &len, &type)), "xyz");
    // The reported length leaves out the final NUL: four bytes are stored, 3 is returned.
    EXPECT_EQ(len, 3);
    EXPECT_EQ(type, v2::zhSTR);
    EXPECT_TRUE(t.has("a", -1));
    EXPECT_TRUE(t.has("a", 1));
    EXPECT_TRUE(t.has("a", 2));
    EXPECT_FALSE(t.has("ab", 2));
    // A binary key ending in 0 finds the entry of the same bytes without it.
    t.bputI("\x05\x06", 2, 3);
    EXPECT_EQ(t.bgeti("\x05\x06\x00", 3), 3);
    // A prefix of a stored key is no match, so the default -1 comes back.
    EXPECT_EQ(t.bgeti("\x05", 1, -1), -1);
}

TEST(HashTable, AbsentKeysAndNullKeysGiveDefaults) {
    v2::HashTable t;
    // Primed with 99 so that the 0 expected below proves the failed read wrote the length, not
    // that it left it alone.
    int len = 99;
    EXPECT_EQ(t.bgetb(nullptr, -1, &len), nullptr);
    EXPECT_EQ(len, 0);
    len = 99;
    EXPECT_EQ(t.bgetb("none", -1, &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_STREQ(t.getS("none", "dflt"), "dflt");
    EXPECT_EQ(t.getI("none", 7), 7);
    EXPECT_EQ(t.getD(nullptr, 2.5), 2.5);
    EXPECT_EQ(t.getType("none"), 0);
    // The second argument of getp is the default, not a place for a length. The address of len
    // merely serves as a recognizable non-null pointer.
    EXPECT_EQ(t.getp("none", &len), &len);
    t.putI(nullptr, 3);  // does nothing
    EXPECT_EQ(t.size(), 0);
    EXPECT_EQ(t.getKey(0), nullptr);
    EXPECT_EQ(t.getValI(-1), 0);
    EXPECT_EQ(t.getValp(5), nullptr);
    EXPECT_EQ(t.getType(0, false), 0);
}

// One row: how the value is stored, then what each converting reader gives.
struct ConversionCase {
    // Shown by SCOPED_TRACE when a row fails, since all rows run through the same assertions.
    const char* name;
    std::function<void(v2::HashTable&)> put;
    // Expected from getS, and also the text that isS must accept as equal.
    const char* text;
    std::int32_t i;
    std::uint32_t u;
    std::int64_t l;
    float f;
    double d;
};

// Integers narrow by keeping their low bits: 0x100000005 read as int32 gives 5, and -1 read as
// uint32 gives 4294967295. Fractions are cut toward zero, so -3.9 gives -3, and as uint32 that is
// 4294967293, or 2^32 - 3. A float widened to double keeps its float rounding, hence
// static_cast<double>(0.1f) and not 0.1.
TEST(HashTable, ConvertingReadersFollowTheConversionTable) {
    // Text too large for an integer saturates, but hex and decimal differ. The long hex text stops
    // at the int64 maximum, whose low 32 bits are all ones, so int32 reads -1. The decimal 1e300
    // stops at each type's own maximum, so int32 reads 2147483647.
    const ConversionCase cases[] = {
        {"int32 42", [](v2::HashTable& t) { t.putI("v", 42); }, "42", 42, 42, 42, 42.0f, 42.0},
        {"int32 -1", [](v2::HashTable& t) { t.putI("v", -1); }, "-1", -1, 4294967295u, -1, -1.0f, -1.0},
        {"uint32 max", [](v2::HashTable& t) { t.putU("v", 4294967295u); }, "4294967295", -1, 4294967295u,
         4294967295LL, 4294967296.0f, 4294967295.0},
        {"int64 -1", [](v2::HashTable& t) { t.putL("v", -1); }, "-1", -1, 4294967295u, -1, -1.0f, -1.0},
        {"int64 low bits", [](v2::HashTable& t) { t.putL("v", 0x100000005LL); }, "4294967301", 5, 5, 0x100000005LL,
         4294967301.0f, 4294967301.0},
        {"float 1.5", [](v2::HashTable& t) { t.putF("v", 1.5f); }, "1.5", 1, 1, 1, 1.5f, 1.5},
        {"float 0.1 widened", [](v2::HashTable& t) { t.putF("v", 0.1f); }, "0.1", 0, 0, 0, 0.1f,
         static_cast<double>(0.1f)},
        {"double 0.1", [](v2::HashTable& t) { t.putD("v", 0.1); }, "0.1", 0, 0, 0, 0.1f, 0.1},
        {"double -3.9", [](v2::HashTable& t) { t.putD("v", -3.9); }, "-3.9", -3, 4294967293u, -3, -3.9f, -3.9},
        {"double %g", [](v2::HashTable& t) { t.putD("v", 123456789.0); }, "1.23457e+08", 123456789, 123456789u,
         123456789, 123456789.0f, 123456789.0},
        {"double small", [](v2::HashTable& t) { t.putD("v", 1e-5); }, "1e-05", 0, 0, 0, 1e-5f, 1e-5},
        {"text hex", [](v2::HashTable& t) { t.putS("v", "0x1F"); }, "0x1F", 31, 31, 31, 31.0f, 31.0},
        {"text hex overflow", [](v2::HashTable& t) { t.putS("v", "0x123456789ABCDEF01"); }, "0x123456789ABCDEF01", -1,
         4294967295u, 9223372036854775807LL, static_cast<float>(0x123456789ABCDEF01p0), 0x123456789ABCDEF01p0},
        {"text exponent", [](v2::HashTable& t) { t.putS("v", "1e3"); }, "1e3", 1000, 1000, 1000, 1000.0f, 1000.0},
        {"text trailing letters", [](v2::HashTable& t) { t.putS("v", "12abc"); }, "12abc", 12, 12, 12, 12.0f, 12.0},
        {"text letters", [](v2::HashTable& t) { t.putS("v", "abc"); }, "abc", 0, 0, 0, 0.0f, 0.0},
        {"text negative fraction", [](v2::HashTable& t) { t.putS("v", "-2.7"); }, "-2.7", -2, 4294967294u, -2, -2.7f,
         -2.7},
        {"text blanks", [](v2::HashTable& t) { t.putS("v", "  +7"); }, "  +7", 7, 7, 7, 7.0f, 7.0},
        {"text huge", [](v2::HashTable& t) { t.putS("v", "1e300"); }, "1e300", 2147483647, 4294967295u,
         9223372036854775807LL, std::numeric_limits<float>::infinity(), 1e300},
        {"blob", [](v2::HashTable& t) { t.putB("v", "\x01\x02\x03\x04", 4); }, "", 0, 0, 0, 0.0f, 0.0},
        {"pointer", [](v2::HashTable& t) { t.putP("v", &t); }, "", 0, 0, 0, 0.0f, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table per row keeps one row's value and type from influencing the next.
        v2::HashTable t;
        c.put(t);
        // No row expects "dflt" or 77, so a reader that wrongly falls back to its default always
        // shows. Blobs and pointers count as present: they read as "" and 0, not as the default.
        EXPECT_STREQ(t.getS("v", "dflt"), c.text);
        EXPECT_EQ(t.getI("v", 77), c.i);
        EXPECT_EQ(t.getU("v", 77), c.u);
        EXPECT_EQ(t.getL("v", 77), c.l);
        EXPECT_EQ(t.getF("v", 77), c.f);
        EXPECT_EQ(t.getD("v", 77), c.d);
        EXPECT_TRUE(t.isS("v", c.text));
    }
}

TEST(HashTable, StrictReadersInsistOnTypeAndLength) {
    v2::HashTable t;
    t.putS("s", "5");
    t.putI("i", 5);
    t.putU("u", 6);
    t.putL("l", 7);
    t.putF("f", 8.5f);
    t.putD("d", 9.5);
    int x = 0;
    t.putP("p", &x);
    t.bputB("short", -1, "\x01\x02", 2, v2::zhS32);  // an int32 of the wrong length

    // The text "5" is refused by geti, which returns 7, but converted by getI on the next line.
    EXPECT_EQ(t.geti("s", 7), 7);
    EXPECT_EQ(t.getI("s", 7), 5);
    EXPECT_EQ(t.geti("i"), 5);
    // Equal width is not enough: a stored int32 is refused by the uint32 reader. Nor does getl
    // widen it to int64 below.
    EXPECT_EQ(t.getu("i", 1), 1u);
    EXPECT_EQ(t.getu("u"), 6u);
    EXPECT_EQ(t.getl("l"), 7);
    EXPECT_EQ(t.getl("i", -1), -1);
    EXPECT_EQ(t.getf("f"), 8.5f);
    EXPECT_EQ(t.getf("d", 1.0f), 1.0f);
    EXPECT_EQ(t.getd("d"), 9.5);
    EXPECT_EQ(t.getd("f", 1.0), 1.0);
    EXPECT_EQ(t.getp("p"), &x);
    EXPECT_EQ(t.getp("i"), nullptr);

    // A value whose length does not fit its declared type gives the default even from the
    // converting readers. This differs from a blob, which they read as 0 or "".
    EXPECT_EQ(t.geti("short", -4), -4);
    EXPECT_EQ(t.getI("short", -4), -4);
    EXPECT_EQ(t.getD("short", 2.0), 2.0);
    EXPECT_STREQ(t.getS("short", "dflt"), "dflt");
    EXPECT_EQ(t.bgetI("short", -1, -4), -4);
}

TEST(HashTable, TextWithoutNulIsReadTerminated) {
    v2::HashTable t;
    // Stores exactly three bytes, with no NUL among them, under the text type. The readers still
    // have to hand out a terminated string.
    t.bputB("t", -1, "abc", 3, v2::zhSTR);
    EXPECT_STREQ(t.getS("t"), "abc");
    EXPECT_STREQ(t.bgetS("t", -1), "abc");
    EXPECT_EQ(t.getI("t"), 0);
    int len = 0;
    t.bgetb("t", -1, &len);
    // Again 3, as for a text stored with its NUL: the length counts characters whether or not a
    // terminator is stored.
    EXPECT_EQ(len, 3);
    t.putS("e", "");
    t.bgetb("e", -1, &len);
    EXPECT_EQ(len, 0);
    // An empty text is a present value, so the default must not replace it.
    EXPECT_STREQ(t.getS("e", "dflt"), "");
}

TEST(HashTable, StoredTextIsReturnedInPlace) {
    v2::HashTable t;
    t.putI("a", 1);
    t.putS("b", "stored");
    EXPECT_STREQ(t.getS("a"), "1");
    // A stored text is returned from the entry itself, a converted one is not.
    const v2::HashRecord* rec = t.lookup("b");
    // Both sides are cast to const void* because the text is char and the entry's bytes are
    // uint8_t, and pointers to those two types do not compare directly.
    EXPECT_EQ(static_cast<const void*>(t.getS("b")), static_cast<const void*>(rec->valueBytes.data()));
    EXPECT_NE(static_cast<const void*>(t.getS("a")), static_cast<const void*>(t.lookup("a")->valueBytes.data()));
}

TEST(HashTable, CopyBuffers) {
    v2::HashTable t;
    t.putS("k", "hello");
    char buf[4] = {};
    // Goes in as the buffer's capacity and comes back as the full size of the value, so a caller
    // sees truncation when the result exceeds what it passed: 6 against 4 here.
    int size = sizeof buf;
    EXPECT_EQ(t.bgetb("k", -1, nullptr, nullptr, false, buf, &size), buf);
    EXPECT_EQ(size, 6);
    // The raw copy fills all four bytes with "hell" and adds no terminator, so the buffer must be
    // compared with memcmp, not as a string.
    EXPECT_EQ(std::memcmp(buf, "hell", 4), 0);

    char text[4];
    int textSize = sizeof text;
    EXPECT_EQ(t.getS("k", nullptr, text, &textSize), text);
    // The text copy gives up one character for the NUL: three characters plus the terminator fill
    // the four bytes, and the size still reports 6.
    EXPECT_STREQ(text, "hel");
    EXPECT_EQ(textSize, 6);
}

TEST(HashTable, OwnedPointerIsReleasedExactlyOnce) {
    // Under the sanitizers a second free fails the run and a missing free
    // shows up as a leak.
    v2::HashTable t;
    void* p = std::malloc(32);
    // The third argument hands the malloc'ed block to the table, which marks the entry as zhPFR.
    // The test must not free p itself after this.
    t.putP("p", p, 1);
    EXPECT_EQ(t.getType("p"), v2::zhPFR);
    EXPECT_EQ(t.lookup("p")->owned, p);
    t.putP("p", p, 1);  // the very pointer it owns: kept alive
    // Writes the whole block, so a block released by the repeated put would be caught here as a
    // use after free.
    std::memset(t.getp("p"), 1, 32);
    t.putI("p", 3);  // released here
    EXPECT_EQ(t.lookup("p")->owned, nullptr);

    t.putP("q", std::malloc(8), 1);
    t.del("q");
    t.putP("r", std::malloc(8), 1);
    t.putP("r", nullptr, 1, 1);  // null with remove flag removes (and releases)
    EXPECT_FALSE(t.has("r"));
    t.putP("n", nullptr, 0, 0);  // null without it is stored
    EXPECT_TRUE(t.has("n"));
    // The default is the non-null &t, so getting null back proves that the stored null was found.
    EXPECT_EQ(t.getp("n", &t), nullptr);
    t.putP("s", std::malloc(8), 1);
    t.clear();
    t.putP("z", std::malloc(8), 1);  // released by the destructor
}

TEST(HashTable, MovedRecordTakesTheOwnedPointer) {
    v2::HashTable t;
    t.putP("p", std::malloc(8), 1);
    v2::HashRecord& rec = *t.lookup("p");
    // Moves out of the record while it still sits in the table. The record left behind must own
    // nothing, or the table's destructor would free the pointer a second time.
    v2::HashRecord taken(std::move(rec));
    EXPECT_EQ(rec.flags, 0);
    EXPECT_EQ(rec.type, v2::zhBIN);
    EXPECT_TRUE(rec.keyBytes.empty());
    EXPECT_TRUE(rec.valueBytes.empty());
    EXPECT_EQ(rec.owned, nullptr);
    EXPECT_EQ(taken.type, v2::zhPFR);
    EXPECT_NE(taken.owned, nullptr);
    v2::HashRecord again;
    // Move assignment is exercised apart from move construction, and must likewise empty its
    // source.
    again = std::move(taken);
    EXPECT_EQ(taken.owned, nullptr);
    EXPECT_NE(again.owned, nullptr);
}  // freed once, by `again`

TEST(HashTable, CopyFromSharesOwnershipInsteadOfDoubling) {
    v2::HashTable copy;
    copy.putI("kept", 1);
    // Gives the copy an int under a key the source also has, so copyFrom must replace both value
    // and type. The entry "kept" exists only in the copy and must survive unmarked.
    copy.putI("p", 0);
    {
        v2::HashTable src;
        auto* p = static_cast<char*>(std::malloc(8));
        std::strcpy(p, "alive");
        src.putP("p", p, 1);
        src.putD("d", 2.0);
        // Both tables start with clear flags, so the changes seen below can only come from
        // copyFrom.
        src.clearChangedAll();
        copy.clearChangedAll();
        copy.copyFrom(src);
        EXPECT_EQ(copy.getp("p"), p);
        EXPECT_EQ(copy.getType("p"), v2::zhPFR);
        EXPECT_TRUE(copy.hasChanged("d"));
        EXPECT_TRUE(copy.hasChanged());
        EXPECT_FALSE(copy.hasChanged("kept"));
    }  // the source is gone; the copy still holds the pointer
    EXPECT_STREQ(static_cast<const char*>(copy.getp("p")), "alive");
    EXPECT_EQ(copy.geti("kept"), 1);
    EXPECT_EQ(copy.getd("d"), 2.0);
    {
        v2::HashTable second;
        second.copyFrom(copy);
        // Overwriting the entry gives up this table's share only; the block must live on for the
        // other table.
        copy.putI("p", 0);  // drops one share
        EXPECT_STREQ(static_cast<const char*>(second.getp("p")), "alive");
    }  // last share: freed here, once
    // Copying a table onto itself must leave its three entries, "kept", "p" and "d", in place.
    copy.copyFrom(copy);
    EXPECT_EQ(copy.size(), 3);
}

TEST(HashTable, ChangedFlags) {
    v2::HashTable t;
    EXPECT_FALSE(t.hasChanged());
    t.del("absent");  // any write, even removing nothing
    EXPECT_TRUE(t.hasChanged());
    t.bputB("k", -1, "v", 2, v2::zhSTR, 0x11);
    // The put passed 0x11 and 0x13 is read back: bit 0x02 is the changed mark, added by the write.
    // Clearing removes that bit alone and leaves the caller's 0x11.
    EXPECT_EQ(t.getFlags(0), 0x13);
    t.clearChangedAll();
    EXPECT_EQ(t.getFlags(0), 0x11);
    EXPECT_FALSE(t.hasChanged());
    t.setChanged("k");
    EXPECT_TRUE(t.hasChanged("k"));
    EXPECT_TRUE(t.hasChanged(0));
    // The entry's mark and the table's mark are separate: setChanged on a key sets only the
    // entry's, whereas a write or a touching read sets both.
    EXPECT_FALSE(t.hasChanged());
    t.clearChanged(0);
    EXPECT_FALSE(t.hasChanged("k"));
    t.setChanged(0);
    t.clearChanged("k");
    EXPECT_EQ(t.getFlags(0), 0x11);
    t.bgetb("k", -1, nullptr, nullptr, true);  // touching read
    EXPECT_TRUE(t.hasChanged("k"));
    EXPECT_TRUE(t.hasChanged());
    EXPECT_FALSE(t.hasChanged("absent"));
}

TEST(HashTable, TouchCreatesOrMarks) {
    v2::HashTable t;
    // The returned address points into the entry, so adding 5 through it changes what geti reads,
    // with no put in between.
    auto* i = static_cast<std::int32_t*>(t.touchI("count"));
    EXPECT_EQ(*i, 0);
    *i += 5;
    EXPECT_EQ(t.geti("count"), 5);
    t.clearChangedAll();
    // Touching an entry that already has the type keeps its storage, so the earlier address stays
    // good, yet the entry and the table are both marked as changed.
    EXPECT_EQ(t.touchI("count"), static_cast<void*>(i));
    EXPECT_TRUE(t.hasChanged("count"));
    EXPECT_TRUE(t.hasChanged());
    EXPECT_STREQ(static_cast<const char*>(t.touchS("s")), "");
    EXPECT_EQ(valueBytes(t, "s"), (Bytes{0}));
    EXPECT_EQ(*static_cast<double*>(t.touchD("d")), 0.0);
    EXPECT_EQ(valueBytes(t, "d").size(), 8u);
    // A value of another type becomes the touched type, so writing through
    // the address stays inside the value.
    t.putS("n", "7");
    // The two bytes of "7" become an eight-byte integer with the value 7, so the old content is
    // converted, not zeroed. Writing 2^40 afterwards needs more than 32 bits and so shows that the
    // full width is there.
    auto* l = static_cast<std::int64_t*>(t.touchL("n"));
    EXPECT_EQ(*l, 7);
    EXPECT_EQ(t.getType("n"), v2::zhS64);
    *l = 1LL << 40;
    EXPECT_EQ(t.getl("n"), 1LL << 40);
}

TEST(HashTable, IndexReadersAndWalk) {
    v2::HashTable t;
    t.putI("i", -3);
    t.putU("u", 3);
    t.putF("f", 0.5f);
    t.putD("d", 0.25);
    t.putS("s", "txt");
    int x = 0;
    t.putP("p", &x);
    // This record counts in size() and activeCount(), giving 7, but the loop below skips it and
    // HashWalk passes over it, so both of those see 6.
    t.bputB("nokey", 0, "v", 2, v2::zhSTR);  // a record without key bytes
    ASSERT_EQ(t.size(), 7);
    EXPECT_EQ(t.activeCount(), 7);

    int seen = 0;
    for (int idx = 0; idx < t.size(); ++idx) {
        int keyLength = 0;
        const auto* key = static_cast<const char*>(t.getKey(idx, &keyLength));
        if (keyLength == 0) continue;
        ++seen;
        // Reading the key as a C string relies on text keys being stored with their NUL. Choosing
        // the check by key keeps the loop independent of the order of the entries.
        const std::string k(key);
        if (k == "i") {
            EXPECT_EQ(t.getValI(idx), -3);
        } else if (k == "u") {
            EXPECT_EQ(t.getValu(idx), 3u);
        } else if (k == "f") {
            EXPECT_EQ(t.getValF(idx), 0.5f);
        } else if (k == "d") {
            EXPECT_EQ(t.getVald(idx), 0.25);
            // A double takes eight bytes where an int32 needs four, so the reader gives 0 and does
            // not convert.
            EXPECT_EQ(t.getValI(idx), 0);  // wrong length
        } else if (k == "s") {
            EXPECT_STREQ(t.getValS(idx), "txt");
            // The bytes of "txt" are 74 78 74 00, which a little-endian machine reads as
            // 0x00747874.
            EXPECT_EQ(t.getValI(idx), 0x00747874);  // any 4-byte value reads as int32
        } else if (k == "p") {
            EXPECT_EQ(t.getValp(idx), &x);
        }
    }
    EXPECT_EQ(seen, 6);

    v2::HashWalk walk(t);
    int walked = 0;
    while (walk.next()) {
        ++walked;
        EXPECT_GT(walk.keyLength, 0);
        EXPECT_EQ(walk.type, t.getType(walk.key, walk.keyLength));
    }
    EXPECT_EQ(walked, 6);
    // A finished walk stays finished when it is asked again.
    EXPECT_FALSE(walk.next());
}

TEST(HashTable, PutEncoded) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // Only the first '=' separates, so "u=a=b" gives "a=b". A backslash escapes inside quotes but
    // is kept as it is outside them. A closing quote ends the value even without a blank after it.
    // In "a b=2" the first word is the key and "b" is dropped. An unclosed quote stores nothing,
    // and a repeated key keeps its last value.
    const Case cases[] = {
        {"a=1 b='x y' c=p\\q", {{"a", "1"}, {"b", "x y"}, {"c", "p\\q"}}},
        {"'k'=v", {{"k", "v"}}},
        {"x", {}},
        {"y=", {{"y", ""}}},
        {"u=a=b", {{"u", "a=b"}}},
        {"x='it\\'s'", {{"x", "it's"}}},
        {"=v", {{"", "v"}}},
        {"a='x'b=2", {{"a", "x"}, {"b", "2"}}},
        {"a b=2", {{"a", "2"}}},
        {"a='x y", {}},
        {"k='a\\", {}},
        {"  a=1   a=2  ", {{"a", "2"}}},
        {"t=\tx", {{"t", "\tx"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        v2::HashTable t;
        t.putEncoded(c.text);
        // Comparing the size also catches stray entries that the lookups by expected key would
        // miss.
        EXPECT_EQ(t.size(), static_cast<int>(c.entries.size()));
        for (const auto& [k, v] : c.entries) {
            EXPECT_EQ(t.getType(k.c_str()), v2::zhSTR);
            EXPECT_STREQ(t.getS(k.c_str(), "absent"), v.c_str());
            // Holds for the empty key of "=v" too: it is stored as one zero byte, unlike a record
            // without key bytes.
            EXPECT_EQ(t.lookup(k.c_str())->keyBytes.size(), k.size() + 1);
        }
    }
    v2::HashTable t;
    t.putEncoded(nullptr);
    // A null text does not count as a write, whereas deleting an absent key does.
    EXPECT_FALSE(t.hasChanged());

    // Over-long tokens keep their first 16383 characters.
    const std::string longValue(20000, 'z');
    t.putEncoded(("k=" + longValue).c_str());
    EXPECT_EQ(std::strlen(t.getS("k")), 16383u);
}

TEST(HashTable, ClearMoveAndDump) {
    v2::HashTable t(64);
    t.putI("a", 1);
    t.putS("b", "x");
    t.clear(16);
    EXPECT_EQ(t.size(), 0);
    // Clearing also resets the table's changed mark, although it removed entries.
    EXPECT_FALSE(t.hasChanged());
    t.putI("a", 1);

    v2::HashTable moved(std::move(t));
    EXPECT_EQ(moved.geti("a"), 1);
    EXPECT_EQ(t.size(), 0);  // NOLINT: a moved-from table is empty and usable
    t.putI("again", 2);
    EXPECT_EQ(t.geti("again"), 2);
    moved = std::move(t);
    EXPECT_EQ(moved.geti("again"), 2);
    // Move assignment replaces the target's entries and does not merge them, unlike copyFrom.
    EXPECT_FALSE(moved.has("a"));

    char* text = moved.dumpToString(1);
    EXPECT_STREQ(text, "");
    // The caller owns the returned array and must release it with delete[], even when the text is
    // empty.
    delete[] text;

    testing::internal::CaptureStdout();
    moved.putB("bin", "\x01", 1);
    moved.dump(0);
    // Level 0 prints nothing, though the table has entries. Fetching the output also ends the
    // capture, which must happen before the next CaptureStdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    v2::HashTable one;
    one.putS("k", "v");
    one.putI("n", 3);
    testing::internal::CaptureStdout();
    one.dump(1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching for single lines leaves the order of the entries open. Text values are printed as
    // they are; the int 3 appears only as "(binary)".
    EXPECT_NE(out.find("k = v\n"), std::string::npos);
    EXPECT_NE(out.find("n = (binary)\n"), std::string::npos);
}

TEST(HashTable, ThreadSafeLockIsRecursive) {
    v2::HashTable t;
    t.setThreadSafe(1);
    EXPECT_TRUE(t.isThreadSafe());
    // The writes and reads up to unlock() run while this thread holds the lock, so they must not
    // wait for a lock their own thread already has.
    t.lock();
    t.putI("a", 1);
    EXPECT_STREQ(t.getSLocked("a"), "1");
    // The length 3 covers "xy" and its NUL.
    EXPECT_NE(t.bputBPtr("b", -1, "xy", 3, v2::zhSTR, 0), nullptr);
    t.unlock();
    EXPECT_STREQ(t.getS("b"), "xy");
}

}  // namespace
