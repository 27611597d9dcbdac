/*
 * Pins down the byte encoding of the basic values, vectors, optionals and maps from which records
 * are built, and how their readers behave on odd or damaged input. Writers are run through
 * written() and compared with bytes spelled out by hand; readers take a cursor and a swap flag and
 * move the cursor forward as they go. The cursor's failed flag is the shared error state: readers
 * return a value in any case, so a caller has to look at the flag afterwards. Since the format
 * carries no names or tags, loads must follow the order of the saves.
 */
#include "kinetics/records/record_io.h"

#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "kinetics/fixtures/byte_fixture.h"

namespace {

namespace io = kinetics::io;
using testing_bytes::Bytes;
using xcore::MemCursor;
using xcore::MemSink;

// Gives each encoding an empty buffer of its own, so the comparison covers the writer's whole
// output and a stray extra byte fails it.
std::vector<char> written(const std::function<void(MemSink&)>& write)
{
    std::vector<char> buffer;
    MemSink sink(buffer);
    write(sink);
    return buffer;
}

TEST(RecordIo, EncodingsMatchFixtures)
{
    struct Case {
        const char* what;
        std::function<void(MemSink&)> write;
        std::vector<char> expected;
    };
    // Bools and optional flags take a full four-byte integer, and an absent optional is the flag 0
    // with nothing after it. An optional double is therefore 4 + 8 = 12 bytes, without padding.
    // Integers in a string-keyed map take eight bytes, those in an integer vector four. The three
    // metadata maps follow each other in the fixed order double, string, integer.
    const Case cases[] = {
        {"empty string", [](MemSink& s) { io::saveString(s, ""); }, Bytes().i32(0)},
        {"string", [](MemSink& s) { io::saveString(s, "ab"); }, Bytes().raw({2, 0, 0, 0, 'a', 'b'})},
        {"absent optional", [](MemSink& s) { io::saveOptionalString(s, std::nullopt); }, Bytes().i32(0)},
        {"optional bool true", [](MemSink& s) { io::saveOptionalBool(s, true); },
         Bytes().raw({1, 0, 0, 0, 1, 0, 0, 0})},
        {"optional double", [](MemSink& s) { io::saveOptionalDouble(s, 1.0); },
         Bytes().raw({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"int", [](MemSink& s) { io::saveInt(s, -2); }, Bytes().raw({0xFE, 0xFF, 0xFF, 0xFF})},
        {"uint", [](MemSink& s) { io::saveUInt(s, 0x80000001u); }, Bytes().raw({1, 0, 0, 0x80})},
        {"int64", [](MemSink& s) { io::saveInt64(s, 0x0102030405060708LL); },
         Bytes().raw({8, 7, 6, 5, 4, 3, 2, 1})},
        {"bool false", [](MemSink& s) { io::saveBool(s, false); }, Bytes().i32(0)},
        {"int vector", [](MemSink& s) { io::saveIntVector(s, {1, -1}); }, Bytes().i32(2).i32(1).i32(-1)},
        {"double vector", [](MemSink& s) { io::saveDoubleVector(s, {0.5}); }, Bytes().i32(1).f64(0.5)},
        {"string vector", [](MemSink& s) { io::saveStringVector(s, {"x", ""}); },
         Bytes().i32(2).str("x").str("")},
        {"bool vector", [](MemSink& s) { io::saveBoolVector(s, {true, false}); }, Bytes().i32(2).i32(1).i32(0)},
        {"pair map", [](MemSink& s) { io::saveStringDoublePairMap(s, {{"k", {1.5, -2.0}}}); },
         Bytes().i32(1).str("k").f64(1.5).f64(-2.0)},
        {"metadata maps",
         [](MemSink& s) { io::saveMetadataMaps(s, {{"d", 2.0}}, {{"s", "v"}}, {{"i", -3}}); },
         Bytes().i32(1).str("d").f64(2.0).i32(1).str("s").str("v").i32(1).str("i").i64(-3)},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.write), c.expected) << c.what;
}

TEST(RecordIo, MapsAreWrittenInAscendingKeyOrder)
{
    // Case is not folded: "B" is 0x42 and comes before "a", 0x61.
    EXPECT_EQ(written([](MemSink& s) { io::saveStringIntMap(s, {{"b", 2}, {"a", 1}, {"B", 0}}); }),
              Bytes().i32(3).str("B").i64(0).str("a").i64(1).str("b").i64(2).get());
    // Bytes compare unsigned; a prefix comes first.
    EXPECT_EQ(written([](MemSink& s) {
                  // 0xC3 is 195 as an unsigned byte and sorts after "z", 122. Taken as a signed
                  // char it would be -61 and come first.
                  io::saveStringStringMap(s, {{"\xC3", "1"}, {"abc", "2"}, {"ab", "3"}, {"z", "4"}});
              }),
              Bytes().i32(4).str("ab").str("3").str("abc").str("2").str("z").str("4").str("\xC3").str("1").get());
    // Integer keys sort by signed value. Ordering by their stored bytes would put -1 last instead
    // of first.
    EXPECT_EQ(written([](MemSink& s) { io::saveIntDoubleMap(s, {{3, 3.0}, {-1, -1.0}, {0, 0.0}}); }),
              Bytes().i32(3).i32(-1).f64(-1.0).i32(0).f64(0.0).i32(3).f64(3.0).get());
    EXPECT_EQ(written([](MemSink& s) { io::saveIntBoolMap(s, {{INT_MIN, true}, {5, false}}); }),
              Bytes().i32(2).i32(INT_MIN).i32(1).i32(5).i32(0).get());
}

TEST(RecordIo, EqualMapsGiveEqualBytes)
{
    io::StringDoubleMap forward;
    io::StringDoubleMap backward;
    for (int i = 0; i < 50; ++i) forward["key" + std::to_string(i)] = i;
    for (int i = 49; i >= 0; --i) backward["key" + std::to_string(i)] = i;
    // The opposite insertion order and the larger bucket count are there to make the two hash maps
    // iterate differently. The outputs can agree regardless only because the writer sorts by key.
    backward.rehash(1000);
    EXPECT_EQ(written([&](MemSink& s) { io::saveStringDoubleMap(s, forward); }),
              written([&](MemSink& s) { io::saveStringDoubleMap(s, backward); }));
}

TEST(RecordIo, EveryKindRoundTrips)
{
    const io::StringIntMap si{{"a", LLONG_MIN}, {"", 7}};
    const io::StringDoubleMap sd{{"x", -0.25}};
    // The explicit length keeps the zero byte inside the string. Built from the literal alone, the
    // value would end after "v" and would not show that text is stored by length.
    const io::StringStringMap ss{{"k", std::string("v\0w", 3)}};
    const io::StringDoublePairMap sp{{"p", {1.0, 2.0}}};
    const io::IntBoolMap ib{{-4, true}, {2, false}};
    const io::IntIntMap ii{{1, -1}};
    const io::IntDoubleMap id{{9, 0.125}};

    // The loads below must repeat exactly this order, so a new kind goes at the same place in both
    // lists.
    const auto buffer = written([&](MemSink& s) {
        io::saveInt(s, INT_MIN);
        io::saveUInt(s, UINT_MAX);
        io::saveInt64(s, LLONG_MAX);
        io::saveDouble(s, -1e300);
        io::saveBool(s, true);
        io::saveString(s, "text");
        io::saveIntVector(s, {3, 2, 1});
        io::saveDoubleVector(s, {1.5, 2.5});
        io::saveStringVector(s, {"a", "bc"});
        io::saveBoolVector(s, {false, true, true});
        io::saveOptionalInt(s, 5);
        // An absent optional in the middle shows that its reader consumes the flag alone; taking
        // eight more bytes would shift every later value.
        io::saveOptionalInt64(s, std::nullopt);
        io::saveOptionalDouble(s, 2.0);
        io::saveOptionalBool(s, false);
        io::saveOptionalString(s, "o");
        io::saveStringIntMap(s, si);
        io::saveStringDoubleMap(s, sd);
        io::saveStringStringMap(s, ss);
        io::saveStringDoublePairMap(s, sp);
        io::saveIntBoolMap(s, ib);
        io::saveIntIntMap(s, ii);
        io::saveIntDoubleMap(s, id);
    });

    MemCursor c(buffer);
    EXPECT_EQ(io::loadInt(c, false), INT_MIN);
    EXPECT_EQ(io::loadUInt(c, false), UINT_MAX);
    EXPECT_EQ(io::loadInt64(c, false), LLONG_MAX);
    EXPECT_EQ(io::loadDouble(c, false), -1e300);
    EXPECT_TRUE(io::loadBool(c, false));
    EXPECT_EQ(io::loadString(c, false), "text");
    std::vector<int> ints;
    io::loadIntVector(c, false, ints);
    EXPECT_EQ(ints, (std::vector<int>{3, 2, 1}));
    std::vector<double> doubles;
    io::loadDoubleVector(c, false, doubles);
    EXPECT_EQ(doubles, (std::vector<double>{1.5, 2.5}));
    std::vector<std::string> strings;
    io::loadStringVector(c, false, strings);
    EXPECT_EQ(strings, (std::vector<std::string>{"a", "bc"}));
    std::vector<bool> bools;
    io::loadBoolVector(c, false, bools);
    EXPECT_EQ(bools, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(io::loadOptionalInt(c, false), std::optional<int>(5));
    EXPECT_EQ(io::loadOptionalInt64(c, false), std::nullopt);
    EXPECT_EQ(io::loadOptionalDouble(c, false), std::optional<double>(2.0));
    EXPECT_EQ(io::loadOptionalBool(c, false), std::optional<bool>(false));
    EXPECT_EQ(io::loadOptionalString(c, false), std::optional<std::string>("o"));
    io::StringIntMap si2;
    io::StringDoubleMap sd2;
    io::StringStringMap ss2;
    io::StringDoublePairMap sp2;
    io::IntBoolMap ib2;
    io::IntIntMap ii2;
    io::IntDoubleMap id2;
    io::loadStringIntMap(c, false, si2);
    io::loadStringDoubleMap(c, false, sd2);
    io::loadStringStringMap(c, false, ss2);
    io::loadStringDoublePairMap(c, false, sp2);
    io::loadIntBoolMap(c, false, ib2);
    io::loadIntIntMap(c, false, ii2);
    io::loadIntDoubleMap(c, false, id2);
    EXPECT_EQ(si2, si);
    EXPECT_EQ(sd2, sd);
    EXPECT_EQ(ss2, ss);
    EXPECT_EQ(sp2, sp);
    EXPECT_EQ(ib2, ib);
    EXPECT_EQ(ii2, ii);
    EXPECT_EQ(id2, id);
    EXPECT_FALSE(c.failed);
    // The values alone would not reveal bytes left over after the last map; the final position
    // does.
    EXPECT_EQ(c.pos, buffer.size());
}

TEST(RecordIo, ReadersAreLenient)
{
    // Any nonzero bool or optional flag is true / present.
    const Bytes flags = Bytes().i32(2).i32(7).i32(-9);
    MemCursor c(flags);
    EXPECT_TRUE(io::loadBool(c, false));
    EXPECT_EQ(io::loadOptionalInt(c, false), std::optional<int>(-9));

    // A negative length is the empty string and consumes only the length.
    const Bytes negative = Bytes().i32(-5).raw({'a', 'b'});
    MemCursor c2(negative);
    EXPECT_EQ(io::loadString(c2, false), "");
    EXPECT_EQ(c2.pos, 4u);

    // A later duplicate key wins.
    const Bytes dup = Bytes().i32(3).str("k").f64(1.0).str("j").f64(2.0).str("k").f64(3.0);
    MemCursor c3(dup);
    io::StringDoubleMap map{{"old", 0.0}};
    // Three stored entries become two, and "old" disappears because the reader drops what the map
    // held before.
    io::loadStringDoubleMap(c3, false, map);
    EXPECT_EQ(map, (io::StringDoubleMap{{"k", 3.0}, {"j", 2.0}}));

    // A zero count empties what the container held.
    const Bytes zero = Bytes().i32(0);
    MemCursor c4(zero);
    std::vector<int> values(10, 1);
    io::loadIntVector(c4, false, values);
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(c4.failed);
}

TEST(RecordIo, SwapFlagSwapsNumbersButNotText)
{
    // doubles() writes a count before the values, as the vector reader expects, and that count is
    // swapped too. The length of "ab" is also swapped, while its two characters stay in order.
    const Bytes big = Bytes(true).i32(1).str("ab").doubles({1.5}).i64(-2);
    MemCursor c(big);
    EXPECT_EQ(io::loadInt(c, true), 1);
    EXPECT_EQ(io::loadString(c, true), "ab");
    std::vector<double> values;
    io::loadDoubleVector(c, true, values);
    EXPECT_EQ(values, std::vector<double>{1.5});
    EXPECT_EQ(io::loadInt64(c, true), -2);

    const Bytes one = Bytes().raw({1, 0, 0, 0});
    MemCursor c2(one);
    // Reversed, the bytes 1, 0, 0, 0 read as 0x01000000, which is 2^24.
    EXPECT_EQ(io::loadInt(c2, true), 16777216);
}

TEST(RecordIo, ShortScalarReadKeepsLeadingBytes)
{
    const Bytes two = Bytes().raw({0x34, 0x12});
    MemCursor c(two);
    // The two bytes present fill the low half of the integer and the missing upper half is zero:
    // 0x34 + 0x12 * 256 = 0x1234. Only the failed flag tells this result from a real value. The
    // double read afterwards finds no bytes at all and gives zero.
    EXPECT_EQ(io::loadInt(c, false), 0x1234);
    EXPECT_TRUE(c.failed);
    EXPECT_EQ(c.pos, 2u);
    EXPECT_EQ(io::loadDouble(c, false), 0.0);
}

// A stored count or length that the remaining bytes cannot hold is corrupt: the reader returns an
// empty value, reads nothing and leaves the cursor failed at the end.
TEST(RecordIo, CorruptCountsNeverSizeContainers)
{
    // Each function reports whether its result came out empty. The optional string must stay last,
    // because the loop below recognises it by position and puts a "present" flag in front of its
    // input.
    const std::function<bool(MemCursor&)> readers[] = {
        [](MemCursor& c) { return io::loadString(c, false).empty(); },
        [](MemCursor& c) { std::vector<int> v(3, 1); io::loadIntVector(c, false, v); return v.empty(); },
        [](MemCursor& c) { std::vector<double> v; io::loadDoubleVector(c, false, v); return v.empty(); },
        [](MemCursor& c) { std::vector<std::string> v; io::loadStringVector(c, false, v); return v.empty(); },
        [](MemCursor& c) { std::vector<bool> v; io::loadBoolVector(c, false, v); return v.empty(); },
        [](MemCursor& c) { io::StringIntMap m; io::loadStringIntMap(c, false, m); return m.empty(); },
        [](MemCursor& c) { io::StringStringMap m; io::loadStringStringMap(c, false, m); return m.empty(); },
        [](MemCursor& c) { io::StringDoublePairMap m; io::loadStringDoublePairMap(c, false, m); return m.empty(); },
        [](MemCursor& c) { io::IntBoolMap m; io::loadIntBoolMap(c, false, m); return m.empty(); },
        [](MemCursor& c) { io::IntIntMap m; io::loadIntIntMap(c, false, m); return m.empty(); },
        [](MemCursor& c) { io::IntDoubleMap m; io::loadIntDoubleMap(c, false, m); return m.empty(); },
        [](MemCursor& c) { return !io::loadOptionalString(c, false)->size(); },
    };
    // INT_MAX items of four bytes come to 8589934588, more than 32 bits can hold, so a size check
    // has to be made in wider arithmetic or by division to refuse the first block.
    const std::vector<char> corrupt[] = {
        Bytes().i32(INT_MAX).raw({1, 2, 3, 4, 5, 6, 7, 8}),
        Bytes().i32(3).raw({0, 0}),  // three items cannot fit in two bytes
    };
    for (const auto& block : corrupt) {
        for (std::size_t i = 0; i < std::size(readers); ++i) {
            std::vector<char> input = block;
            if (i + 1 == std::size(readers)) input.insert(input.begin(), {1, 0, 0, 0});  // optional flag
            MemCursor c(input);
            EXPECT_TRUE(readers[i](c)) << "reader " << i;
            EXPECT_TRUE(c.failed) << "reader " << i;
            EXPECT_EQ(c.pos, input.size()) << "reader " << i;
        }
    }
}

TEST(RecordIo, TruncatedRecordFailsWithoutOverrun)
{
    const std::vector<char> full = written([](MemSink& s) {
        io::saveStringVector(s, {"alpha", "beta"});
        io::saveDoubleVector(s, {1.0, 2.0, 3.0});
        io::saveStringDoubleMap(s, {{"x", 1.0}, {"y", 2.0}});
    });
    // The full record has 21 bytes of strings, 28 of doubles and 30 of map, 79 in all. A cut at 21
    // lets the strings load whole and fails at the count of the doubles, so the failure has to
    // stay set until it is checked after the last load.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        // An exact-size heap block lets the address sanitizer see any read past the end.
        auto block = std::make_unique<char[]>(cut);
        std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut), block.get());
        MemCursor c(block.get(), cut);
        std::vector<std::string> strings;
        std::vector<double> doubles;
        io::StringDoubleMap map;
        // All three loads run even when an earlier one has failed, which also checks that a reader
        // handed a failed cursor stays inside the block.
        io::loadStringVector(c, false, strings);
        io::loadDoubleVector(c, false, doubles);
        io::loadStringDoubleMap(c, false, map);
        EXPECT_TRUE(c.failed) << "cut at " << cut;
        EXPECT_LE(c.pos, cut);
    }
}

}  // namespace
