/*
 * Turns pictures in memory into GL textures. The generators create a texture with the standard
 * set-up and hand it to the loaders, which bind it, bring the pixels to power-of-two sizes and the
 * wanted row order, and upload level 0. Changed pixels go into a temporary copy that only has to
 * last until glTexImage2D returns, as GL keeps its own data. The mipmap functions work on whatever
 * texture is bound.
 */
#include "oxulib/gfx/zgltexture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zbits.h"

bool isPowerOf2(int n) {
    unsigned u = static_cast<unsigned>(n);
    // Clearing the lowest set bit leaves 0 when only one was set: 8 & 7 is 0, but 6 & 5 is 4. The
    // first test keeps 0 itself out.
    return u != 0 && (u & (u - 1)) == 0;
}

bool __isPow2(int n) {
    unsigned u = static_cast<unsigned>(n);
    return (u & (u - 1)) == 0;
}

int zglGenTexture() {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return static_cast<int>(tex);
}

static GLenum bitmapFormat(int d) {
    switch (d) {
        case 1: return GL_LUMINANCE;
        case 2: return GL_LUMINANCE_ALPHA;
        case 3: return GL_RGB;
        default: return GL_RGBA;
    }
}

void zglLoadTextureFromBitmapDesc(ZBitmapDesc* src, int tex, int flip) {
    ZBitmapDesc tmp;
    ZBitmapDesc* up = src;
    // The memory size decides, not the picture size: a width of 100 inside memW 128 needs no
    // conversion, while memW 100 leads to a copy 128 wide.
    if (!__isPow2(src->memW) || !__isPow2(src->memH)) {
        tmp.w = src->w;
        tmp.h = src->h;
        tmp.d = src->d;
        tmp.memW = zBitmapDescPow2(src->w);
        tmp.memH = zBitmapDescPow2(src->h);
        zBitmapDescConvert(*src, tmp);
        up = &tmp;
    }
    if (flip && up->bits) {
        // Always on a copy: the caller's bitmap is never changed.
        if (up == src) {
            tmp.copy(*src);
            up = &tmp;
        }
        zBitmapDescInvertLines(*up);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    // Rows are packed: an RGB row of a 2-pixel texture is 6 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, up->d, up->memW, up->memH, 0, bitmapFormat(up->d), GL_UNSIGNED_BYTE, up->bits);
}

int zglGenTextureFromBitmapDesc(ZBitmapDesc* src, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureFromBitmapDesc(src, tex, flip);
    return tex;
}

void zglGeneralLoadTextureFromZBits(ZBits* src, int tex, int bindTarget, int imageTarget, int flip) {
    int fmt = -1;
    // channels counts without alpha here: 3 plus an alpha channel gives GL_RGBA. Counts other than
    // 1 and 3 have no format and reach the assertion.
    if (src->channels == 1) fmt = src->alphaChannel ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
    else if (src->channels == 3) fmt = src->alphaChannel ? GL_RGBA : GL_RGB;
    ZASSERT(fmt != -1);
    int type = -1;
    if (src->channelDepthInBits == 32) type = src->depthIsSigned ? GL_INT : GL_UNSIGNED_INT;
    else if (src->channelDepthInBits == 16) type = src->depthIsSigned ? GL_SHORT : GL_UNSIGNED_SHORT;
    else if (src->channelDepthInBits == 8) type = src->depthIsSigned ? GL_BYTE : GL_UNSIGNED_BYTE;
    else if (src->depthIsFloat) type = GL_FLOAT;
    ZASSERT(type != -1);
    int internal = src->valuesPerPixel();
    int bpp = src->bpp();
    std::vector<unsigned char> tmp;
    const void* pixels = src->data;
    int width = src->memW, height = src->memH;
    if (isPowerOf2(src->memW) && isPowerOf2(src->memH)) {
        if (flip && src->data) {
            // All memH rows change ends, margin included: with memH 4, row 0 takes row 3. Without
            // flip the caller's pixels go up directly, and null data makes GL allocate the texture
            // with undefined contents.
            std::size_t rowBytes = static_cast<std::size_t>(src->rowBytes());
            tmp.resize(rowBytes * src->memH);
            for (int k = 0; k < src->memH; k++)
                std::memcpy(&tmp[rowBytes * k], src->row(src->memH - 1 - k), rowBytes);
            pixels = tmp.data();
        }
    } else {
        int d = bpp;
        ZASSERT(d <= 4);
        width = zbitsPow2(src->w());
        height = zbitsPow2(src->h());
        std::size_t stride = static_cast<std::size_t>(width) * bpp;
        // Four bytes per pixel are enough because d is at most 4. The zeros become the margin, and
        // null data uploads zeros only. Here just the h picture rows are flipped: 3 rows in a
        // height of 4 put row 2 first and leave row 3 zero.
        tmp.assign(static_cast<std::size_t>(width) * height * 4, 0);
        if (src->data) {
            std::size_t n = static_cast<std::size_t>(src->w()) * bpp;
            for (int k = 0; k < src->h(); k++)
                std::memcpy(&tmp[stride * k], src->row(flip ? src->h() - 1 - k : k), n);
        }
        pixels = tmp.data();
    }
    glBindTexture(static_cast<GLenum>(bindTarget), static_cast<GLuint>(tex));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(static_cast<GLenum>(imageTarget), 0, internal, width, height, 0, static_cast<GLenum>(fmt),
                 static_cast<GLenum>(type), pixels);
}

void zglLoadTextureFromZBits(ZBits* src, int tex, int flip) {
    zglGeneralLoadTextureFromZBits(src, tex, GL_TEXTURE_2D, GL_TEXTURE_2D, flip);
}

int zglGenTextureFromZBits(ZBits* src, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureFromZBits(src, tex, flip);
    return tex;
}

// Works on the texture bound to GL_TEXTURE_2D, so bind it first. The minifying filter has to be
// changed from the GL_LINEAR of zglGenTexture, which would never read the smaller levels.
static void buildMipmaps(int w, int h, const void* rgba) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
}

void zglMakeMipMapsFromBitmapDesc(ZBitmapDesc* src) {
    if (!src->bits) return;
    if (src->d == 4) {
        buildMipmaps(src->memW, src->memH, src->bits);
        return;
    }
    std::vector<unsigned char> rgba(static_cast<std::size_t>(src->memW) * src->memH * 4, 0);
    for (int y = 0; y < src->memH; y++)
        for (int x = 0; x < src->memW; x++) {
            const unsigned char* p = src->pixel(x, y);
            unsigned char* q = &rgba[(static_cast<std::size_t>(y) * src->memW + x) * 4];
            bool grey = src->d <= 2;
            // One byte p becomes p, p, p, 255; two bytes p, a become p, p, p, a; three keep their
            // colour and get alpha 255.
            q[0] = p[0];
            q[1] = grey ? p[0] : p[1];
            q[2] = grey ? p[0] : p[2];
            q[3] = src->d == 2 ? p[1] : 255;
        }
    buildMipmaps(src->memW, src->memH, rgba.data());
}

void zglMakeMipMapsFromZBits(ZBits* src) {
    // At 8 bits per channel the bytes of a pixel can serve as the depth d of a bitmap. Other
    // channel depths return without building anything.
    if (!src->data || src->channelDepthInBits != 8) return;
    ZBitmapDesc view;
    int d = src->bpp();
    if (d < 1 || d > 4) return;
    view.init(src->memW, src->memH, d, reinterpret_cast<char*>(src->data));
    zglMakeMipMapsFromBitmapDesc(&view);
}

ZGLTex::ZGLTex(int allocate) {
    if (allocate) alloc();
}

ZGLTex::~ZGLTex() { clear(); }

void ZGLTex::clear() {
    // Setting the name to 0 afterwards makes a second clear, such as the destructor's, do nothing.
    // Deleting needs a current GL context, in the destructor too.
    if (tex) glDeleteTextures(1, &tex);
    tex = 0;
}

unsigned int ZGLTex::alloc() {
    tex = static_cast<unsigned int>(zglGenTexture());
    return tex;
}
