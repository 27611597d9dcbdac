/*
 * Keeps typed values under text or byte keys in a hash map, hands them back either strictly or
 * converted, and moves whole tables to and from a packed block. The setters lead through bputB to
 * store, which copies the bytes, settles who owns a pointer and rebuilds the index list when an
 * entry comes or goes. Getters find the record under a Guard and then demand the exact type or
 * decode and convert. Returned pointers refer to table memory or to one shared scratch buffer and
 * outlive the Guard, so threads that share a table must hold lock() while they use them.
 */
#include "kinetics/table/hash_table.h"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "kinetics/table/packed_table.h"
#include "primitives/binary_io.h"
#include "primitives/c_number.h"

namespace v2 {

// store and bgetp copy exactly 8 value bytes into a void*, which would overrun a narrower pointer.
static_assert(sizeof(void*) == 8, "pointer values are stored as 8 bytes");

// Holds the map and its lock behind a pointer, so moving a table moves one pointer and the
// addresses of its records stay the same.
struct HashTable::Impl {
    std::unordered_map<std::string, HashRecord> records;
    // Recursive because public methods call each other while holding it, as bputP does with del,
    // and because a caller may hold lock() around ordinary calls.
    std::recursive_mutex mutex;
    bool threadSafe = false;
    // Set by store, by touch and by bgetb with its touch argument; reset by clear and
    // clearChangedAll. It is separate from the flag bit each record carries.
    bool changed = false;
    std::int32_t bucketHint = 0;

    Impl() { records.max_load_factor(1.0f); }

    // Lookup key: a text key finds the same entry with or without its NUL.
    static std::string makeKey(const void* key, int keyLength) {
        const char* k = static_cast<const char*>(key);
        if (keyLength == -1) return std::string(k, std::strlen(k));
        if (keyLength <= 0) return std::string();
        std::size_t n = static_cast<std::size_t>(keyLength);
        // Just one trailing NUL is dropped: "abc" given with length 3 or with length 4 yields the
        // same lookup key. A key of length 0 and a key that is a single NUL both become the empty
        // lookup key.
        if (k[n - 1] == 0) --n;
        return std::string(k, n);
    }
};

namespace {

constexpr std::size_t kTextLimit = 16383;  // longest token of the text form
const std::uint8_t kNoBytes[8] = {};

// Holds the table's mutex for a scope when the table is thread-safe and the caller does not hold it.
struct Guard : std::unique_lock<std::recursive_mutex> {
    // With alreadyLocked the guard holds nothing, so its end does not release the caller's lock.
    // The thread-safe flag is read once here, and the unlock follows what was really locked.
    Guard(HashTable::Impl& impl, bool alreadyLocked)
        : unique_lock(impl.threadSafe && !alreadyLocked ? unique_lock(impl.mutex) : unique_lock()) {}
};

// A -1 key length becomes the text length plus its NUL; below -1 is not a key.
bool normalizeLength(const void* bytes, int& length) {
    // The null test must precede strlen. The length is changed in place, so "abc" with -1 leaves
    // here as 4, while a length of 0 is accepted as it is.
    if (bytes == nullptr) return false;
    if (length == -1) length = static_cast<int>(std::strlen(static_cast<const char*>(bytes))) + 1;
    return length >= 0;
}

// Never null, so that an empty value is stored rather than read as a removal.
const void* bytesOf(const std::vector<std::uint8_t>& v) { return v.empty() ? kNoBytes : v.data(); }

// Copies instead of casting, because a byte vector is not an object of type T. The caller must
// have checked that at least sizeof(T) bytes are present.
template <typename T>
T loadAs(const std::vector<std::uint8_t>& bytes) {
    T v;
    std::memcpy(&v, bytes.data(), sizeof(T));
    return v;
}

// Gives the exact byte count a value of the type must have, or 0 for a type without a fixed width.
int widthOf(int type) {
    switch (type) {
        case zhS32: case zhU32: case zhFLT: return 4;
        case zhS64: case zhDBL: case zhPTR: case zhPFR: return 8;
        default: return 0;
    }
}

// Out-of-range and NaN conversions are made well defined: saturate, NaN gives 0.
std::int64_t cutToInt64(double d) {
    if (std::isnan(d)) return 0;
    // The bound is 2^63, which a double holds exactly, whereas the largest int64 is one less and
    // has no exact double. The lower bound, -2^63, is itself a valid result, so that test is
    // strict.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// The limits lie one past the int32 range because the cast drops the fraction: 2147483647.9 still
// gives 2147483647, and -2147483648.5 still gives -2147483648.
std::int32_t cutToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

// strtod semantics (white space, sign, decimal, hexadecimal, inf and nan
// words, stop at the first misfit, 0 when nothing fits) independent of the
// process locale.
double readReal(const std::string& text) { return xcore::strtodC(text.c_str()); }

// "0x..." read as an unsigned hexadecimal number; an overflow saturates.
std::uint64_t readHex(const std::string& text) {
    std::uint64_t v = 0;
    // Starts after the two characters of the prefix, which isHexText has checked, and stops at the
    // first character that is not a hexadecimal digit.
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        // Tested before the shift, since a value with any of its top four bits set would lose
        // them. In "0x10000000000000000" the first 16 digits give 0x1000000000000000, so the 17th
        // digit returns the maximum.
        if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::numeric_limits<std::uint64_t>::max();
        v = (v << 4) | digit;
    }
    return v;
}

// Requires a lower-case x right at the start and at least one character after it; text such as
// "-0x10" or "0X10" goes to readReal instead.
bool isHexText(const std::string& text) { return text.size() >= 3 && text[0] == '0' && text[1] == 'x'; }

// A stored value decoded for conversion. `ok` is false for a number whose
// length does not fit its type; blobs and pointers decode as opaque.
struct Decoded {
    // Only the member that matches the type is filled, so the conversions must switch on type
    // before they read one.
    int type = zhBIN;
    bool ok = true;
    bool opaque = false;
    std::int64_t i = 0;  // zhS32 (sign-extended) and zhS64
    std::uint32_t u = 0;
    float f = 0;
    double d = 0;
    std::string text;
};

// Turns the stored bytes into a typed value once, so that each conversion below can work from the
// same form.
Decoded decode(const HashRecord& rec) {
    Decoded v;
    v.type = rec.type;
    const auto& b = rec.valueBytes;
    const int width = widthOf(rec.type);
    // loadAs copies a fixed number of bytes, so a number of the wrong length has to be turned away
    // before the switch. Getters then answer with their default.
    if (rec.type >= zhS32 && rec.type <= zhDBL && static_cast<int>(b.size()) != width) {
        v.ok = false;
        return v;
    }
    switch (rec.type) {
        case zhSTR: {
            // Text ends at its first NUL, or at the end of the bytes when there is none, so stored
            // text need not be terminated.
            const auto nul = std::find(b.begin(), b.end(), std::uint8_t{0});
            v.text.assign(b.begin(), nul);
            break;
        }
        case zhS32: v.i = loadAs<std::int32_t>(b); break;
        case zhU32: v.u = loadAs<std::uint32_t>(b); break;
        case zhS64: v.i = loadAs<std::int64_t>(b); break;
        case zhFLT: v.f = loadAs<float>(b); break;
        case zhDBL: v.d = loadAs<double>(b); break;
        default: v.opaque = true; break;
    }
    return v;
}

// Text is read as a real number first, so "3.9" gives 3 and "12abc" gives 12. Blobs and pointers
// give 0.
std::int64_t toInt64(const Decoded& v) {
    switch (v.type) {
        case zhSTR: return cutToInt64(readReal(v.text));
        case zhS32: case zhS64: return v.i;
        case zhU32: return v.u;
        case zhFLT: return cutToInt64(v.f);
        case zhDBL: return cutToInt64(v.d);
        default: return 0;
    }
}

// Real numbers saturate but integers keep their low 32 bits: a double of 3e9 gives 2147483647,
// while the int64 4294967297 gives 1.
std::int32_t toInt32(const Decoded& v) {
    switch (v.type) {
        case zhSTR:
            // Hexadecimal text is taken as a bit pattern, so "0xFFFFFFFF" gives -1 here, where the
            // path through a real number would saturate at 2147483647.
            if (isHexText(v.text)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(readHex(v.text)));
            return cutToInt32(readReal(v.text));
        case zhFLT: return cutToInt32(v.f);
        case zhDBL: return cutToInt32(v.d);
        default: return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(toInt64(v))));
    }
}

std::uint32_t toUInt32(const Decoded& v) {
    if (v.type == zhSTR && isHexText(v.text)) return static_cast<std::uint32_t>(readHex(v.text));
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(toInt64(v)));
}

double toDouble(const Decoded& v) {
    switch (v.type) {
        case zhSTR: return readReal(v.text);
        case zhS32: case zhS64: return static_cast<double>(v.i);
        case zhU32: return v.u;
        case zhFLT: return v.f;
        case zhDBL: return v.d;
        default: return 0;
    }
}

// Integers go straight to float, because a detour through double could round an int64 twice and
// end on a different neighbour.
float toFloat(const Decoded& v) {
    switch (v.type) {
        case zhS32: case zhS64: return static_cast<float>(v.i);
        case zhU32: return static_cast<float>(v.u);
        case zhFLT: return v.f;
        default: return static_cast<float>(toDouble(v));
    }
}

// The buffer is far larger than any result: an int64 takes at most 20 characters and six
// significant digits take fewer. A double of 1234567 gives "1.23457e+06"; blobs and pointers give
// an empty text.
std::string toText(const Decoded& v) {
    char buf[128];
    std::to_chars_result r{buf, std::errc()};
    switch (v.type) {
        case zhSTR: return v.text;
        case zhS32: case zhS64: r = std::to_chars(buf, buf + sizeof buf, v.i); break;
        case zhU32: r = std::to_chars(buf, buf + sizeof buf, v.u); break;
        // "%g": six significant digits, as printf in the C locale.
        case zhFLT: r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v.f), std::chars_format::general, 6); break;
        case zhDBL: r = std::to_chars(buf, buf + sizeof buf, v.d, std::chars_format::general, 6); break;
        default: return std::string();
    }
    return std::string(buf, r.ptr);
}

// The type tests have no branch of their own for double, so any T other than the four named ones
// is converted as a double.
template <typename T>
T convertTo(const Decoded& v) {
    if constexpr (std::is_same_v<T, std::int32_t>) return toInt32(v);
    else if constexpr (std::is_same_v<T, std::uint32_t>) return toUInt32(v);
    else if constexpr (std::is_same_v<T, std::int64_t>) return toInt64(v);
    else if constexpr (std::is_same_v<T, float>) return toFloat(v);
    else return toDouble(v);
}

}  // namespace

// ---------------------------------------------------------------- HashRecord

HashRecord::HashRecord(HashRecord&& other) noexcept { *this = std::move(other); }

// What this record owned is released before the new pointer is taken over. The source is then
// emptied, so that its destructor does not run the deleter for a pointer that now belongs here.
HashRecord& HashRecord::operator=(HashRecord&& other) noexcept {
    if (this != &other) {
        release();
        flags = other.flags;
        type = other.type;
        keyBytes = std::move(other.keyBytes);
        valueBytes = std::move(other.valueBytes);
        owned = other.owned;
        deleter = std::move(other.deleter);
        other.flags = 0;
        other.type = zhBIN;
        other.keyBytes.clear();
        other.valueBytes.clear();
        other.owned = nullptr;
        other.deleter = nullptr;
    }
    return *this;
}

HashRecord::~HashRecord() { release(); }

// Both members are cleared before the deleter runs, so a second call finds nothing to do. Safe to
// repeat on a record that owns nothing.
void HashRecord::release() {
    void* p = owned;
    auto d = std::move(deleter);
    owned = nullptr;
    deleter = nullptr;
    if (p && d) d(p);
}

namespace {

// The record becomes the owner of `p` (memory from malloc). The count lives
// in the deleter so that copies of the deleter share the single free().
void adopt(HashRecord& rec, void* p) {
    // The old pointer goes first, so p must not be the one the record already owns; store handles
    // that case before it gets here.
    rec.release();
    if (!p) return;
    std::shared_ptr<void> holder(p, ::free);
    rec.owned = p;
    // The lambda is mutable so that it can drop its own reference. Each copy of the deleter counts
    // as one owner: after copyFrom two records share p, and free() runs when the second of them
    // lets go.
    rec.deleter = [holder](void*) mutable { holder.reset(); };
}

}  // namespace

// ---------------------------------------------------------------- HashTable

HashTable::HashTable(int bucketHint) : impl(std::make_unique<Impl>()) {
    // A hint of zero or less reserves nothing, and the map grows as entries arrive.
    if (bucketHint > 0) {
        impl->bucketHint = bucketHint;
        impl->records.reserve(static_cast<std::size_t>(bucketHint));
    }
}

// Defined here because destroying the unique_ptr needs the complete Impl.
HashTable::~HashTable() = default;

void HashTable::resetCallback() {}

// The source gets a fresh Impl, so it stays usable as an empty table that is not thread-safe; the
// mutex and the setting travel with the records. No lock is taken, so no other thread may be using
// the source.
HashTable::HashTable(HashTable&& other)
    : impl(std::move(other.impl)), orderedKeys(std::move(other.orderedKeys)), scratch(std::move(other.scratch)) {
    other.impl = std::make_unique<Impl>();
    other.orderedKeys.clear();
    other.scratch.clear();
}

HashTable& HashTable::operator=(HashTable&& other) {
    if (this != &other) {
        // Replacing impl destroys the old records, which releases the pointers they own. As in the
        // move constructor, nothing is locked.
        impl = std::move(other.impl);
        orderedKeys = std::move(other.orderedKeys);
        scratch = std::move(other.scratch);
        other.impl = std::make_unique<Impl>();
        other.orderedKeys.clear();
        other.scratch.clear();
    }
    return *this;
}

// Change this only while nobody holds the table: lock() and unlock() each test the flag, so a
// change between the two would leave them unbalanced.
void HashTable::setThreadSafe(int on) { impl->threadSafe = on != 0; }
bool HashTable::isThreadSafe() const { return impl->threadSafe; }

void HashTable::lock() {
    if (impl->threadSafe) impl->mutex.lock();
}

void HashTable::unlock() {
    if (impl->threadSafe) impl->mutex.unlock();
}

// Counts the index list, whereas activeCount counts the map; store and clear keep the two equal.
// Neither takes the lock.
int HashTable::size() const { return static_cast<int>(orderedKeys.size()); }
int HashTable::activeCount() const { return static_cast<int>(impl->records.size()); }

// Destroying the records releases their owned pointers. The thread-safe setting survives, and the
// table counts as unchanged afterwards.
void HashTable::clear(int bucketHint, int) {
    Guard g(*impl, false);
    impl->records.clear();
    orderedKeys.clear();
    impl->changed = false;
    if (bucketHint > 0) {
        impl->bucketHint = bucketHint;
        impl->records.reserve(static_cast<std::size_t>(bucketHint));
    }
}

void HashTable::init(int bucketHint) { clear(bucketHint, 0); }

// Merges rather than replaces: entries with the same key are overwritten and the rest of this
// table stays.
void HashTable::copyFrom(const HashTable& other) {
    if (&other == this) return;
    Guard mine(*impl, false);
    Guard theirs(*other.impl, false);
    for (const auto& [lookupKey, rec] : other.impl->records) {
        (void)lookupKey;
        // Both tables are already locked, hence the true. Share makes an owned pointer belong to
        // both records, and each copied entry ends up marked as changed.
        store(bytesOf(rec.keyBytes), static_cast<int>(rec.keyBytes.size()), bytesOf(rec.valueBytes),
              static_cast<int>(rec.valueBytes.size()), rec.type, rec.flags, true, Ownership::Share, &rec);
    }
}

// The order is that of the map, and an insertion may rehash it and reorder everything, so the list
// is built anew. An index is therefore good only until the next insertion or removal.
void HashTable::rebuildOrderedKeys() {
    orderedKeys.clear();
    orderedKeys.reserve(impl->records.size());
    for (const auto& entry : impl->records) orderedKeys.push_back(entry.first);
}

// The one place that creates, overwrites or removes an entry. A null value means removal, and an
// invalid key or a length below -1 is ignored without touching the table.
void HashTable::store(const void* key, int keyLength, const void* value, int valueLength, int type, int flags,
                      bool alreadyLocked, Ownership ownership, const HashRecord* shareFrom) {
    if (!normalizeLength(key, keyLength)) return;
    // Text given with -1 is stored with its NUL, so "abc" takes 4 bytes.
    if (value && valueLength == -1) valueLength = static_cast<int>(std::strlen(static_cast<const char*>(value))) + 1;
    if (value && valueLength < 0) return;

    Guard g(*impl, alreadyLocked);
    std::string lookupKey = Impl::makeKey(key, keyLength);
    impl->changed = true;
    if (!value) {
        // Erasing the record also releases a pointer it owned. The index list needs rebuilding
        // only if something was really removed.
        if (impl->records.erase(lookupKey) > 0) rebuildOrderedKeys();
        return;
    }
    // Copy first: key or value may point into this very record.
    const auto* k = static_cast<const std::uint8_t*>(key);
    const auto* v = static_cast<const std::uint8_t*>(value);
    std::vector<std::uint8_t> keyCopy(k, k + keyLength);
    std::vector<std::uint8_t> valueCopy(v, v + valueLength);

    // An existing record is reused, so its owned pointer is still in place and can be compared
    // with the new one below.
    HashRecord& rec = impl->records[lookupKey];
    rec.flags = static_cast<std::uint16_t>(flags | kChangedFlag);
    rec.type = static_cast<std::uint16_t>(type);
    rec.keyBytes = std::move(keyCopy);
    rec.valueBytes = std::move(valueCopy);

    void* p = nullptr;
    // Ownership arises only for zhPFR with a full 8-byte value; every other write ends in the last
    // branch and lets go of the old pointer.
    const bool ownedPointer = type == zhPFR && valueLength == 8;
    if (ownedPointer) std::memcpy(&p, rec.valueBytes.data(), 8);
    // Without this case, putting the same pointer twice would free it in release() and then store
    // the dead address.
    if (ownedPointer && p != nullptr && p == rec.owned) {
        // Storing the pointer this entry already owns: keep it alive.
    } else if (ownedPointer && ownership == Ownership::Adopt) {
        adopt(rec, p);
    } else if (ownedPointer && ownership == Ownership::Share && shareFrom && shareFrom->owned == p && p) {
        // Reached only if the source record really owns p. A pointer that the source merely holds,
        // such as one read from a packed block, falls through to the last branch and stays
        // unowned.
        rec.release();
        rec.owned = p;
        rec.deleter = shareFrom->deleter;
    } else {
        rec.release();
    }
    // Overwriting leaves both counts equal, so the rebuild is paid for only when a key was added.
    if (impl->records.size() != orderedKeys.size()) rebuildOrderedKeys();
}

// Passes Adopt, so a zhPFR value hands its pointer to the table, which will call free() on it. For
// other types the choice has no effect.
void HashTable::bputB(const void* key, int keyLength, const void* value, int valueLength, int type, int flags,
                      bool alreadyLocked) {
    store(key, keyLength, value, valueLength, type, flags, alreadyLocked, Ownership::Adopt, nullptr);
}

// A null value removes the entry.
void HashTable::putS(const char* key, const char* value, int valueLength) {
    bputB(key, -1, value, valueLength, zhSTR);
}
// The setters below may pass the address of their own argument because store copies the bytes
// before it returns.
void HashTable::putI(const char* key, std::int32_t value) { bputB(key, -1, &value, 4, zhS32); }
void HashTable::putU(const char* key, std::uint32_t value) { bputB(key, -1, &value, 4, zhU32); }
void HashTable::putL(const char* key, std::int64_t value) { bputB(key, -1, &value, 8, zhS64); }
void HashTable::putF(const char* key, float value) { bputB(key, -1, &value, 4, zhFLT); }
void HashTable::putD(const char* key, double value) { bputB(key, -1, &value, 8, zhDBL); }
void HashTable::putB(const char* key, const void* bytes, int length) { bputB(key, -1, bytes, length, zhBIN); }
void HashTable::putP(const char* key, void* ptr, int owned, int removeOnNull) {
    bputP(key, -1, ptr, owned, removeOnNull);
}
// The null value is what makes store remove the entry.
void HashTable::del(const void* key, int keyLength) { bputB(key, keyLength, nullptr, 0); }
void HashTable::bputS(const void* key, int keyLength, const char* value, int valueLength) {
    bputB(key, keyLength, value, valueLength, zhSTR);
}
void HashTable::bputI(const void* key, int keyLength, std::int32_t value) { bputB(key, keyLength, &value, 4, zhS32); }
void HashTable::bputU(const void* key, int keyLength, std::uint32_t value) { bputB(key, keyLength, &value, 4, zhU32); }
void HashTable::bputL(const void* key, int keyLength, std::int64_t value) { bputB(key, keyLength, &value, 8, zhS64); }
void HashTable::bputF(const void* key, int keyLength, float value) { bputB(key, keyLength, &value, 4, zhFLT); }
void HashTable::bputD(const void* key, int keyLength, double value) { bputB(key, keyLength, &value, 8, zhDBL); }

void HashTable::bputP(const void* key, int keyLength, void* ptr, int owned, int removeOnNull) {
    Guard g(*impl, false);
    // A null pointer removes the entry only on request; otherwise 8 zero bytes are stored and the
    // key exists with a null value.
    if (!ptr && removeOnNull) {
        del(key, keyLength);
        return;
    }
    // Takes the address of ptr, since the value to store is the pointer itself and not what it
    // points at.
    bputB(key, keyLength, &ptr, 8, owned ? zhPFR : zhPTR, 0, true);
}

// Returns the place of the stored copy, for writing in place. It holds until this entry is written
// again or removed; other insertions do not move it, as an unordered_map keeps its elements where
// they are.
void* HashTable::bputBPtr(const void* key, int keyLength, const void* value, int valueLength, int type, int flags) {
    Guard g(*impl, false);
    bputB(key, keyLength, value, valueLength, type, flags, true);
    HashRecord* rec = find(key, keyLength);
    if (!rec || !value) return nullptr;
    return rec->valueBytes.empty() ? nullptr : rec->valueBytes.data();
}

// ---------------------------------------------------------------- readers

HashRecord* HashTable::find(const void* key, int keyLength) {
    if (!normalizeLength(key, keyLength)) return nullptr;
    auto it = impl->records.find(Impl::makeKey(key, keyLength));
    return it == impl->records.end() ? nullptr : &it->second;
}

// The guard ends with the return, so a caller that works on the record while other threads write
// must hold lock() itself.
HashRecord* HashTable::lookup(const void* key, int keyLength, bool alreadyLocked) {
    Guard g(*impl, alreadyLocked);
    return find(key, keyLength);
}

const void* HashTable::bgetb(const void* key, int keyLength, int* outValueLength, int* outType, bool touch,
                             void* copyBuffer, int* copySize, bool alreadyLocked) {
    Guard g(*impl, alreadyLocked);
    HashRecord* rec = find(key, keyLength);
    // For an absent key the length is set to 0, but the type and the copy size are left as the
    // caller had them.
    if (!rec) {
        if (outValueLength) *outValueLength = 0;
        return nullptr;
    }
    // Marks the entry up front, because the table cannot notice what the caller later writes
    // through the record's bytes.
    if (touch) {
        rec->flags |= kChangedFlag;
        impl->changed = true;
    }
    if (outType) *outType = rec->type;
    const int stored = static_cast<int>(rec->valueBytes.size());
    if (outValueLength) {
        // A text's NUL is not counted.
        const bool terminated = stored > 0 && rec->valueBytes.back() == 0;
        *outValueLength = rec->type == zhSTR && terminated ? stored - 1 : stored;
    }
    if (copyBuffer && copySize) {
        // copySize brings the capacity in and takes the full stored size out, NUL included: with a
        // capacity of 4 and 10 stored bytes, 4 are copied and 10 is reported. A negative capacity
        // copies nothing.
        const int n = std::max(0, std::min(*copySize, stored));
        if (n > 0) std::memcpy(copyBuffer, rec->valueBytes.data(), static_cast<std::size_t>(n));
        *copySize = stored;
        return copyBuffer;
    }
    return bytesOf(rec->valueBytes);
}

// The stored text, or a terminated copy in the scratch buffer when the
// stored bytes lack their NUL (possible for blocks read from files).
const char* HashTable::textOf(const HashRecord& rec) {
    // A pointer into the record lasts as long as the value, but one into scratch only until a
    // later call reuses that buffer.
    const auto& b = rec.valueBytes;
    if (!b.empty() && b.back() == 0) return reinterpret_cast<const char*>(b.data());
    scratch.assign(b.begin(), b.end());
    return scratch.c_str();
}

const char* HashTable::getS(const char* key, const char* dflt, char* copyBuffer, int* copySize, bool alreadyLocked) {
    Guard g(*impl, alreadyLocked);
    scratch.clear();
    const char* result = dflt;
    if (HashRecord* rec = find(key, -1)) {
        if (rec->type == zhSTR) {
            result = textOf(*rec);
        } else {
            const Decoded v = decode(*rec);
            // A number of the wrong length leaves the default in place, while a blob or pointer
            // decodes as opaque and gives an empty text, not the default.
            if (v.ok) {
                scratch = toText(v);
                result = scratch.c_str();
            }
        }
    }
    // The capacity includes the terminator: "hello" with a capacity of 4 copies "hel" and reports
    // 6, the size needed. The default is copied in the same way, and a capacity of 0 returns the
    // pointer without copying.
    if (result && copyBuffer && copySize && *copySize > 0) {
        const std::size_t len = std::strlen(result);
        const std::size_t n = std::min(len, static_cast<std::size_t>(*copySize - 1));
        // memmove allows the result to overlap the buffer, for instance when the caller passes its
        // buffer as the default too.
        std::memmove(copyBuffer, result, n);
        copyBuffer[n] = 0;
        *copySize = static_cast<int>(len + 1);
        return copyBuffer;
    }
    return result;
}

// The caller must already hold the table's lock, as none is taken here.
const char* HashTable::getSLocked(const char* key, const char* dflt) { return getS(key, dflt, nullptr, nullptr, true); }

// The default covers an absent key and a number of the wrong length. A blob or pointer does not
// count as missing and gives 0.
template <typename T>
T HashTable::convertedNumber(const char* key, T dflt) {
    Guard g(*impl, false);
    scratch.clear();
    HashRecord* rec = find(key, -1);
    if (!rec) return dflt;
    const Decoded v = decode(*rec);
    return v.ok ? convertTo<T>(v) : dflt;
}

template <typename T>
T HashTable::strictNumber(const void* key, int keyLength, T dflt, int type) {
    Guard g(*impl, false);
    HashRecord* rec = find(key, keyLength);
    if (!rec || rec->type != type || rec->valueBytes.size() != sizeof(T)) return dflt;
    return loadAs<T>(rec->valueBytes);
}

// With a text key the upper-case getters convert and the lower-case ones insist on the stored
// type.
std::int32_t HashTable::getI(const char* key, std::int32_t dflt) { return convertedNumber(key, dflt); }
std::uint32_t HashTable::getU(const char* key, std::uint32_t dflt) { return convertedNumber(key, dflt); }
std::int64_t HashTable::getL(const char* key, std::int64_t dflt) { return convertedNumber(key, dflt); }
float HashTable::getF(const char* key, float dflt) { return convertedNumber(key, dflt); }
double HashTable::getD(const char* key, double dflt) { return convertedNumber(key, dflt); }
std::int32_t HashTable::geti(const char* key, std::int32_t dflt) { return strictNumber(key, -1, dflt, zhS32); }
std::uint32_t HashTable::getu(const char* key, std::uint32_t dflt) { return strictNumber(key, -1, dflt, zhU32); }
std::int64_t HashTable::getl(const char* key, std::int64_t dflt) { return strictNumber(key, -1, dflt, zhS64); }
float HashTable::getf(const char* key, float dflt) { return strictNumber(key, -1, dflt, zhFLT); }
double HashTable::getd(const char* key, double dflt) { return strictNumber(key, -1, dflt, zhDBL); }
// Among the getters that take a key length both spellings are strict, so bgetI does not convert as
// getI does.
std::int32_t HashTable::bgetI(const void* key, int keyLength, std::int32_t dflt) {
    return strictNumber(key, keyLength, dflt, zhS32);
}
std::int32_t HashTable::bgeti(const void* key, int keyLength, std::int32_t dflt) { return bgetI(key, keyLength, dflt); }
std::uint32_t HashTable::bgetU(const void* key, int keyLength, std::uint32_t dflt) {
    return strictNumber(key, keyLength, dflt, zhU32);
}
std::uint32_t HashTable::bgetu(const void* key, int keyLength, std::uint32_t dflt) {
    return bgetU(key, keyLength, dflt);
}
std::int64_t HashTable::bgetL(const void* key, int keyLength, std::int64_t dflt) {
    return strictNumber(key, keyLength, dflt, zhS64);
}
std::int64_t HashTable::bgetl(const void* key, int keyLength, std::int64_t dflt) { return bgetL(key, keyLength, dflt); }
float HashTable::bgetF(const void* key, int keyLength, float dflt) { return strictNumber(key, keyLength, dflt, zhFLT); }
float HashTable::bgetf(const void* key, int keyLength, float dflt) { return bgetF(key, keyLength, dflt); }
double HashTable::bgetD(const void* key, int keyLength, double dflt) {
    return strictNumber(key, keyLength, dflt, zhDBL);
}
double HashTable::bgetd(const void* key, int keyLength, double dflt) { return bgetD(key, keyLength, dflt); }

// Accepts owned and unowned pointers alike. Reading one does not transfer ownership, so the caller
// must not free an owned pointer, and it dies with its entry.
void* HashTable::bgetp(const void* key, int keyLength, void* dflt) {
    Guard g(*impl, false);
    HashRecord* rec = find(key, keyLength);
    if (!rec || (rec->type != zhPTR && rec->type != zhPFR) || rec->valueBytes.size() != 8) return dflt;
    return loadAs<void*>(rec->valueBytes);
}

void* HashTable::getp(const char* key, void* dflt) { return bgetp(key, -1, dflt); }
// Locks once more, which the recursive mutex allows to a thread that already holds it.
void* HashTable::getpLocked(const char* key, void* dflt) { return bgetp(key, -1, dflt); }

// An empty value still gives a non-null pointer, which tells it apart from an absent key with a
// null default.
const void* HashTable::getb(const char* key, const void* dflt) {
    Guard g(*impl, false);
    HashRecord* rec = find(key, -1);
    return rec ? bytesOf(rec->valueBytes) : dflt;
}

const char* HashTable::bgetS(const void* key, int keyLength, const char* dflt) {
    Guard g(*impl, false);
    HashRecord* rec = find(key, keyLength);
    if (!rec) return dflt;
    if (rec->type == zhSTR) return textOf(*rec);
    // Unlike getS, this hands out the raw bytes of a value that is not text, without turning it
    // into text.
    return reinterpret_cast<const char*>(bytesOf(rec->valueBytes));
}

bool HashTable::has(const void* key, int keyLength) { return lookup(key, keyLength) != nullptr; }

int HashTable::getType(const void* key, int keyLength) {
    Guard g(*impl, false);
    HashRecord* rec = find(key, keyLength);
    // 0 stands for an absent key.
    return rec ? rec->type : 0;
}

// Compares the converted text, so a zhS32 entry of 5 equals "5". The lock is held through the
// comparison because the value may lie in the record or in scratch, and scratch may be overwritten
// by the call.
bool HashTable::isS(const char* key, const char* text) {
    if (!text) return false;
    Guard g(*impl, false);
    const char* value = getS(key, nullptr, nullptr, nullptr, true);
    return value && std::strcmp(value, text) == 0;
}

// Invalidates texts that earlier calls returned out of scratch.
void HashTable::clearLast() { scratch.clear(); }

// ---------------------------------------------------------------- touch

void* HashTable::touch(const void* key, int keyLength, int type) {
    if (!normalizeLength(key, keyLength)) return nullptr;
    Guard g(*impl, false);
    HashRecord* rec = find(key, keyLength);
    // The caller will write through the pointer as this type, so the size must be right, and text
    // must end in a NUL.
    const bool fits = rec && rec->type == type &&
                      (type == zhSTR ? !rec->valueBytes.empty() && rec->valueBytes.back() == 0
                                     : static_cast<int>(rec->valueBytes.size()) == widthOf(type));
    if (fits) {
        // Set now, since the write itself happens later and outside the table.
        rec->flags |= kChangedFlag;
        impl->changed = true;
        return rec->valueBytes.data();
    }
    // Absent, or holding a value the caller could not write through as this
    // type: store the (converted) value of the requested type.
    std::uint8_t number[8] = {};
    // Declared out here because value may point into it until bputB has copied the bytes.
    std::string text;
    const void* value = number;
    int length = widthOf(type);
    if (rec) {
        const Decoded v = decode(*rec);
        // An absent key or an undecodable number keeps the zeros, so the entry starts as 0, or as
        // an empty text for zhSTR. A text entry "12" touched as zhS32 is replaced by the 4-byte
        // integer 12.
        if (v.ok) {
            switch (type) {
                case zhS32: { auto x = toInt32(v); std::memcpy(number, &x, 4); break; }
                case zhU32: { auto x = toUInt32(v); std::memcpy(number, &x, 4); break; }
                case zhS64: { auto x = toInt64(v); std::memcpy(number, &x, 8); break; }
                case zhFLT: { auto x = toFloat(v); std::memcpy(number, &x, 4); break; }
                case zhDBL: { auto x = toDouble(v); std::memcpy(number, &x, 8); break; }
                default: text = toText(v); break;
            }
        }
    }
    if (type == zhSTR) {
        value = text.c_str();
        length = static_cast<int>(text.size()) + 1;
    }
    bputB(key, keyLength, value, length, type, 0, true);
    // Looked up again, because the record may be new and its byte vector has been replaced. The
    // pointer is good until the value is next stored or removed, and writes must stay within its
    // present size.
    return find(key, keyLength)->valueBytes.data();
}

void* HashTable::touchS(const void* key, int keyLength) { return touch(key, keyLength, zhSTR); }
void* HashTable::touchI(const void* key, int keyLength) { return touch(key, keyLength, zhS32); }
void* HashTable::touchU(const void* key, int keyLength) { return touch(key, keyLength, zhU32); }
void* HashTable::touchL(const void* key, int keyLength) { return touch(key, keyLength, zhS64); }
void* HashTable::touchF(const void* key, int keyLength) { return touch(key, keyLength, zhFLT); }
void* HashTable::touchD(const void* key, int keyLength) { return touch(key, keyLength, zhDBL); }

// ---------------------------------------------------------------- by index

HashRecord* HashTable::recordAt(int index) {
    if (index < 0 || index >= static_cast<int>(orderedKeys.size())) return nullptr;
    auto it = impl->records.find(orderedKeys[static_cast<std::size_t>(index)]);
    return it == impl->records.end() ? nullptr : &it->second;
}

// Gives the key as it was last stored, so the length counts a NUL if the caller's key had one,
// unlike the lookup key.
const void* HashTable::getKey(int index, int* outLength, bool alreadyLocked) {
    Guard g(*impl, alreadyLocked);
    HashRecord* rec = recordAt(index);
    if (outLength) *outLength = rec ? static_cast<int>(rec->keyBytes.size()) : 0;
    return rec ? bytesOf(rec->keyBytes) : nullptr;
}

// The length is the full stored size: a text "abc" reports 4 here but 3 through bgetb.
const void* HashTable::getValb(int index, int* outLength, bool alreadyLocked) {
    Guard g(*impl, alreadyLocked);
    HashRecord* rec = recordAt(index);
    if (outLength) *outLength = rec ? static_cast<int>(rec->valueBytes.size()) : 0;
    return rec ? bytesOf(rec->valueBytes) : nullptr;
}

int HashTable::getFlags(int index) {
    Guard g(*impl, false);
    HashRecord* rec = recordAt(index);
    return rec ? rec->flags : 0;
}

int HashTable::getType(int index, bool alreadyLocked) {
    Guard g(*impl, alreadyLocked);
    HashRecord* rec = recordAt(index);
    return rec ? rec->type : 0;
}

const char* HashTable::getValS(int index) {
    Guard g(*impl, false);
    HashRecord* rec = recordAt(index);
    if (!rec) return nullptr;
    if (rec->type == zhSTR) return textOf(*rec);
    return reinterpret_cast<const char*>(bytesOf(rec->valueBytes));
}

// Compares only the size, not the type, so check getType first: a zhS32 of 1065353216 read as a
// float gives 1.0, the same bits. A bad index gives zero.
template <typename T>
T HashTable::indexNumber(int index) {
    Guard g(*impl, false);
    HashRecord* rec = recordAt(index);
    if (!rec || rec->valueBytes.size() != sizeof(T)) return T{};
    return loadAs<T>(rec->valueBytes);
}

std::int32_t HashTable::getValI(int index) { return indexNumber<std::int32_t>(index); }
std::uint32_t HashTable::getValU(int index) { return indexNumber<std::uint32_t>(index); }
float HashTable::getValF(int index) { return indexNumber<float>(index); }
double HashTable::getValD(int index) { return indexNumber<double>(index); }
void* HashTable::getValp(int index) { return indexNumber<void*>(index); }

// ---------------------------------------------------------------- changed flags

bool HashTable::hasChanged() const { return impl->changed; }

bool HashTable::hasChanged(int index) {
    Guard g(*impl, false);
    HashRecord* rec = recordAt(index);
    return rec && (rec->flags & kChangedFlag);
}

bool HashTable::hasChanged(const void* key, int keyLength) {
    Guard g(*impl, false);
    HashRecord* rec = find(key, keyLength);
    return rec && (rec->flags & kChangedFlag);
}

// Marks the entry alone; the flag of the whole table stays as it was.
void HashTable::setChanged(int index) {
    Guard g(*impl, false);
    if (HashRecord* rec = recordAt(index)) rec->flags |= kChangedFlag;
}

void HashTable::setChanged(const void* key, int keyLength) {
    Guard g(*impl, false);
    if (HashRecord* rec = find(key, keyLength)) rec->flags |= kChangedFlag;
}

void HashTable::clearChanged(int index) {
    Guard g(*impl, false);
    // The complement is computed as an int, and the cast brings it back to the 16 bits of the
    // flags, leaving the other bits as they are.
    if (HashRecord* rec = recordAt(index)) rec->flags &= static_cast<std::uint16_t>(~kChangedFlag);
}

void HashTable::clearChanged(const void* key, int keyLength) {
    Guard g(*impl, false);
    if (HashRecord* rec = find(key, keyLength)) rec->flags &= static_cast<std::uint16_t>(~kChangedFlag);
}

// Resets both levels together, the bit in each record and the flag of the table.
void HashTable::clearChangedAll() {
    Guard g(*impl, false);
    for (auto& entry : impl->records) entry.second.flags &= static_cast<std::uint16_t>(~kChangedFlag);
    impl->changed = false;
}

// ---------------------------------------------------------------- text form

void HashTable::putEncoded(const char* text) {
    if (!text || !*text) return;
    Guard g(*impl, false);
    const std::size_t len = std::strlen(text);
    std::string key;
    std::string value;
    std::string* token = &key;
    bool readingKey = true;
    int state = 1;
    std::size_t i = 0;
    // Captures the token pointer by reference, so characters go to key or value, whichever is
    // current. Characters beyond the limit are dropped while the scan continues.
    auto append = [&token](char c) {
        if (token->size() < kTextLimit) token->push_back(c);
    };
    // The text's NUL at index len is a character of the scan too.
    while (i <= len) {
        const char c = text[i];
        switch (state) {
            case 1:  // start of a pair
                token = &key;
                key.clear();
                readingKey = true;
                state = 2;
                break;
            case 2:  // skip blanks
                if (c == ' ') {
                    ++i;
                } else if (c == '\'') {
                    ++i;
                    state = 3;
                } else {
                    state = 4;
                }
                break;
            case 3:  // quoted token
                // A quoted token ends only at its closing quote, so one left open runs to the end
                // of the text and its pair is not stored. A backslash takes the next character
                // literally.
                if (c == '\'') {
                    ++i;
                    state = 5;
                } else if (c == '\\') {
                    if (i + 1 <= len) append(text[i + 1]);
                    i += 2;
                } else {
                    append(c);
                    ++i;
                }
                break;
            case 4:  // bare token
                // The final NUL ends a bare token, which is how the last value of the text gets
                // stored. An equals sign ends only a key, so a=x=y stores "x=y" under a.
                if (c == ' ' || c == 0 || (readingKey && c == '=')) {
                    state = 5;
                } else {
                    append(c);
                    ++i;
                }
                break;
            case 5:  // token done
                if (readingKey) {
                    state = 6;
                    token = &value;
                    value.clear();
                    readingKey = false;
                } else {
                    // The lengths include the NUL that c_str() supplies, so the stored bytes are
                    // terminated like those of putS.
                    bputB(key.c_str(), static_cast<int>(key.size()) + 1, value.c_str(),
                          static_cast<int>(value.size()) + 1, zhSTR, 0, true);
                    state = 1;
                }
                break;
            case 6:  // skip to the equals sign
                // Everything between the key and the equals sign is skipped. After the last pair
                // the scan ends here too: the NUL yields an empty key, no equals sign follows, and
                // nothing is stored.
                if (c == '=') state = 2;
                ++i;
                break;
        }
    }
}

void HashTable::dump(int print) {
    if (!print) return;
    Guard g(*impl, false);
    for (int i = 0; i < size(); ++i) {
        HashRecord* rec = recordAt(i);
        if (!rec || rec->keyBytes.empty()) continue;
        const auto& k = rec->keyBytes;
        // The key is cut at its first NUL because it may have been stored with one or without.
        const std::string keyText(k.begin(), std::find(k.begin(), k.end(), std::uint8_t{0}));
        const std::string valueText = rec->type == zhSTR ? std::string(textOf(*rec)) : std::string("(binary)");
        std::printf("%s = %s\n", keyText.c_str(), valueText.c_str());
    }
}

char* HashTable::dumpToString(int) { return new char[1]{0}; }

// ---------------------------------------------------------------- walk

HashWalk::HashWalk(HashTable& t) : table(&t) {}

// Steps before it reads, so a loop of the form while (next()) visits each entry. The lock covers
// one step only, and key and value point into the table: hold lock() around the whole walk if
// others may write, and do not insert or remove during it.
bool HashWalk::next() {
    Guard g(*table->impl, false);
    for (++index; index < table->size(); ++index) {
        HashRecord* rec = table->recordAt(index);
        if (!rec || rec->keyBytes.empty()) continue;
        key = rec->keyBytes.data();
        keyLength = static_cast<std::int32_t>(rec->keyBytes.size());
        value = bytesOf(rec->valueBytes);
        valueLength = static_cast<std::int32_t>(rec->valueBytes.size());
        flags = rec->flags;
        type = rec->type;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- packed form

std::vector<std::uint8_t> pack(HashTable& table) {
    // One lock spans the whole loop, so the block shows a single state of the table. Type, key and
    // value are written; the flags are not.
    Guard g(*table.impl, false);
    packed::Writer writer;
    for (int i = 0; i < table.size(); ++i) {
        const HashRecord* rec = table.recordAt(i);
        if (!rec) continue;
        // The 16-bit code widened with its sign.
        writer.add(static_cast<std::int16_t>(rec->type), rec->keyBytes.data(), rec->keyBytes.size(),
                   bytesOf(rec->valueBytes), rec->valueBytes.size());
    }
    return writer.finish();
}

// Entries of type zhPFR are stored with their 8 bytes but never owned: a
// pointer read from bytes was not allocated by this process's table, so it
// is never freed. Blocks holding a type code outside 1..9 are refused, since
// a table stores no other codes.
int unpack(const void* block, std::size_t size, HashTable& table) {
    // Parsing and type checks come before the first store, so a refused block leaves the table as
    // it was. An accepted one is merged over the existing entries.
    packed::ReadError error = packed::ReadError::None;
    std::optional<packed::Block> parsed = packed::read(block, size, &error);
    if (!parsed) {
        spdlog::warn("packed table refused: {}", packed::readErrorText(error));
        return 0;
    }
    if (packed::checkTypes(*parsed, false) != packed::ReadError::None) {
        const auto bad = std::find_if(parsed->entries.begin(), parsed->entries.end(),
                                      [](const packed::Entry& e) { return e.type < zhBIN || e.type > zhPFR; });
        spdlog::warn("packed table refused: unknown value type {}", bad->type);
        return 0;
    }
    Guard g(*table.impl, false);
    for (const auto& e : parsed->entries) {
        // Keep means that no pointer from the block is ever adopted. store adds the changed bit to
        // the flags of 0, so entries read this way count as changed.
        table.store(bytesOf(e.key), static_cast<int>(e.key.size()), bytesOf(e.value), static_cast<int>(e.value.size()),
                    e.type, 0, true, HashTable::Ownership::Keep, nullptr);
    }
    // The size is the success value, 0 being kept for a refused block.
    return parsed->totalSize;
}

// Writes a 4-byte length in the machine's own byte order, followed by the packed block that load
// expects.
bool save(HashTable& table, std::FILE* file) {
    if (!file) return false;
    const std::vector<std::uint8_t> block = pack(table);
    const auto length = static_cast<std::int32_t>(block.size());
    return std::fwrite(&length, 4, 1, file) == 1 && std::fwrite(block.data(), 1, block.size(), file) == block.size();
}

// Needs a seekable file, since it looks 12 bytes ahead and then goes back to read the length
// properly.
bool load(std::FILE* file, HashTable& table) {
    if (!file) return false;
    unsigned char head[12];
    if (std::fread(head, 1, 12, file) != 12) return false;
    // Bytes 8 to 11 of the head are bytes 4 to 7 of the block, after the 4 bytes of the length. A
    // nonzero number there makes the length be read with its bytes swapped.
    const bool swap = xcore::int32At(head + 8, false) != 0;
    if (std::fseek(file, -12, SEEK_CUR) != 0) return false;
    std::int32_t length = 0;
    if (xcore::freadEndian(&length, 4, 1, file, swap ? 1 : 0) != 1) return false;
    // Also turns away zero and negative lengths, which would become huge once cast to size_t.
    if (length <= 15) return false;
    // Grow the buffer with what the file really holds, so a corrupt length
    // cannot demand a huge allocation.
    std::vector<std::uint8_t> block;
    try {
        if (!xcore::freadGrowing(file, block, static_cast<std::size_t>(length))) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return unpack(block, table) != 0;
}

// Follows the same layout as the file version, but the block is parsed where it lies in memory,
// without a copy.
bool load(xcore::MemCursor& cursor, HashTable& table) {
    if (cursor.remaining() < 12) {
        // Moving to the end and setting failed shows the caller that the data ran out, as opposed
        // to a block that was refused.
        cursor.pos = cursor.size;
        cursor.failed = true;
        return false;
    }
    const auto* head = reinterpret_cast<const unsigned char*>(cursor.data + cursor.pos);
    const bool swap = xcore::int32At(head + 8, false) != 0;
    std::int32_t length = 0;
    xcore::readEndian(cursor, &length, 4, 1, swap ? 1 : 0);
    if (length <= 15) return false;
    // Checked before the block pointer is used, so a length larger than the data cannot lead past
    // its end.
    if (cursor.remaining() < static_cast<std::size_t>(length)) {
        cursor.pos = cursor.size;
        cursor.failed = true;
        return false;
    }
    const void* block = cursor.data + cursor.pos;
    // Advanced before unpacking, so even after a refused block the cursor stands at whatever
    // follows it.
    cursor.pos += static_cast<std::size_t>(length);
    return unpack(block, static_cast<std::size_t>(length), table) != 0;
}

}  // namespace v2
