// ZMat files: the binary image (file, stream, memory block) and CSV text.
// Matrix files come from users: every loader checks the header, never sizes
// storage beyond the bytes present, loads into a fresh matrix and swaps it in
// only on success, so a refused file leaves the matrix exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oxulib/math/zmat/zmat.h"
#include "oxulib/platform/byte_order.h"
#include "trace_log/trace_log.h"

namespace {

namespace img = xcore::zmat_image;

// Saves matrices as binary images or CSV text and loads them back. Binary loads wrap a stream or a
// memory block in an Input, and readImage() then checks the header, brings the fields into host
// order and has the elements read, whatever the source. Every loader fills a separate matrix and
// swaps it in as the last step. Refusals pass through refuse(), which traces the reason, while a
// path that cannot be opened gives a plain 0.
constexpr std::size_t kChunk = std::size_t(1) << 20;

class Input {
public:
    virtual ~Input() = default;
    // Bytes actually read.
    virtual std::size_t read(void* dst, std::size_t n) = 0;
    // Bytes left, or -1 when unknown (a pipe).
    virtual std::int64_t remaining() = 0;
};

class FileInput final : public Input {
public:
    // Borrows the stream: there is no closing here, so whoever opened it must close it.
    explicit FileInput(std::FILE* f) : f_(f) {}
    std::size_t read(void* dst, std::size_t n) override { return n == 0 ? 0 : std::fread(dst, 1, n, f_); }
    // Measured from the current position, so an image that starts in the middle of a stream is
    // checked against the bytes after it.
    std::int64_t remaining() override
    {
        const long pos = std::ftell(f_);
        if (pos < 0 || std::fseek(f_, 0, SEEK_END) != 0) return -1;
        const long end = std::ftell(f_);
        // The position must be restored, because the caller goes on reading from it.
        if (std::fseek(f_, pos, SEEK_SET) != 0 || end < pos) return -1;
        return end - pos;
    }

private:
    std::FILE* f_;
};

class MemInput final : public Input {
public:
    MemInput(const char* p, std::size_t n) : p_(p), n_(n) {}
    std::size_t read(void* dst, std::size_t n) override
    {
        // pos_ never passes n_, so the subtraction cannot wrap. With 10 bytes left, a request for
        // 16 copies 10 and returns 10, which callers treat as a short read.
        const std::size_t k = n < n_ - pos_ ? n : n_ - pos_;
        if (k > 0) std::memcpy(dst, p_ + pos_, k);
        pos_ += k;
        return k;
    }
    std::int64_t remaining() override { return static_cast<std::int64_t>(n_ - pos_); }

private:
    const char* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// The 0 is the loaders' failure result, so they can return this call directly. readImage()
// subtracts 1, because there 0 already stands for a valid image without elements.
int refuse(const char* what, const char* reason)
{
    trace("ZMat: refused %s: %s", what, reason);
    return 0;
}

void swapFields(std::int32_t* f, int count)
{
    for (int i = 0; i < count; ++i) byteSwap(&f[i], 4);
}

// Reverses each element, a complex one part by part.
void swapElements(char* data, std::int64_t bytes, int type)
{
    // A 16-byte DComplex is reversed as two 8-byte units. Reversing all 16 at once would also
    // exchange the real and imaginary parts.
    const int unit = img::isComplex(type) ? img::elemSizeOf(type) / 2 : img::elemSizeOf(type);
    for (std::int64_t at = 0; at + unit <= bytes; at += unit) byteSwap(data + at, unit);
}

// Reads `bytes` element bytes into fresh storage; false on a short read.
bool readElements(Input& in, ZMat& fresh, std::int64_t bytes)
{
    const std::int64_t left = in.remaining();
    if (left >= 0) {
        // Refuses before any storage is made, so a tiny file whose header claims a gigabyte costs
        // no memory.
        if (left < bytes) return false;
        // The shape and type were put into fresh by readImage(). Unset storage will do, as the
        // read must cover every byte or the matrix is discarded.
        fresh.allocUninitialized(fresh.rows, fresh.cols, fresh.type);
        return in.read(fresh.data, static_cast<std::size_t>(bytes)) == static_cast<std::size_t>(bytes);
    }
    // Unknown length: collect in bounded chunks, so that only bytes present are held.
    std::vector<char> buf;
    // For 2.5 MiB of elements this asks for 1 MiB, 1 MiB and then 0.5 MiB; a stream that ends
    // early stops the growth at the chunk that fell short.
    while (static_cast<std::int64_t>(buf.size()) < bytes) {
        const std::size_t want = static_cast<std::size_t>(
            bytes - static_cast<std::int64_t>(buf.size()) < static_cast<std::int64_t>(kChunk)
                ? bytes - static_cast<std::int64_t>(buf.size())
                : static_cast<std::int64_t>(kChunk));
        const std::size_t old = buf.size();
        buf.resize(old + want);
        if (in.read(buf.data() + old, want) != want) return false;
    }
    // Made only once every byte has arrived; until the function returns, both copies are held.
    fresh.allocUninitialized(fresh.rows, fresh.cols, fresh.type);
    std::memcpy(fresh.data, buf.data(), static_cast<std::size_t>(bytes));
    return true;
}

// Reads one image (either layout; `blockOnly`: the current layout in host
// order only) into `fresh`. Returns the element bytes, or -1 after a trace line.
std::int64_t readImage(Input& in, ZMat& fresh, const char* what, bool blockOnly)
{
    char magic[8];
    if (in.read(magic, 8) != 8) return refuse(what, "short header") - 1;
    const bool v5 = std::memcmp(magic, img::kMagic5, 8) == 0;
    const bool v4 = !blockOnly && std::memcmp(magic, img::kMagic4, 8) == 0;
    if (!v5 && !v4) return refuse(what, "not a matrix image (unknown magic)") - 1;
    // The word after the magic depends on the layout: a byte order mark in the current one, a
    // record length in the older one.
    std::int32_t word = 0;
    if (in.read(&word, 4) != 4) return refuse(what, "short header") - 1;
    bool swap = false;
    if (v5) {
        // Zero and nonzero read the same in either byte order, so the mark can be tested before
        // anything is swapped. A file marked 0 and read on a big-endian machine gives swap = true.
        swap = (word != 0) != (machineIsBigEndian() != 0);
        if (swap && blockOnly) return refuse(what, "block of the other byte order") - 1;
    } else if (word != img::kRecordLength4) {
        return refuse(what, "record length is not 32") - 1;
    }
    std::int32_t f[img::kFieldCount];
    if (in.read(f, sizeof f) != sizeof f) return refuse(what, "short header") - 1;
    // Must precede every use of the fields: a row count of 1 in the other byte order would read as
    // 16777216.
    if (swap) swapFields(f, img::kFieldCount);
    // The older layout has 8 more bytes here. Their value is dropped, but they must be consumed or
    // the elements would start 8 bytes too early.
    if (v4) {
        char address[8];
        if (in.read(address, 8) != 8) return refuse(what, "short header") - 1;
    }
    // Only these three are taken from the file. Element size and stride are worked out again by
    // the allocation, so stored values that disagree have no effect.
    const std::int32_t rows = f[img::kRows], cols = f[img::kCols], type = f[img::kType];
    if (rows < 0 || cols < 0) return refuse(what, "negative size") - 1;
    if (img::elemSizeOf(type) == 0) return refuse(what, "unknown element type") - 1;
    const std::int64_t bytes = img::elementBytes(rows, cols, type);
    if (bytes < 0) return refuse(what, "storage of 2^31 bytes or more") - 1;
    // From here until allocation, fresh has a shape but null data, which can still be destroyed
    // without harm if reading fails.
    fresh.rows = rows;
    fresh.cols = cols;
    fresh.type = type;
    if (bytes == 0) {
        // Makes no block, but sets the element size and stride, so an empty matrix also comes back
        // with its type and shape.
        fresh.alloc(rows, cols, type);
        return 0;
    }
    if (!readElements(in, fresh, bytes)) return refuse(what, "fewer element bytes than the header says") - 1;
    if (swap) swapElements(fresh.data, bytes, type);
    return bytes;
}

int loadFrom(ZMat& m, Input& in, const char* what)
{
    ZMat fresh;
    // Bytes after the image are not looked at. After a successful load a stream stands just behind
    // the image, so another one can be read from there.
    if (readImage(in, fresh, what, false) < 0) return 0;
    m.swap(fresh);  // the old storage leaves with `fresh`, freed unless borrowed
    return 1;
}

void headerOf(const ZMat& m, char* out)
{
    std::memcpy(out, img::kMagic5, 8);
    // The stride is followed by 0 and not by m.flags, so a matrix with borrowed storage saves no
    // trace of it. The values are in host order, and the leading mark tells a reader which one
    // that is.
    const std::int32_t f[1 + img::kFieldCount] = {machineIsBigEndian(), m.rows, m.cols, m.type, m.elemSize, m.colStride, 0};
    std::memcpy(out + 8, f, sizeof f);
}

std::size_t elementBytesOf(const ZMat& m)
{
    // Without storage there is nothing to write, and the callers then skip the element copy.
    if (m.rows <= 0 || m.cols <= 0 || !m.data) return 0;
    return static_cast<std::size_t>(m.rows) * static_cast<std::size_t>(m.cols) * static_cast<std::size_t>(m.elemSize);
}

bool writeCsvElement(std::FILE* f, const ZMat& m, int r, int c)
{
    const char* p = m.elemPtr(r, c);
    switch (m.type) {
    case zmatU32: { unsigned int v; std::memcpy(&v, p, 4); return std::fprintf(f, "%ud", v) > 0; }
    case zmatS32: { int v; std::memcpy(&v, p, 4); return std::fprintf(f, "%d", v) > 0; }
    // Six decimals are kept, so 0.1234567 is saved as 0.123457 and 0.0000001 as zero. The binary
    // image keeps the exact bits.
    case zmatF32: { float v; std::memcpy(&v, p, 4); return std::fprintf(f, "%f", static_cast<double>(v)) > 0; }
    case zmatF64: { double v; std::memcpy(&v, p, 8); return std::fprintf(f, "%lf", v) > 0; }
    // A complex element contains a comma of its own: 1.5 and 2 are written as 1.500000,2.000000i.
    case zmatC32: { FComplex v; std::memcpy(&v, p, 8); return std::fprintf(f, "%f,%fi", static_cast<double>(v.re), static_cast<double>(v.im)) > 0; }
    case zmatC64: { DComplex v; std::memcpy(&v, p, 16); return std::fprintf(f, "%lf,%lfi", v.re, v.im) > 0; }
    default: return false;
    }
}

bool readCsvElement(std::FILE* f, ZMat& m, int r, int c)
{
    switch (m.type) {
    case zmatU32: { unsigned int v = 0; if (std::fscanf(f, "%ud", &v) != 1) return false; m.putU(r, c, v); return true; }
    case zmatS32: { int v = 0; if (std::fscanf(f, "%d", &v) != 1) return false; m.putI(r, c, v); return true; }
    case zmatF32: { float v = 0; if (std::fscanf(f, "%f", &v) != 1) return false; m.putF(r, c, v); return true; }
    case zmatF64: { double v = 0; if (std::fscanf(f, "%lf", &v) != 1) return false; m.putD(r, c, v); return true; }
    // Both parts must convert; a lone real part counts as a malformed element.
    case zmatC32: { FComplex v{}; if (std::fscanf(f, "%f,%fi", &v.re, &v.im) != 2) return false; m.putFC(r, c, v); return true; }
    case zmatC64: { DComplex v{}; if (std::fscanf(f, "%lf,%lfi", &v.re, &v.im) != 2) return false; m.putDC(r, c, v); return true; }
    default: return false;
    }
}

// The next character after blanks and tabs.
int nextNonBlank(std::FILE* f)
{
    // An int, so that EOF stays distinct from every character. A newline is returned and not
    // skipped, which is how a row that ends too early is noticed.
    int ch;
    do ch = std::fgetc(f);
    while (ch == ' ' || ch == '\t');
    return ch;
}

}  // namespace

int ZMat::saveBin(std::FILE* file) const
{
    if (!file) return 0;
    char header[img::kHeaderBytes5];
    headerOf(*this, header);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return 0;
    const std::size_t bytes = elementBytesOf(*this);
    if (bytes > 0 && std::fwrite(data, 1, bytes, file) != bytes) return 0;
    return std::ferror(file) ? 0 : 1;
}

int ZMat::saveBin(const char* path) const
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const int ok = saveBin(f);
    // Closing flushes buffered data, so a disk that fills up may show only here; the save then
    // counts as failed.
    return std::fclose(f) == 0 ? ok : 0;
}

int* ZMat::saveBin() const
{
    const std::size_t bytes = elementBytesOf(*this);
    const std::size_t total = img::kBlockHeaderBytes + bytes;
    char* block = static_cast<char*>(std::malloc(total));
    if (!block) return nullptr;
    // The total counts its own 4 bytes, the rest of the header and the elements, and loadBin()
    // checks it against the same sum.
    const std::int32_t t = static_cast<std::int32_t>(total);
    std::memcpy(block, &t, 4);
    headerOf(*this, block + 4);
    if (bytes > 0) std::memcpy(block + img::kBlockHeaderBytes, data, bytes);
    return reinterpret_cast<int*>(block);
}

int ZMat::loadBin(std::FILE* file)
{
    if (!file) return 0;
    FileInput in(file);
    // The caller's stream stays open, whether or not the load succeeds.
    return loadFrom(*this, in, "matrix stream");
}

int ZMat::loadBin(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    FileInput in(f);
    const int ok = loadFrom(*this, in, path);
    std::fclose(f);
    return ok;
}

int ZMat::loadBin(const void* block, std::size_t bytes)
{
    const char* what = "matrix memory block";
    if (!block || bytes < static_cast<std::size_t>(img::kBlockHeaderBytes)) return refuse(what, "short block");
    std::int32_t total = 0;
    // Copied out because a block passed as void* need not be aligned for an int.
    std::memcpy(&total, block, 4);
    // The block may be longer than its total, and the surplus is ignored; a total beyond the bytes
    // given is refused.
    if (total < img::kBlockHeaderBytes || static_cast<std::size_t>(total) > bytes)
        return refuse(what, "total size disagrees with the block");
    // Starts behind the size field, so that readImage() meets the magic first, and ends at the
    // stated total.
    MemInput in(static_cast<const char*>(block) + 4, static_cast<std::size_t>(total) - 4);
    ZMat fresh;
    const std::int64_t elements = readImage(in, fresh, what, true);
    if (elements < 0) return 0;
    // A total too small for the elements already fails inside readImage(); this catches one that
    // is too large for the fields.
    if (elements + img::kBlockHeaderBytes != total) return refuse(what, "total size disagrees with the fields");
    swap(fresh);
    return 1;
}

int ZMat::loadBin(const int* block)
{
    if (!block) return refuse("matrix memory block", "null block");
    std::int32_t total = 0;
    std::memcpy(&total, block, 4);
    // Needed before the cast below, which would turn a negative total into a huge size.
    if (total < img::kBlockHeaderBytes) return refuse("matrix memory block", "total size too small");
    return loadBin(static_cast<const void*>(block), static_cast<std::size_t>(total));
}

int ZMat::saveCSV(const char* path) const
{
    std::FILE* f = std::fopen(path, "w");
    if (!f) return 0;
    const int ti = zmat_detail::typeIndex(type);
    // A matrix without a type writes the word "none" and no elements. A 2 x 3 float matrix starts
    // with rows,2 then cols,3 then type,float.
    bool ok = std::fprintf(f, "rows,%d\ncols,%d\ntype,%s\n", rows, cols, ti < 0 ? "none" : zmatTypeStrings[ti]) > 0;
    if (ti >= 0)
        for (int r = 0; ok && r < rows; ++r) {
            for (int c = 0; ok && c < cols; ++c) {
                // The comma goes in front of every element but the first, so a row does not end
                // with one.
                if (c > 0) ok = std::fputc(',', f) != EOF;
                if (ok) ok = writeCsvElement(f, *this, r, c);
            }
            if (ok) ok = std::fputc('\n', f) != EOF;
        }
    if (std::ferror(f)) ok = false;
    // Runs even after a failed write, so the stream is closed on every path.
    if (std::fclose(f) != 0) ok = false;
    return ok ? 1 : 0;
}

int ZMat::loadCSV(const char* path)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    FileInput sizer(f);
    // Taken before the first read, so it counts the whole file, header included.
    const std::int64_t present = sizer.remaining();
    int r = 0, c = 0;
    char word[256] = {};
    const char* reason = nullptr;
    // The space ending each format swallows the line break, and 255 characters leave room for the
    // terminator in word. The first line that fails stops the others from being read.
    if (std::fscanf(f, "rows,%d ", &r) != 1 || std::fscanf(f, "cols,%d ", &c) != 1 ||
        std::fscanf(f, "type,%255s ", word) != 1)
        reason = "malformed header";
    // An unknown type word, "none" included, leaves this matrix's own type in force; if it has
    // none either, the load is refused.
    int t = type;
    for (int i = 0; !reason && i < 6; ++i)
        if (std::strcmp(word, zmatTypeStrings[i]) == 0) t = zmatU32 + i;
    if (!reason && zmat_detail::typeIndex(t) < 0) reason = "no element type";
    if (!reason && img::elementBytes(r, c, t) < 0) reason = "bad size";
    // Every element takes at least one character of the file.
    const std::int64_t count = static_cast<std::int64_t>(r) * c;
    // A header asking for 1000 x 1000 elements in a 50-byte file is refused before allocation.
    // When the length is unknown, the limit is 1048576 elements.
    if (!reason && count > (present >= 0 ? present : std::int64_t(1) << 20)) reason = "more elements than the file holds";
    ZMat fresh;
    if (!reason) {
        fresh.alloc(r, c, t);
        // The scan for a number skips white space, so the line break before a new row needs no
        // step of its own. A surplus element fails there as well: with two columns, the row 1,2,3
        // leaves ",3" where the next row's number should start.
        for (int row = 0; !reason && row < r; ++row)
            for (int col = 0; !reason && col < c; ++col) {
                if (col > 0 && nextNonBlank(f) != ',') reason = "missing element";
                else if (!readCsvElement(f, fresh, row, col)) reason = "malformed or missing number";
            }
    }
    // A failure so far has only set reason, which also stops the loops, so this single close
    // serves success and refusal alike.
    std::fclose(f);
    if (reason) return refuse(path, reason);
    swap(fresh);
    return 1;
}
