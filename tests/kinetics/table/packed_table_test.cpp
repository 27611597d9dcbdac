/*
 * Checks the packed block form of the hash table from both ends: bytes made by pack are compared
 * with hand-written fixtures, and hand-built or damaged bytes are fed to read, unpack and load. A
 * block is a 16-byte header (magic, byte-order flag, total size, entry count) followed by entries
 * of type, key length and value length, then the key and value bytes, each padded to four. Block
 * and bigEndianFixture supply blocks in a chosen byte order, and oneEntry gives a valid block for
 * the corruption cases to alter. Throughout, a refused block must return 0 or false and leave the
 * target table as it was.
 */
#include "kinetics/table/packed_table.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kinetics/table/hash_table.h"
#include "primitives/binary_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hand-built blocks: little- or big-endian int32 fields and raw bytes.
struct Block {
    Bytes b;
    // Consulted on every i32 call, so it has to be set before the first integer is appended; raw
    // ignores it.
    bool big = false;
    // Returns the block itself so that fields can be chained in the order in which they lie in the
    // format.
    Block& i32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Picks the byte for position i by shifting, so the result does not depend on the
            // host. With 0x11223344, big order starts at shift 24 and stores 11 22 33 44, little
            // order starts at 0 and stores 44 33 22 11.
            const int shift = big ? 24 - 8 * i : 8 * i;
            b.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    // Takes ints so that character literals and hex values can share one list. Padding is not
    // added here; the caller writes the zero bytes out.
    Block& raw(std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
};

// Copies the whole byte range, so a terminating zero stays in the string and an expected text has
// to give its length, as in std::string("bb\0", 3).
std::string keyText(const v2::packed::Entry& e) { return std::string(e.key.begin(), e.key.end()); }

TEST(PackedTable, EmptyTablePacksToBareHeader) {
    v2::HashTable t;
    // The total is 0x10 = 16, the header alone, and the count after it is 0.
    const Bytes expected = {0x31, 0x2E, 0x30, 0x00, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0};
    const Bytes block = v2::pack(t);
    EXPECT_EQ(block, expected);
    v2::HashTable u;
    // The result is the number of bytes the block occupies, which keeps a valid empty block (16)
    // distinct from a refused one (0).
    EXPECT_EQ(v2::unpack(block, u), 16);
    EXPECT_EQ(u.size(), 0);
}

TEST(PackedTable, OneInt32EntryMatchesFixture) {
    v2::HashTable t;
    t.putI("k", 5);
    // The total 36 is 16 for the header, 12 for the entry's three fields, 4 for the padded key and
    // 4 for the value. Key length 2 counts the terminating zero but not the padding.
    const Bytes expected = {0x31, 0x2E, 0x30, 0x00, 0, 0, 0, 0, 36, 0, 0, 0, 1, 0, 0, 0,  // header
                            3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0,                        // type, key len, value len
                            0x6B, 0, 0, 0,                                             // "k\0" padded
                            5, 0, 0, 0};
    EXPECT_EQ(v2::pack(t), expected);
}

TEST(PackedTable, KeysAndValuesArePaddedToFourBytes) {
    // One entry per table keeps the expected bytes independent of index order.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*fill)(v2::HashTable&);
        Bytes entry;
    };
    // Lengths give the unpadded size while the bytes are padded: "hello" has length 6 with its
    // zero but takes 8 bytes, and the empty blob has length 0 and takes none. Text keys count
    // their terminator, whereas the binary key is exactly the 3 bytes passed in.
    const Case cases[] = {
        {"text", [](v2::HashTable& t) { t.putS("abc", "hello"); },
         {2, 0, 0, 0, 4, 0, 0, 0, 6, 0, 0, 0, 'a', 'b', 'c', 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
        {"empty blob", [](v2::HashTable& t) { t.putB("blob", "", 0); },
         {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 'b', 'l', 'o', 'b', 0, 0, 0, 0}},
        {"double", [](v2::HashTable& t) { t.putD("d", 1.5); },
         {7, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"binary key", [](v2::HashTable& t) { t.bputU("\x01\x02\x03", 3, 0xA0B0C0D0u); },
         {4, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 0, 0xD0, 0xC0, 0xB0, 0xA0}},
        {"int64", [](v2::HashTable& t) { t.putL("L", -2); },
         {5, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 'L', 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v2::HashTable t;
        c.fill(t);
        Block expected;
        // The total follows from the entry; the text case has 12 + 4 + 8 = 24 entry bytes and so a
        // total of 40.
        expected.raw({0x31, 0x2E, 0x30, 0x00}).i32(0).i32(static_cast<std::uint32_t>(16 + c.entry.size())).i32(1);
        expected.b.insert(expected.b.end(), c.entry.begin(), c.entry.end());
        const Bytes block = v2::pack(t);
        EXPECT_EQ(block, expected.b);

        v2::HashTable back;
        ASSERT_EQ(v2::unpack(block, back), static_cast<int>(block.size()));
        // Packing the copy again catches a lost type, or a length that grew to its padded size on
        // the way in.
        EXPECT_EQ(v2::pack(back), block);
    }
}

TEST(PackedTable, EntryWithoutKeyBytesIsNotWritten) {
    v2::HashTable t;
    t.bputB("x", 0, "v", 2, v2::zhSTR);  // a record without key bytes
    t.putI("k", 5);
    const Bytes block = v2::pack(t);
    // 36 bytes is the size of "k" = 5 alone, so the record without key bytes leaves no gap behind.
    EXPECT_EQ(block.size(), 36u);
    // The count field starts at offset 12. It must match the entries actually written, because a
    // reader walks that many.
    EXPECT_EQ(block[12], 1);
}

// A block as a big-endian writer makes it: every integer and numeric value
// in the other byte order, texts and blobs as they are.
Bytes bigEndianFixture() {
    Block b;
    b.big = true;
    b.raw({'1', '.', '0', 0}).i32(1);
    // The total is known only once all entries are in place, so a zero holds its spot and the
    // offset is kept for patching.
    const std::size_t totalAt = b.b.size();
    b.i32(0).i32(7);
    b.i32(3).i32(2).i32(4).raw({'k', 0, 0, 0}).i32(5);                                              // int32 5
    b.i32(7).i32(2).i32(8).raw({'d', 0, 0, 0}).raw({0x3F, 0xF8, 0, 0, 0, 0, 0, 0});                // double 1.5
    b.i32(2).i32(2).i32(4).raw({'s', 0, 0, 0}).raw({'x', 'y', 'z', 0});                            // text
    b.i32(1).i32(2).i32(3).raw({'b', 0, 0, 0}).raw({1, 2, 3, 0});                                  // blob
    // A four-byte key may be three letters and a zero or a 32-bit number, and the entry fields do
    // not say which. The last three entries cover a text, a number and a key that looks like text
    // but for one byte.
    b.i32(3).i32(4).i32(4).raw({'a', 'b', 'c', 0}).i32(9);                                          // 3-letter key
    b.i32(3).i32(4).i32(4).i32(0x11223344).i32(10);                                                // 32-bit key
    b.i32(3).i32(4).i32(4).raw({'a', 'b', 0x01, 0}).i32(11);                                        // not printable
    const auto total = static_cast<std::uint32_t>(b.b.size());
    Block t;
    t.big = true;
    t.i32(total);
    // Overwrites the placeholder in place, which moves nothing behind it. The scratch block is
    // big-endian like the rest of the fixture.
    std::memcpy(b.b.data() + totalAt, t.b.data(), 4);
    return b.b;
}

TEST(PackedTable, SwappedBlockIsReadInHostOrder) {
    const Bytes block = bigEndianFixture();
    v2::packed::ReadError error;
    const auto parsed = v2::packed::read(block.data(), block.size(), &error);
    ASSERT_TRUE(parsed) << v2::packed::readErrorText(error);
    EXPECT_TRUE(parsed->swapped);
    EXPECT_EQ(parsed->totalSize, static_cast<int>(block.size()));
    ASSERT_EQ(parsed->entries.size(), 7u);

    const auto& e = parsed->entries;
    // Numeric values are reversed over their full width, four bytes here and eight for the double,
    // while the text and the blob keep their order.
    EXPECT_EQ(e[0].value, (Bytes{5, 0, 0, 0}));
    EXPECT_EQ(e[1].value, (Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
    EXPECT_EQ(e[2].value, (Bytes{'x', 'y', 'z', 0}));
    // The fourth byte in the block was padding and must not show up in the value.
    EXPECT_EQ(e[3].value, (Bytes{1, 2, 3}));
    // Four-byte keys: a three-letter text stays, anything else is a number.
    EXPECT_EQ(e[4].key, (Bytes{'a', 'b', 'c', 0}));
    EXPECT_TRUE(e[4].ambiguousKey);
    EXPECT_FALSE(e[4].keySwapped);
    EXPECT_EQ(e[5].key, (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_TRUE(e[5].keySwapped);
    // The byte 0x01 rules out a text, so the key is reversed as a number: 'a' 'b' 01 00 becomes 00
    // 01 'b' 'a'.
    EXPECT_EQ(e[6].key, (Bytes{0, 0x01, 'b', 'a'}));
    // "k" with its zero is two bytes long, so the question of text or number does not arise.
    EXPECT_FALSE(e[0].ambiguousKey);

    v2::HashTable t;
    ASSERT_EQ(v2::unpack(block, t), static_cast<int>(block.size()));
    EXPECT_EQ(t.geti("k"), 5);
    EXPECT_EQ(t.getd("d"), 1.5);
    EXPECT_STREQ(t.getS("s"), "xyz");
    EXPECT_EQ(t.geti("abc"), 9);
    // The numeric key is found by its host-order bytes; on a little-endian host 0x11223344 lies in
    // memory as 44 33 22 11.
    EXPECT_EQ(t.bgeti("\x44\x33\x22\x11", 4), 10);
    int len = 0, type = 0;
    const auto* blob = static_cast<const std::uint8_t*>(t.bgetb("b", -1, &len, &type));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(type, v2::zhBIN);
    EXPECT_EQ(Bytes(blob, blob + len), (Bytes{1, 2, 3}));
}

TEST(PackedTable, WriterAndReaderAgree) {
    v2::packed::Writer w;
    w.add(2, "a", 2, "x", 2);
    // The empty key makes add drop the entry although a value is given, hence the count of 2
    // below.
    w.add(1, "", 0, "ignored", 7);
    w.add(1, "bb", 3, nullptr, 5);  // no source: zero bytes
    EXPECT_EQ(w.count(), 2);
    const Bytes block = w.finish();
    // finish hands over the block and also resets the writer, so its count starts again at 0.
    EXPECT_EQ(w.count(), 0);
    // Each entry has 12 field bytes. Keys of 2 and 3 bytes both pad to 4, values of 2 and 5 bytes
    // to 4 and 8, which makes 60 bytes in all.
    EXPECT_EQ(block.size(), 16u + (12 + 4 + 4) + (12 + 4 + 8));
    const auto parsed = v2::packed::read(block.data(), block.size());
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->swapped);
    ASSERT_EQ(parsed->entries.size(), 2u);
    EXPECT_EQ(keyText(parsed->entries[1]), std::string("bb\0", 3));
    // The parentheses matter: Bytes(5, 0) is five zero bytes, whereas braces would make the two
    // bytes 5 and 0.
    EXPECT_EQ(parsed->entries[1].value, Bytes(5, 0));
    // Trailing bytes after the block are not part of it.
    Bytes longer = block;
    longer.insert(longer.end(), {9, 9, 9});
    const auto again = v2::packed::read(longer.data(), longer.size());
    ASSERT_TRUE(again);
    // The size comes from the header and not from the buffer, so a caller can tell where the next
    // data begins.
    EXPECT_EQ(again->totalSize, static_cast<int>(block.size()));
}

// A valid little-endian block with one int32 entry "k"=5; `mutate` breaks it.
Bytes oneEntry() {
    // Offsets the mutations below rely on: flag 4, total 8, count 12, type 16, key length 20,
    // value length 24, key 28, value 32.
    Block b;
    b.raw({'1', '.', '0', 0}).i32(0).i32(36).i32(1);
    b.i32(3).i32(2).i32(4).raw({'k', 0, 0, 0}).i32(5);
    return b.b;
}

// Stores v in host byte order, which fits these fixtures on a little-endian host. The caller must
// leave four bytes from `at` onwards.
void setI32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(PackedTable, CorruptBlocksAreRefusedAndChangeNothing) {
    using E = v2::packed::ReadError;
    struct Case {
        const char* name;
        void (*mutate)(Bytes&);
        E error;
    };
    // Each mutation leaves the earlier checks satisfied so that its own check is the one reported.
    // With count 2 and 44 bytes, the first entry ends at 36 and the 8 bytes left cannot hold the
    // 12 field bytes of a second. A count of zero or below yields no entries, so the walk ends at
    // 16 while the total still says 36, and the result is a size mismatch rather than a bad count.
    const Case cases[] = {
        {"short header", [](Bytes& b) { b.resize(15); }, E::TooShort},
        {"bad magic", [](Bytes& b) { b[2] = '1'; }, E::BadMagic},
        {"total beyond bytes", [](Bytes& b) { setI32(b, 8, 40); }, E::BadTotalSize},
        {"total below header", [](Bytes& b) { setI32(b, 8, 12); }, E::BadTotalSize},
        {"negative total", [](Bytes& b) { setI32(b, 8, 0x80000000u); }, E::BadTotalSize},
        {"truncated entry", [](Bytes& b) { b.resize(32); }, E::BadTotalSize},
        {"count too large", [](Bytes& b) { setI32(b, 12, 0x7FFFFFFF); }, E::BadCount},
        {"second entry missing", [](Bytes& b) { setI32(b, 12, 2); b.resize(44, 0); setI32(b, 8, 44); },
         E::EntryOverrun},
        {"negative key length", [](Bytes& b) { setI32(b, 20, 0xFFFFFFFF); }, E::BadLength},
        {"negative value length", [](Bytes& b) { setI32(b, 24, 0xFFFFFFFC); }, E::BadLength},
        {"key overruns", [](Bytes& b) { setI32(b, 20, 0x7FFFFFFF); }, E::EntryOverrun},
        {"value overruns", [](Bytes& b) { setI32(b, 24, 8); }, E::EntryOverrun},
        {"entries short of total", [](Bytes& b) { b.resize(40, 0); setI32(b, 8, 40); }, E::SizeMismatch},
        {"no entries but total", [](Bytes& b) { setI32(b, 12, 0); }, E::SizeMismatch},
        {"negative count", [](Bytes& b) { setI32(b, 12, 0xFFFFFFFF); }, E::SizeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = oneEntry();
        c.mutate(block);
        // Starting from None means that a refusal which forgets to report its reason fails the
        // comparison.
        v2::packed::ReadError error = E::None;
        EXPECT_FALSE(v2::packed::read(block.data(), block.size(), &error));
        EXPECT_EQ(error, c.error) << v2::packed::readErrorText(error);

        v2::HashTable t;
        t.putI("k", 1);
        // putI marks the table as changed, so the mark is cleared to make any change by unpack
        // visible.
        t.clearChangedAll();
        EXPECT_EQ(v2::unpack(block, t), 0);
        EXPECT_EQ(t.size(), 1);
        // The undamaged block carries "k" = 5; a value of 1 shows that nothing was merged before
        // the damage was found.
        EXPECT_EQ(t.geti("k"), 1);
        EXPECT_FALSE(t.hasChanged());
    }
    EXPECT_FALSE(v2::packed::read(nullptr, 100));
}

TEST(PackedTable, UnknownTypeCodeIsRefused) {
    // Types 1 and 9 are accepted elsewhere in these tests, so 0 and 10 are their nearest refused
    // neighbours. The last value is -1 when taken as signed.
    for (std::uint32_t type : {0u, 10u, 0xFFFFFFFFu}) {
        Bytes block = oneEntry();
        setI32(block, 16, type);
        EXPECT_TRUE(v2::packed::read(block.data(), block.size()));  // the format itself allows it
        v2::HashTable t;
        EXPECT_EQ(v2::unpack(block, t), 0) << type;
        EXPECT_EQ(t.size(), 0);
    }
}

TEST(PackedTable, UnpackMergesAndMarksChanged) {
    v2::HashTable src;
    src.putI("same", 2);
    src.putS("new", "n");
    const Bytes block = v2::pack(src);

    // Covers a key in both tables, one only in the block and one only in the target.
    v2::HashTable t;
    t.putI("same", 1);
    t.putD("other", 3.0);
    t.clearChangedAll();
    ASSERT_EQ(v2::unpack(block, t), static_cast<int>(block.size()));
    // "same" is overwritten rather than added twice, which gives 3 records and not 4.
    EXPECT_EQ(t.size(), 3);
    EXPECT_EQ(t.geti("same"), 2);
    EXPECT_EQ(t.getd("other"), 3.0);
    EXPECT_TRUE(t.hasChanged("same"));
    EXPECT_TRUE(t.hasChanged("new"));
    EXPECT_FALSE(t.hasChanged("other"));
    EXPECT_TRUE(t.hasChanged());
}

TEST(PackedTable, RoundTripKeepsEveryTypeAndKey) {
    v2::HashTable t;
    t.putS("text", "a b c");
    t.putI("i", -7);
    // Above the int32 maximum of 2147483647, so handling it as signed would show up. The int64
    // below likewise needs more than 32 bits.
    t.putU("u", 4000000000u);
    t.putL("l", -5000000000LL);
    t.putF("f", 0.25f);
    t.putD("d", -1e300);
    // The leading zero byte would end a copy that treated the blob as text.
    t.putB("blob", "\x00\x01\x02\x03\x04", 5);
    int dummy = 0;
    t.putP("ptr", &dummy);
    t.bputI("\x00\xFF", 2, 77);  // binary key
    t.putS("empty", "");

    const Bytes block = v2::pack(t);
    v2::HashTable back;
    ASSERT_EQ(v2::unpack(block, back), static_cast<int>(block.size()));
    ASSERT_EQ(back.size(), t.size());
    // Records are matched by key and not by position, since the two tables need not hold them in
    // the same order.
    v2::HashWalk walk(t);
    while (walk.next()) {
        const auto* rec = back.lookup(walk.key, walk.keyLength);
        ASSERT_NE(rec, nullptr);
        const auto* k = static_cast<const std::uint8_t*>(walk.key);
        const auto* v = static_cast<const std::uint8_t*>(walk.value);
        EXPECT_EQ(rec->type, walk.type);
        EXPECT_EQ(rec->keyBytes, Bytes(k, k + walk.keyLength));
        EXPECT_EQ(rec->valueBytes, Bytes(v, v + walk.valueLength));
    }
    EXPECT_EQ(back.getp("ptr"), &dummy);  // pointer values travel as their raw bytes
}

// Owned pointers read from bytes were allocated by nobody in this process:
// the table keeps their bytes and type but never frees them.
TEST(PackedTable, OwnedPointerFromBytesIsNeverFreed) {
    Block b;
    // The total 40 is 16 + 12 + 4 for the key + 8 for the pointer value, which is written low byte
    // first.
    b.raw({'1', '.', '0', 0}).i32(0).i32(40).i32(1);
    b.i32(9).i32(2).i32(8).raw({'p', 0, 0, 0}).raw({0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0});
    {
        v2::HashTable t;
        ASSERT_EQ(v2::unpack(b.b, t), 40);
        EXPECT_EQ(t.getType("p"), v2::zhPFR);
        EXPECT_EQ(t.getp("p"), reinterpret_cast<void*>(std::uintptr_t{0xDEADBEEF}));
        EXPECT_EQ(t.lookup("p")->owned, nullptr);
        EXPECT_EQ(v2::pack(t), b.b);  // bytes survive a round trip
        t.putI("p", 1);               // replacing must not free 0xDEADBEEF
        // Puts the pointer record back over the integer, so the table is destroyed while it holds
        // the foreign pointer.
        ASSERT_EQ(v2::unpack(b.b, t), 40);
    }  // nor destroying the table

    // Packing a table that owns a pointer and unpacking in this process gives
    // a second table that refers to the pointer without owning it.
    v2::HashTable owner;
    void* p = std::malloc(16);
    // The last argument makes the table the owner, so p must not be freed by this test.
    owner.putP("p", p, 1);
    {
        // Destroyed before the owner's pointer is used again. If it freed p, the memset below
        // would write to released memory and `owner` would free it a second time.
        v2::HashTable reader;
        ASSERT_NE(v2::unpack(v2::pack(owner), reader), 0);
        EXPECT_EQ(reader.getp("p"), p);
    }
    std::memset(owner.getp("p"), 0, 16);  // still alive; freed once by `owner`
}

TEST(PackedTable, LoadFromCursor) {
    v2::HashTable src;
    src.putI("k", 5);
    const Bytes block = v2::pack(src);
    std::vector<char> stream;
    xcore::MemSink sink(stream);
    // Two length-prefixed copies in a row show that a second load starts exactly where the first
    // one stopped.
    for (int i = 0; i < 2; ++i) {
        sink.writeValue(static_cast<std::int32_t>(block.size()));
        sink.write(block.data(), block.size());
    }
    {
        xcore::MemCursor cursor(stream);
        v2::HashTable t;
        EXPECT_TRUE(v2::load(cursor, t));
        EXPECT_EQ(cursor.pos, 4 + block.size());
        EXPECT_TRUE(v2::load(cursor, t));
        EXPECT_EQ(cursor.pos, stream.size());
        EXPECT_FALSE(cursor.failed);
        EXPECT_EQ(t.geti("k"), 5);
    }
    {
        // With too little data to start on, load marks the cursor as failed and uses up what is
        // there, so the position ends at 8.
        xcore::MemCursor cursor(stream.data(), 8);  // fewer than 12 bytes
        v2::HashTable t;
        EXPECT_FALSE(v2::load(cursor, t));
        EXPECT_TRUE(cursor.failed);
        EXPECT_EQ(cursor.pos, 8u);
    }
    {
        std::vector<char> s = stream;
        // A stated length of 12 cannot hold the 16-byte header. That is a bad block and not a lack
        // of data, so the cursor stays usable and stands right behind the prefix.
        const std::int32_t twelve = 12;
        std::memcpy(s.data(), &twelve, 4);
        xcore::MemCursor cursor(s);
        v2::HashTable t;
        EXPECT_FALSE(v2::load(cursor, t));
        EXPECT_FALSE(cursor.failed);
        EXPECT_EQ(cursor.pos, 4u);
    }
    {
        xcore::MemCursor cursor(stream.data(), 4 + block.size() - 1);  // block cut short
        v2::HashTable t;
        EXPECT_FALSE(v2::load(cursor, t));
        EXPECT_TRUE(cursor.failed);
        // The prefix was fine but the data ran out, so the rest is consumed and the cursor counts
        // as failed.
        EXPECT_EQ(cursor.pos, cursor.size);
        EXPECT_EQ(t.size(), 0);
    }
    {
        // Block length written big-endian with a nonzero byte-order flag.
        Bytes big = bigEndianFixture();
        // The prefix is in the foreign order too, so its value makes sense only once the flag
        // inside the block has been taken into account.
        Block len;
        len.big = true;
        len.i32(static_cast<std::uint32_t>(big.size()));
        std::vector<char> s(len.b.begin(), len.b.end());
        s.insert(s.end(), big.begin(), big.end());
        xcore::MemCursor cursor(s);
        v2::HashTable t;
        EXPECT_TRUE(v2::load(cursor, t));
        EXPECT_EQ(t.getd("d"), 1.5);
    }
}

TEST(PackedTable, SaveAndLoadFile) {
    v2::HashTable src;
    src.putS("name", "value");
    src.putD("x", 2.5);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(v2::save(src, f));
    // A length that promises far more than the file holds.
    const std::int32_t huge = 0x7FFFFFF0;
    std::fwrite(&huge, 4, 1, f);
    // Eight bytes with the right magic and a zero flag, so the refusal has to come from the length
    // and not from a bad start.
    std::fwrite("1.0\0\0\0\0\0", 1, 8, f);
    // C requires a reposition between writing to a stream and reading from it.
    std::rewind(f);

    v2::HashTable t;
    // Must stop right at the end of the first block; otherwise the second load would not begin at
    // the huge length.
    EXPECT_TRUE(v2::load(f, t));
    EXPECT_STREQ(t.getS("name"), "value");
    EXPECT_EQ(t.getd("x"), 2.5);
    v2::HashTable u;
    EXPECT_FALSE(v2::load(f, u));
    EXPECT_EQ(u.size(), 0);
    std::fclose(f);
}

// Seeded damage: cuts, byte flips and overwritten integer fields. Nothing may
// crash or read outside the block; a cut block is always refused; a refused
// block leaves the table as it was.
TEST(PackedTable, RandomDamageIsRefusedOrReadSafely) {
    v2::HashTable src;
    src.putS("alpha", "first value");
    src.putI("beta", 12);
    src.putD("gamma", 0.5);
    src.putB("delta", "\x01\x02\x03\x04\x05\x06\x07", 7);
    src.bputL("\x01\x02\x03\x04", 4, 99);
    src.putS("abc", "");
    const Bytes original = v2::pack(src);

    // The log level is process-wide, so the old one is kept and put back after the loop.
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::off);  // thousands of expected refusals
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(20260125);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        // An exact-size copy so ASan sees any read past the end.
        Bytes block = original;
        const int kind = round % 4;
        bool cut = false;
        if (kind == 0) {
            // The new size is at most one less than the original, so the total in the header
            // always exceeds the bytes left, if the header survives at all.
            block.resize(std::uniform_int_distribution<std::size_t>(0, original.size() - 1)(rng));
            cut = true;
        } else if (kind == 1) {
            const int flips = std::uniform_int_distribution<int>(1, 3)(rng);
            for (int i = 0; i < flips; ++i)
                block[std::uniform_int_distribution<std::size_t>(0, block.size() - 1)(rng)] ^=
                    static_cast<std::uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(rng));
        } else if (kind == 2) {
            // Index 1 is the lowest, which leaves the magic alone; the highest is the last whole
            // four-byte field, so the write stays inside the block.
            const std::size_t at = 4 * std::uniform_int_distribution<std::size_t>(1, block.size() / 4 - 1)(rng);
            // Edge values for a length, count or type: zero, small, -1, the largest and the
            // smallest int32, then random ones.
            const std::uint32_t values[] = {0, 1, 3, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, static_cast<std::uint32_t>(rng()),
                                             static_cast<std::uint32_t>(rng() & 0xFF)};
            setI32(block, at, values[rng() % 8]);
        } else {
            // The fields are still little-endian, so the reader now reverses numbers that were
            // right, and small lengths turn into huge ones.
            block[4] = 1;  // claim the other byte order, then flip a byte
            block[std::uniform_int_distribution<std::size_t>(0, block.size() - 1)(rng)] ^= 0x10;
        }
        // Shrinking a vector keeps its old storage; the fresh copy normally has just the new size,
        // which makes reads past the cut detectable.
        Bytes exact(block);
        v2::HashTable t;
        t.putI("keep", 1);
        t.clearChangedAll();
        const int n = v2::unpack(exact.data(), exact.size(), t);
        if (cut) {
            EXPECT_EQ(n, 0);
        }
        if (n == 0) {
            ASSERT_EQ(t.size(), 1);
            ASSERT_FALSE(t.hasChanged());
        } else {
            ++accepted;
            ASSERT_GE(n, 16);
            ASSERT_LE(static_cast<std::size_t>(n), exact.size());
            // Whatever was accepted reads and packs without trouble.
            v2::HashWalk walk(t);
            while (walk.next()) {
                const char* text = t.bgetS(walk.key, walk.keyLength);
                // strlen runs until it meets a zero, so this would leave the buffer if a text had
                // been accepted without a terminator.
                if (walk.type == v2::zhSTR) (void)std::strlen(text);
                const auto* k = static_cast<const std::uint8_t*>(walk.key);
                // The getters below take the key as a C string, so only keys that end in a zero
                // byte may be passed to them.
                if (k[walk.keyLength - 1] == 0) {
                    (void)std::strlen(t.getS(static_cast<const char*>(walk.key), ""));
                    (void)t.getD(static_cast<const char*>(walk.key));
                }
            }
            for (int i = 0; i < t.size(); ++i) (void)t.getValS(i);
            v2::HashTable again;
            // Whatever unpack lets in must also pack into a block that unpack accepts, even when
            // the types or lengths were damaged.
            ASSERT_NE(v2::unpack(v2::pack(t), again), 0);
        }
    }
    spdlog::set_level(level);
    EXPECT_GT(accepted, 0);  // harmless flips (in values) are still read
}

}  // namespace
