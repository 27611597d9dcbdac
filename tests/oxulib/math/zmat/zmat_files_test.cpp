/*
 * Checks how a matrix is saved to and loaded from binary images and CSV text. Helpers build images
 * byte by byte, independently of the saving code, and feed them to the loader through a seekable
 * stream, a pipe or a memory block that starts with its total size. The central rule is that a
 * load either succeeds or returns 0 and leaves the target matrix as it was, down to its storage
 * pointer. The fuzz test applies that rule to truncated images and altered headers, and the CSV
 * tests apply it to malformed text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "oxulib/math/zmat/zmat.h"
#include "oxulib/support/scratch_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the host to be little-endian: the copied bytes are already in file order unless a
// big-endian writer is imitated.
void put32(Bytes& b, std::int32_t v, bool bigEndian)
{
    unsigned char p[4];
    std::memcpy(p, &v, 4);
    if (bigEndian) std::swap(p[0], p[3]), std::swap(p[1], p[2]);
    b.insert(b.end(), p, p + 4);
}

// A ZMAT5.0 image written by hand; `elements` are host-order bytes, reversed
// per `unit` bytes for a big-endian writer.
Bytes image5(int rows, int cols, int type, int elemSize, const void* elements, std::size_t bytes, bool bigEndian,
             int unit)
{
    Bytes b = {'Z', 'M', 'A', 'T', '5', '.', '0', 0};
    // The byte-order word is itself written in the writer's order, so a big-endian image holds 0,
    // 0, 0, 1 here.
    put32(b, bigEndian ? 1 : 0, bigEndian);
    // With the magic and the byte-order word these six ints make a header of 8 + 4 + 24 = 36
    // bytes. The fifth is the size of one column in bytes, since elements are stored column by
    // column.
    for (int v : {rows, cols, type, elemSize, rows * elemSize, 0}) put32(b, v, bigEndian);
    const auto* e = static_cast<const unsigned char*>(elements);
    // The unit is the size of one number, not of one element: a 16-byte complex is reversed as two
    // parts of 8 bytes. The byte count must be a multiple of the unit, or the inner loop reads
    // past the elements.
    for (std::size_t at = 0; at < bytes; at += unit)
        for (int k = 0; k < unit; ++k) b.push_back(e[at + (bigEndian ? unit - 1 - k : k)]);
    return b;
}

// A file that cannot be opened yields an empty string, so a failed save shows up as a text or size
// mismatch.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const void* p, std::size_t n)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
}

// A sentinel that a refused load must leave exactly as it was.
struct Sentinel {
    ZMat m{2, 1, zmatS32};
    char* data;
    Sentinel()
    {
        m.getI(0, 0) = 11;
        m.getI(1, 0) = 22;
        data = m.data;
    }
    // Comparing the pointer as well as the values also catches a load that frees the storage and
    // allocates it again with equal contents.
    bool unchanged() const
    {
        return m.rows == 2 && m.cols == 1 && m.type == zmatS32 && m.data == data && m.fetchI(0, 0) == 11 &&
               m.fetchI(1, 0) == 22;
    }
};

int loadFromStream(ZMat& m, const Bytes& b)
{
    // fmemopen may refuse a size of zero, so an empty image is read from an empty temporary file.
    // The const_cast is harmless because the stream is opened for reading.
    std::FILE* f = b.empty() ? std::tmpfile() : fmemopen(const_cast<unsigned char*>(b.data()), b.size(), "rb");
    const int ok = m.loadBin(f);
    std::fclose(f);
    return ok;
}

// Through a pipe: a stream whose length cannot be known in advance.
int loadFromPipe(ZMat& m, const Bytes& b)
{
    int fds[2];
    // Failures of the set-up return -1, which differs from the loader's 0, so a test that expects
    // a refusal does not pass by accident.
    if (pipe(fds) != 0) return -1;
    const ssize_t written = write(fds[1], b.data(), b.size());  // images here fit the pipe buffer
    // The write end must be closed before reading, otherwise the loader would wait for more bytes
    // instead of seeing the end of a short image.
    close(fds[1]);
    std::FILE* f = fdopen(fds[0], "rb");
    const int ok = written == static_cast<ssize_t>(b.size()) ? m.loadBin(f) : -1;
    std::fclose(f);
    return ok;
}

TEST(ZMatFiles, BinaryLayoutOfA2x3Double) {
    ScratchDir dir;
    ZMat m(2, 3, zmatF64);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) m.getD(r, c) = 10 * r + c + 0.5;
    const std::string path = dir.path() + "/m.zmat";
    ASSERT_EQ(m.saveBin(path.c_str()), 1);
    const std::string file = slurp(path);
    // 36 header bytes and 6 doubles of 8 bytes make 84.
    ASSERT_EQ(file.size(), 84u);
    const Bytes expected = image5(2, 3, zmatF64, 8, m.data, 48, false, 8);
    EXPECT_EQ(std::memcmp(file.data(), expected.data(), 84), 0);
    EXPECT_EQ(std::memcmp(file.data(), "ZMAT5.0\0", 8), 0);
    double first;
    std::memcpy(&first, file.data() + 36 + 8, 8);  // element (1, 0) follows (0, 0)
    EXPECT_EQ(first, 10.5);

    int* block = m.saveBin();
    ASSERT_NE(block, nullptr);
    // The first int counts the whole block, itself included: 4 + 84 = 88.
    EXPECT_EQ(block[0], 88);
    EXPECT_EQ(std::memcmp(block + 1, file.data(), 84), 0);
    ZMat back;
    EXPECT_EQ(back.loadBin(block), 1);
    EXPECT_EQ(back.binaryCompare(m), 1);
    EXPECT_EQ(back.flags, 0);
    // The block belongs to the caller and is released with free.
    std::free(block);

    ZMat one(1, 1, zmatF32);
    int* small = one.saveBin();
    // 4 for the total, 36 for the header and 4 for the single float.
    EXPECT_EQ(small[0], 44);
    std::free(small);

    ZMat read;
    ASSERT_EQ(read.loadBin(path.c_str()), 1);
    EXPECT_EQ(read.binaryCompare(m), 1);
    EXPECT_EQ(read.loadBin((dir.path() + "/missing").c_str()), 0);
    EXPECT_EQ(m.saveBin((dir.path() + "/no/such/dir").c_str()), 0);
}

TEST(ZMatFiles, StreamsEmbedImagesOneAfterAnother) {
    ZMat a(4, 3, zmatF64), b(2, 2, zmatC32);
    a.getD(3, 2) = 1.25;
    b.getFC(1, 0) = {3, -4};
    std::FILE* f = std::tmpfile();
    std::fputs("prefix", f);
    ASSERT_EQ(a.saveBin(f), 1);
    ASSERT_EQ(b.saveBin(f), 1);
    // Loading starts at the current position and must consume exactly one image. The first takes
    // 36 + 96 = 132 bytes, so the second is found only if the loader stops at offset 6 + 132 =
    // 138.
    std::rewind(f);
    char pre[6];
    ASSERT_EQ(std::fread(pre, 1, 6, f), 6u);
    ZMat ra, rb;
    EXPECT_EQ(ra.loadBin(f), 1);
    EXPECT_EQ(rb.loadBin(f), 1);
    EXPECT_EQ(ra.binaryCompare(a), 1);
    EXPECT_EQ(rb.binaryCompare(b), 1);
    std::fclose(f);
}

TEST(ZMatFiles, OtherByteOrderAndOlderLayoutLoad) {
    const double d[] = {1.5, -2.25, 1e300, 7};
    ZMat m;
    ASSERT_EQ(loadFromStream(m, image5(2, 2, zmatF64, 8, d, sizeof d, true, 8)), 1);
    EXPECT_EQ(m.getD(0, 0), 1.5);
    // Storage runs down the columns, so (0, 1) of a 2x2 matrix is at index 1 * 2 + 0 = 2, the
    // third value.
    EXPECT_EQ(m.getD(0, 1), 1e300);
    const DComplex c[] = {{1.5, -2}, {3e-300, 4}};
    ASSERT_EQ(loadFromStream(m, image5(1, 2, zmatC64, 16, c, sizeof c, true, 8)), 1);  // parts reversed apart
    EXPECT_EQ(m.getDC(0, 0).re, 1.5);
    EXPECT_EQ(m.getDC(0, 0).im, -2.0);
    EXPECT_EQ(m.getDC(0, 1).re, 3e-300);
    const FComplex fc[] = {{0.5f, 6}};
    ASSERT_EQ(loadFromStream(m, image5(1, 1, zmatC32, 8, fc, sizeof fc, true, 4)), 1);
    EXPECT_EQ(m.getFC(0, 0).im, 6.0f);
    const std::int32_t s[] = {-7, 123456789};
    ASSERT_EQ(loadFromStream(m, image5(2, 1, zmatS32, 4, s, sizeof s, true, 4)), 1);
    EXPECT_EQ(m.getI(1, 0), 123456789);

    // The older layout has no byte-order word. A record length comes first; the six ints after it
    // and the 8-byte address add up to its 32 bytes, so elements begin at offset 8 + 4 + 32 = 44.
    Bytes old = {'Z', 'M', 'A', 'T', '4', '.', '0', 0};
    for (int v : {32, 1, 2, int(zmatF32), 4, 4, 0}) put32(old, v, false);
    old.insert(old.end(), 8, 0xAB);  // the writer's address
    const float f[] = {2.5f, -1};
    old.insert(old.end(), reinterpret_cast<const unsigned char*>(f), reinterpret_cast<const unsigned char*>(f) + 8);
    ASSERT_EQ(loadFromStream(m, old), 1);
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.getF(0, 1), -1.0f);
    Bytes bad = old;
    bad[8] = 28;  // record length 28
    Sentinel s28;
    EXPECT_EQ(loadFromStream(s28.m, bad), 0);
    EXPECT_TRUE(s28.unchanged());

    // A header without elements: stored rows, cols and type, no storage.
    ASSERT_EQ(loadFromStream(m, image5(0, 5, zmatU32, 4, nullptr, 0, false, 4)), 1);
    EXPECT_EQ(m.cols, 5);
    EXPECT_EQ(m.type, zmatU32);
    EXPECT_EQ(m.data, nullptr);
}

TEST(ZMatFiles, HostileHeadersAreRefusedAndLeaveTheMatrix) {
    const double d[] = {1, 2};
    // The first case asks for 2^14 * 2^14 * 2^3 = 2^31 bytes, one more than an int can hold. In
    // the second, 2^16 * 2^16 = 2^32 would wrap to 0 in 32 bits and look like an empty matrix.
    // With zero rows the product is 0 whatever the columns are, so a negative column count needs a
    // check of its own.
    const struct { const char* name; Bytes image; } cases[] = {
        {"2^31 bytes", image5(16384, 16384, zmatF64, 8, d, sizeof d, false, 8)},
        {"int overflow of rows x cols", image5(65536, 65536, zmatU32, 4, d, sizeof d, false, 4)},
        {"negative rows", image5(-1, 2, zmatF64, 8, d, sizeof d, false, 8)},
        {"negative cols without elements", image5(0, -2, zmatF64, 8, nullptr, 0, false, 8)},
        {"unknown type", image5(1, 2, 107, 8, d, sizeof d, false, 8)},
        {"unknown type without elements", image5(0, 0, 0, 0, nullptr, 0, false, 8)},
        {"more elements than present", image5(1000, 1000, zmatF64, 8, d, sizeof d, false, 8)},
        {"foreign magic", Bytes{'Z', 'M', 'A', 'T', '6', '.', '0', 0, 0, 0, 0, 0}},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        Sentinel s;
        EXPECT_EQ(loadFromStream(s.m, c.image), 0) << c.name;
        EXPECT_TRUE(s.unchanged()) << c.name;
        // A pipe cannot be measured beforehand, so an image that claims 8,000,000 bytes and brings
        // 16 has to be refused when the data runs out.
        EXPECT_EQ(loadFromPipe(s.m, c.image), 0) << c.name;
        EXPECT_TRUE(s.unchanged()) << c.name;
        Bytes block(4);
        // The total is made to agree with the block, so that the refusal has to come from the
        // image behind it.
        const std::int32_t total = static_cast<std::int32_t>(c.image.size() + 4);
        std::memcpy(block.data(), &total, 4);
        block.insert(block.end(), c.image.begin(), c.image.end());
        EXPECT_EQ(s.m.loadBin(block.data(), block.size()), 0) << c.name;
        EXPECT_TRUE(s.unchanged()) << c.name;
    }
}

TEST(ZMatFiles, MemoryBlocksCheckTotalMagicAndByteOrder) {
    ZMat m(3, 2, zmatS32);
    m.getI(2, 1) = 99;
    int* block = m.saveBin();
    // Here the total is 4 + 36 + 24 = 64, for six ints of 4 bytes.
    const std::size_t size = static_cast<std::size_t>(block[0]);
    std::vector<unsigned char> copy(reinterpret_cast<unsigned char*>(block), reinterpret_cast<unsigned char*>(block) + size);
    std::free(block);
    Sentinel s;
    EXPECT_EQ(s.m.loadBin(copy.data(), size - 1), 0);  // the total exceeds the block
    auto altered = copy;
    altered[0] = static_cast<unsigned char>(size + 4);  // total disagrees with the fields
    // Growing the copy to 68 bytes lets the altered total fit the block, which leaves only its
    // disagreement with the 64 bytes that the header fields imply.
    altered.resize(size + 4);
    EXPECT_EQ(s.m.loadBin(altered.data(), altered.size()), 0);
    altered = copy;
    // The first 4 skips the total and the second reaches the version digit within the magic.
    altered[4 + 4] = '4';  // ZMAT4.0 is no block image
    EXPECT_EQ(s.m.loadBin(altered.data(), altered.size()), 0);
    altered = copy;
    // Offset 12 is the byte-order word, after the total and the 8 bytes of magic.
    altered[12] = 1;  // the other byte order: refused, not asserted
    EXPECT_EQ(s.m.loadBin(altered.data(), altered.size()), 0);
    // The cast picks the memory-block overload, since a bare nullptr would fit several of the
    // pointer overloads.
    EXPECT_EQ(s.m.loadBin(static_cast<const int*>(nullptr)), 0);
    EXPECT_TRUE(s.unchanged());
    altered = copy;
    // The flags are the last int of the header: offset 32 in the image, and 36 once the total is
    // in front.
    altered[36] = 1;  // stored flags are not restored
    ZMat fresh;
    ASSERT_EQ(fresh.loadBin(reinterpret_cast<const int*>(altered.data())), 1);
    EXPECT_EQ(fresh.flags, 0);
    EXPECT_EQ(fresh.getI(2, 1), 99);
}

// Every cut of a valid image and every flipped header byte: a refused image
// leaves the matrix untouched; an accepted one never claims more element
// bytes than the image holds.
TEST(ZMatFiles, FuzzCutsAndFlippedHeaders) {
    std::vector<Bytes> images;
    const double d[6] = {1, 2, 3, 4, 5, 6};
    images.push_back(image5(2, 3, zmatF64, 8, d, sizeof d, false, 8));
    images.push_back(image5(3, 1, zmatC64, 16, d, 48, true, 8));
    images.push_back(image5(0, 3, zmatS32, 4, nullptr, 0, false, 4));
    for (const Bytes& full : images) {
        // Each proper prefix counts as truncated, including one that lacks just the last element
        // byte.
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            Sentinel s;
            EXPECT_EQ(loadFromStream(s.m, part), 0) << cut;
            EXPECT_TRUE(s.unchanged()) << cut;
            EXPECT_EQ(loadFromPipe(s.m, part), 0) << cut;
            EXPECT_TRUE(s.unchanged()) << cut;
        }
        // The flips change the lowest bit, the top bit, all bits and all but the top bit of each
        // header byte, so sizes turn slightly wrong, huge or negative.
        for (std::size_t at = 0; at < 36; ++at)
            for (unsigned char flip : {0x01, 0x80, 0xFF, 0x7F}) {
                Bytes bad = full;
                bad[at] ^= flip;
                for (int via = 0; via < 3; ++via) {
                    Sentinel s;
                    int ok;
                    if (via == 0) ok = loadFromStream(s.m, bad);
                    else if (via == 1) ok = loadFromPipe(s.m, bad);
                    else {
                        Bytes block(4);
                        const std::int32_t total = static_cast<std::int32_t>(bad.size() + 4);
                        std::memcpy(block.data(), &total, 4);
                        block.insert(block.end(), bad.begin(), bad.end());
                        ok = s.m.loadBin(block.data(), block.size());
                    }
                    // An altered header need not be refused. Changing 3 columns to 2 in the first
                    // image, for example, claims 32 bytes of the 48 present, so an accepted load
                    // is checked against limits instead.
                    if (ok) {
                        // The product is formed in 64 bits so that the check itself cannot
                        // overflow.
                        const std::int64_t claimed = std::int64_t(s.m.rows) * s.m.cols * s.m.elemSize;
                        EXPECT_LE(claimed, std::int64_t(bad.size()) - 36) << at;
                        EXPECT_GE(s.m.rows, 0);
                        EXPECT_GE(s.m.type, zmatU32);
                        EXPECT_LE(s.m.type, zmatC64);
                    } else {
                        EXPECT_TRUE(s.unchanged()) << at << " via " << via;
                    }
                }
            }
    }
}

TEST(ZMatFiles, SaveReportsAFailedWrite) {
    ZMat m(2, 2, zmatF64);
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Without a buffer the error appears during the write itself. The path overloads below manage
    // their own stream, where so few bytes may fail only when flushed, and they must report that
    // too.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(m.saveBin(full), 0);
    std::fclose(full);
    EXPECT_EQ(m.saveBin("/dev/full"), 0);
    EXPECT_EQ(m.saveCSV("/dev/full"), 0);
}

TEST(ZMatCSV, TextIsExactAndReadsBack) {
    ScratchDir dir;
    const std::string path = dir.path() + "/m.csv";
    ZMat f(2, 2, zmatF32);
    f.getF(0, 0) = 1, f.getF(1, 0) = 2, f.getF(0, 1) = 3, f.getF(1, 1) = 4;
    ASSERT_EQ(f.saveCSV(path.c_str()), 1);
    // The text runs row by row although storage runs by column: 1 and 2 fill the first column, so
    // the first line is 1 and 3.
    EXPECT_EQ(slurp(path), "rows,2\ncols,2\ntype,float\n1.000000,3.000000\n2.000000,4.000000\n");
    ZMat back;
    ASSERT_EQ(back.loadCSV(path.c_str()), 1);
    EXPECT_EQ(back.binaryCompare(f), 1);

    ZMat u(1, 2, zmatU32);
    u.getU(0, 0) = 5, u.getU(0, 1) = 6;
    ASSERT_EQ(u.saveCSV(path.c_str()), 1);
    // Unsigned values are written with a trailing d. The loader accepts them with it and, as the
    // next text shows, without it.
    EXPECT_EQ(slurp(path), "rows,1\ncols,2\ntype,uint\n5d,6d\n");
    ASSERT_EQ(back.loadCSV(path.c_str()), 1);
    EXPECT_EQ(back.binaryCompare(u), 1);
    spit(path, "rows,1\ncols,2\ntype,uint\n7,8\n", 28);
    ASSERT_EQ(back.loadCSV(path.c_str()), 1);
    EXPECT_EQ(back.getU(0, 1), 8u);

    ZMat c(1, 2, zmatC32);
    c.getFC(0, 0) = {1, 2}, c.getFC(0, 1) = {-3, 0.5f};
    ASSERT_EQ(c.saveCSV(path.c_str()), 1);
    // A complex element takes two fields, the second ending in i, so two columns give four fields
    // on the line.
    EXPECT_EQ(slurp(path), "rows,1\ncols,2\ntype,fcomplex\n1.000000,2.000000i,-3.000000,0.500000i\n");
    ASSERT_EQ(back.loadCSV(path.c_str()), 1);
    EXPECT_EQ(back.cols, 2);
    EXPECT_EQ(back.getFC(0, 1).re, -3.0f);

    ZMat dc(1, 1, zmatC64), s(1, 1, zmatS32), d(1, 1, zmatF64);
    dc.getDC(0, 0) = {0.25, -8};
    s.getI(0, 0) = -42;
    d.getD(0, 0) = 1e-7;  // six decimals: written as 0.000000
    // These values survive six decimals exactly, so they can be compared bit for bit after the
    // round trip. The 1e-7 matrix cannot, and only its text is checked.
    for (ZMat* m : {&dc, &s}) {
        ASSERT_EQ(m->saveCSV(path.c_str()), 1);
        ASSERT_EQ(back.loadCSV(path.c_str()), 1);
        EXPECT_EQ(back.binaryCompare(*m), 1);
    }
    ASSERT_EQ(d.saveCSV(path.c_str()), 1);
    EXPECT_EQ(slurp(path), "rows,1\ncols,1\ntype,double\n0.000000\n");

    // An unknown word keeps the matrix's own type.
    spit(path, "rows,1\ncols,2\ntype,single\n1.5,2.5\n", 34);
    ZMat keep(1, 1, zmatF64);
    ASSERT_EQ(keep.loadCSV(path.c_str()), 1);
    EXPECT_EQ(keep.type, zmatF64);
    EXPECT_EQ(keep.getD(0, 1), 2.5);

    ZMat none;
    ASSERT_EQ(none.saveCSV(path.c_str()), 1);
    EXPECT_EQ(slurp(path), "rows,0\ncols,0\ntype,none\n");
    EXPECT_EQ(none.loadCSV(path.c_str()), 0);  // typeless: nothing to read into
}

TEST(ZMatCSV, MalformedTextIsRefused) {
    ScratchDir dir;
    const std::string path = dir.path() + "/bad.csv";
    const char* cases[] = {
        "rows,2\ncols,2\ntype,double\n1,2\n3\n",            // missing element
        "rows,2\ncols,2\ntype,double\n1,2\n",               // missing row
        "rows,1\ncols,2\ntype,double\n1,x\n",               // malformed number
        "rows,1\ncols,2\ntype,double\n1;2\n",               // wrong separator
        "rows,-1\ncols,2\ntype,double\n",                   // negative size
        "rows,100000\ncols,100000\ntype,double\n1\n",       // 2^31 bytes and more
        "rows,1000\ncols,1000\ntype,double\n1,2\n",         // more elements than characters
        "rows,1\ncols,1\ntype,fcomplex\n1.0\n",             // half a complex
        "cols,1\nrows,1\ntype,double\n1\n",                 // header out of order
        "",
    };
    // The sentinel holds ints while most texts name another type, so a type taken over before the
    // elements were read successfully would show as a change.
    for (const char* text : cases) {
        spit(path, text, std::strlen(text));
        Sentinel s;
        EXPECT_EQ(s.m.loadCSV(path.c_str()), 0) << text;
        EXPECT_TRUE(s.unchanged()) << text;
    }
    Sentinel s;
    EXPECT_EQ(s.m.loadCSV((dir.path() + "/missing.csv").c_str()), 0);
}

}  // namespace
