/*
 * Turns a TrueType file into a texture atlas with per-character metrics and draws and measures
 * text with it. zglFontLoad lists the character codes, zglFontLoadBitmap has zglFontBuildAtlas
 * measure, place and render them through FreeType and then uploads the pixels, and the finished
 * record goes into zglFontHash. The print and measuring functions take either a record or a name,
 * which lookup() resolves through that table. Loading a texture and printing need a current GL
 * context; building the atlas, measuring and wrapping do not.
 */
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfont_loads.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zbits.h"
#include "oxulib/table/zhashtable.h"
#include "trace_log/trace_log.h"

// Holds plain pointers; the records themselves are owned by fontRecords().
ZHashTable zglFontHash(64);

namespace {

// Records outlive their table entries (a reload under a name keeps the old
// record alive, as callers may still hold it); freed at exit.
std::vector<std::unique_ptr<ZGLFont>>& fontRecords() {
    static std::vector<std::unique_ptr<ZGLFont>> records;
    return records;
}

std::string& searchPath() {
    static std::string path;
    return path;
}
// False until a non-null folder list is set; passing null switches the list off again.
bool searchPathSet = false;

// The folder of the stand-in fonts shipped with the system's font package.
constexpr const char* kBundledFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Fonts named by layouts and plug-ins that cannot be shipped, and their stand-ins.
struct FontAlias {
    const char* name;
    const char* standIn;
};
constexpr FontAlias kFontAliases[] = {{"verdana.ttf", "DejaVuSans.ttf"}};

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns the first candidate that opens, or an empty text. Folder and name are joined as they
// stand, which is why each folder must bring its own slash: "a/;b/" with "x.ttf" tries "x.ttf",
// "a/x.ttf", "b/x.ttf" and then the bundled folder.
std::string findThroughSearchPath(const std::string& file) {
    if (zglFontFileExists(file.c_str())) return file;
    std::vector<std::string> folders;
    if (searchPathSet) {
        std::size_t start = 0;
        const std::string& p = searchPath();
        while (start <= p.size()) {
            std::size_t end = p.find(';', start);
            if (end == std::string::npos) end = p.size();
            folders.push_back(p.substr(start, end - start));
            start = end + 1;
        }
    }
    folders.emplace_back(kBundledFontFolder);
    for (const std::string& folder : folders) {
        std::string candidate = folder + file;
        if (zglFontFileExists(candidate.c_str())) return candidate;
    }
    return {};
}

// Releases FreeType on every return path of the atlas builder. The face goes first, because
// closing the library also destroys the faces that still belong to it.
struct FreeTypeSession {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeSession() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Glyphs kept from measuring for rendering: the auto-hinter runs once per glyph.
struct KeptGlyphs {
    std::vector<FT_Glyph> glyphs;
    ~KeptGlyphs() {
        for (FT_Glyph g : glyphs)
            if (g) FT_Done_Glyph(g);
    }
};

struct Box {
    int left = 0, bottom = 0, right = 0, top = 0;
};

// Outline coordinates are in 1/64 pixel. Rounding the low edges down and the high edges up keeps
// partly covered pixels inside the box: xMin -10 and xMax 330 give left -1 and right 6.
Box outlineBox(FT_GlyphSlot slot) {
    FT_BBox cbox;
    FT_Outline_Get_CBox(&slot->outline, &cbox);
    Box b;
    b.left = static_cast<int>(std::floor(cbox.xMin / 64.0));
    b.bottom = static_cast<int>(std::floor(cbox.yMin / 64.0));
    b.right = static_cast<int>(std::ceil(cbox.xMax / 64.0));
    b.top = static_cast<int>(std::ceil(cbox.yMax / 64.0));
    return b;
}

// A record passed directly wins over the name; the result is null when neither leads to a font.
ZGLFont* lookup(const char* name, ZGLFont* font) {
    if (font) return font;
    if (!name) return nullptr;
    return static_cast<ZGLFont*>(zglFontHash.getp(name, nullptr));
}

}  // namespace

int zglFontFileExists(const char* path) {
    if (!path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

void zglFontSetTTFSearchPaths(const char* paths) {
    searchPath() = paths ? paths : "";
    searchPathSet = paths != nullptr;
}

const char* zglFontResolveFile(const char* ttfFile) {
    static std::string resolved;
    resolved.clear();
    if (!ttfFile) return resolved.c_str();
    resolved = findThroughSearchPath(ttfFile);
    if (resolved.empty()) {
        std::string base = ttfFile;
        std::size_t slash = base.find_last_of('/');
        if (slash != std::string::npos) base = base.substr(slash + 1);
        for (const FontAlias& alias : kFontAliases)
            if (lowered(base) == alias.name) resolved = findThroughSearchPath(alias.standIn);
    }
    return resolved.c_str();
}

// 10 points give 13.33 + 0.5, truncated to 13.
int zglFontPixelSize(float points) { return static_cast<int>(points * 96.0f / 72.0f + 0.5f); }

// Halves go up for negative values as well: -2.5 has floor -3 and remainder 0.5, giving -2, where
// a plain cast of x + 0.5 would differ for other negative values such as -2.7.
int zglFontRoundToInt(float x) {
    float fl = std::floor(x);
    return static_cast<int>(fl) + ((x - fl) >= 0.5f ? 1 : 0);
}

// Works in two passes over the same characters: the first loads each glyph and measures it, the
// second renders the kept outlines into the cells placed in between. The shared line height must
// be known before anything is rendered, since every cell has that height. A failure returns 0 but
// may leave the record partly changed, so its metrics count only after a result of 1.
int zglFontBuildAtlas(const char* glyphs, const char* ttfFile, float points, ZBitmapDesc& atlas, ZGLFont* font) {
    if (!font || !glyphs || !ttfFile) return 0;
    std::string file = zglFontResolveFile(ttfFile);
    if (file.empty()) {
        trace("font file %s not found", ttfFile);
        return 0;
    }
    FreeTypeSession ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        trace("FreeType could not be initialised");
        return 0;
    }
    if (FT_New_Face(ft.library, file.c_str(), 0, &ft.face) != 0) {
        trace("font file %s could not be opened as a face", file.c_str());
        return 0;
    }
    FT_Face face = ft.face;
    int pixelSize = zglFontPixelSize(points);
    if (pixelSize <= 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        trace("font %s: pixel size %d refused", file.c_str(), pixelSize);
        return 0;
    }
    int mapIndex = -1;
    for (int i = 0; i < face->num_charmaps; i++) {
        FT_CharMap m = face->charmaps[i];
        // Accepts the first Unicode map, under either the Unicode platform (0, 0) or the Windows
        // platform (3, 1). With it the codes 0..255 are looked up as the first 256 Unicode
        // characters.
        if ((m->platform_id == 0 && m->encoding_id == 0) || (m->platform_id == 3 && m->encoding_id == 1)) {
            mapIndex = i;
            break;
        }
    }
    if (mapIndex < 0 || FT_Set_Charmap(face, face->charmaps[mapIndex]) != 0) {
        trace("font %s has no Unicode charmap", file.c_str());
        return 0;
    }
    FT_UInt glyphIndex[256];
    for (int c = 0; c < 256; c++) glyphIndex[c] = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    std::memset(font->advance, 0, sizeof font->advance);
    const FT_Int32 loadFlags = FT_LOAD_FORCE_AUTOHINT;
    bool fixedWidth = FT_IS_FIXED_WIDTH(face);
    int fixedAdvance = 0;
    // In a fixed-width face every character gets the advance of 'W', whatever its own glyph
    // reports.
    if (fixedWidth) {
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 'W'), loadFlags) != 0) {
            trace("font %s: glyph W could not be loaded", file.c_str());
            return 0;
        }
        fixedAdvance = static_cast<int>(face->glyph->advance.x / 64);
    }

    const std::size_t count = std::strlen(glyphs);
    auto code = [&](std::size_t i) { return static_cast<unsigned char>(glyphs[i]); };

    // Measuring.
    std::vector<Box> boxes(count);
    std::vector<int> blankAdvance(count, 0);
    // Declared after ft and so destroyed before it: the glyphs must be released while their
    // library still exists.
    KeptGlyphs kept;
    kept.glyphs.assign(count, nullptr);
    int lowest = 0, highest = 0;
    long long totalW = 0;
    for (std::size_t i = 0; i < count; i++) {
        unsigned char c = code(i);
        if (FT_Load_Glyph(face, glyphIndex[c], loadFlags) != 0) {
            trace("font %s: glyph %d could not be loaded", file.c_str(), c);
            return 0;
        }
        // Codes the face lacks keep an all-zero box and add nothing to the line height or the
        // atlas width, but their advance is still recorded.
        if (glyphIndex[c] != 0) boxes[i] = outlineBox(face->glyph);
        blankAdvance[i] = static_cast<int>(face->glyph->advance.x / 64);
        // The face has a single glyph slot that the next FT_Load_Glyph overwrites, hence the copy.
        if (FT_Get_Glyph(face->glyph, &kept.glyphs[i]) != 0) kept.glyphs[i] = nullptr;
        if (glyphIndex[c] == 0) continue;
        lowest = std::min(lowest, boxes[i].bottom);
        highest = std::max(highest, boxes[i].top);
        totalW += boxes[i].right - boxes[i].left + 3;
    }
    // All cells share this height, from the lowest to the highest edge of any glyph, with the
    // baseline always inside because both limits start at 0.
    const int H = highest - lowest;
    long long W = totalW, F = H;
    // Folds one long strip into a block by halving the width and doubling the height: 1500 x 20
    // becomes 750 x 40 and then 375 x 80.
    while (W > 512) {
        W /= 2;
        F *= 2;
    }

    // Placement, first without pixels: the cells are wider than the measured
    // boxes (a positive left bearing widens them), so the atlas is sized from
    // the cells actually placed wherever the measured size is too small.
    std::vector<int> cellW(count), cellX(count), cellRow(count);
    long long x = 0, row = 0, usedW = 0;
    for (std::size_t i = 0; i < count; i++) {
        const Box& b = boxes[i];
        // The cell reaches from the pen, or from the glyph's left edge if that lies further left,
        // to one pixel past the right edge: left 2, right 9 gives 10, and left -1, right 9 gives
        // 11. A space has no outline, so its advance is used.
        int cw = code(i) == ' ' ? blankAdvance[i] : b.right - std::min(b.left, 0) + 1;
        cw = std::max(cw, 0);
        if (x + cw > W) {
            x = 0;
            row += H;
        }
        cellW[i] = cw;
        cellX[i] = static_cast<int>(x);
        // The row is counted in 64 bits and capped here so that the cast to int stays in range.
        cellRow[i] = static_cast<int>(std::min<long long>(row, 1LL << 30));
        usedW = std::max(usedW, x + cw);
        // Two empty columns separate neighbours in a row, so linear filtering at a cell's side
        // does not pick up the next glyph.
        x += cw + 2;
        if (row > (1LL << 30)) break;
    }
    // Takes the larger of the estimate and what the placement used, so every placed cell lies
    // inside the atlas.
    long long atlasW = std::max(W, usedW);
    long long atlasH = std::max(F + 4LL * H, row + H);
    if (atlasW > kZImageMaxSide || atlasH > kZImageMaxSide || zBitmapDescPow2(static_cast<int>(atlasW)) > kZImageMaxSide ||
        zBitmapDescPow2(static_cast<int>(atlasH)) > kZImageMaxSide) {
        trace("font %s at %g points: atlas of %lld x %lld pixels exceeds the largest texture", file.c_str(),
              static_cast<double>(points), atlasW, atlasH);
        return 0;
    }
    atlas.allocP2(static_cast<int>(atlasW), static_cast<int>(atlasH), 2);
    if (!atlas.bits) return 0;
    atlas.fill(0);

    std::vector<unsigned char> cell;
    for (std::size_t i = 0; i < count; i++) {
        unsigned char c = code(i);
        const Box& b = boxes[i];
        int cw = cellW[i];
        FT_Glyph g = kept.glyphs[i];
        // A code the face lacks (a line break, a control) loads the missing-glyph
        // box; its one-pixel cell would show the box's edge as a stray bar.
        if (cw > 0 && H > 0 && g && g->format == FT_GLYPH_FORMAT_OUTLINE && glyphIndex[c] != 0) {
            FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(g)->outline;
            // Moves the glyph's left edge to column 0 and the font's lowest edge to the bottom of
            // the cell, in 1/64 pixel units. All glyphs thereby share one baseline height within
            // their cells.
            FT_Outline_Translate(outline, -b.left * 64, -lowest * 64);
            cell.assign(static_cast<std::size_t>(cw) * H, 0);
            FT_Bitmap bm;
            std::memset(&bm, 0, sizeof bm);
            bm.rows = static_cast<unsigned>(H);
            bm.width = static_cast<unsigned>(cw);
            // A positive pitch makes the first buffer row the top one, which is why texRect's top
            // belongs to the cell's first row.
            bm.pitch = cw;
            bm.buffer = cell.data();
            bm.num_grays = 256;
            bm.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Get_Bitmap(ft.library, outline, &bm);
            for (int r = 0; r < H; r++) {
                unsigned char* dst = atlas.pixel(cellX[i], cellRow[i] + r);
                for (int k = 0; k < cw; k++) {
                    // Luminance stays full and the coverage goes into alpha, so with GL_MODULATE
                    // the text takes the current GL colour and blending smooths its edges.
                    dst[2 * k] = 255;
                    dst[2 * k + 1] = cell[static_cast<std::size_t>(r) * cw + k];
                }
            }
        }
        // Texture coordinates are fractions of the allocated size, not of the requested one: with
        // memW 512 a cell at column 128 starts at 0.25.
        float tw = static_cast<float>(atlas.memW), th = static_cast<float>(atlas.memH);
        font->texRect[c][0] = cellX[i] / tw;
        font->texRect[c][1] = cellRow[i] / th;
        font->texRect[c][2] = (cellX[i] + cw) / tw;
        font->texRect[c][3] = (cellRow[i] + H) / th;
        font->quadWidth[c] = cw + std::max(-b.left, 0);
        font->offset[c][0] = -b.left;
        font->offset[c][1] = -b.bottom;
        // Outside fixed-width faces a glyph reaching left of the pen widens its own advance:
        // advance 9 with left edge -1 gives 10.
        font->advance[c] =
            fixedWidth ? fixedAdvance : blankAdvance[i] + std::max(-b.left, 0);
    }
    // The descender is stored as a positive distance below the baseline: lowest -4 and highest 15
    // give descender 4, line height 19 and ascender 15.
    font->descender = -lowest;
    font->lineH = H;
    font->ascender = H + lowest;
    font->texW = atlas.memW;
    font->texH = atlas.memH;
    return 1;
}

// Leaves the new texture bound. glTexImage2D copies the pixels, so the caller may release the
// atlas afterwards.
int zglFontLoadBitmap(const char* glyphs, const char* ttfFile, float points, ZBitmapDesc& atlas, ZGLFont* font) {
    if (!zglFontBuildAtlas(glyphs, ttfFile, points, atlas, font)) return 0;
    glGenTextures(1, &font->tex);
    glBindTexture(GL_TEXTURE_2D, font->tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Rows are handed over without padding, so GL must not assume the default alignment of 4
    // bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, atlas.memW, atlas.memH, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, atlas.bits);
    return 1;
}

namespace {
unsigned fontLoads = 0;
}  // namespace

int zglFontLoad(const char* name, const char* ttfFile, float points, int minChar, int maxChar) {
    if (!name) return 0;
    if (minChar < 0 || maxChar > 255 || maxChar - minChar >= 256) {
        trace("font %s: codes %d to %d are outside 0..255", name, minChar, maxChar);
        return 0;
    }
    std::string glyphs;
    // Code 0 would end the zero-terminated glyph list early, so code 1 takes its place.
    for (int c = minChar; c <= maxChar; c++) glyphs.push_back(static_cast<char>(c == 0 ? 1 : c));
    auto font = std::make_unique<ZGLFont>();
    ZBitmapDesc atlas;
    if (!zglFontLoadBitmap(glyphs.c_str(), ttfFile, points, atlas, font.get())) {
        trace("font %s (%s) not registered", name, ttfFile ? ttfFile : "(null)");
        return 0;
    }
    zglFontHash.putP(name, font.get(), 0);
    // Moving the owner does not move the record, so the pointer just stored in the table stays
    // valid.
    fontRecords().push_back(std::move(font));
    // Counts successful registrations, including a reload under a name already in use.
    ++fontLoads;
    return 1;
}

unsigned zglFontLoadCount() { return fontLoads; }

ZGLFont* zglFontGet(const char* name) { return lookup(name, nullptr); }

void ZGLFont::getDim(char c, int& adv, int& lineHeight, int& desc) {
    adv = advance[static_cast<unsigned char>(c)];
    lineHeight = lineH;
    desc = descender;
}

void ZGLFont::getDimF(char c, float& adv, float& lineHeight, float& desc) {
    adv = static_cast<float>(advance[static_cast<unsigned char>(c)]);
    lineHeight = static_cast<float>(lineH);
    desc = static_cast<float>(descender);
}

// Sums the advances up to the terminating zero or len characters; a negative len sets no limit.
// Line breaks are not interpreted, so the height is that of one line whatever the text holds.
void ZGLFont::getDim(const char* text, float& w, float& h, float& desc, int len) {
    w = 0;
    h = static_cast<float>(lineH);
    desc = static_cast<float>(descender);
    if (!text) {
        w = h = desc = 0;
        return;
    }
    int sum = 0;
    for (int i = 0; text[i] && (len < 0 || i < len); i++) sum += advance[static_cast<unsigned char>(text[i])];
    w = static_cast<float>(sum);
}

// Emits only the four corners of one quad, so the caller must have the font's texture bound and be
// between glBegin(GL_QUADS) and glEnd. y is the baseline and grows upwards: with ascender 15 and
// descender 4, y 100 spans 96 to 115. Inverting swaps the texture's top and bottom, which flips
// the glyph within the same rectangle.
void ZGLFont::print(char c, int x, int y, int inverted) {
    unsigned char u = static_cast<unsigned char>(c);
    float left = static_cast<float>(x - offset[u][0]);
    float right = left + static_cast<float>(quadWidth[u]);
    float top = static_cast<float>(y + ascender);
    float bottom = static_cast<float>(y - descender);
    float tl = texRect[u][0], tt = texRect[u][1], tr = texRect[u][2], tb = texRect[u][3];
    if (inverted) std::swap(tt, tb);
    glTexCoord2f(tl, tt);
    glVertex2f(left, top);
    glTexCoord2f(tl, tb);
    glVertex2f(left, bottom);
    glTexCoord2f(tr, tb);
    glVertex2f(right, bottom);
    glTexCoord2f(tr, tt);
    glVertex2f(right, top);
}

// Here only a len of -1 means the whole text; 0 and other negative values draw nothing. Blending
// and 2D texturing are off afterwards, whatever they were before.
void ZGLFont::print(const char* text, float x, float y, int len, int inverted) {
    if (!text) return;
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The pen is rounded once and then moves by whole advances, so the quads stay on whole pixels.
    int px = zglFontRoundToInt(x), py = zglFontRoundToInt(y);
    glBegin(GL_QUADS);
    if (len == -1 || len > 0) {
        for (int i = 0; text[i] && (len == -1 || i < len); i++) {
            print(text[i], px, py, inverted);
            px += advance[static_cast<unsigned char>(text[i])];
        }
    }
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

static void printWith(const char* text, float x, float y, const char* fontName, int raise, ZGLFont* font, int len,
                      int inverted) {
    ZGLFont* f = lookup(fontName, font);
    if (!f) return;
    // With raise, y means the bottom of the line instead of the baseline.
    if (raise) y += static_cast<float>(f->descender);
    f->print(text, x, y, len, inverted);
}

void zglFontPrint(const char* text, float x, float y, const char* fontName, int raise, ZGLFont* font, int len) {
    printWith(text, x, y, fontName, raise, font, len, 0);
}

void zglFontPrintInverted(const char* text, float x, float y, const char* fontName, int raise, ZGLFont* font,
                          int len) {
    printWith(text, x, y, fontName, raise, font, len, 1);
}

void zglFontGetDim(const char* text, float& w, float& h, float& d, const char* fontName, ZGLFont* font, int len) {
    ZGLFont* f = lookup(fontName, font);
    if (!f || !text) {
        w = h = d = 0;
        return;
    }
    f->getDim(text, w, h, d, len);
}

// Without a font the outputs keep the values the caller had in them, whereas zglFontGetDim sets
// them to 0.
void zglFontGetDimChar(char c, float& w, float& h, float& d, const char* fontName, ZGLFont* font) {
    ZGLFont* f = lookup(fontName, font);
    if (f) f->getDimF(c, w, h, d);
}

float zglFontGetLineH(const char* fontName, ZGLFont* font) {
    ZGLFont* f = lookup(fontName, font);
    return f ? static_cast<float>(f->lineH) : 0.0f;
}

// Line breaks in the text always end a line. On reaching wrapW a line ends at its last blank,
// which is dropped, or before the current character if it has no blank.
std::vector<std::string> zglFontWordWrapLines(const char* text, float wrapW, ZGLFont* f) {
    std::vector<std::string> lines;
    if (!text || !f) return lines;
    std::string copy = text;
    std::size_t lineStart = 0;
    std::size_t lastBlank = std::string::npos;
    float width = static_cast<float>(f->advance[static_cast<unsigned char>('W')]);
    for (std::size_t i = 0;; i++) {
        // The end of the text is handled as a final zero character, so the last line is stored by
        // the same branch as a line break; an empty text gives one empty line.
        char c = i < copy.size() ? copy[i] : '\0';
        if (c == '\n' || c == '\0') {
            lines.push_back(copy.substr(lineStart, i - lineStart));
            if (c == '\0') break;
            lineStart = i + 1;
            lastBlank = std::string::npos;
            width = 0;
            continue;
        }
        width += static_cast<float>(f->advance[static_cast<unsigned char>(c)]);
        if (width >= wrapW) {
            if (lastBlank != std::string::npos) {
                lines.push_back(copy.substr(lineStart, lastBlank - lineStart));
                lineStart = lastBlank + 1;
            } else {
                lines.push_back(copy.substr(lineStart, i - lineStart));
                lineStart = i;
            }
            width = 0;
            lastBlank = std::string::npos;
        } else if (c == ' ') {
            lastBlank = i;
        }
    }
    return lines;
}

void zglFontPrintWordWrap(const char* text, float x, float y, float wrapW, float, const char* fontName,
                          ZGLFont* font) {
    ZGLFont* f = lookup(fontName, font);
    if (!f || !text) return;
    // y is the top of the block. With y 200, line height 19, descender 4 and ascender 15, the
    // first line is printed at 181 + 4 = 185 and fills 181 to 200; the next one starts 19 lower.
    float baseline = y - static_cast<float>(f->lineH);
    for (const std::string& line : zglFontWordWrapLines(text, wrapW, f)) {
        f->print(line.c_str(), x, baseline + static_cast<float>(f->descender), -1, 0);
        baseline -= static_cast<float>(f->lineH);
    }
}
