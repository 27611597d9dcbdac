/*
 * Checks loading and saving of PNG, JPEG, BMP and TGA pictures through zGraphFileLoad and
 * zGraphFileSave, for both ZBits and ZBitmapDesc. Loading is tested against fixture files whose
 * pixels follow fixtureValue, and saving against the same formula written into a bitmap by
 * patternBitmap. Saved PNG files pass through decodePng, which shares no decoding code with the
 * library, so a matching mistake in its reader and writer cannot hide. Tests that write files do
 * so inside a TempDir, which removes them when the test ends.
 */
#include "oxulib/image/zgraphfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zbits.h"

namespace fs = std::filesystem;

namespace {

// The pixel values of the fixtures made by tests/data/images/make_images.py.
int fixtureValue(int x, int y, int c) { return (x * 37 + y * 91 + c * 53 + 11) % 256; }

std::string fixture(const char* name) { return std::string(PELLAN_TEST_DATA) + "/images/" + name; }

// A file that cannot be opened yields an empty vector, which decodePng refuses because it is
// shorter than the signature.
std::vector<unsigned char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "pellan-image-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A PNG decoder of our own (zlib only), so that written files are not checked
// by the decoder that the library also uses. 8-bit, non-interlaced only.
struct DecodedPng {
    int w = 0, h = 0, comps = 0;
    std::vector<unsigned char> pixels;  // rows packed, top first
};

std::uint32_t be32(const unsigned char* p) {
    // The bytes are widened before the shift, because a byte of 128 or more shifted by 24 does not
    // fit a signed int.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Walks the chunks and joins their IDAT data, inflates it in one go, then undoes the row filters
// from top to bottom. It returns false on a damaged file or a layout it does not handle, and out
// may then be partly filled.
bool decodePng(const std::vector<unsigned char>& file, DecodedPng& out) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return false;
    std::vector<unsigned char> idat;
    int colourType = -1;
    // A chunk is a 4-byte length, a 4-byte kind, the data and a 4-byte CRC, hence 12 bytes besides
    // the data.
    for (std::size_t pos = 8; pos + 12 <= file.size();) {
        std::uint32_t len = be32(&file[pos]);
        std::string kind(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        const unsigned char* data = &file[pos + 8];
        // This has to come before the CRC test, which reads len bytes of data and the four bytes
        // after them.
        if (pos + 12 + len > file.size()) return false;
        // The CRC covers the kind and the data but not the length field, so it starts at pos + 4
        // and runs over len + 4 bytes.
        if (crc32(0, &file[pos + 4], len + 4) != be32(&file[pos + 8 + len])) return false;
        if (kind == "IHDR") {
            out.w = static_cast<int>(be32(data));
            out.h = static_cast<int>(be32(data + 4));
            // Byte 8 is the bit depth and byte 12 the interlace method.
            if (data[8] != 8 || data[12] != 0) return false;
            colourType = data[9];
        } else if (kind == "IDAT") {
            // The compressed stream may be split over several IDAT chunks at arbitrary places, so
            // it can only be inflated once all of them are joined.
            idat.insert(idat.end(), data, data + len);
        }
        pos += 12 + len;
    }
    // Components per pixel, indexed by PNG colour type. A zero marks a type that is refused, which
    // includes palette images (type 3).
    static const int compsByType[7] = {1, 0, 3, 0, 2, 0, 4};
    if (colourType < 0 || colourType > 6 || compsByType[colourType] == 0) return false;
    out.comps = compsByType[colourType];
    std::size_t stride = static_cast<std::size_t>(out.w) * out.comps;
    // Each row is preceded by one filter byte. For 37x21 RGB the stride is 111, so raw holds 112 *
    // 21 = 2352 bytes.
    std::vector<unsigned char> raw((stride + 1) * out.h);
    uLongf rawLen = raw.size();
    // uncompress fails when the stream is longer than the buffer, and the length comparison
    // catches one that is shorter.
    if (uncompress(raw.data(), &rawLen, idat.data(), idat.size()) != Z_OK || rawLen != raw.size()) return false;
    out.pixels.assign(stride * out.h, 0);
    for (int y = 0; y < out.h; y++) {
        int filter = raw[(stride + 1) * y];
        const unsigned char* in = &raw[(stride + 1) * y + 1];
        unsigned char* row = &out.pixels[stride * y];
        const unsigned char* prev = y ? &out.pixels[stride * (y - 1)] : nullptr;
        for (std::size_t i = 0; i < stride; i++) {
            // The predictors are finished bytes of the output: a is one pixel to the left, b is
            // above and c is above left. Those outside the picture count as 0. This is why rows
            // and bytes must be rebuilt in order.
            int a = i >= std::size_t(out.comps) ? row[i - out.comps] : 0;
            int b = prev ? prev[i] : 0;
            int c = prev && i >= std::size_t(out.comps) ? prev[i - out.comps] : 0;
            int pred = 0;
            switch (filter) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    // The Paeth filter picks the neighbour nearest to a + b - c, with ties going
                    // to a, then b. For a = 10, b = 20, c = 12 the estimate is 18, the distances
                    // are 8, 2 and 6, and b is chosen.
                    pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: return false;
            }
            // The sum wraps at 256 as the format requires: 250 + 10 is stored as 4.
            row[i] = static_cast<unsigned char>(in[i] + pred);
        }
    }
    return true;
}

TEST(ImageFiles, TypeByExtension) {
    struct Case {
        const char* name;
        int type;
    };
    // Only the text after the last dot counts and it must be lower case, so X.BMP has no type. A
    // dot in a directory name, as in dir.png/f, does not count either.
    const Case cases[] = {{"photo.jpeg", 3}, {"a.b.targa", 4}, {"x.bmp", 1},   {"X.BMP", 0}, {"noext", 0},
                          {"archive.gif", 0}, {"p.png", 2},    {"j.jif", 3},   {"dir.png/f", 0}};
    for (const Case& c : cases) EXPECT_EQ(freeimageTypeFromFilename(c.name), c.type) << c.name;
}

TEST(ImageFiles, FixturesLoadWithTheirPixels) {
    struct Case {
        const char* file;
        int w, h, comps, channels, alpha;
    };
    // comps is the number of bytes per pixel, while channels leaves out alpha: the grey and alpha
    // file has two bytes but one channel, with alpha at index 1.
    const Case cases[] = {
        {"filters.png", 6, 10, 3, 3, 0}, {"grey_alpha.png", 5, 3, 2, 1, 1}, {"rgba.png", 4, 3, 4, 3, 3},
        {"rgb.bmp", 5, 3, 3, 3, 0},      {"rgba.tga", 4, 3, 4, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ZBits img;
        ASSERT_EQ(zGraphFileLoad(fixture(c.file).c_str(), &img, 0, 0), 1);
        EXPECT_EQ(img.w(), c.w);
        EXPECT_EQ(img.h(), c.h);
        EXPECT_EQ(img.channels, c.channels);
        EXPECT_EQ(img.alphaChannel, c.alpha);
        EXPECT_EQ(img.channelDepthInBits, 8);
        // Mismatches are counted, so a wrong decode gives one failure and not one for each byte.
        int bad = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                for (int k = 0; k < c.comps; k++) bad += img.pixel(x, y)[k] != fixtureValue(x, y, k);
        EXPECT_EQ(bad, 0);

        ZBitmapDesc bm;
        ASSERT_EQ(zGraphFileLoad(fixture(c.file).c_str(), &bm, 0, 0), 1);
        EXPECT_EQ(bm.d, c.comps);
        // Two bytes per pixel could also mean 16-bit grey. The flag must stay 0 so that the pair
        // is read as grey and alpha.
        EXPECT_EQ(bm.grey16, 0);
        EXPECT_EQ(bm.pixel(c.w - 1, c.h - 1)[0], fixtureValue(c.w - 1, c.h - 1, 0));
    }
}

TEST(ImageFiles, JpegFixtureDecodesToItsTwoShades) {
    ZBitmapDesc bm;
    ASSERT_EQ(zGraphFileLoad(fixture("grey.jpg").c_str(), &bm, 0, 0), 1);
    ASSERT_EQ(bm.w, 16);
    ASSERT_EQ(bm.h, 8);
    ASSERT_EQ(bm.d, 1);
    for (int y = 0; y < 8; y++) {
        // Columns 2 and 13 lie well away from the middle of the 16-pixel width, where the shades
        // meet and JPEG would blur them. The tolerance allows for rounding in the decoder.
        EXPECT_NEAR(bm.pixel(2, y)[0], 200, 2);
        EXPECT_NEAR(bm.pixel(13, y)[0], 50, 2);
    }
}

TEST(ImageFiles, ShapeOnlyReadsNoPixels) {
    ZBits img;
    // A third argument of 1 asks for the shape only: size and channels are filled in, but no pixel
    // memory is allocated.
    ASSERT_EQ(zGraphFileLoad(fixture("rgba.png").c_str(), &img, 1, 0), 1);
    EXPECT_EQ(img.w(), 4);
    EXPECT_EQ(img.alphaChannel, 3);
    EXPECT_EQ(img.data, nullptr);
    ZBitmapDesc bm;
    ASSERT_EQ(zGraphFileLoad(fixture("grey_alpha.png").c_str(), &bm, 1, 0), 1);
    EXPECT_EQ(bm.d, 2);
    EXPECT_EQ(bm.bits, nullptr);
}

TEST(ImageFiles, DamagedOrOversizedFilesAreRefused) {
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the load. The name says PNG but the content does not.
    std::ofstream(dir.path() / "text.png") << "not an image at all";
    const std::string cases[] = {fixture("huge.png"), fixture("overflow.bmp"), fixture("truncated.png"),
                                 (dir.path() / "text.png").string(), (dir.path() / "missing.png").string()};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        ZBits img;
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &img, 0, 1), 0);
        // A refused load must not leave a buffer behind, even when the header was readable and the
        // failure came later.
        EXPECT_EQ(img.data, nullptr);
        ZBitmapDesc bm;
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &bm, 0, 1), 0);
        EXPECT_EQ(bm.bits, nullptr);
    }
}

ZBitmapDesc& patternBitmap(ZBitmapDesc& bm, int w, int h, int d) {
    bm.allocP2(w, h, d);  // a margin, which must not reach the file
    // The margin holds 0xEE, so a writer that ignores the row stride puts wrong bytes into the
    // file.
    bm.fill(0xEE);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < d; k++) bm.pixel(x, y)[k] = static_cast<unsigned char>(fixtureValue(x, y, k));
    return bm;
}

TEST(ImageFiles, SavedPngDecodesIndependentlyToTheBitmapBytes) {
    TempDir dir;
    for (int d = 1; d <= 4; d++) {
        SCOPED_TRACE(d);
        ZBitmapDesc bm;
        patternBitmap(bm, 37, 21, d);
        fs::path file = dir.path() / "pattern.png";
        ASSERT_NE(zGraphFileSave(file.c_str(), &bm, 0, 0), 0);
        DecodedPng png;
        ASSERT_TRUE(decodePng(readAll(file), png));
        ASSERT_EQ(png.w, 37);
        ASSERT_EQ(png.h, 21);
        ASSERT_EQ(png.comps, d);
        int bad = 0;
        for (int y = 0; y < 21; y++)
            bad += std::memcmp(&png.pixels[std::size_t(37) * d * y], bm.pixel(0, y), std::size_t(37) * d) != 0;
        EXPECT_EQ(bad, 0);
    }
}

TEST(ImageFiles, SaveAndLoadRoundTrip) {
    TempDir dir;
    for (const char* name : {"rt.bmp", "rt.tga", "rt.png"}) {
        SCOPED_TRACE(name);
        ZBitmapDesc bm;
        // Index 3 is the first letter of the extension. The BMP case uses three components, and
        // TGA and PNG use four so that alpha is covered too.
        patternBitmap(bm, 9, 5, name[3] == 'b' ? 3 : 4);
        fs::path file = dir.path() / name;
        ASSERT_NE(zGraphFileSave(file.c_str(), &bm, 0, 0), 0);
        ZBitmapDesc back;
        ASSERT_EQ(zGraphFileLoad(file.c_str(), &back, 0, 0), 1);
        ASSERT_EQ(back.d, bm.d);
        for (int y = 0; y < 5; y++) EXPECT_EQ(std::memcmp(back.pixel(0, y), bm.pixel(0, y), std::size_t(9) * bm.d), 0);
    }
    // JPEG is lossy: a flat picture comes back flat.
    ZBitmapDesc flat;
    flat.alloc(16, 16, 3);
    flat.fill(120);
    fs::path jpg = dir.path() / "flat.jpg";
    ASSERT_NE(zGraphFileSave(jpg.c_str(), &flat, 95, 0), 0);
    ZBitmapDesc back;
    ASSERT_EQ(zGraphFileLoad(jpg.c_str(), &back, 0, 0), 1);
    EXPECT_NEAR(back.pixel(7, 7)[1], 120, 2);
}

TEST(ImageFiles, JpegQualityRules) {
    // Zero and negative values mean the default of 90, and values above 100 are capped.
    EXPECT_EQ(zGraphFileJpegQuality(0), 90);
    EXPECT_EQ(zGraphFileJpegQuality(-5), 90);
    EXPECT_EQ(zGraphFileJpegQuality(250), 100);
    EXPECT_EQ(zGraphFileJpegQuality(40), 40);
    TempDir dir;
    ZBitmapDesc bm;
    patternBitmap(bm, 24, 16, 3);
    // The check inside is EXPECT because ASSERT needs a function returning void, and this lambda
    // returns the file's bytes.
    auto save = [&](const char* name, int q) {
        fs::path p = dir.path() / name;
        EXPECT_NE(zGraphFileSave(p.c_str(), &bm, q, 0), 0);
        return readAll(p);
    };
    // Equal bytes show that the saver applies the same rules as zGraphFileJpegQuality. The last
    // check shows that the quality does reach the encoder.
    EXPECT_EQ(save("q0.jpg", 0), save("q90.jpg", 90));
    EXPECT_EQ(save("q250.jpg", 250), save("q100.jpg", 100));
    EXPECT_NE(save("q10.jpg", 10), save("q100b.jpg", 100));
}

TEST(ImageFiles, UnwritableLayoutsAndNamesWriteNothing) {
    TempDir dir;
    ZBits floatImage;
    floatImage.createCommon(4, 4, 6, 1, 0);
    ZBits wide;
    wide.createCommon(4, 4, 2, 1, 0);
    ZBitmapDesc grey16;
    grey16.alloc(4, 4, 2);
    // A two-byte bitmap is saved as grey and alpha elsewhere in these tests, so it is this flag
    // that makes the saver refuse it.
    grey16.grey16 = 1;
    ZBitmapDesc rgb;
    rgb.alloc(4, 4, 3);
    EXPECT_EQ(zGraphFileSave((dir.path() / "f.png").c_str(), &floatImage, 0, 0), 0);
    EXPECT_EQ(zGraphFileSave((dir.path() / "s.png").c_str(), &wide, 0, 0), 0);
    EXPECT_EQ(zGraphFileSave((dir.path() / "g.png").c_str(), &grey16, 0, 0), 0);
    EXPECT_EQ(zGraphFileSave((dir.path() / "a.gif").c_str(), &rgb, 0, 0), 0);
    // A refusal must come before the file is created, or an empty file would remain here.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ImageFiles, LowerCaseSavesTheFileNameAndFindsFilesOnLoad) {
    TempDir dir;
    fs::create_directory(dir.path() / "Pictures");
    ZBitmapDesc bm;
    patternBitmap(bm, 3, 2, 3);
    std::string upper = (dir.path() / "Pictures" / "Out.PNG").string();
    // Without the lower case flag the extension .PNG matches no type, so nothing is written.
    EXPECT_EQ(zGraphFileSave(upper.c_str(), &bm, 0, 0), 0);
    EXPECT_TRUE(fs::is_empty(dir.path() / "Pictures"));
    // With the flag only the last part of the path is lowered. The directory keeps its capital P,
    // or the save would miss it.
    ASSERT_NE(zGraphFileSave(upper.c_str(), &bm, 0, 1), 0);
    EXPECT_TRUE(fs::exists(dir.path() / "Pictures" / "out.png"));
    DecodedPng png;
    EXPECT_TRUE(decodePng(readAll(dir.path() / "Pictures" / "out.png"), png));

    ZBitmapDesc back;
    EXPECT_EQ(zGraphFileLoad(upper.c_str(), &back, 0, 0), 0);
    EXPECT_EQ(zGraphFileLoad(upper.c_str(), &back, 0, 1), 1);
    EXPECT_EQ(back.w, 3);
}

TEST(ImageFiles, LongPathsAreHandled) {
    TempDir dir;
    // Two directories are used because common file systems limit a single name to 255 bytes, while
    // a whole path may be longer.
    fs::path deep = dir.path() / std::string(200, 'a') / std::string(200, 'b');
    fs::create_directories(deep);
    ZBitmapDesc bm;
    patternBitmap(bm, 2, 2, 1);
    std::string file = (deep / "long.png").string();
    ASSERT_GT(file.size(), 400u);
    ASSERT_NE(zGraphFileSave(file.c_str(), &bm, 0, 1), 0);
    ZBitmapDesc back;
    EXPECT_EQ(zGraphFileLoad(file.c_str(), &back, 0, 1), 1);
}

}  // namespace
