// Font atlases without a display: metrics against FreeType's own values, the
// atlas layout, search folders and the refusals that must not end the program.
#include "oxulib/gfx/zglfont.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "oxulib/image/zbitmapdesc.h"

namespace fs = std::filesystem;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The counter is an int, so a range ending at 255 terminates; a char counter would wrap round
// before passing it.
std::string codes(int from, int to) {
    std::string s;
    for (int c = from; c <= to; c++) s.push_back(static_cast<char>(c));
    return s;
}

// Opens the same font file directly in FreeType, as an independent source of the expected
// advances. The calls' results are not checked, so the tests make sure the file exists before
// building one. The destructor releases the face before the library that owns it.
struct FreeTypeReference {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeReference(int pixels) {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, kDejaVu, 0, &face);
        // A width of 0 means the same as the height.
        FT_Set_Pixel_Sizes(face, 0, pixels);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    }
    ~FreeTypeReference() {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    // Advance in whole pixels plus the part of a negative left bearing.
    int advance(int code) {
        FT_Load_Char(face, code, FT_LOAD_FORCE_AUTOHINT);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        // Outline boxes are in 1/64 pixel. floor rounds a negative edge outwards: an xMin of -10
        // is -0.16 pixels, becomes -1 and adds one pixel to the advance. A positive bearing adds
        // nothing.
        int left = static_cast<int>(std::floor(box.xMin / 64.0));
        return static_cast<int>(face->glyph->advance.x / 64) + std::max(-left, 0);
    }
};

TEST(FontAtlas, PixelSizeAndRounding) {
    // Points become pixels at 96 per inch: 10 * 96 / 72 is 13.33, rounded to 13, and 72 points
    // give exactly 96.
    EXPECT_EQ(zglFontPixelSize(10), 13);
    EXPECT_EQ(zglFontPixelSize(72), 96);
    EXPECT_EQ(zglFontRoundToInt(10.5f), 11);
    EXPECT_EQ(zglFontRoundToInt(10.49f), 10);
    // Halves round upwards, not away from zero: 10.5 gives 11, but -0.5 gives 0.
    EXPECT_EQ(zglFontRoundToInt(-0.5f), 0);
}

TEST(FontAtlas, DejaVuAtTenPointsHasFreeTypeMetrics) {
    if (!zglFontFileExists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
    ZGLFont font;
    ZBitmapDesc atlas;
    ZGLFont ascii;
    std::string asciiList = codes(32, 126);
    ASSERT_EQ(zglFontBuildAtlas(asciiList.c_str(), "DejaVuSans.ttf", 10, atlas, &ascii), 1);
    // The line height is ascender plus descender, 11 + 3. With the accented capitals the descender
    // stays at 3 and the line grows to 15.
    EXPECT_EQ(ascii.lineH, 14);
    EXPECT_EQ(ascii.descender, 3);
    EXPECT_EQ(ascii.ascender, 11);
    // Latin-1 capitals with accents reach one pixel higher.
    std::string list = codes(32, 255);
    ASSERT_EQ(zglFontBuildAtlas(list.c_str(), "DejaVuSans.ttf", 10, atlas, &font), 1);
    EXPECT_EQ(font.lineH, 15);
    EXPECT_EQ(font.descender, 3);
    EXPECT_EQ(atlas.d, 2);
    // 13 is the pixel size that 10 points turn into; another size here would make the advances
    // disagree.
    FreeTypeReference ref(13);
    int mismatches = 0;
    for (int c = 32; c <= 255; c++) {
        // For a code without a glyph FreeType loads the missing-glyph box, whose advance says
        // nothing about the atlas, so such codes are left out.
        if (FT_Get_Char_Index(ref.face, c) == 0) continue;
        mismatches += font.advance[c] != ref.advance(c);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(font.advance[0xE9], 0);  // Latin-1 codes index as unsigned
    EXPECT_EQ(font.advance[31], 0);    // not loaded
    float w, h, d;
    zglFontGetDim("é", w, h, d, nullptr, &font, 1);  // UTF-8: two bytes, the first measured
    EXPECT_EQ(w, font.advance[0xC3]);
}

TEST(FontAtlas, CellsStayInsideTheAtlas) {
    if (!zglFontFileExists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
    for (float points : {10.0f, 72.0f, 100.0f}) {
        SCOPED_TRACE(points);
        ZGLFont font;
        ZBitmapDesc atlas;
        std::string list = codes(32, 126);
        ASSERT_EQ(zglFontBuildAtlas(list.c_str(), kDejaVu, points, atlas, &font), 1);
        for (int c = 32; c <= 126; c++) {
            // texRect holds left, top, right and bottom as fractions of the atlas, so a right or
            // bottom edge above 1 would lie outside the texture.
            ASSERT_LE(font.texRect[c][2], 1.0f) << c;
            ASSERT_LE(font.texRect[c][3], 1.0f) << c;
        }
        EXPECT_LE(atlas.memH, 16384);
        // Some coverage in the cell of 'W'.
        int x0 = static_cast<int>(font.texRect['W'][0] * atlas.memW);
        int y0 = static_cast<int>(font.texRect['W'][1] * atlas.memH);
        int covered = 0;
        for (int y = y0; y < y0 + font.lineH; y++)
            for (int x = x0; x < x0 + font.quadWidth['W'] && x < atlas.memW; x++) covered += atlas.pixel(x, y)[1] > 0;
        // Each pixel has two bytes and the second is the coverage. Without this check an entirely
        // blank atlas would pass the bounds tests above.
        EXPECT_GT(covered, 0);
    }
}

// Text editors print a line with its line break: a code the face has no glyph
// for must draw nothing, not the edge of the missing-glyph box.
TEST(FontAtlas, CodesWithoutAGlyphHaveBlankCells) {
    if (!zglFontFileExists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
    // The missing-glyph box's edge falls into the cell at some sizes only.
    for (const float points : {8.1f, 9.0f, 10.0f, 12.0f, 14.4f}) {
        SCOPED_TRACE(points);
        ZGLFont font;
        ZBitmapDesc atlas;
        const std::string list = codes(1, 126);
        ASSERT_EQ(zglFontBuildAtlas(list.c_str(), kDejaVu, points, atlas, &font), 1);
        // Counts the covered pixels in one character's cell. The edges are stored as float
        // fractions, so they are rounded back to whole pixels; plain truncation could land one
        // pixel short and count the neighbouring cell.
        auto ink = [&](int c) {
            const int x0 = static_cast<int>(std::lround(font.texRect[c][0] * atlas.memW));
            const int x1 = static_cast<int>(std::lround(font.texRect[c][2] * atlas.memW));
            const int y0 = static_cast<int>(std::lround(font.texRect[c][1] * atlas.memH));
            int covered = 0;
            for (int y = y0; y < y0 + font.lineH; y++)
                for (int x = x0; x < x1; x++) covered += atlas.pixel(x, y)[1] > 0;
            return covered;
        };
        // Tab, line feed, carriage return and two other controls.
        for (const int c : {9, 10, 13, 1, 31}) EXPECT_EQ(ink(c), 0) << "code " << c;
        // A visible letter must leave ink, or the zero counts above would prove nothing.
        EXPECT_GT(ink('l'), 0);
    }
}

TEST(FontAtlas, RefusedFontsAreNotRegisteredAndDrawNothing) {
    if (!zglFontFileExists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
    EXPECT_EQ(zglFontLoad("missing", "no-such-font-file.ttf", 10, 32, 126), 0);
    // Codes must lie within 0 to 255, so -1 as the first and 256 as the last are both refused.
    EXPECT_EQ(zglFontLoad("range", kDejaVu, 10, -1, 100), 0);
    EXPECT_EQ(zglFontLoad("range", kDejaVu, 10, 0, 256), 0);
    // 144 points for codes 32 to 255 need an atlas beyond the largest texture.
    EXPECT_EQ(zglFontLoad("huge", kDejaVu, 144, 32, 255), 0);
    // A refused load must leave no entry behind, so looking up its name gives null.
    for (const char* name : {"missing", "range", "huge"}) EXPECT_EQ(zglFontGet(name), nullptr);
    float w = 5, h = 5, d = 5;
    // For an unknown font the string version sets all three results to 0, while the
    // single-character version below leaves them as they were. Callers of the latter must set
    // their own starting values.
    zglFontGetDim("abc", w, h, d, "missing");
    EXPECT_EQ(w + h + d, 0);
    w = 7;
    zglFontGetDimChar('a', w, h, d, "missing");
    EXPECT_EQ(w, 7);  // untouched
    EXPECT_EQ(zglFontGetLineH("missing"), 0);
    zglFontPrint("abc", 0, 0, "missing");  // no font, no GL call
}

TEST(FontAtlas, SearchFoldersAndStandIn) {
    if (!zglFontFileExists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
    // The process id in the folder name keeps test programs running at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("pellan-font-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(kDejaVu, dir / "OnlyHere.ttf", fs::copy_options::overwrite_existing);
    // Folders are separated by semicolons and end with a slash, as the file name is looked up in
    // each. The first one does not exist and must simply be passed over.
    std::string paths = "/nonexistent-folder/;" + dir.string() + "/";
    zglFontSetTTFSearchPaths(paths.c_str());
    EXPECT_EQ(std::string(zglFontResolveFile("OnlyHere.ttf")), (dir / "OnlyHere.ttf").string());
    ZGLFont font;
    ZBitmapDesc atlas;
    EXPECT_EQ(zglFontBuildAtlas("AB", "OnlyHere.ttf", 10, atlas, &font), 1);
    // The search folders are shared by the whole program, so they are cleared here; otherwise
    // later tests would still look in a folder that is about to be deleted.
    zglFontSetTTFSearchPaths(nullptr);
    EXPECT_EQ(std::string(zglFontResolveFile("OnlyHere.ttf")), "");
    EXPECT_EQ(std::string(zglFontResolveFile("verdana.ttf")), kDejaVu);
    EXPECT_EQ(std::string(zglFontResolveFile("Verdana.TTF")), kDejaVu);
    fs::remove_all(dir);
}

TEST(FontAtlas, MeasuringAndWordWrap) {
    if (!zglFontFileExists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
    ZGLFont font;
    ZBitmapDesc atlas;
    std::string list = codes(32, 126);
    ASSERT_EQ(zglFontBuildAtlas(list.c_str(), kDejaVu, 10, atlas, &font), 1);
    float w, h, d;
    // The font is passed directly with no name, so measuring needs neither a registered font nor a
    // window. The last argument limits how many characters are counted.
    zglFontGetDim("abcdef", w, h, d, nullptr, &font, 3);
    EXPECT_EQ(w, font.advance['a'] + font.advance['b'] + font.advance['c']);
    EXPECT_EQ(h, 14);
    EXPECT_EQ(d, 3);
    zglFontGetDim("abcdef", w, h, d, nullptr, &font, 0);
    EXPECT_EQ(w, 0);
    float whole;
    // Any negative limit means the whole string, so -5 and -1 must agree, while 0 measures
    // nothing.
    zglFontGetDim("abcdef", whole, h, d, nullptr, &font, -5);
    zglFontGetDim("abcdef", w, h, d, nullptr, &font, -1);
    EXPECT_EQ(whole, w);

    // The wrap width is reached inside the second word: it moves to the next line.
    float first = font.advance['W'] + font.advance['a'] + font.advance['b'] + font.advance['c'] + font.advance[' '];
    auto lines = zglFontWordWrapLines("abc def", first + font.advance['d'] + 1, &font);
    ASSERT_EQ(lines.size(), 2u);
    // The space at the break is dropped, so neither line carries it.
    EXPECT_EQ(lines[0], "abc");
    EXPECT_EQ(lines[1], "def");
    // The width would hold both words, so the break comes from the line feed alone.
    lines = zglFontWordWrapLines("one\ntwo", 1000, &font);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "two");
}

}  // namespace
