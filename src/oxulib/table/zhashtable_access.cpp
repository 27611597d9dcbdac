// ZHashTable typed access: putters, converting and insisting getters, slot
// getters, touch operations, change flags and the conversion rules.
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <spdlog/spdlog.h>

#include "oxulib/debug/zassert.h"
#include "oxulib/math/zconvert.h"
#include "oxulib/table/zhashtable.h"
#include "oxulib/table/zhashtable_internal.h"
#include "primitives/c_number.h"
#include "primitives/packed_table.h"

using namespace zhash;

// The conversions copy pointers as literal 8-byte values through std::uint64_t, while bputP stores
// sizeof ptr bytes, so the two agree only while this holds.
static_assert(sizeof(void*) == 8, "pointer values are stored as 8 bytes");

namespace {

// A number read from text counts only when the reader took the whole text.
bool wholeText(const char* text, const char* end) { return end != text && *end == 0; }

// Partly numeric text counts as no number at all: "12" gives 12.0, but "12abc" and the empty text
// give 0.0, so a caller cannot tell bad text from a real zero.
double parseDouble(const char* text) {
    char* end = nullptr;
    const double v = xcore::strtodC(text, &end);
    return wholeText(text, end) ? v : 0.0;
}

// Only a lower-case 0x with at least one character after it matches. Text with a sign or a capital
// X goes to the floating reader instead.
bool startsHex(const char* text, std::size_t len) { return len >= 3 && text[0] == '0' && text[1] == 'x'; }

// Decimal text takes the floating route at the end, so "010" means ten here and not octal eight,
// and a fraction is allowed.
std::int32_t parseInt32(const char* text, std::size_t len) {
    if (startsHex(text, len)) {
        char* end = nullptr;
        const unsigned long v = xcore::strtoulC(text, &end, 0);
        // For 0x1.8p1 the integer reader stops at the dot with only the 1 consumed, so the whole
        // text is read again as floating point, 1.5 times 2, and yields 3.
        if (*end == '.') {
            // A hexadecimal floating form such as 0x1.8p1.
            char* fend = nullptr;
            const double d = xcore::strtodC(text, &fend);
            return wholeText(text, fend) ? zTruncToInt32(d) : 0;
        }
        // Going through the unsigned 32-bit type keeps the bit pattern, so 0xFFFFFFFF becomes -1
        // instead of being clamped.
        return wholeText(text, end) ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) : 0;
    }
    return zTruncToInt32(parseDouble(text));
}

// Differs from parseInt32 in having no branch for a hexadecimal fraction: 0x1.8p1 leaves text
// unread after the 1 and gives 0.
std::uint32_t parseUInt32(const char* text, std::size_t len) {
    if (startsHex(text, len)) {
        char* end = nullptr;
        const unsigned long v = xcore::strtoulC(text, &end, 0);
        return wholeText(text, end) ? static_cast<std::uint32_t>(v) : 0;
    }
    return zTruncToUInt32(parseDouble(text));
}

// Base 0 lets the prefix choose the radix, so the 0x form that convert prints for a pointer reads
// back to the same address. Unlike in the 32-bit readers, all bits of v are kept.
std::uint64_t parsePointer(const char* text) {
    char* end = nullptr;
    const unsigned long v = xcore::strtoulC(text, &end, 0);
    return wholeText(text, end) ? v : 0;
}

// printf into a new heap block of exactly the needed size plus the NUL.
char* formatText(int& outLen, const char* format, ...) __attribute__((format(printf, 2, 3)));
// outLen counts the NUL, as stored text lengths do: "42" gives a 3-byte block and outLen 3. The
// caller owns the block; convert keeps it in `last`.
char* formatText(int& outLen, const char* format, ...) {
    char small[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    char* out = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    // vsnprintf returns the length it needed without the NUL, so 127 characters just fit in the
    // 128 bytes and 128 do not. A large double printed with %f can need over 300.
    if (n < static_cast<int>(sizeof small)) {
        std::memcpy(out, small, static_cast<std::size_t>(n) + 1);
    } else {
        // The first vsnprintf used up the argument list, so it has to be started again before the
        // second pass.
        va_start(args, format);
        std::vsnprintf(out, static_cast<std::size_t>(n) + 1, format, args);
        va_end(args);
    }
    outLen = n + 1;
    return out;
}

// A stored value decoded to one of three forms for conversion.
struct Source {
    // Says which of the fields below holds the value. Opaque uses u for a pointer and is also what
    // remains when the width was wrong; Text fills no field, because convert reads the source
    // bytes directly.
    enum Kind { Signed, Unsigned, Floating, Text, Opaque } kind = Opaque;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    bool isFloat = false;  // zhFLT (its text form prints the float)
};

// Copies instead of casting the pointer, since the bytes may sit in a caller's buffer (see getS)
// with no alignment for T.
template <typename T>
T loadAs(const char* bytes) {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- convert

char* ZHashTable::convert(int srcType, const char* src, int srcLen, int dstType) {
    // There is one `last` per table, and each conversion replaces it. The returned pointer is
    // therefore good only until the next conversion or the next getter that releases `last`, a
    // rule that could not hold with several threads reading.
    ZASSERT(!threadSafe && "can't use convert functionality for threadsafe hashtables! (tfb)");
    // This happens before src is read, so src must not point into the previous result of the same
    // table.
    freeLastUnlocked();
    // An unknown type code yields null, unlike a failed conversion between known types, which
    // yields a zero value or an empty text.
    if (srcType < zhBIN || srcType > zhPFR || dstType < zhBIN || dstType > zhPFR) return nullptr;

    const std::size_t dstWidth = xcore::packed::valueWidth(dstType);
    // Any source can become a blob: a zhS32, for instance, gives its 4 stored bytes unchanged.
    // Once this block is passed, a text target can only have a number or pointer as its source.
    if (dstType == zhBIN || (srcType == zhSTR && dstType == zhSTR) || (srcType == zhBIN && dstType == zhSTR)) {
        // Raw bytes; a blob turned into text gets its NUL.
        const bool addNul = srcType == zhBIN && dstType == zhSTR;
        // A 3-byte blob turned into text gets lastLen 4 in a 5-byte block, with zeros at offsets 3
        // and 4. Copied as a blob it keeps lastLen 3, and the zero at offset 3 lies outside the
        // counted length.
        lastLen = srcLen + (addNul ? 1 : 0);
        last = static_cast<char*>(std::malloc(static_cast<std::size_t>(lastLen) + 1));
        if (srcLen > 0) std::memcpy(last, src, srcLen);
        last[srcLen] = 0;
        if (addNul) last[lastLen] = 0;
        return last;
    }

    // Decode the source.
    Source s;
    const std::size_t srcWidth = xcore::packed::valueWidth(srcType);
    // Text may have any length, and other values need the width of their own type. A blob also
    // passes when it is as wide as the target, so 4 raw bytes can be read as a zhS32.
    const bool widthOk = srcType == zhSTR || static_cast<std::size_t>(srcLen) == srcWidth ||
                         (srcType == zhBIN && static_cast<std::size_t>(srcLen) == dstWidth);
    // A wrong width is only logged. The function goes on without touching the source bytes and
    // returns an empty text or a zero of the target type.
    if (!widthOk) {
        spdlog::warn("zhashtable: value of {} bytes cannot convert from type {} to type {}", srcLen, srcType,
                     dstType);
    }
    // An 8-byte blob asked for as zhDBL is thus loaded as a double, and the same blob asked for as
    // zhS64 is loaded as an integer.
    const int effectiveType = srcType == zhBIN ? dstType : srcType;  // a blob holds the target's bytes
    if (widthOk) {
        switch (effectiveType) {
            case zhSTR: s.kind = Source::Text; break;
            case zhS32: s.kind = Source::Signed; s.i = loadAs<std::int32_t>(src); break;
            case zhU32: s.kind = Source::Unsigned; s.u = loadAs<std::uint32_t>(src); break;
            case zhS64: s.kind = Source::Signed; s.i = loadAs<std::int64_t>(src); break;
            // Widening a float to double is exact, and isFloat records that the value can be
            // narrowed back with a plain cast.
            case zhFLT: s.kind = Source::Floating; s.d = loadAs<float>(src); s.isFloat = true; break;
            case zhDBL: s.kind = Source::Floating; s.d = loadAs<double>(src); break;
            case zhPTR: case zhPFR: s.kind = Source::Opaque; s.u = loadAs<std::uint64_t>(src); break;
        }
    }
    // Tests the stored type, not effectiveType: a blob that holds an address is not a pointer
    // source and takes the integer-to-pointer branch further down.
    const bool pointerSource = srcType == zhPTR || srcType == zhPFR;

    if (dstType == zhSTR) {
        switch (s.kind) {
            case Source::Signed:
                if (srcType == zhS64) last = formatText(lastLen, "%lld", static_cast<long long>(s.i));
                else last = formatText(lastLen, "%d", static_cast<int>(s.i));
                break;
            case Source::Unsigned: last = formatText(lastLen, "%u", static_cast<unsigned>(s.u)); break;
            // %f prints six decimals, so 0.5 becomes "0.500000" and 1e-7 becomes "0.000000"; a
            // small value does not survive the trip through text.
            case Source::Floating: last = formatText(lastLen, "%f", s.d); break;
            default:
                // Sources of the wrong width also land here. They get an empty text with lastLen
                // 1, not null.
                if (pointerSource && widthOk) last = formatText(lastLen, "0x%lX", static_cast<unsigned long>(s.u));
                else last = formatText(lastLen, "%s", "");
                break;
        }
        return last;
    }

    // Numeric or pointer target: the block has the target's width.
    lastLen = static_cast<int>(dstWidth);
    // The block starts out zeroed, so each early return below hands back a valid zero of the
    // target type that callers can copy at full width.
    last = static_cast<char*>(std::calloc(dstWidth + 1, 1));
    if (!widthOk) return last;
    // A getter such as getI on a pointer entry therefore returns 0 and not the caller's default,
    // because the key does exist.
    if (pointerSource && dstType != zhPTR && dstType != zhPFR) {
        spdlog::warn("zhashtable: a pointer does not convert to type {}", dstType);
        return last;
    }
    if (s.kind == Source::Text) {
        // A NUL inside the stored bytes ends the number early, and srcLen bounds the scan when
        // there is none.
        const std::size_t len = strnlen(src, static_cast<std::size_t>(srcLen));
        // The text ends in memory at srcLen at the latest (records keep a spare NUL).
        std::string text(src, len);
        switch (dstType) {
            case zhS32: { const std::int32_t v = parseInt32(text.c_str(), len); std::memcpy(last, &v, 4); break; }
            case zhU32: { const std::uint32_t v = parseUInt32(text.c_str(), len); std::memcpy(last, &v, 4); break; }
            // The text is read as a double first, so whole numbers are exact up to 2 to the power
            // 53.
            case zhS64: { const std::int64_t v = zTruncToInt64(parseDouble(text.c_str())); std::memcpy(last, &v, 8); break; }
            case zhFLT: { const float v = zRoundToFloat(parseDouble(text.c_str())); std::memcpy(last, &v, 4); break; }
            case zhDBL: { const double v = parseDouble(text.c_str()); std::memcpy(last, &v, 8); break; }
            case zhPTR: case zhPFR: { const std::uint64_t v = parsePointer(text.c_str()); std::memcpy(last, &v, 8); break; }
        }
        return last;
    }
    if ((dstType == zhPTR || dstType == zhPFR) && !pointerSource) {
        // Only 32-bit integers and blobs may become pointers. Signed values are sign-extended, so
        // a zhS32 of -1 gives 64 one bits, while a zhU32 is filled with zeros above bit 31. Other
        // number types leave the result null.
        if (srcType == zhS32 || srcType == zhU32 || srcType == zhBIN) {
            const std::uint64_t v = s.kind == Source::Signed ? static_cast<std::uint64_t>(s.i) : s.u;
            std::memcpy(last, &v, 8);
        } else {
            spdlog::warn("zhashtable: type {} does not convert to a pointer", srcType);
        }
        return last;
    }
    switch (dstType) {
        // Integers keep their low 32 bits: a zhS64 of 4294967297 becomes 1, and -1 asked for as
        // zhU32 becomes 4294967295. Floating values go through helpers because a plain cast of an
        // out-of-range double is undefined.
        case zhS32: case zhU32: {
            std::uint32_t v = 0;
            if (s.kind == Source::Signed) v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.i));
            else if (s.kind == Source::Unsigned) v = static_cast<std::uint32_t>(s.u);
            else if (s.kind == Source::Floating)
                v = dstType == zhS32 ? static_cast<std::uint32_t>(zTruncToInt32(s.d)) : zTruncToUInt32(s.d);
            std::memcpy(last, &v, 4);
            break;
        }
        case zhS64: {
            std::int64_t v = 0;
            if (s.kind == Source::Signed) v = s.i;
            else if (s.kind == Source::Unsigned) v = static_cast<std::int64_t>(s.u);
            else if (s.kind == Source::Floating) v = zTruncToInt64(s.d);
            std::memcpy(last, &v, 8);
            break;
        }
        // A value that began as a float is cast straight back without loss; a real double goes
        // through zRoundToFloat.
        case zhFLT: {
            float v = 0;
            if (s.kind == Source::Signed) v = static_cast<float>(s.i);
            else if (s.kind == Source::Unsigned) v = static_cast<float>(s.u);
            else if (s.kind == Source::Floating) v = s.isFloat ? static_cast<float>(s.d) : zRoundToFloat(s.d);
            std::memcpy(last, &v, 4);
            break;
        }
        case zhDBL: {
            double v = 0;
            if (s.kind == Source::Signed) v = static_cast<double>(s.i);
            else if (s.kind == Source::Unsigned) v = static_cast<double>(s.u);
            else if (s.kind == Source::Floating) v = s.d;
            std::memcpy(last, &v, 8);
            break;
        }
        // Only pointer sources get this far. The address alone is copied, so an owned pointer
        // still belongs to the table.
        case zhPTR: case zhPFR: std::memcpy(last, &s.u, 8); break;
    }
    return last;
}

// ---------------------------------------------------------------- putters

void ZHashTable::putB(const char* key, const void* bytes, int count) { bputB(key, -1, bytes, count, zhBIN); }
// With the default valLen of -1 the NUL is stored too. A null val removes the key instead of
// storing an empty text.
void ZHashTable::putS(const char* key, const char* val, int valLen) { bputB(key, -1, val, valLen, zhSTR); }
// Each numeric putter stores exactly the width its matching getter expects, so reading with the
// same letter needs no conversion and leaves no new block in `last`.
void ZHashTable::putI(const char* key, int val) { bputB(key, -1, &val, 4, zhS32); }
void ZHashTable::putU(const char* key, unsigned int val) { bputB(key, -1, &val, 4, zhU32); }
void ZHashTable::putL(const char* key, S64 val) { bputB(key, -1, &val, 8, zhS64); }
void ZHashTable::putF(const char* key, float val) { bputB(key, -1, &val, 4, zhFLT); }
void ZHashTable::putD(const char* key, double val) { bputB(key, -1, &val, 8, zhDBL); }
void ZHashTable::putP(const char* key, void* ptr, int owned, int removeIfNull) {
    bputP(key, -1, ptr, owned, removeIfNull);
}
void ZHashTable::bputS(const void* key, int keyLen, const char* val, int valLen) {
    bputB(key, keyLen, val, valLen, zhSTR);
}
void ZHashTable::bputI(const void* key, int keyLen, int val) { bputB(key, keyLen, &val, 4, zhS32); }
void ZHashTable::bputU(const void* key, int keyLen, unsigned int val) { bputB(key, keyLen, &val, 4, zhU32); }
void ZHashTable::bputL(const void* key, int keyLen, S64 val) { bputB(key, keyLen, &val, 8, zhS64); }
void ZHashTable::bputF(const void* key, int keyLen, float val) { bputB(key, keyLen, &val, 4, zhFLT); }
void ZHashTable::bputD(const void* key, int keyLen, double val) { bputB(key, keyLen, &val, 8, zhDBL); }
// With removeIfNull at 0 a null pointer is stored as a real entry, which lets a caller tell
// "present but null" from "absent" through has.
void ZHashTable::bputP(const void* key, int keyLen, void* ptr, int owned, int removeIfNull) {
    if (!ptr && removeIfNull) {
        bputB(key, keyLen, nullptr, 0);
        return;
    }
    // The value stored is the pointer variable itself, hence its address is passed. Choosing zhPFR
    // hands the object to the table, so it must come from malloc.
    bputB(key, keyLen, &ptr, sizeof ptr, owned ? zhPFR : zhPTR);
}

// ---------------------------------------------------------------- getters

template <typename T>
T ZHashTable::convertedNumber(const void* key, int keyLen, T dflt, int type) {
    // The shared body of the converting getters. The default is for a null key or an absent entry
    // only: with "abc" stored, asking for an int with default 7 gives 0.
    if (!key) return dflt;
    // Even a read that needs no conversion ends the life of a text returned earlier from `last`,
    // so callers must copy such a text before the next call.
    if (!threadSafe) freeLastUnlocked();
    keyLen = resolveLength(key, keyLen);
    if (threadSafe) lock();
    ZHashRecord* r = lookup(key, keyLen, 1);
    T v = dflt;
    // The stored type and width already match, so the bytes are copied while the lock is held. On
    // a thread-safe table this is the only way to read a value, since convert asserts against such
    // tables.
    if (r && r->type == type && r->valLen == static_cast<int>(sizeof(T))) {
        std::memcpy(&v, r->val(), sizeof v);
    } else if (r) {
        if (threadSafe) unlock();
        convert(r->type, r->val(), r->valLen, type);
        std::memcpy(&v, last, sizeof v);
        return v;
    }
    if (threadSafe) unlock();
    return v;
}

int ZHashTable::getI(const char* key, int dflt) { return convertedNumber<std::int32_t>(key, -1, dflt, zhS32); }
unsigned int ZHashTable::getU(const char* key, unsigned int dflt) {
    return convertedNumber<std::uint32_t>(key, -1, dflt, zhU32);
}
S64 ZHashTable::getL(const char* key, S64 dflt) { return convertedNumber<std::int64_t>(key, -1, dflt, zhS64); }
float ZHashTable::getF(const char* key, float dflt) { return convertedNumber<float>(key, -1, dflt, zhFLT); }
double ZHashTable::getD(const char* key, double dflt) { return convertedNumber<double>(key, -1, dflt, zhDBL); }
int ZHashTable::bgetI(const void* key, int keyLen, int dflt) {
    return convertedNumber<std::int32_t>(key, keyLen, dflt, zhS32);
}
unsigned int ZHashTable::bgetU(const void* key, int keyLen, unsigned int dflt) {
    return convertedNumber<std::uint32_t>(key, keyLen, dflt, zhU32);
}
S64 ZHashTable::bgetL(const void* key, int keyLen, S64 dflt) {
    return convertedNumber<std::int64_t>(key, keyLen, dflt, zhS64);
}
float ZHashTable::bgetF(const void* key, int keyLen, float dflt) {
    return convertedNumber<float>(key, keyLen, dflt, zhFLT);
}
double ZHashTable::bgetD(const void* key, int keyLen, double dflt) {
    return convertedNumber<double>(key, keyLen, dflt, zhDBL);
}

// The result may be the default, userBuf, the record's own bytes or `last`. The caller must not
// free it, and must know which case applies before keeping it.
char* ZHashTable::getS(const char* key, const char* dflt, char* userBuf, int* userBufLen, int alreadyLocked) {
    if (!key) return const_cast<char*>(dflt);
    if (!threadSafe) freeLastUnlocked();
    if (userBuf) {
        int len = 0;
        int type = 0;
        // Read before the bgetb call, because the same variable brings back the stored length that
        // is compared with it below.
        const int room = userBufLen ? *userBufLen : 0;
        if (!bgetb(key, -1, &len, &type, 0, userBuf, userBufLen, alreadyLocked)) return const_cast<char*>(dflt);
        const int stored = *userBufLen;
        if (type == zhSTR) {
            // A text cut by a short buffer still ends inside it.
            if (room > 0 && stored >= room) userBuf[room - 1] = 0;
            return userBuf;
        }
        // Only the bytes that fit in the buffer are converted, and the text comes back in `last`,
        // not in userBuf.
        return convert(type, userBuf, stored < room ? stored : room, zhSTR);
    }
    // Without a buffer the caller gets an address inside the table, so on a thread-safe table it
    // must hold the lock for as long as it uses the text.
    ZASSERT((!threadSafe || alreadyLocked) && "must supply userbuffer for threadsafe!");
    ZHashRecord* r = lookup(key, -1, alreadyLocked);
    if (!r) return const_cast<char*>(dflt);
    if (r->type == zhSTR) return r->val();
    return convert(r->type, r->val(), r->valLen, zhSTR);
}

// For callers between lock() and unlock(). On a thread-safe table the entry must already be text,
// because any other type reaches the assertion in convert.
char* ZHashTable::getSLocked(const char* key, const char* dflt) { return getS(key, dflt, nullptr, nullptr, 1); }

char* ZHashTable::bgetS(const void* key, int keyLen, const char* dflt) {
    if (!key) return const_cast<char*>(dflt);
    ZASSERT(!threadSafe && "must supply userbuffer for threadsafe!");
    freeLastUnlocked();
    ZHashRecord* r = lookup(key, keyLen, 0);
    if (!r) return const_cast<char*>(dflt);
    if (r->type == zhSTR) return r->val();
    return convert(r->type, r->val(), r->valLen, zhSTR);
}

// Insists on a pointer entry and never converts: an integer under this key fails the assertion
// instead of being taken as an address. Owned and unowned pointers are returned alike, and
// ownership does not move.
void* ZHashTable::bgetp(const void* key, int keyLen, void* dflt) {
    if (!key) return dflt;
    if (threadSafe) lock();
    ZHashRecord* r = lookup(key, keyLen, 1);
    void* p = dflt;
    if (r) {
        ZASSERT(r->type == zhPTR || r->type == zhPFR);
        ZASSERT(r->valLen == sizeof(void*));
        std::memcpy(&p, r->val(), sizeof p);
    }
    if (threadSafe) unlock();
    return p;
}

void* ZHashTable::getp(const char* key, void* dflt) { return bgetp(key, -1, dflt); }

// Takes no lock itself; on a thread-safe table the caller must already hold it.
void* ZHashTable::getpLocked(const char* key, void* dflt) {
    if (!key) return dflt;
    ZHashRecord* r = lookup(key, -1, 1);
    if (!r) return dflt;
    ZASSERT(r->type == zhPTR || r->type == zhPFR);
    ZASSERT(r->valLen == sizeof(void*));
    void* p;
    std::memcpy(&p, r->val(), sizeof p);
    return p;
}

// Makes no type check: the address of the stored bytes is returned whatever their type, so the
// caller must know the layout.
void* ZHashTable::getb(const char* key, void* dflt) {
    void* v = bgetb(key, -1);
    return v ? v : dflt;
}

// Reads without converting. A wrong type or width is treated as a programming error, and the check
// texts are passed in so that the failure names the condition for the concrete type. An absent key
// is no error and gives the default.
template <typename T>
T ZHashTable::strictNumber(const void* key, int keyLen, T dflt, int type, const char* typeCheck,
                           const char* lengthCheck) {
    if (!key) return dflt;
    if (threadSafe) lock();
    ZHashRecord* r = lookup(key, keyLen, 1);
    T v = dflt;
    if (r) {
        if (r->type != type) zAssertFail(typeCheck, __FILE__, __LINE__, __func__);
        if (r->valLen != static_cast<int>(sizeof(T))) zAssertFail(lengthCheck, __FILE__, __LINE__, __func__);
        std::memcpy(&v, r->val(), sizeof v);
    }
    if (threadSafe) unlock();
    return v;
}

int ZHashTable::geti(const char* key, int dflt) { return bgeti(key, -1, dflt); }
unsigned int ZHashTable::getu(const char* key, unsigned int dflt) { return bgetu(key, -1, dflt); }
S64 ZHashTable::getl(const char* key, S64 dflt) { return bgetl(key, -1, dflt); }
float ZHashTable::getf(const char* key, float dflt) { return bgetf(key, -1, dflt); }
double ZHashTable::getd(const char* key, double dflt) { return bgetd(key, -1, dflt); }
int ZHashTable::bgeti(const void* key, int keyLen, int dflt) {
    return strictNumber<std::int32_t>(key, keyLen, dflt, zhS32, "type == zhS32", "valLen == sizeof(int)");
}
unsigned int ZHashTable::bgetu(const void* key, int keyLen, unsigned int dflt) {
    return strictNumber<std::uint32_t>(key, keyLen, dflt, zhU32, "type == zhU32", "valLen == sizeof(unsigned int)");
}
S64 ZHashTable::bgetl(const void* key, int keyLen, S64 dflt) {
    return strictNumber<std::int64_t>(key, keyLen, dflt, zhS64, "type == zhS64", "valLen == sizeof(S64)");
}
float ZHashTable::bgetf(const void* key, int keyLen, float dflt) {
    return strictNumber<float>(key, keyLen, dflt, zhFLT, "type == zhFLT", "valLen == sizeof(float)");
}
double ZHashTable::bgetd(const void* key, int keyLen, double dflt) {
    return strictNumber<double>(key, keyLen, dflt, zhDBL, "type == zhDBL", "valLen == sizeof(double)");
}

// ---------------------------------------------------------------- slot getters

char* ZHashTable::getValS(int i) {
    // Reading slot by slot follows the same lifetime rule as getS: a non-text value is converted
    // into `last`, so the text of one slot is gone once the next is read.
    ZASSERT(!threadSafe);
    freeLastUnlocked();
    ZHashRecord* r = liveAt(i);
    if (!r) return nullptr;
    if (r->type == zhSTR) return r->val();
    return convert(r->type, r->val(), r->valLen, zhSTR);
}

// A slot without a live entry gives 0, the same as a stored zero, so a loop should test getKey
// first. No lock is taken here.
template <typename T>
T ZHashTable::slotNumber(int i, int type) {
    ZHashRecord* r = liveAt(i);
    if (!r) return T(0);
    T v;
    if (r->type == type && r->valLen == static_cast<int>(sizeof(T))) {
        std::memcpy(&v, r->val(), sizeof v);
        return v;
    }
    convert(r->type, r->val(), r->valLen, type);
    std::memcpy(&v, last, sizeof v);
    return v;
}

int ZHashTable::getValI(int i) { return slotNumber<std::int32_t>(i, zhS32); }
unsigned int ZHashTable::getValU(int i) { return slotNumber<std::uint32_t>(i, zhU32); }
S64 ZHashTable::getValL(int i) { return slotNumber<std::int64_t>(i, zhS64); }
float ZHashTable::getValF(int i) { return slotNumber<float>(i, zhFLT); }
double ZHashTable::getValD(int i) { return slotNumber<double>(i, zhDBL); }

// Checks the width but not the type, so any 8-byte value passes; zHashTableNextPointer tests the
// type before calling it.
void* ZHashTable::getValp(int i) {
    ZHashRecord* r = liveAt(i);
    if (!r) return nullptr;
    ZASSERT(r->valLen == sizeof(void*));
    void* p;
    std::memcpy(&p, r->val(), sizeof p);
    return p;
}

namespace {
// Returns the stored bits with only the width checked. Reading a zhFLT of 1.0 through getVali
// gives 1065353216, not 1.
template <typename T>
T rawSlot(ZHashRecord* r, const char* lengthCheck) {
    if (!r) return T(0);
    if (r->valLen != static_cast<int>(sizeof(T))) zAssertFail(lengthCheck, __FILE__, __LINE__, __func__);
    T v;
    std::memcpy(&v, r->val(), sizeof v);
    return v;
}
}  // namespace

int ZHashTable::getVali(int i) { return rawSlot<std::int32_t>(liveAt(i), "valLen == sizeof(int)"); }
unsigned int ZHashTable::getValu(int i) { return rawSlot<std::uint32_t>(liveAt(i), "valLen == sizeof(int)"); }
float ZHashTable::getValf(int i) { return rawSlot<float>(liveAt(i), "valLen == sizeof(float)"); }
double ZHashTable::getVald(int i) { return rawSlot<double>(liveAt(i), "valLen == sizeof(double)"); }

// ---------------------------------------------------------------- other queries

int ZHashTable::getType(const char* key) {
    // Type codes start at 1, so 0 clearly means that the key is absent.
    ZHashRecord* r = lookup(key, -1, 0);
    return r ? r->type : 0;
}

int ZHashTable::isS(const char* key, const char* text) {
    if (!key || !text || !has(key)) return 0;
    // Numbers are compared by their printed form, so a zhS32 of 5 equals "5". getS releases `last`
    // before the comparison, so text must not be an earlier converted result of this table.
    const char* v = getS(key);
    return v && std::strcmp(v, text) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- touch

void* ZHashTable::touch(const void* key, int keyLen, int type) {
    // Gives the caller a writable address inside the record. Whoever writes through it must stay
    // within the stored length, and the address must not be kept across a later write to or
    // removal of the key.
    ZASSERT(!threadSafe);
    if (!key) return nullptr;
    keyLen = resolveLength(key, keyLen);
    ZHashRecord* r = lookup(key, keyLen, 0);
    // An existing entry is returned with the type it has; `type` matters only on creation. It is
    // marked changed up front, because a write through the pointer cannot be noticed later.
    if (r) {
        r->flags = static_cast<std::uint16_t>(r->flags | zhCHANGED);
        changed = 1;
        return r->val();
    }
    // Eight zero bytes cover the widest number. A new text takes just one of them, its NUL, so it
    // starts out empty with no room to grow in place.
    const char zeros[8] = {};
    const int width = type == zhSTR ? 1 : static_cast<int>(xcore::packed::valueWidth(type));
    return bputBPtr(key, keyLen, zeros, width, type, 0);
}

void* ZHashTable::touchS(const void* key, int keyLen) { return touch(key, keyLen, zhSTR); }
void* ZHashTable::touchI(const void* key, int keyLen) { return touch(key, keyLen, zhS32); }
void* ZHashTable::touchU(const void* key, int keyLen) { return touch(key, keyLen, zhU32); }
void* ZHashTable::touchL(const void* key, int keyLen) { return touch(key, keyLen, zhS64); }
void* ZHashTable::touchF(const void* key, int keyLen) { return touch(key, keyLen, zhFLT); }
void* ZHashTable::touchD(const void* key, int keyLen) { return touch(key, keyLen, zhDBL); }

// ---------------------------------------------------------------- change flags

int ZHashTable::hasChanged(int i) {
    ZHashRecord* r = liveAt(i);
    // The result is the flag bit itself, 2 and not 1, so test it for non-zero.
    return r ? (r->flags & zhCHANGED) : 0;
}

int ZHashTable::hasChanged(const void* key, int keyLen) {
    ZHashRecord* r = lookup(key, keyLen, 0);
    return r ? (r->flags & zhCHANGED) : 0;
}

void ZHashTable::setChanged(int i) {
    // Sets the record's flag only; the table-wide `changed` stays as it was, whereas touch sets
    // both.
    if (ZHashRecord* r = liveAt(i)) r->flags = static_cast<std::uint16_t>(r->flags | zhCHANGED);
}

void ZHashTable::setChanged(const void* key, int keyLen) {
    if (ZHashRecord* r = lookup(key, keyLen, 0)) r->flags = static_cast<std::uint16_t>(r->flags | zhCHANGED);
}

void ZHashTable::clearChanged(int i) {
    // `changed` is left alone here too, since other records may still carry the flag.
    if (ZHashRecord* r = liveAt(i)) r->flags = static_cast<std::uint16_t>(r->flags & ~zhCHANGED);
}

void ZHashTable::clearChanged(const void* key, int keyLen) {
    if (ZHashRecord* r = lookup(key, keyLen, 0)) r->flags = static_cast<std::uint16_t>(r->flags & ~zhCHANGED);
}

void ZHashTable::clearChangedAll() {
    if (threadSafe) lock();
    // Clears the records and the table-wide flag under one lock, so that both forms of hasChanged
    // agree afterwards.
    for (int i = 0; i < size; ++i) {
        if (ZHashRecord* r = liveAt(i)) r->flags = static_cast<std::uint16_t>(r->flags & ~zhCHANGED);
    }
    changed = 0;
    if (threadSafe) unlock();
}

// Only zhPTR entries count; owned zhPFR ones are skipped. With such entries in slots 5 and 9 of
// 64, calls starting from -1 give 5, 9 and then 0 with index 64. Adding keys during the loop can
// rebuild the table and move entries to other slots.
int zHashTableNextPointer(ZHashTable& table, int& index, void*& value)
{
    for (int i = index + 1; i < table.size; ++i) {
        // getKey comes first because it filters out slots with no live entry.
        if (table.getKey(i) && table.getType(i) == zhPTR) {
            index = i;
            value = table.getValp(i);
            return 1;
        }
    }
    // A further call starts past the end and returns 0 again; `value` keeps whatever the last
    // successful call put there.
    index = table.size;
    return 0;
}
