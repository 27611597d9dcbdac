#pragma once
// Textures from bitmaps and typed images: one fixed set-up (linear filtering,
// the default repeat wrap, GL_MODULATE), uploads rounded up to power-of-two
// sizes with a zero margin, rows flipped on request. Main thread only.

struct ZBitmapDesc;
class ZBits;

// Creates a texture with the standard set-up; it stays bound.
int zglGenTexture();
void zglLoadTextureFromBitmapDesc(ZBitmapDesc* src, int tex, int flip);
int zglGenTextureFromBitmapDesc(ZBitmapDesc* src, int flip);
void zglGeneralLoadTextureFromZBits(ZBits* src, int tex, int bindTarget, int imageTarget, int flip);
void zglLoadTextureFromZBits(ZBits* src, int tex, int flip);
int zglGenTextureFromZBits(ZBits* src, int flip);
// Mipmaps of the bound texture. Pictures of fewer than 4 bytes per pixel are
// expanded to RGBA first rather than read past their memory.
void zglMakeMipMapsFromBitmapDesc(ZBitmapDesc* src);
void zglMakeMipMapsFromZBits(ZBits* src);

// Exactly one bit set (0 is not a power of two).
bool isPowerOf2(int n);
// The bitmap path's test: also true for 0.
bool __isPow2(int n);

// Owns one texture name (0 for none).
struct ZGLTex {
    unsigned int tex = 0;
    explicit ZGLTex(int allocate = 0);
    ZGLTex(const ZGLTex&) = delete;
    ZGLTex& operator=(const ZGLTex&) = delete;
    ~ZGLTex();
    void clear();
    // Creates a texture; a texture held before is not deleted (call clear first).
    unsigned int alloc();
};
