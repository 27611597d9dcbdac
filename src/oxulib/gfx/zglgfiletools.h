#pragma once
// Textures from image files. "Load" members fill an existing texture; their
// "Gen" twins create one first and return its name. out, when not null,
// receives the image that was uploaded (the caller owns its memory). Files
// are read with lower-case fallbacks. A colour or alpha file that cannot be
// read, or whose size or layout does not fit, is traced and uploads nothing,
// leaving out untouched (the typed loader without alpha goes on with an
// empty image, as before).

struct ZBitmapDesc;
class ZBits;

int zglGenTexture(const char* file, ZBitmapDesc* out, int flip);
void zglLoadTexture(const char* file, int tex, ZBitmapDesc* out, int flip);
int zglGenTextureRGBA(const char* file, ZBitmapDesc* out, int flip);
void zglLoadTextureRGBA(const char* file, int tex, ZBitmapDesc* out, int flip);
void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int invertAlpha,
                                 int flip);
int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBitmapDesc* out, int invertAlpha, int flip);
void zglLoadTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip);
void zglLoadTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip);
int zglGenTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip);
int zglGenTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip);

void zglLoadTextureZBits(const char* file, int tex, ZBits* out, int flip);
int zglGenTextureZBits(const char* file, ZBits* out, int flip);
void zglLoadTextureRGBAZBits(const char* file, int tex, ZBits* out, int flip);
int zglGenTextureRGBAZBits(const char* file, ZBits* out, int flip);
void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBits* out, int invertAlpha,
                                 int flip);
int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBits* out, int invertAlpha, int flip);
void zglLoadTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip);
void zglLoadTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip);
int zglGenTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip);
int zglGenTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip);

// The 4-byte bitmap of P2(w) x P2(h) the RGBA loaders upload (grey and alpha
// files keep their alpha); false when the file cannot be read. No GL.
bool zglLoadRGBABitmap(const char* file, const char* alphaFile, int invertAlpha, int flip, ZBitmapDesc& out);
