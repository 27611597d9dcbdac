/*
 * Tests the forms a hash table takes outside memory: key=value text, readable dumps, and a packed
 * binary block that can also go through a file. Text is parsed into a table and compared as a
 * sorted map. Binary blocks are packed, compared with fixed bytes, unpacked into other tables, and
 * then damaged to see that a refused block leaves its target as it was. Blocks of the opposite
 * byte order are built by hand. Packed blocks are released with std::free, but dumped texts with
 * delete[].
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "oxulib/table/zhashtable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the block into a vector and frees it, so tests can compare, cut or patch the bytes
// without owning raw memory.
Bytes packed(ZHashTable& t) {
    unsigned int size = 0;
    char* block = zHashTablePack(t, &size);
    Bytes out(block, block + size);
    std::free(block);
    return out;
}

// The sorted map makes the comparison independent of slot order. Slots with a null key are empty
// and skipped; each value is copied into a std::string at once.
std::map<std::string, std::string> textEntries(ZHashTable& t) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < t.size; ++i) {
        if (const char* k = t.getKey(i)) out[k] = t.getValS(i);
    }
    return out;
}

TEST(ZHashTableText, EncodedExamples) {
    using Entries = std::map<std::string, std::string>;
    struct Case {
        const char* input;
        Entries expected;
    };
    // The first = splits, so a=b=c gives a the value b=c. A closing quote ends the value, which
    // lets b follow directly in a='x'b=2. In "a b=2" the key stops at the blank and the rest up to
    // = is skipped, leaving a with 2. A tab doesn't end an unquoted value, a later duplicate wins,
    // and an unclosed quote or a key without = stores nothing.
    const Case cases[] = {
        {"a=1 b='x y'", {{"a", "1"}, {"b", "x y"}}},
        {"x='it\\'s'", {{"x", "it's"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"key=", {{"key", ""}}},
        {"=v", {{"", "v"}}},
        {"a='x'b=2", {{"a", "x"}, {"b", "2"}}},
        {"a b=2", {{"a", "2"}}},
        {"k", {}},
        {"a='x y", {}},
        {"c=p\\q 'k'=v", {{"c", "p\\q"}, {"k", "v"}}},
        {"t=a\tb n=1", {{"t", "a\tb"}, {"n", "1"}}},
        {"a=1 a=2", {{"a", "2"}}},
        {"q='ends in \\", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ZHashTable t;
        t.putEncoded(c.input);
        EXPECT_EQ(textEntries(t), c.expected);
        // Values stay text even when they look like numbers.
        for (int i = 0; i < t.size; ++i) {
            if (t.getKey(i)) { EXPECT_EQ(t.getType(i), zhSTR); }
        }
    }
    ZHashTable t;
    t.putEncoded("=v");
    int len = 0;
    t.bgetb("", -1, &len);
    EXPECT_EQ(t.has("", 1), 1);  // the empty key has length 1
}

TEST(ZHashTableText, TokensOfAnyLength) {
    const std::string big(40000, 'v');
    // The function formats its arguments first and returns a table that the caller has to delete.
    ZHashTable* t = zHashTable("big='%s' next=1", big.c_str());
    EXPECT_EQ(std::string(t->getS("big")), big);
    EXPECT_EQ(t->getI("next"), 1);
    delete t;
}

TEST(ZHashTableText, DumpForms) {
    ZHashTable t;
    t.putS("k", "a b");
    t.putI("n", 3);
    // Slot order decides the order of the pieces.
    const bool kFirst = ZHashTable::hash("k", 2) % 64 < ZHashTable::hash("n", 2) % 64;
    // Mode 1 writes the key=value form, quoting the text that contains a blank and ending each
    // entry with a blank. Mode 0 writes one line per entry, with a type letter before the value.
    char* encoded = t.dumpToString(1);
    EXPECT_EQ(std::string(encoded), kFirst ? "k='a b' n=3 " : "n=3 k='a b' ");
    delete[] encoded;
    char* lines = t.dumpToString(0);
    EXPECT_EQ(std::string(lines), kFirst ? "k = (s)a b\nn = (i)3\n" : "n = (i)3\nk = (s)a b\n");
    delete[] lines;

    ZHashTable empty;
    char* none = empty.dumpToString(1);
    EXPECT_STREQ(none, "");
    delete[] none;

    ZHashTable keys;
    const unsigned char binary[] = {0x01, 0x02, 0x00};
    // The three-byte key holds control characters and must not reach the output, though its value
    // still does. The key z is given length 1, without its terminator, and is printed all the
    // same.
    keys.bputI(binary, 3, 1);
    keys.bputI("z", 1, 2);  // one byte: printed
    char* dumped = keys.dumpToString(0);
    const std::string text(dumped);
    delete[] dumped;
    EXPECT_NE(text.find(" = (i)1\n"), std::string::npos);
    EXPECT_NE(text.find("z = (i)2\n"), std::string::npos);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
}

TEST(ZHashTablePacked, FixtureBlocks) {
    ZHashTable empty;
    // An empty table packs to the bare 16-byte header: version at offset 0, byte order at 4, total
    // size at 8 and record count at 12. Unpacking returns the number of bytes the block takes.
    const Bytes header = {0x31, 0x2E, 0x30, 0x00, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(packed(empty), header);
    ZHashTable into;
    EXPECT_EQ(zHashTableUnpack(header.data(), header.size(), into), 16);
    EXPECT_EQ(into.numRecords, 0);

    ZHashTable t;
    t.putI("a", 7);
    // A record is its type, key length and value length, 12 bytes in all, then key and value, each
    // padded to a multiple of 4. The key "a" counts its terminator, so length 2 takes 4 bytes, and
    // 16 + 12 + 4 + 4 = 36.
    const Bytes one = {0x31, 0x2E, 0x30, 0x00, 0, 0, 0, 0, 36, 0, 0, 0, 1, 0, 0, 0,
                       3,    0,    0,    0,    2, 0, 0, 0, 4,  0, 0, 0, 'a', 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(packed(t), one);

    // The block the core's table writes for the text key k and the int32 5.
    const Bytes core = {0x31, 0x2E, 0x30, 0x00, 0, 0, 0, 0, 36, 0, 0, 0, 1, 0, 0, 0,
                        3,    0,    0,    0,    2, 0, 0, 0, 4,  0, 0, 0, 0x6B, 0, 0, 0, 5, 0, 0, 0};
    ZHashTable fromCore;
    EXPECT_EQ(zHashTableUnpack(core.data(), core.size(), fromCore), 36);
    EXPECT_EQ(fromCore.geti("k"), 5);
    EXPECT_EQ(packed(fromCore), core);
}

TEST(ZHashTablePacked, RoundTripKeepsKeysTypesAndValues) {
    ZHashTable t;
    t.putS("text", "hello");
    t.putI("i", -3);
    t.putU("u", 4000000000u);
    t.putL("l", -(S64(1) << 40));
    t.putF("f", 1.25f);
    t.putD("d", -0.1);
    t.putB("blob", "\x00\x01\x02", 3);
    t.bputS("\x01\x02", 2, "binary key");
    int x;
    // A pointer is packed as its address, so it means something only within the same process.
    t.putP("ptr", &x);
    // With the source flags cleared, the mark found on "text" in u must come from unpacking.
    t.clearChangedAll();

    const Bytes block = packed(t);
    ZHashTable u;
    // Unpacking adds to what the table already holds, which accounts for the one extra record at
    // the end.
    u.putS("keep", "me");
    ASSERT_EQ(zHashTableUnpack(block.data(), block.size(), u), static_cast<int>(block.size()));
    EXPECT_STREQ(u.getS("keep"), "me");
    EXPECT_STREQ(u.getS("text"), "hello");
    EXPECT_EQ(u.geti("i"), -3);
    EXPECT_EQ(u.getu("u"), 4000000000u);
    EXPECT_EQ(u.getl("l"), -(S64(1) << 40));
    EXPECT_EQ(u.getf("f"), 1.25f);
    EXPECT_EQ(u.getd("d"), -0.1);
    int len = 0;
    int type = 0;
    const void* blob = u.bgetb("blob", -1, &len, &type);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(type, zhBIN);
    EXPECT_EQ(std::memcmp(blob, "\x00\x01\x02", 3), 0);
    EXPECT_STREQ(u.bgetS("\x01\x02", 2), "binary key");
    EXPECT_EQ(u.getp("ptr"), &x);
    EXPECT_NE(u.hasChanged("text"), 0);
    EXPECT_EQ(u.numRecords, t.numRecords + 1);
}

// Big-endian int32 fields, as a big-endian writer would produce them.
struct BigEndianBlock {
    Bytes b;
    // Appends the highest byte first, so 0x01020304 becomes 1, 2, 3, 4 on any machine. Returning
    // *this lets calls be chained.
    BigEndianBlock& i32(std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
        return *this;
    }
    // Appends bytes as given; the caller adds any padding itself.
    BigEndianBlock& raw(std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
};

TEST(ZHashTablePacked, BigEndianBlocksAreSwapped) {
    BigEndianBlock w;
    w.raw({0x31, 0x2E, 0x30, 0x00}).i32(1);
    const std::size_t totalAt = w.b.size();
    // The total isn't known yet, so a 0 holds its place until the patch below writes it high byte
    // first.
    w.i32(0).i32(4);
    // This key and the next are both four bytes long, but just the binary one may be swapped:
    // "abc" has to keep its letters in order, while 0, 0, 0, 9 must turn into the machine's int 9.
    w.i32(zhS32).i32(4).i32(4).raw({'a', 'b', 'c', 0}).i32(0x01020304);        // three-letter text key
    w.i32(zhU32).i32(4).i32(4).raw({0, 0, 0, 9}).i32(0xA0B0C0D0);               // binary key 9
    // The eight bytes of the double are reversed as one unit and give 1.5. The text value in the
    // next record keeps its order, and its length of 3 includes the terminator but not the padding
    // byte.
    w.i32(zhDBL).i32(2).i32(8).raw({'d', 0, 0, 0}).raw({0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
    w.i32(zhSTR).i32(2).i32(3).raw({'s', 0, 0, 0}).raw({'x', 'y', 0, 0});
    const auto total = static_cast<std::uint32_t>(w.b.size());
    for (int i = 0; i < 4; ++i) w.b[totalAt + i] = static_cast<std::uint8_t>(total >> (24 - 8 * i));

    ZHashTable t;
    ASSERT_EQ(zHashTableUnpack(w.b.data(), w.b.size(), t), static_cast<int>(total));
    EXPECT_EQ(t.geti("abc"), 0x01020304);
    const std::int32_t nine = 9;
    EXPECT_EQ(t.bgetu(&nine, 4), 0xA0B0C0D0u);
    EXPECT_EQ(t.getd("d"), 1.5);
    EXPECT_STREQ(t.getS("s"), "xy");
}

TEST(ZHashTablePacked, BadBlocksAreRefusedAndChangeNothing) {
    ZHashTable source;
    source.putI("n", 1);
    Bytes good = packed(source);

    struct Case {
        const char* name;
        Bytes block;
        std::size_t present;
    };
    // Overwrites one 32-bit field in a copy, so each case has a single fault and good stays
    // intact.
    auto with = [&](std::size_t offset, std::uint32_t v) {
        Bytes b = good;
        std::memcpy(b.data() + offset, &v, 4);
        return b;
    };
    // present is the length passed on, apart from the vector's own size, so "short" offers 35 of
    // 36 bytes. The fields patched at 16, 20 and 24 are the first record's type, key length and
    // value length. A value length of 0x7FFFFFF0 plus the 32 bytes before it passes the int32
    // maximum, so a plain int sum would overflow.
    const Case cases[] = {
        {"short", good, good.size() - 1},
        {"no header", good, 8},
        {"bad version", with(0, 0x00302E32), good.size()},
        {"total too big", with(8, 1000), good.size()},
        {"count too big", with(12, 2), good.size()},
        {"type 0", with(16, 0), good.size()},
        {"type 10", with(16, 10), good.size()},
        {"int of 8 bytes", with(24, 8), good.size()},
        {"negative key length", with(20, 0xFFFFFFFF), good.size()},
        {"huge value length", with(24, 0x7FFFFFF0), good.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZHashTable t;
        // One entry with its flags cleared makes any partial unpacking visible, either as a second
        // record or as a change flag.
        t.putS("pre", "1");
        t.clearChangedAll();
        EXPECT_EQ(zHashTableUnpack(c.block.data(), c.present, t), 0);
        EXPECT_EQ(t.numRecords, 1);
        EXPECT_EQ(t.hasChanged(), 0);
    }
}

TEST(ZHashTablePacked, FuzzedBlocksAreRefusedOrReadSafely) {
    ZHashTable source;
    source.putS("type", "Mox_Save");
    source.putI("exp", -1);
    source.putD("val", 2.5);
    source.putL("big", 1234567890123);
    source.putB("blob", "\xff\xfe", 2);
    source.bputF("\x01\x02\x03", 3, 1.0f);
    int x;
    source.putP("ptr", &x);
    const Bytes good = packed(source);
    // The level is global to the process, so it is saved here and restored at the end of the test.
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::off);  // thousands of refusals, one line each

    // Each proper prefix of the block, from 0 bytes up to one byte short, has to be refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        ZHashTable t;
        EXPECT_EQ(zHashTableUnpack(good.data(), n, t), 0) << n;
        EXPECT_EQ(t.numRecords, 0);
    }

    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        // One to four bytes are overwritten. A hit inside a value, or a new byte equal to the old
        // one, can leave the block valid, so both outcomes are accepted below.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        // Exactly the bytes present, so ASan sees any over-read.
        auto* exact = static_cast<std::uint8_t*>(std::malloc(b.size()));
        std::memcpy(exact, b.data(), b.size());
        ZHashTable t;
        t.putS("pre", "1");
        const int total = zHashTableUnpack(exact, b.size(), t);
        if (total == 0) {
            EXPECT_EQ(t.numRecords, 1);
        } else {
            char* text = t.dumpToString(0);  // every value converts without harm
            delete[] text;
        }
        std::free(exact);
    }
    spdlog::set_level(level);
}

TEST(ZHashTablePacked, SaveAndLoad) {
    ZHashTable t;
    t.putS("a", "b");
    t.putD("d", 3.0);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zHashTableSave(t, f), 1);
    // Besides returning to the start, this is the repositioning C requires between writing and
    // reading on the same stream.
    std::rewind(f);
    ZHashTable u;
    EXPECT_EQ(zHashTableLoad(f, u), 1);
    EXPECT_STREQ(u.getS("a"), "b");
    EXPECT_EQ(u.getd("d"), 3.0);

    // A size field that claims more than the file holds.
    std::rewind(f);
    // Replaces the first four bytes of the file with a claim of 2^30 bytes. Loading must fail and
    // leave v empty.
    const std::int32_t lie = 1 << 30;
    std::fwrite(&lie, 4, 1, f);
    std::rewind(f);
    ZHashTable v;
    EXPECT_EQ(zHashTableLoad(f, v), 0);
    EXPECT_EQ(v.numRecords, 0);
    std::fclose(f);
}

TEST(ZHashTablePacked, ByteOrderHelpers) {
    // The fixed blocks above are laid out for a little-endian machine, and this test expects to
    // run on one.
    EXPECT_EQ(zHashTableMachineIsBigEndian(), 0);
    unsigned char b[] = {1, 2, 3, 4, 5};
    // An odd count leaves the middle byte in place: 1 2 3 4 5 becomes 5 4 3 2 1. Swapping a single
    // byte changes nothing.
    zHashTableByteSwap(b, 5);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[4], 1);
    zHashTableByteSwap(b, 1);
    EXPECT_EQ(b[0], 5);
}

}  // namespace
