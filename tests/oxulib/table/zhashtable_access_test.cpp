/*
 * Checks how values stored in the hash table under one type are read back as another, and what the
 * getters return for missing keys, unusable values and foreign slots. A table of cases feeds a
 * small dispatcher that stores each value under the key "k", and the getters then read that key.
 * Later tests cover the lifetime of converted texts, the change flags, the access that hands out a
 * value's address, and copies into a caller's buffer.
 */
#include "oxulib/table/zhashtable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include "support/special_values.h"

namespace {

// Picks which put method store() calls, and with it the type the table records.
enum class Stored { Text, S32, U32, S64, Float, Double, Blob4, Pointer };

// text is used for Stored::Text and number for the others. A double holds integers exactly up to
// 2^53, about 9.007e15, so a larger S64 case could be rounded before it reaches the table; -9e15
// still fits.
struct Value {
    Stored type;
    const char* text = nullptr;
    double number = 0;
};

void store(ZHashTable& t, const Value& v) {
    switch (v.type) {
        case Stored::Text: t.putS("k", v.text); break;
        case Stored::S32: t.putI("k", static_cast<int>(v.number)); break;
        case Stored::U32: t.putU("k", static_cast<unsigned>(v.number)); break;
        case Stored::S64: t.putL("k", static_cast<S64>(v.number)); break;
        case Stored::Float: t.putF("k", static_cast<float>(v.number)); break;
        case Stored::Double: t.putD("k", v.number); break;
        case Stored::Blob4: {
            // x ends with this block, so reading 77 later depends on the table having its own copy
            // of the four bytes.
            const std::int32_t x = static_cast<std::int32_t>(v.number);
            t.putB("k", &x, 4);
            break;
        }
        // The number becomes an address that points at no real object, so it may be compared or
        // printed but not followed.
        case Stored::Pointer: t.putP("k", reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.number))); break;
    }
}

// The results expected when a text or real value is NaN or too large for the signed type.
const int kInt32Min = std::numeric_limits<int>::min();
const S64 kInt64Min = std::numeric_limits<S64>::min();

TEST(ZHashTableAccess, IntegerConversions) {
    struct Case {
        Value v;
        int i;           // getI with default 7
        unsigned u;      // getU
        S64 l;           // getL
    };
    // Text goes through a double: 9007199254740993 is 2^53 + 1 and comes back from getL as ...992,
    // and 4294967295 is out of range for getI. Stored integers keep their low 32 bits instead, so
    // 4294967298, which is 2^32 + 2, reads as 2. Negative values wrap for getU: -3.9 is cut to -3
    // and gives 2^32 - 3 = 4294967293. Leading blanks are accepted, but trailing characters of any
    // kind make the whole text 0.
    const Case cases[] = {
        {{Stored::Text, "12"}, 12, 12u, 12},
        {{Stored::Text, "  12"}, 12, 12u, 12},
        {{Stored::Text, "12abc"}, 0, 0u, 0},
        {{Stored::Text, "12 "}, 0, 0u, 0},
        {{Stored::Text, "twelve"}, 0, 0u, 0},
        {{Stored::Text, ""}, 0, 0u, 0},
        {{Stored::Text, "3.9"}, 3, 3u, 3},
        {{Stored::Text, "-3.9"}, -3, 4294967293u, -3},
        {{Stored::Text, "0x1F"}, 31, 31u, 31},
        {{Stored::Text, "0x1.8p1"}, 3, 0u, 3},
        {{Stored::Text, "-1"}, -1, 4294967295u, -1},
        {{Stored::Text, "4294967295"}, kInt32Min, 4294967295u, 4294967295},
        {{Stored::Text, "9007199254740993"}, kInt32Min, 0u, 9007199254740992},
        {{Stored::Text, "1e3"}, 1000, 1000u, 1000},
        {{Stored::Text, "nan"}, kInt32Min, 0u, kInt64Min},
        {{Stored::Text, "1e300"}, kInt32Min, 0u, kInt64Min},
        {{Stored::S32, nullptr, -5}, -5, 4294967291u, -5},
        {{Stored::U32, nullptr, 4294967295.0}, -1, 4294967295u, 4294967295},
        {{Stored::S64, nullptr, -1}, -1, 4294967295u, -1},
        {{Stored::S64, nullptr, 4294967298.0}, 2, 2u, 4294967298},
        {{Stored::Float, nullptr, -2.75}, -2, 4294967294u, -2},
        {{Stored::Double, nullptr, 2.5e9}, kInt32Min, 2500000000u, 2500000000},
        {{Stored::Double, nullptr, -1e19}, kInt32Min, 0u, kInt64Min},
        {{Stored::Double, nullptr, kNaN}, kInt32Min, 0u, kInt64Min},
        {{Stored::Blob4, nullptr, 77}, 77, 77u, 0},     // a 4-byte blob is no int64
        {{Stored::Pointer, nullptr, 4096}, 0, 0u, 0},   // pointers convert to no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v.text ? c.v.text : std::to_string(c.v.number));
        // A fresh table for each row keeps the previous row's type from affecting this one.
        ZHashTable t;
        store(t, c.v);
        EXPECT_EQ(t.getI("k", 7), c.i);
        EXPECT_EQ(t.getU("k", 7), c.u);
        EXPECT_EQ(t.getL("k", 7), c.l);
    }
    // The default is for an absent key. A value that is present but can't be converted gives 0, as
    // the rows above show with the same default of 7.
    ZHashTable empty;
    EXPECT_EQ(empty.getI("k", 7), 7);
    EXPECT_EQ(empty.getD("k", 7.5), 7.5);
    EXPECT_STREQ(empty.getS("k", "dflt"), "dflt");
}

TEST(ZHashTableAccess, RealAndTextConversions) {
    ZHashTable t;
    t.putF("f", 0.1f);
    // 0.1f widened to double is not 0.1, so the expected value has to take the same path through
    // float.
    EXPECT_EQ(t.getD("f"), static_cast<double>(0.1f));
    t.putD("d", 0.1);
    EXPECT_EQ(t.getF("d"), 0.1f);
    t.putD("big", 1e300);
    // 1e300 is beyond the float range of about 3.4e38 and becomes infinity.
    EXPECT_TRUE(std::isinf(t.getF("big")));
    t.putS("s", "2.5e-3");
    EXPECT_EQ(t.getD("s"), 2.5e-3);
    EXPECT_EQ(t.getF("s"), 2.5e-3f);

    struct Case {
        Value v;
        const char* text;
    };
    // Reals print with six decimals, and pointers as 0x with upper-case hex digits.
    const Case cases[] = {
        {{Stored::S32, nullptr, 5}, "5"},
        {{Stored::U32, nullptr, 4294967295.0}, "4294967295"},
        {{Stored::S64, nullptr, -9e15}, "-9000000000000000"},
        {{Stored::Double, nullptr, 0.5}, "0.500000"},
        {{Stored::Float, nullptr, 1.5}, "1.500000"},
        {{Stored::Pointer, nullptr, 0xABCDEF}, "0xABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZHashTable u;
        store(u, c.v);
        EXPECT_STREQ(u.getS("k"), c.text);
        EXPECT_EQ(u.isS("k", c.text), 1);
    }
}

TEST(ZHashTableAccess, ConvertedTextsLiveUntilTheNextGetterAndStoredTextsInPlace) {
    ZHashTable t;
    t.putI("n", 5);
    t.putS("s", "stored");
    const char* stored = t.getS("s");
    const char* converted = t.getS("n");
    // The converted text is held in t.last. The next getter releases it even when it needs no
    // conversion itself, so converted must not be read after the getS("s") below.
    EXPECT_EQ(converted, t.last);
    EXPECT_STREQ(converted, "5");
    EXPECT_EQ(t.getS("s"), stored);  // read in place
    EXPECT_EQ(t.last, nullptr);      // the converted text was released
}

TEST(ZHashTableAccess, StrictGettersAndSlotGetters) {
    ZHashTable t;
    t.putS("s", "5");
    EXPECT_EQ(t.geti("absent", 7), 7);
    EXPECT_EQ(t.getI("s", 7), 5);
    t.putS("forty-two", "42");
    // The slot of a key depends on its hash, so the test walks all slots; an empty one has a null
    // key, hence the check before strcmp.
    for (int i = 0; i < t.size; ++i) {
        int len = 0;
        const char* k = t.getKey(i, &len);
        if (k && std::strcmp(k, "forty-two") == 0) { EXPECT_EQ(t.getValI(i), 42); }
    }
    // Slot numbers just outside 0 to size - 1 give 0 or null.
    EXPECT_EQ(t.getValI(-1), 0);
    EXPECT_EQ(t.getValS(t.size), nullptr);
}

TEST(ZHashTableAccess, BadBlobLengthsAndPointersConvertToZero) {
    ZHashTable t;
    // Three bytes match no number type, so the result is 0 and not the default 9. The length
    // leaves out the terminator, yet getS must still return terminated text.
    t.putB("b", "abc", 3);
    EXPECT_EQ(t.getI("b", 9), 0);
    EXPECT_EQ(t.getD("b", 9), 0.0);
    EXPECT_STREQ(t.getS("b"), "abc");
    int x = 0;
    t.putP("p", &x);
    EXPECT_EQ(t.getD("p", 9), 0.0);
    EXPECT_EQ(t.getp("p"), &x);
}

TEST(ZHashTableAccess, PutPWithANullPointer) {
    ZHashTable t;
    t.putI("p", 1);
    // With the last argument 1, putting null removes the existing entry; with 0 it stores a null
    // pointer. The default &t in getp shows that the null was really found.
    t.putP("p", nullptr, 0, 1);
    EXPECT_EQ(t.has("p"), 0);
    t.putP("p", nullptr, 0, 0);
    EXPECT_EQ(t.getType("p"), zhPTR);
    EXPECT_EQ(t.getp("p", &t), nullptr);
}

TEST(ZHashTableAccess, ChangeFlags) {
    ZHashTable t;
    t.putI("a", 1);
    EXPECT_NE(t.hasChanged("a"), 0);
    EXPECT_EQ(t.hasChanged(), 1);
    t.clearChangedAll();
    EXPECT_EQ(t.hasChanged("a"), 0);
    EXPECT_EQ(t.hasChanged(), 0);
    // The flag of a key and the flag of the whole table are separate: setChanged("a") marks the
    // key alone, while bgetb with a last argument of 1 marks both.
    t.setChanged("a");
    EXPECT_EQ(t.hasChanged("a"), zhCHANGED);
    EXPECT_EQ(t.hasChanged(), 0);
    t.clearChanged("a");
    EXPECT_EQ(t.hasChanged("a"), 0);
    t.bgetb("a", -1, nullptr, nullptr, 1);
    EXPECT_EQ(t.hasChanged("a"), zhCHANGED);
    EXPECT_EQ(t.hasChanged(), 1);
}

TEST(ZHashTableAccess, TouchCreatesZeroValuesAndReturnsTheirAddress) {
    ZHashTable t;
    auto* d = static_cast<double*>(t.touchD("d"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(t.getType("d"), zhDBL);
    EXPECT_EQ(t.getd("d", 1.0), 0.0);
    EXPECT_STREQ(static_cast<char*>(t.touchS("s")), "");
    t.putI("i", 9);
    // Cleared first, so the mark found at the end can come only from touchI, whose caller may
    // write through the address.
    t.clearChangedAll();
    int v;
    // memcpy reads the value without needing the address to be aligned for an int.
    std::memcpy(&v, t.touchI("i"), sizeof v);
    EXPECT_EQ(v, 9);
    EXPECT_NE(t.hasChanged("i"), 0);
}

TEST(ZHashTableAccess, UserBufferCopiesAreTerminated) {
    ZHashTable t;
    t.putS("s", "a long text");
    char buf[5];
    // len goes in as the buffer size and comes out as the full stored length: 11 characters plus
    // the terminator make 12, though just 4 and a terminator fit.
    int len = sizeof buf;
    EXPECT_STREQ(t.getS("s", "", buf, &len), "a lo");
    EXPECT_EQ(len, 12);
}

}  // namespace
