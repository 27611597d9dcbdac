#pragma once
// Font atlases: a TrueType face rendered once by FreeType into one
// luminance-alpha texture per font, registered by name and drawn as textured
// quads snapped to whole pixels. Main thread only (GL context, font table).
//
// A font that cannot be found, opened or laid out is traced and not
// registered; printing with its name draws nothing.

#include <string>
#include <vector>

class ZHashTable;
struct ZBitmapDesc;

struct ZGLFont {
    unsigned int tex = 0;
    float texRect[256][4] = {};  // left, top, right, bottom; top is the cell's first row
    int offset[256][2] = {};     // x: how far the glyph's left edge lies left of the pen; y: -bottom
    int quadWidth[256] = {};
    int lineH = 0;
    int advance[256] = {};
    int descender = 0;
    int ascender = 0;
    int texW = 0;
    int texH = 0;

    void getDim(char c, int& adv, int& lineHeight, int& desc);
    void getDimF(char c, float& adv, float& lineHeight, float& desc);
    void getDim(const char* text, float& w, float& h, float& desc, int len = -1);
    void print(const char* text, float x, float y, int len = -1, int inverted = 0);
    void print(char c, int x, int y, int inverted = 0);
};

// Name -> ZGLFont*; the fonts live for the rest of the run.
extern ZHashTable zglFontHash;

// Registers a font for the codes minChar..maxChar; 1 when it was registered.
int zglFontLoad(const char* name, const char* ttfFile, float points, int minChar, int maxChar);
// Renders the listed characters (a zero-terminated text of codes), fills the
// record and uploads the atlas texture; 1 on success.
int zglFontLoadBitmap(const char* glyphs, const char* ttfFile, float points, ZBitmapDesc& atlas, ZGLFont* font);
// The same without any GL call (no texture): the atlas and metrics only.
int zglFontBuildAtlas(const char* glyphs, const char* ttfFile, float points, ZBitmapDesc& atlas, ZGLFont* font);
// ';'-separated folders, each ending with "/", tried in order after the name
// as given; the folder of the bundled stand-in fonts is always tried last.
void zglFontSetTTFSearchPaths(const char* paths);
// The file a font name resolves to through the search folders and the alias
// table; empty when none opens.
const char* zglFontResolveFile(const char* ttfFile);
ZGLFont* zglFontGet(const char* name);
int zglFontFileExists(const char* path);
// Pixel size of a point size (96 dpi): points * 96 / 72 + 0.5, truncated.
int zglFontPixelSize(float points);

void zglFontPrint(const char* text, float x, float y, const char* fontName, int raise = 0, ZGLFont* font = nullptr,
                  int len = -1);
void zglFontPrintInverted(const char* text, float x, float y, const char* fontName, int raise = 0,
                          ZGLFont* font = nullptr, int len = -1);
void zglFontGetDim(const char* text, float& w, float& h, float& d, const char* fontName, ZGLFont* font = nullptr,
                   int len = -1);
void zglFontGetDimChar(char c, float& w, float& h, float& d, const char* fontName, ZGLFont* font = nullptr);
float zglFontGetLineH(const char* fontName, ZGLFont* font = nullptr);
void zglFontPrintWordWrap(const char* text, float x, float y, float wrapW, float unused, const char* fontName,
                          ZGLFont* font = nullptr);
// The lines zglFontPrintWordWrap prints, in order (no GL).
std::vector<std::string> zglFontWordWrapLines(const char* text, float wrapW, ZGLFont* font);
int zglFontRoundToInt(float x);
