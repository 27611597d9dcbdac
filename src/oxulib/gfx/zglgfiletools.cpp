/*
 * Reads picture files into memory, uploads them to OpenGL textures and can pass the pixels on to
 * the caller. Two parallel sets of functions do this, one for ZBitmapDesc and one for ZBits; the
 * RGBA forms expand the picture to four bytes a pixel and may take the alpha from a second file.
 * The functions that make a texture create the name first and then call the matching load
 * function, so they return a name even when the file could not be read. The upload comes before
 * the hand-over, which empties the local image. A current OpenGL context is needed, except for
 * zglLoadRGBABitmap, which only prepares pixels.
 */
#include "oxulib/gfx/zglgfiletools.h"

#include <GL/gl.h>

#include <cstring>

#include "oxulib/gfx/zgltexture.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "trace_log/trace_log.h"

namespace {

// Hands a bitmap's memory over to out.
void handOver(ZBitmapDesc& from, ZBitmapDesc* out) {
    // With no receiver the memory stays with from, so the caller's local bitmap still holds it.
    if (!out) return;
    out->_clear();
    out->bits = from.bits;
    out->owner = from.owner;
    out->w = from.w;
    out->h = from.h;
    out->d = from.d;
    out->memW = from.memW;
    out->memH = from.memH;
    out->grey16 = from.grey16;
    // Ownership has moved to out, so it is dropped here before the clear; two descriptors must not
    // both own the same bits.
    from.owner = 0;
    from._clear();
}

// src into a fresh 4-byte bitmap of P2(w) x P2(h); grey and alpha keeps its alpha.
void toRGBA(ZBitmapDesc& src, ZBitmapDesc& dst) {
    dst._clear();
    dst.w = src.w;
    dst.h = src.h;
    dst.d = 4;
    // Memory is rounded up while w and h keep the picture's size: 300 x 200 pixels sit in 512 x
    // 256.
    dst.memW = zBitmapDescPow2(src.w);
    dst.memH = zBitmapDescPow2(src.h);
    // Two bytes a pixel means grey and alpha, which is spread by hand below; other depths go
    // through the general conversion.
    if (src.d != 2) {
        zBitmapDescConvert(src, dst);
        return;
    }
    dst.allocP2(src.w, src.h, 4);
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++) {
            const unsigned char* p = src.pixel(x, y);
            unsigned char* q = dst.pixel(x, y);
            // Grey 200 with alpha 128 becomes 200, 200, 200, 128.
            q[0] = q[1] = q[2] = p[0];
            q[3] = p[1];
        }
}

// A typed image into 3 channels with alpha, memory rounded up to powers of two.
void toRGBAZBits(ZBits& src, ZBits& dst) {
    dst.create(&src, 0, 1);
    // The layout is set between create and alloc so that the memory is allocated for the new
    // channels and not for those of src.
    dst.channels = 3;
    dst.alphaChannel = 3;
    std::memset(dst.channelNames, 0, sizeof dst.channelNames);
    // Copies exactly the eight characters without a terminator; the memset before it has zeroed
    // the rest of the field.
    std::memcpy(dst.channelNames, "RGB0RGBA", 8);
    dst.alloc();
    if (src.channels == 1 && src.alphaChannel) {
        // The loop writes only the picture's own w x h, so the padding up to the rounded size is
        // zeroed first.
        std::memset(dst.data, 0, static_cast<std::size_t>(dst.memBytes()));
        for (int y = 0; y < src.h(); y++)
            for (int x = 0; x < src.w(); x++) {
                const unsigned char* p = src.pixel(x, y);
                unsigned char* q = dst.pixel(x, y);
                q[0] = q[1] = q[2] = p[0];
                q[3] = p[1];
            }
        return;
    }
    zbitsConvert(&src, &dst);
}

}  // namespace

// On false, out has not been touched. Only a null alphaFile means that there is no alpha file; any
// other pointer is opened as one.
bool zglLoadRGBABitmap(const char* file, const char* alphaFile, int invertAlpha, int flip, ZBitmapDesc& out) {
    ZBitmapDesc src;
    if (!zGraphFileLoad(file, &src, 0, 1)) {
        trace("texture file %s could not be read", file ? file : "(null)");
        return false;
    }
    // Turned down without a trace line, unlike an unreadable file.
    if (src.grey16) return false;
    ZBitmapDesc rgba;
    if (!alphaFile) {
        // Flipped before the conversion, so the picture stays in the first rows.
        if (flip) zBitmapDescInvertLines(src);
        toRGBA(src, rgba);
        handOver(rgba, &out);
        return true;
    }
    toRGBA(src, rgba);
    ZBitmapDesc alpha;
    if (!zGraphFileLoad(alphaFile, &alpha, 0, 1)) {
        trace("alpha file %s could not be read", alphaFile);
        return false;
    }
    // The loop below reads alpha at src's coordinates, so a different size would read outside the
    // picture. Two bytes a pixel is not accepted.
    if (!(alpha.d == 1 || alpha.d == 3 || alpha.d == 4) || alpha.w != src.w || alpha.h != src.h) {
        trace("alpha file %s (%d x %d, %d bytes a pixel) does not fit %s (%d x %d)", alphaFile, alpha.w, alpha.h,
              alpha.d, file, src.w, src.h);
        return false;
    }
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++) {
            const unsigned char* a = alpha.pixel(x, y);
            // A four-byte alpha file supplies its own alpha channel; with one or three bytes the
            // first byte is used.
            unsigned char v = alpha.d == 4 ? a[3] : a[0];
            // Replaces whatever alpha the conversion produced. Inverted, 30 becomes 225 and 0
            // becomes 255.
            rgba.pixel(x, y)[3] = invertAlpha ? static_cast<unsigned char>(255 - v) : v;
        }
    // Flipped after the merge, so colour and alpha are matched as they lie in their files and turn
    // over together.
    if (flip) zBitmapDescInvertLines(rgba);
    handOver(rgba, &out);
    return true;
}

// Keeps the file's own depth instead of expanding to RGBA. If the file cannot be read, neither the
// texture nor out changes.
void zglLoadTexture(const char* file, int tex, ZBitmapDesc* out, int flip) {
    ZBitmapDesc src;
    if (!zGraphFileLoad(file, &src, 0, 1)) {
        trace("texture file %s could not be read", file ? file : "(null)");
        return;
    }
    // Flipped before rounding up: the picture stays in the first rows.
    if (flip) zBitmapDescInvertLines(src);
    ZBitmapDesc rounded;
    ZBitmapDesc* up = &src;
    // A picture whose memory already has power-of-two sides is uploaded as it is; otherwise a
    // rounded copy is made, and up points to whichever of the two is used.
    if (!__isPow2(src.memW) || !__isPow2(src.memH)) {
        rounded.w = src.w;
        rounded.h = src.h;
        rounded.d = src.d;
        rounded.grey16 = src.grey16;
        rounded.memW = zBitmapDescPow2(src.w);
        rounded.memH = zBitmapDescPow2(src.h);
        zBitmapDescConvert(src, rounded);
        up = &rounded;
    }
    zglLoadTextureFromBitmapDesc(up, tex, 0);
    handOver(*up, out);
}

// The returned name gives no sign of a failed load. The caller has the texture either way and must
// delete it when done.
int zglGenTexture(const char* file, ZBitmapDesc* out, int flip) {
    int tex = zglGenTexture();
    zglLoadTexture(file, tex, out, flip);
    return tex;
}

void zglLoadTextureRGBA(const char* file, int tex, ZBitmapDesc* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, nullptr, tex, out, 0, flip);
}

int zglGenTextureRGBA(const char* file, ZBitmapDesc* out, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureRGBA(file, tex, out, flip);
    return tex;
}

// The type of out picks between this overload and the ZBits one, so a literal nullptr for out
// would be ambiguous; pass a typed null pointer.
void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int invertAlpha,
                                 int flip) {
    ZBitmapDesc rgba;
    // On failure the texture keeps its earlier contents and out its earlier bitmap.
    if (!zglLoadRGBABitmap(file, alphaFile, invertAlpha, flip, rgba)) return;
    zglLoadTextureFromBitmapDesc(&rgba, tex, 0);
    handOver(rgba, out);
}

int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBitmapDesc* out, int invertAlpha, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, invertAlpha, flip);
    return tex;
}

// Uses the alpha file's values directly: 255 there gives alpha 255.
void zglLoadTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 0, flip);
}
// For alpha files drawn the other way round: 0 there gives alpha 255.
void zglLoadTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 1, flip);
}
int zglGenTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 0, flip);
}
int zglGenTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 1, flip);
}

void zglLoadTextureZBits(const char* file, int tex, ZBits* out, int flip) {
    ZBits img;
    // An unreadable file goes on as an empty image: the texture gets 2 x 2 zeros.
    if (!zGraphFileLoad(file, &img, 0, 1)) trace("texture file %s could not be read", file ? file : "(null)");
    if (flip) zbitsInvert(&img);
    zglLoadTextureFromZBits(&img, tex, 0);
    // Must follow the upload, since img gives its pixels away here. With a null out they stay in
    // the local image.
    if (out) out->transferOwnershipFrom(&img);
}

int zglGenTextureZBits(const char* file, ZBits* out, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureZBits(file, tex, out, flip);
    return tex;
}

// Passing a ZBits pointer selects the typed overload below. Unlike zglLoadTextureZBits, an
// unreadable file leaves the texture unchanged.
void zglLoadTextureRGBAZBits(const char* file, int tex, ZBits* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, nullptr, tex, out, 0, flip);
}

int zglGenTextureRGBAZBits(const char* file, ZBits* out, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureRGBAZBits(file, tex, out, flip);
    return tex;
}

void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBits* out, int invertAlpha,
                                 int flip) {
    ZBits src;
    if (!zGraphFileLoad(file, &src, 0, 1)) {
        trace("texture file %s could not be read", file ? file : "(null)");
        return;
    }
    ZBits rgba;
    if (!alphaFile) {
        if (flip) zbitsInvert(&src);
        toRGBAZBits(src, rgba);
    } else {
        toRGBAZBits(src, rgba);
        ZBits alpha;
        if (!zGraphFileLoad(alphaFile, &alpha, 0, 1)) {
            trace("alpha file %s could not be read", alphaFile);
            return;
        }
        // Stricter than the ZBitmapDesc form: the alpha file must have 8-bit channels and no alpha
        // channel of its own, so its first channel can be read as one byte. The equal size keeps
        // the loop inside both images.
        if (!(alpha.channels == 1 || alpha.channels == 3) || alpha.alphaChannel != 0 ||
            alpha.channelDepthInBits != 8 || alpha.w() != src.w() || alpha.h() != src.h()) {
            trace("alpha file %s does not fit %s", alphaFile, file);
            return;
        }
        for (int y = 0; y < src.h(); y++)
            for (int x = 0; x < src.w(); x++) {
                unsigned char v = alpha.pixel(x, y)[0];
                rgba.pixel(x, y)[3] = invertAlpha ? static_cast<unsigned char>(255 - v) : v;
            }
        // Done after the merge, for the same reason as in zglLoadRGBABitmap.
        if (flip) zbitsInvert(&rgba);
    }
    zglLoadTextureFromZBits(&rgba, tex, 0);
    if (out) out->transferOwnershipFrom(&rgba);
}

// As with the ZBitmapDesc form, the name comes back even if either file was turned down; the new
// texture then has no picture uploaded.
int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBits* out, int invertAlpha, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, invertAlpha, flip);
    return tex;
}

void zglLoadTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 0, flip);
}
void zglLoadTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 1, flip);
}
// The ZBits pointer again chooses the overload, so changing the type of out would silently move
// this call to the other set.
int zglGenTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 0, flip);
}
int zglGenTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 1, flip);
}
