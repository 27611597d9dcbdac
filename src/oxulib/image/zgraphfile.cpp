/*
 * Moves pictures between disk and memory through stb_image and stb_image_write. A load opens a
 * candidate path, checks the size in the image header, decodes to packed 8-bit components and
 * copies them row by row into a ZBits; the bitmap overload runs that loader on a temporary and
 * copies again. A save goes the other way, from bitmap to temporary ZBits to packed rows to an
 * encoder. No state is kept between calls.
 */
#include "oxulib/image/zgraphfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zbits.h"
#include "trace_log/trace_log.h"

// stb encodes PNG in memory through this call, which its header leaves out.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int strideBytes, int x, int y, int n,
                                                int* outLen);

namespace {

struct ExtensionType {
    const char* ext;
    int type;
};
// Matching is exact, so "PNG" is found only after the name has been lowered. The codes are the
// cases of the switch in zGraphFileSave.
const ExtensionType extensions[] = {
    {"bmp", 1}, {"png", 2}, {"jpg", 3}, {"jif", 3}, {"fpeg", 3}, {"jpe", 3}, {"jpeg", 3}, {"tga", 4}, {"targa", 4},
};

std::string lowered(std::string s) {
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Directories keep their case: "Data/Photo.PNG" becomes "Data/photo.png". Without a slash the
// whole string is the file name.
std::string withLowerFileName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + lowered(path.substr(start));
}

// The first candidate that opens, as a read stream; null when none does.
std::FILE* openForLoad(const char* path, int lowerCase, std::string& used) {
    std::vector<std::string> candidates{path};
    if (lowerCase) {
        candidates.push_back(withLowerFileName(path));
        candidates.push_back(lowered(path));
    }
    // `used` is set only on success and keeps the spelling that opened, for the trace line.
    for (const std::string& c : candidates) {
        if (std::FILE* f = std::fopen(c.c_str(), "rb")) {
            used = c;
            return f;
        }
    }
    return nullptr;
}

// Closes the stream on each way out of the loader. A copy would close the same FILE twice.
struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

int freeimageTypeFromFilename(const char* name) {
    if (!name) return 0;
    // The last dot of the whole path counts, so "shots.v2/photo" yields "v2/photo", matches
    // nothing and gives 0.
    const char* dot = std::strrchr(name, '.');
    if (!dot) return 0;
    for (const ExtensionType& e : extensions)
        if (std::strcmp(dot + 1, e.ext) == 0) return e.type;
    return 0;
}

void zGraphFileInit() {}

int zGraphFileJpegQuality(int quality) { return quality <= 0 ? 90 : std::min(quality, 100); }

// A file that is missing, refused or undecodable leaves `out` as it was; if pixel memory cannot be
// had, `out` ends up cleared.
int zGraphFileLoad(const char* path, ZBits* out, int shapeOnly, int lowerCase) {
    if (!path || !out) return 0;
    std::string used;
    FileCloser file{openForLoad(path, lowerCase, used)};
    if (!file.f) return 0;
    int w = 0, h = 0, comp = 0;
    // Reads the header and puts the stream back, so the decoder below starts from the beginning.
    // The format is recognised from the content, not the extension.
    if (!stbi_info_from_file(file.f, &w, &h, &comp)) return 0;
    // Refused before decoding: the decoder would allocate w x h x comp bytes.
    if (w <= 0 || h <= 0 || w > kZImageMaxSide || h > kZImageMaxSide || comp < 1 || comp > 4) {
        trace("image %s refused: %d x %d pixels, %d components", used.c_str(), w, h, comp);
        return 0;
    }
    int req = std::clamp(comp, 0, 4);
    int fw = 0, fh = 0, fc = 0;
    unsigned char* pixels = stbi_load_from_file(file.f, &fw, &fh, &fc, req);
    if (!pixels) return 0;
    // The size limit was applied to the header's numbers and the copy below uses them, so a
    // decoder that disagrees is refused.
    if (fw != w || fh != h) {
        stbi_image_free(pixels);
        return 0;
    }
    out->clear();
    out->defaults();
    out->channelDepthInBits = 8;
    out->depthIsSigned = 0;
    out->depthIsFloat = 0;
    // Indexed by component count. Four bytes of each string are copied without a terminator; the
    // memset supplies the zeros after them. Two components give "GRAYGA00".
    static const char* names[5][2] = {{"", ""}, {"GRAY", "GRAY"}, {"GRAY", "GA00"}, {"RGB0", "RGB0"}, {"RGBA", "RGBA"}};
    out->channels = req >= 3 ? 3 : 1;
    // The position of alpha within the pixel, after one grey value or three colours; 0 means none.
    out->alphaChannel = req == 2 ? 1 : req == 4 ? 3 : 0;
    std::memset(out->channelNames, 0, sizeof out->channelNames);
    std::memcpy(out->channelNames, names[req][0], 4);
    std::memcpy(out->channelNames + 4, names[req][1], 4);
    out->setWH(w, h);
    // The picture has been decoded even for shapeOnly, so success there also means the pixels were
    // readable.
    if (!shapeOnly) {
        if (!out->alloc()) {
            stbi_image_free(pixels);
            out->clear();
            return 0;
        }
        std::size_t rowBytes = static_cast<std::size_t>(w) * req;
        for (int y = 0; y < h; y++) std::memcpy(out->row(y), pixels + rowBytes * y, rowBytes);
    }
    stbi_image_free(pixels);
    return 1;
}

int zGraphFileLoad(const char* path, ZBitmapDesc* out, int shapeOnly, int lowerCase) {
    if (!out) return 0;
    ZBits image;
    if (!zGraphFileLoad(path, &image, shapeOnly, lowerCase)) return 0;
    int d = 0, grey16 = 0;
    if (image.channelDepthInBits == 8 && image.channels == 3) d = image.alphaChannel ? 4 : 3;
    else if (image.channelDepthInBits == 8 && image.channels == 1) d = image.alphaChannel ? 2 : 1;
    else if (image.channelDepthInBits == 16 && image.channels == 1 && !image.alphaChannel) { d = 2; grey16 = 1; }
    else return 0;
    out->_clear();
    out->w = image.w();
    out->h = image.h();
    out->d = d;
    out->memW = image.memW;
    out->memH = image.memH;
    out->grey16 = grey16;
    if (!shapeOnly) {
        std::size_t n = out->byteCount();
        // At least one byte is requested, so null means failure and not an empty bitmap.
        out->bits = static_cast<unsigned char*>(std::calloc(n ? n : 1, 1));
        if (!out->bits) {
            out->_clear();
            return 0;
        }
        out->owner = 1;
        std::size_t rowBytes = static_cast<std::size_t>(out->w) * d;
        for (int y = 0; y < out->h; y++) std::memcpy(out->bits + out->stride() * y, image.row(y), rowBytes);
    }
    return 1;
}

namespace {
int writeFileBytes(const std::string& path, const unsigned char* bytes, int len) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    bool ok = std::fwrite(bytes, 1, static_cast<std::size_t>(len), f) == static_cast<std::size_t>(len);
    // fclose runs even after a short write, and its result counts because buffered bytes may reach
    // the disk only then.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 1 : 0;
}
}  // namespace

int zGraphFileSave(const char* path, ZBits* src, int quality, int lowerCase) {
    if (!path || !src) return 0;
    std::string target = lowerCase ? withLowerFileName(path) : std::string(path);
    int type = freeimageTypeFromFilename(target.c_str());
    if (type == 0 || src->depthIsFloat || src->channelDepthInBits != 8 || !src->data) return 0;
    int w = src->w(), h = src->h(), comp = src->valuesPerPixel();
    if (w <= 0 || h <= 0 || comp < 1 || comp > 4 || w > src->memW || h > src->memH) return 0;
    // The writers take packed rows: components x w bytes apart.
    std::size_t rowBytes = static_cast<std::size_t>(w) * comp;
    std::vector<unsigned char> packed(rowBytes * h);
    for (int y = 0; y < h; y++) std::memcpy(packed.data() + rowBytes * y, src->row(y), rowBytes);
    switch (type) {
        case 2: {
            int len = 0;
            unsigned char* png = stbi_write_png_to_mem(packed.data(), static_cast<int>(rowBytes), w, h, comp, &len);
            if (!png) return 0;
            int ok = writeFileBytes(target, png, len);
            std::free(png);
            return ok;
        }
        // Only JPEG uses the quality, and its encoder ignores alpha.
        case 3: return stbi_write_jpg(target.c_str(), w, h, comp, packed.data(), zGraphFileJpegQuality(quality));
        case 4: return stbi_write_tga(target.c_str(), w, h, comp, packed.data());
        case 1: return stbi_write_bmp(target.c_str(), w, h, comp, packed.data());
        default: return 0;
    }
}

int zGraphFileSave(const char* path, ZBitmapDesc* src, int quality, int lowerCase) {
    if (!src || !src->bits) return 0;
    int type;
    // These are type codes for createCommon, not the file types of the extension table.
    switch (src->d) {
        case 1: type = 1; break;
        case 2: type = src->grey16 ? 2 : 5; break;
        case 3: type = 3; break;
        case 4: type = 4; break;
        default: return 0;
    }
    ZBits image;
    image.createCommon(src->w, src->h, type, 1, 0);
    if (!image.data) return 0;
    image.fill(0);
    // The shorter row length wins, so the copy overruns neither side when the layouts differ.
    std::size_t rowBytes = std::min(static_cast<std::size_t>(image.rowBytes()), static_cast<std::size_t>(src->w) * src->d);
    for (int y = 0; y < src->h; y++) std::memcpy(image.row(y), src->bits + src->stride() * y, rowBytes);
    return zGraphFileSave(path, &image, quality, lowerCase);
}
