// Textures and font atlases on a real context: texture images read back with
// glGetTexImage, and text screenshots against reviewed goldens.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglgfiletools.h"
#include "oxulib/gfx/zgltexture.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"

namespace fs = std::filesystem;

namespace {

// Uploads pictures made from a formula, reads the textures back from GL and compares them byte by
// byte; text is compared with a golden image or measured through GL feedback. The formula depends
// on column, row and channel, so a flip, a shifted row or swapped channels show up as wrong bytes.
// Its values stay within 0 to 250, so an alpha of 255 cannot come from the picture itself. Tests
// call the same function for the expected value: the pixel at column 0, row 19, channel 0 is 19 *
// 11 + 1 = 210.
unsigned char patternValue(int x, int y, int k) { return static_cast<unsigned char>((x * 5 + y * 11 + k * 70 + 1) % 251); }

void pattern(ZBitmapDesc& bm, int w, int h, int d) {
    bm.alloc(w, h, d);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < d; k++) bm.pixel(x, y)[k] = patternValue(x, y, k);
}

struct TexImage {
    int w = 0, h = 0;
    std::vector<unsigned char> bytes;
};

// Reads level 0 of a texture as tightly packed bytes. comps must be the number of channels in
// format, because GL writes that many bytes per pixel into a buffer sized from it. The texture
// stays bound afterwards.
TexImage readTexture(GLuint tex, GLenum format, int comps) {
    TexImage t;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.h);
    // Filled with a non-zero byte, so anything GL failed to write is not mistaken for a zero
    // margin.
    t.bytes.assign(static_cast<std::size_t>(t.w) * t.h * comps, 0xAB);
    // The default alignment of 4 would pad each row: two RGB pixels take 6 bytes but would be
    // stored as 8, past the end of the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, t.bytes.data());
    return t;
}

class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        gltest::resetState();
        dir_ = fs::temp_directory_path() / ("pellan-tex-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string save(const char* name, ZBitmapDesc& bm) {
        std::string path = (dir_ / name).string();
        // A failed save is reported but does not stop the test, and the path is returned either
        // way.
        EXPECT_NE(zGraphFileSave(path.c_str(), &bm, 0, 0), 0);
        return path;
    }
    fs::path dir_;
};

TEST_F(Textures, RgbFileIsFlippedThenRoundedUp) {
    ZBitmapDesc pic;
    pattern(pic, 100, 50, 3);
    std::string file = save("pic.png", pic);
    ZBitmapDesc out;
    ZGLTex tex;
    // The generated name is handed to tex, which owns it from here on.
    tex.tex = static_cast<unsigned>(zglGenTexture(file.c_str(), &out, 1));
    EXPECT_EQ(out.w, 100);
    EXPECT_EQ(out.h, 50);
    // w and h keep the picture's size, while memW and memH are rounded up to powers of two: 100 to
    // 128 and 50 to 64.
    EXPECT_EQ(out.memW, 128);
    EXPECT_EQ(out.memH, 64);
    TexImage t = readTexture(tex.tex, GL_RGB, 3);
    ASSERT_EQ(t.w, 128);
    ASSERT_EQ(t.h, 64);
    int bad = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            for (int k = 0; k < 3; k++) {
                // The flip covers the picture's 50 rows before the rounding, so texture row 0
                // holds source row 49 and the zero margin lies in rows 50 to 63. Flipped after
                // rounding, the picture would sit in rows 14 to 63.
                unsigned char want = (x < 100 && y < 50) ? patternValue(x, 49 - y, k) : 0;
                // Mismatches are counted, so a broken image gives one failure and not up to 24576.
                bad += t.bytes[(static_cast<std::size_t>(y) * 128 + x) * 3 + k] != want;
            }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Textures, BitmapUploadFlipsACopyOnly) {
    ZBitmapDesc pic;
    pattern(pic, 64, 64, 4);
    ZBitmapDesc before;
    before.copy(pic);
    ZGLTex tex(1);
    zglLoadTextureFromBitmapDesc(&pic, static_cast<int>(tex.tex), 1);
    // The flip must work on a copy: the caller's pixels stay as they were.
    EXPECT_EQ(std::memcmp(pic.bits, before.bits, pic.byteCount()), 0);
    TexImage t = readTexture(tex.tex, GL_RGBA, 4);
    ASSERT_EQ(t.w, 64);
    // With the flip argument at 1, the first texture row is the last source row.
    EXPECT_EQ(std::memcmp(&t.bytes[0], pic.pixel(0, 63), 64 * 4), 0);
    // Two-pixel-wide RGB rows are 6 bytes: packed, not padded to 8.
    ZBitmapDesc narrow;
    pattern(narrow, 2, 2, 3);
    zglLoadTextureFromBitmapDesc(&narrow, static_cast<int>(tex.tex), 0);
    TexImage n = readTexture(tex.tex, GL_RGB, 3);
    EXPECT_EQ(std::memcmp(n.bytes.data(), narrow.bits, 12), 0);
}

TEST_F(Textures, TypedRgbaFileGetsOpaqueAlphaInItsFirstRows) {
    ZBitmapDesc pic;
    pattern(pic, 30, 20, 3);
    std::string file = save("small.bmp", pic);
    ZBits out;
    ZGLTex tex;
    tex.tex = static_cast<unsigned>(zglGenTextureRGBAZBits(file.c_str(), &out, 1));
    TexImage t = readTexture(tex.tex, GL_RGBA, 4);
    ASSERT_EQ(t.w, 32);
    ASSERT_EQ(t.h, 32);
    EXPECT_EQ(out.memW, 32);
    EXPECT_EQ(out.alphaChannel, 3);
    const unsigned char* row0 = &t.bytes[0];
    // Source row 19 is the last of 20.
    EXPECT_EQ(row0[0], patternValue(0, 19, 0));  // flipped
    EXPECT_EQ(row0[3], 255);
    // Alpha is set to 255 only in rows 0 to 19, those the picture fills; the margin keeps 0.
    EXPECT_EQ(t.bytes[(static_cast<std::size_t>(20) * 32) * 4 + 3], 0);  // row 20: margin
}

TEST_F(Textures, AlphaFromASecondFile) {
    ZBitmapDesc colour, alpha, wrong;
    pattern(colour, 4, 4, 3);
    alpha.alloc(4, 4, 3);
    // Only the first of the three channels is set to 200, so the alpha expected below has to be
    // taken from that channel.
    for (int i = 0; i < 16; i++) alpha.bits[3 * i] = 200;
    // One column wider than the colour picture, which is enough to be refused.
    pattern(wrong, 5, 4, 1);
    std::string c = save("c.png", colour), a = save("a.png", alpha), w = save("w.png", wrong);
    ZBitmapDesc out;
    ZGLTex tex;
    tex.tex = static_cast<unsigned>(zglGenTextureAndAlphaRGBANoinvert(c.c_str(), a.c_str(), &out, 0));
    ASSERT_EQ(out.d, 4);
    EXPECT_EQ(out.pixel(2, 2)[3], 200);
    zglLoadTextureAndAlphaRGBAInvert(c.c_str(), a.c_str(), static_cast<int>(tex.tex), &out, 0);
    // Inverted alpha is 255 - 200 = 55.
    EXPECT_EQ(out.pixel(2, 2)[3], 55);
    TexImage t = readTexture(tex.tex, GL_RGBA, 4);
    EXPECT_EQ(t.bytes[3], 55);
    // A mismatched or missing alpha file: traced, no new image, out untouched.
    unsigned char* kept = out.bits;
    zglLoadTextureAndAlphaRGBANoinvert(c.c_str(), w.c_str(), static_cast<int>(tex.tex), &out, 0);
    zglLoadTextureAndAlphaRGBANoinvert(c.c_str(), "missing.png", static_cast<int>(tex.tex), &out, 0);
    // The same pointer means the pixels were not reallocated by either refused call.
    EXPECT_EQ(out.bits, kept);
    ZBits typed;
    zglLoadTextureAndAlphaRGBANoinvertZBits(c.c_str(), w.c_str(), static_cast<int>(tex.tex), &typed, 0);
    // typed began empty, so null data shows that the refused call stored nothing in it.
    EXPECT_EQ(typed.data, nullptr);
    zglLoadTextureAndAlphaRGBAInvertZBits(c.c_str(), a.c_str(), static_cast<int>(tex.tex), &typed, 0);
    ASSERT_NE(typed.data, nullptr);
    EXPECT_EQ(typed.pixel(1, 1)[3], 55);
}

TEST_F(Textures, UnreadableTypedFileUploadsTwoByTwoZeros) {
    ZBits out;
    ZGLTex tex;
    tex.tex = static_cast<unsigned>(zglGenTextureZBits("no-such-file.png", &out, 1));
    // The texture does get an image even though out stays empty, so drawing with it still has
    // something to sample.
    TexImage t = readTexture(tex.tex, GL_LUMINANCE, 1);
    EXPECT_EQ(t.w, 2);
    EXPECT_EQ(t.h, 2);
    EXPECT_EQ(t.bytes, std::vector<unsigned char>(4, 0));
    EXPECT_EQ(out.data, nullptr);
}

TEST_F(Textures, TexOwnerDeletesOnce) {
    ZGLTex none(0);
    EXPECT_EQ(none.tex, 0u);
    ZGLTex owned(1);
    GLuint name = owned.tex;
    // GL reports a generated name as a texture only once it has been bound, so the constructor
    // must bind it too.
    EXPECT_TRUE(glIsTexture(name));
    owned.clear();
    // The second call must do nothing, since GL may by then have given the same number to another
    // texture.
    owned.clear();
    EXPECT_FALSE(glIsTexture(name));
    ZBitmapDesc pic;
    pattern(pic, 8, 8, 4);
    // A cleared owner can be used again.
    owned.alloc();
    zglLoadTextureFromBitmapDesc(&pic, static_cast<int>(owned.tex), 0);
    zglMakeMipMapsFromBitmapDesc(&pic);
    ZBitmapDesc grey;
    pattern(grey, 8, 8, 1);
    zglMakeMipMapsFromBitmapDesc(&grey);  // expanded to RGBA, not read past its memory
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class FontText : public ::testing::Test {
protected:
    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        // The expected pictures and offsets depend on the installed font, so the tests are skipped
        // without it.
        if (!zglFontFileExists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
            GTEST_SKIP() << "fonts-dejavu-core not installed";
        gltest::resetState();
        // Text positions below are given in window pixels, so these matrices must be set before
        // anything is printed.
        zglProjectionIdentity();
        zglPixelMatrixFirstQuadrant();
    }
};

TEST_F(FontText, TextAtTenAndSeventyTwoPoints) {
    // Loaded up to 255 because the accented text below uses one-byte Latin-1 characters; the large
    // font needs only ASCII.
    ASSERT_EQ(zglFontLoad("gltest10", "DejaVuSans.ttf", 10, 32, 255), 1);
    ASSERT_EQ(zglFontLoad("gltest72", "verdana.ttf", 72, 32, 126), 1);  // the stand-in
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    zglFontPrint("The quick brown fox jumps over the lazy dog 0123456789", 10.5f, 650, "gltest10");
    glColor3f(1, 0.8f, 0.2f);
    zglFontPrint("Caf\xE9 na\xEFve \xC5ngstr\xF6m \xB1 \xB5", 10, 620, "gltest10", 1);
    glColor3f(0.3f, 0.9f, 1);
    zglFontPrint("Pellan gjy", 20, 450, "gltest72");
    zglFontPrint("Wrap me please", 20, 300, "gltest72", 0, nullptr, 4);
    zglFontPrintWordWrap("one two three four five six seven", 600, 250, 120, 0, "gltest10");
    // An unknown font name must draw nothing and raise no GL error; any mark would show up against
    // the golden.
    zglFontPrint("nothing", 0, 0, "no-such-font");
    EXPECT_TRUE(gltest::matchesGolden("font_text", gltest::readBackBuffer(), 2, 20));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FontText, PrintSnapsToWholePixels) {
    ASSERT_EQ(zglFontLoad("gltestsnap", "DejaVuSans.ttf", 10, 32, 126), 1);
    ZGLFont* font = zglFontGet("gltestsnap");
    ASSERT_NE(font, nullptr);
    // Returns the smallest x among the feedback vertices, which are stored as x, y pairs. If
    // nothing is drawn it returns the huge start value, and the comparison fails.
    auto leftEdge = [&](float x) {
        auto prims = gltest::feedback([&] { zglFontPrint("H", x, 100, nullptr, 0, font); });
        float left = 1e9f;
        for (const auto& p : prims)
            for (std::size_t i = 0; i < p.xy.size(); i += 2) left = std::min(left, p.xy[i]);
        return left;
    };
    // A half rounds up: 10.5 snaps to 11 and 10.49 to 10. The glyph's own offset is then
    // subtracted, so it is taken out of the expected edge as well.
    EXPECT_FLOAT_EQ(leftEdge(10.5f), 11.0f - font->offset['H'][0]);
    EXPECT_FLOAT_EQ(leftEdge(10.49f), 10.0f - font->offset['H'][0]);
    // A character outside the loaded range draws an empty quad and advances by 0.
    EXPECT_EQ(font->advance[200], 0);
    EXPECT_EQ(font->quadWidth[200], 0);
}

}  // namespace
