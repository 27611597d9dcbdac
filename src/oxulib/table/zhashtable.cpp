// ZHashTable storage: record blocks, slots, probing, growth, the one writer
// and the one reader, slot access and thread-safe mode.
#include "oxulib/table/zhashtable.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "oxulib/debug/zassert.h"
#include "oxulib/table/zhashtable_internal.h"
#include "oxulib/table/zhashtable_write_observer.h"
#include "primitives/lookup2.h"

// Pooled records stay in their block after they are dropped: under the
// address sanitizer they are poisoned so that a late read is still caught.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
// Without the sanitizer the arguments are still evaluated but have no effect.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace zhash {

namespace {

// Owned pointers shared by copies of a table: the extra holders of each
// pointer, so that only the last holder frees it.
struct SharedOwners {
    std::mutex mutex;
    // Counts holders beyond the first. A pointer that is not in the map has exactly one holder.
    std::unordered_map<void*, int> extra;
};

SharedOwners& sharedOwners() {
    static SharedOwners* owners = new SharedOwners;  // outlives every static table
    return *owners;
}

// The one observer of every table's stores, if any.
std::atomic<ZHashWriteObserver> writeObserver{nullptr};

}  // namespace

// Adds one holder. After two calls the count is 2: two releases bring it to 0 and erase the entry,
// and the third frees the pointer.
void sharePointer(void* p) {
    if (!p) return;
    SharedOwners& o = sharedOwners();
    std::lock_guard<std::mutex> g(o.mutex);
    ++o.extra[p];
}

void releasePointer(void* p) {
    if (!p) return;
    {
        SharedOwners& o = sharedOwners();
        std::lock_guard<std::mutex> g(o.mutex);
        auto it = o.extra.find(p);
        if (it != o.extra.end()) {
            // Erasing at 0 returns the pointer to the single-holder state, so the next release
            // frees it.
            if (--it->second == 0) o.extra.erase(it);
            return;
        }
    }
    // Reached only when no extra holder was recorded. The pointer must come from malloc, and the
    // mutex is already released here.
    std::free(p);
}

// Does nothing unless the record owns a pointer-sized zhPFR value. Clearing the bytes and the mark
// makes a second call harmless, which matters because tombstones pass through freeRecords again.
void releasePayload(ZHashRecord* r) {
    if (r->type != zhPFR || !r->ownsPayload || r->valLen != static_cast<int>(sizeof(void*))) return;
    void* p;
    std::memcpy(&p, r->val(), sizeof p);
    releasePointer(p);
    std::memset(r->val(), 0, sizeof p);
    r->ownsPayload = 0;
}

// A length of -1 means a C text counted with its terminator, so "abc" gives 4. Such a key differs
// from the same letters stored with length 3.
int resolveLength(const void* bytes, int length) {
    if (length != -1) return length;
    return bytes ? static_cast<int>(std::strlen(static_cast<const char*>(bytes))) + 1 : 0;
}

// The key area is rounded up to a multiple of 16, so 5 key bytes take 16 and 17 take 32. The extra
// byte holds the terminator behind the value.
std::size_t recordBytes(int keyLen, int valLen) {
    const std::size_t keyArea = (static_cast<std::size_t>(keyLen) + 15) & ~std::size_t{15};
    return sizeof(ZHashRecord) + keyArea + static_cast<std::size_t>(valLen) + 1;
}

ZHashRecord* makeRecord(const void* key, int keyLen, const void* val, int valLen, int type, int flags) {
    return fillRecord(std::malloc(recordBytes(keyLen, valLen)), key, keyLen, val, valLen, type, flags);
}

// The block must hold at least recordBytes(keyLen, valLen) bytes. With a null val the value bytes
// are left unset.
ZHashRecord* fillRecord(void* block, const void* key, int keyLen, const void* val, int valLen, int type,
                        int flags) {
    const std::size_t keyArea = (static_cast<std::size_t>(keyLen) + 15) & ~std::size_t{15};
    auto* r = static_cast<ZHashRecord*>(block);
    ZASSERT(r != nullptr);
    r->flags = static_cast<std::uint16_t>(flags);
    r->type = static_cast<std::int16_t>(type);
    r->keyLen = keyLen;
    r->valLen = valLen;
    // A new record owns nothing; store sets the mark afterwards.
    r->ownsPayload = 0;
    char* k = r->key();
    if (keyLen > 0) std::memcpy(k, key, keyLen);
    std::memset(k + keyLen, 0, keyArea - keyLen);
    if (valLen > 0 && val) std::memcpy(r->val(), val, valLen);
    // Lets any value be read as a C text, even when its stored length has no terminator.
    r->val()[valLen] = 0;
    return r;
}

}  // namespace zhash

using namespace zhash;

namespace {

// Holds the table's mutex for a scope when the table is thread-safe and the caller does not hold it.
struct Locker : std::unique_lock<PMutex> {
    // An empty unique_lock releases nothing at the end of the scope. The mutex is not recursive,
    // so a caller that holds it must pass alreadyLocked or the thread blocks on itself.
    Locker(ZHashTable& t, int alreadyLocked)
        : unique_lock(t.threadSafe && !alreadyLocked ? unique_lock(*t.mutex) : unique_lock()) {}
};

// The start slot: the hash modulo the slot count (a mask for the usual
// power-of-two counts, which gives the same slot).
inline int startSlot(unsigned int h, int size) {
    // Hash 77 starts at slot 13 of 64 (77 & 63) and at slot 29 of 48 (77 % 48).
    const auto n = static_cast<unsigned int>(size);
    return static_cast<int>((n & (n - 1)) == 0 ? (h & (n - 1)) : (h % n));
}

}  // namespace

// ---------------------------------------------------------------- life cycle

void zHashTableSetWriteObserver(ZHashWriteObserver observer) { zhash::writeObserver.store(observer); }

ZHashTable::ZHashTable(int initialSize_) {
    ZASSERT(initialSize_ > 0);
    initialSize = initialSize_;
    // The -1 keeps the initialSize set just above.
    clear(-1, 1);
}

// Fills a fresh table through store, so slot positions may differ from the source. Thread-safe
// mode and pool size are not taken over.
ZHashTable::ZHashTable(const ZHashTable& copy) : ZHashTable(64) { copyFrom(copy); }

ZHashTable::~ZHashTable() {
    // The buffer in last is not guarded by the mutex, so a thread-safe table must not have one.
    ZASSERT(!threadSafe || last == nullptr);
    std::free(last);
    freeRecords();
    delete mutex;
}

void ZHashTable::freeRecords() {
    if (!records) return;
    for (int i = 0; i < size; ++i) {
        if (ZHashRecord* r = records[i]) {
            // The payload goes first, because its pointer is stored inside the record that is
            // dropped next.
            releasePayload(r);
            dropRecord(r);
        }
    }
    std::free(records);
    records = nullptr;
    // The hashes lie in the same block as records, so freeing records has freed them too.
    hashes_ = nullptr;
    if (pool_) {
        // Dropped records were poisoned inside the pool, so the whole block is opened again before
        // it is freed.
        ASAN_UNPOISON_MEMORY_REGION(pool_, static_cast<std::size_t>(poolSize_));
        std::free(pool_);
    }
    pool_ = nullptr;
    // poolSize_ stays, so the next record that fits allocates a new pool.
    poolUsed_ = 0;
}

// Only sets the size; newRecord allocates the block on first use. Has no effect once the pool
// exists. The size is rounded down to a multiple of 16, so 1000 becomes 992.
void ZHashTable::poolRecords(int bytes) {
    if (pool_ || bytes <= 0) return;
    poolSize_ = bytes & ~15;
}

ZHashRecord* ZHashTable::newRecord(const void* key, int keyLen, const void* val, int valLen, int type, int flags) {
    // Rounding each block keeps the start of the next pooled record on a 16-byte boundary.
    const std::size_t bytes = (recordBytes(keyLen, valLen) + 15) & ~std::size_t{15};
    // A record that does not fit goes to malloc, while smaller ones may still use the rest of the
    // pool.
    if (poolSize_ > 0 && bytes <= static_cast<std::size_t>(poolSize_ - poolUsed_)) {
        if (!pool_) pool_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(poolSize_)));
        if (pool_) {
            char* block = pool_ + poolUsed_;
            poolUsed_ += static_cast<int>(bytes);
            return fillRecord(block, key, keyLen, val, valLen, type, flags);
        }
    }
    return makeRecord(key, keyLen, val, valLen, type, flags);
}

// A pooled record's bytes are not used again before the pool goes.
void ZHashTable::dropRecord(ZHashRecord* record) {
    // Compared as integers, since ordering pointers into unrelated blocks is not defined by the
    // language. A record outside the pool came from malloc and is freed singly.
    const auto at = reinterpret_cast<std::uintptr_t>(record);
    const auto start = reinterpret_cast<std::uintptr_t>(pool_);
    if (pool_ && at >= start && at < start + static_cast<std::uintptr_t>(poolSize_)) {
        ASAN_POISON_MEMORY_REGION(record, (recordBytes(record->keyLen, record->valLen) + 15) & ~std::size_t{15});
        return;
    }
    std::free(record);
}

// Takes no lock. A positive n also becomes the size for later clears. With freeRecordsFlag 0 the
// old records are not freed here, and allocateSlots overwrites the pointer to their slots.
void ZHashTable::clear(int n, int freeRecordsFlag) {
    if (freeRecordsFlag) freeRecords();
    if (n > 0) initialSize = n;
    size = initialSize;
    allocateSlots(size);
    numRecords = 0;
    numDeleted = 0;
    changed = 0;
}

void ZHashTable::init(int n) {
    freeLastUnlocked();
    clear(n, 1);
}

void ZHashTable::freeLastUnlocked() {
    if (!last) return;
    std::free(last);
    last = nullptr;
    lastLen = 0;
}

void ZHashTable::clearLast() {
    ZASSERT(!threadSafe);
    freeLastUnlocked();
}

// Merges into this table: equal keys are replaced, and keys missing from the source stay. Uses
// store directly because both locks are held and ownership is decided here.
void ZHashTable::copyFrom(const ZHashTable& source) {
    // Also keeps a thread-safe table from locking its own mutex twice.
    if (&source == this) return;
    Locker mine(*this, 0);
    Locker theirs(const_cast<ZHashTable&>(source), 0);
    for (int i = 0; i < source.size; ++i) {
        ZHashRecord* r = source.liveAt(i);
        if (!r) continue;
        // A copied owned pointer gets one more holder; the last one frees it.
        int owns = 0;
        if (r->type == zhPFR && r->ownsPayload) {
            void* p;
            std::memcpy(&p, r->val(), sizeof p);
            const int slot = findSlot(r->key(), r->keyLen);
            // When the entry already owns this pointer, store hands that hold to the new record.
            // Sharing it again would leave one holder too many, and the pointer would never be
            // freed.
            const bool alreadyHeld = slot >= 0 && records[slot]->type == zhPFR && records[slot]->ownsPayload &&
                                     std::memcmp(records[slot]->val(), r->val(), sizeof p) == 0;
            // A pointer this entry already holds keeps its one hold.
            if (p && !alreadyHeld) sharePointer(p);
            owns = p ? 1 : 0;
        }
        store(r->key(), r->keyLen, r->val(), r->valLen, r->type, r->flags, owns, nullptr);
    }
}

// ---------------------------------------------------------------- probing

unsigned int ZHashTable::hash(const void* key, int keyLen) {
    return xcore::lookup2(key, static_cast<std::size_t>(keyLen), 0);
}

// Empty slots, tombstones and indexes out of range all look the same to callers: null.
ZHashRecord* ZHashTable::liveAt(int i) const {
    if (i < 0 || i >= size) return nullptr;
    ZHashRecord* r = records[i];
    return (r && !(r->flags & zhDELETED)) ? r : nullptr;
}

// Sets `records` and `hashes_` to `count` empty slots in one block.
void ZHashTable::allocateSlots(int count) {
    const auto n = static_cast<std::size_t>(count);
    // Pointers come first because they need the stricter alignment. With 8-byte pointers, 64 slots
    // take 64 * 12 = 768 bytes, and the zeroed memory makes every slot empty.
    void* block = std::calloc(1, n * (sizeof(ZHashRecord*) + sizeof(std::uint32_t)));
    ZASSERT(block != nullptr);
    records = static_cast<ZHashRecord**>(block);
    hashes_ = reinterpret_cast<std::uint32_t*>(records + n);
}

// Linear probing from the start slot, wrapping at the end. Tombstones are passed over, because the
// key may have been stored behind them.
int ZHashTable::findSlot(const void* key, int keyLen) const {
    const unsigned int h = hash(key, keyLen);
    int i = startSlot(h, size);
    for (int n = 0; n < size; ++n) {
        ZHashRecord* r = records[i];
        // Removal leaves a tombstone and not a gap, so an empty slot proves that the key is not
        // further on.
        if (!r) return -1;
        // The stored hash rules out most other keys cheaply, and the length check keeps memcmp
        // within the record's key.
        if (hashes_[i] == h && !(r->flags & zhDELETED) && r->keyLen == keyLen &&
            std::memcmp(r->key(), key, keyLen) == 0)
            return i;
        if (++i == size) i = 0;
    }
    return -1;
}

void ZHashTable::grow() { rebuild(size * 2); }

// Places every live record into a fresh array by the probe rule and frees
// the tombstones.
void ZHashTable::rebuild(int newSize) {
    ZHashRecord** old = records;
    const std::uint32_t* oldHashes = hashes_;
    const int oldSize = size;
    allocateSlots(newSize);
    int moved = 0;
    for (int i = 0; i < oldSize; ++i) {
        ZHashRecord* r = old[i];
        if (!r) continue;
        if (r->flags & zhDELETED) {
            dropRecord(r);
            continue;
        }
        // Uses the stored hash, so keys are not hashed again. Keys are already unique, so the
        // first free slot is right without comparing.
        int j = startSlot(oldHashes[i], newSize);
        while (records[j]) {
            if (++j == newSize) j = 0;
        }
        // Only the record's pointer moves: its address stays valid, but slot indexes from before
        // the rebuild do not.
        records[j] = r;
        hashes_[j] = oldHashes[i];
        ++moved;
    }
    std::free(old);
    size = newSize;
    numRecords = moved;
    numDeleted = 0;
    resetCallback();
}

// Removal: the record becomes a tombstone that keeps its key.
int ZHashTable::remove(const void* key, int keyLen) {
    // Returns 1 when an entry was removed and 0 when the key was not there. The slot stays filled,
    // so probe chains running through it remain whole.
    const int slot = findSlot(key, keyLen);
    if (slot < 0) return 0;
    ZHashRecord* r = records[slot];
    releasePayload(r);
    // A tombstone may stay for long, so a value above 64 bytes is given up by swapping in a record
    // with the key alone. The key is copied before the old record is dropped.
    if (r->valLen > 64) {
        ZHashRecord* shrunk = newRecord(r->key(), r->keyLen, nullptr, 0, r->type, r->flags);
        dropRecord(r);
        r = shrunk;
        records[slot] = r;
    }
    r->valLen = 0;
    // Replaces all flags, so an earlier zhCHANGED is gone as well.
    r->flags = zhDELETED;
    r->type = 0;
    --numRecords;
    ++numDeleted;
    return 1;
}

int ZHashTable::store(const void* key, int keyLen, const void* val, int valLen, int type, int flags, int owns,
                      char** outVal) {
    // Set even when a removal then finds no entry.
    changed = 1;
    // Runs before the change and, on a thread-safe table, while the mutex is held, so an observer
    // must not call a function that locks the same table.
    if (ZHashWriteObserver observer = writeObserver.load(std::memory_order_relaxed)) observer(this, key, keyLen);
    // A null value means removal; the result is then that of remove.
    if (!val) {
        if (outVal) *outVal = nullptr;
        return remove(key, keyLen);
    }
    // With 64 slots, 31 live records double the table, while 48 live records and tombstones
    // together rebuild it at the same size. This comes before probing, since both change the
    // slots. Live records only move, so key and val may point into them.
    if (numRecords >= size / 2 - 1) {
        grow();
    } else if (numRecords + numDeleted >= size - size / 4) {
        rebuild(size);  // live entries stay under half: the same size suffices
    }

    // Built before the old record is released: the value may point into it.
    ZHashRecord* fresh = newRecord(key, keyLen, val, valLen, type, flags);
    fresh->ownsPayload = owns;
    fresh->flags = static_cast<std::uint16_t>(fresh->flags | zhCHANGED);
    // Points into the record, so it holds only until the entry is replaced or removed.
    if (outVal) *outVal = fresh->val();

    const unsigned int h = hash(key, keyLen);
    int i = startSlot(h, size);
    int tomb = -1;
    int empty = -1;
    for (int n = 0; n < size; ++n) {
        ZHashRecord* r = records[i];
        if (!r) {
            empty = i;
            break;
        }
        if (r->flags & zhDELETED) {
            // The probe goes on past a tombstone, because the same key may still be live further
            // along. The last tombstone passed is the one reused.
            tomb = i;
        } else if (hashes_[i] == h && r->keyLen == keyLen && std::memcmp(r->key(), key, keyLen) == 0) {
            // Storing the very pointer this entry already owns keeps it alive.
            const bool samePointer = r->type == zhPFR && r->ownsPayload && type == zhPFR && owns &&
                                     r->valLen == valLen && std::memcmp(r->val(), fresh->val(), valLen) == 0;
            // The hold passes to fresh, so releasePayload below leaves the pointer alone.
            if (samePointer) r->ownsPayload = 0;
            releasePayload(r);
            dropRecord(r);
            records[i] = fresh;
            // A replacement keeps slot, hash and record count; 0 tells the caller that no key was
            // added.
            return 0;
        }
        if (++i == size) i = 0;
    }
    const int slot = tomb >= 0 ? tomb : empty;
    // The load limits above keep free slots in the table, so this is reached only when the counts
    // are wrong.
    if (slot < 0) zAssertFail("total + totalDeleted", __FILE__, __LINE__, __func__);
    if (records[slot]) {
        // A reused tombstone still has its record with the key, which must go before the slot is
        // overwritten.
        dropRecord(records[slot]);
        --numDeleted;
    }
    records[slot] = fresh;
    hashes_[slot] = h;
    ++numRecords;
    return 1;
}

// ---------------------------------------------------------------- writer and reader

int ZHashTable::bputB(const void* key, int keyLen, const void* val, int valLen, int type, int flags,
                      int alreadyLocked) {
    if (!key) return 0;
    keyLen = resolveLength(key, keyLen);
    valLen = val ? resolveLength(val, valLen) : 0;
    ZASSERT(keyLen >= 0 && valLen >= 0);
    Locker g(*this, alreadyLocked);
    // A zhPFR value of pointer size passes to the table, which later frees it. With any other
    // length it is stored as plain bytes.
    return store(key, keyLen, val, valLen, type, flags, type == zhPFR && valLen == static_cast<int>(sizeof(void*)),
                 nullptr);
}

char* ZHashTable::bputBPtr(const void* key, int keyLen, const void* val, int valLen, int type, int flags) {
    // The result points into the table, where another thread could free it once the lock is gone.
    ZASSERT(!threadSafe);
    if (!key) return nullptr;
    keyLen = resolveLength(key, keyLen);
    valLen = val ? resolveLength(val, valLen) : 0;
    ZASSERT(keyLen >= 0 && valLen >= 0);
    char* out = nullptr;
    store(key, keyLen, val, valLen, type, flags, type == zhPFR && valLen == static_cast<int>(sizeof(void*)), &out);
    return out;
}

// With userBuf the value is copied out; without it the result points into the record and holds
// until the entry changes. For a missing key only *outValLen is set, to 0, while outType and
// userBufLen stay untouched.
void* ZHashTable::bgetb(const void* key, int keyLen, int* outValLen, int* outType, int markChanged, void* userBuf,
                        int* userBufLen, int alreadyLocked) {
    if (!key) {
        if (outValLen) *outValLen = 0;
        return nullptr;
    }
    keyLen = resolveLength(key, keyLen);
    Locker g(*this, alreadyLocked);
    const int slot = findSlot(key, keyLen);
    if (slot < 0) {
        if (outValLen) *outValLen = 0;
        return nullptr;
    }
    ZHashRecord* r = records[slot];
    if (markChanged) {
        r->flags = static_cast<std::uint16_t>(r->flags | zhCHANGED);
        changed = 1;
    }
    if (outType) *outType = r->type;
    // A zhSTR value is reported without its terminator: "abc" stored with 4 bytes gives 3, while
    // *userBufLen still receives 4.
    if (outValLen) *outValLen = r->type == zhSTR && r->valLen > 0 ? r->valLen - 1 : r->valLen;
    if (userBuf) {
        ZASSERT(userBufLen != nullptr);
        // Copies no more than fits but reports the full length, so a cut is visible: a 20-byte
        // value and an 8-byte buffer copy 8 and return 20.
        const int n = r->valLen < *userBufLen ? r->valLen : *userBufLen;
        if (n > 0) std::memcpy(userBuf, r->val(), n);
        *userBufLen = r->valLen;
        return userBuf;
    }
    ZASSERT((!threadSafe || alreadyLocked) && "must supply userbuffer for thread-safety!");
    return r->val();
}

int ZHashTable::has(const void* key, int keyLen) {
    if (!key) return 0;
    keyLen = resolveLength(key, keyLen);
    Locker g(*this, 0);
    return findSlot(key, keyLen) >= 0 ? 1 : 0;
}

// The record stays in the table's hands and may be gone after the next store or removal of its
// key.
ZHashRecord* ZHashTable::lookup(const void* key, int keyLen, int alreadyLocked) {
    if (!key) return nullptr;
    keyLen = resolveLength(key, keyLen);
    Locker g(*this, alreadyLocked);
    const int slot = findSlot(key, keyLen);
    return slot >= 0 ? records[slot] : nullptr;
}

// ---------------------------------------------------------------- slots

char* ZHashTable::getKey(int i, int* outKeyLen, int alreadyLocked) {
    // Walking the slots of a thread-safe table needs the lock for the whole walk, since a store in
    // between may move every record.
    ZASSERT(!threadSafe || alreadyLocked);
    ZHashRecord* r = liveAt(i);
    if (outKeyLen) *outKeyLen = r ? r->keyLen : 0;
    return r ? r->key() : nullptr;
}

char* ZHashTable::getValb(int i, int* outValLen, int alreadyLocked) {
    ZASSERT(!threadSafe || alreadyLocked);
    ZHashRecord* r = liveAt(i);
    // The stored length, which counts a text's terminator, unlike the one bgetb reports.
    if (outValLen) *outValLen = r ? r->valLen : 0;
    return r ? r->val() : nullptr;
}

// Unlike the other slot readers this one sees tombstones and returns their zhDELETED; an empty
// slot gives 0.
int ZHashTable::getFlags(int i) {
    if (i < 0 || i >= size || !records[i]) return 0;
    return records[i]->flags;
}

int ZHashTable::getType(int i, int alreadyLocked) {
    ZASSERT(!threadSafe || alreadyLocked);
    ZHashRecord* r = liveAt(i);
    return r ? r->type : 0;
}

// The caller frees each key and then the array. The function locks by itself, so the caller must
// not hold the mutex.
char** ZHashTable::getKeys(int& count) {
    Locker g(*this, 0);
    // At least one place is requested, so an empty table does not ask malloc for 0 bytes.
    char** keys = static_cast<char**>(std::malloc(sizeof(char*) * (numRecords > 0 ? numRecords : 1)));
    int cnt = 0;
    for (int i = 0; i < size; ++i) {
        ZHashRecord* r = liveAt(i);
        if (!r) continue;
        ZASSERT(cnt < numRecords);
        char* k = static_cast<char*>(std::malloc(static_cast<std::size_t>(r->keyLen) + 1));
        std::memcpy(k, r->key(), r->keyLen);
        k[r->keyLen] = 0;
        keys[cnt++] = k;
    }
    // numRecords leaves out tombstones, just as liveAt does, so the two must agree.
    ZASSERT(cnt == numRecords);
    count = cnt;
    return keys;
}

// ---------------------------------------------------------------- thread-safe mode

void ZHashTable::setThreadSafe(int on) {
    if (on) {
        // The mutex outlives switching the mode off and is used again when it is switched on; the
        // destructor deletes it.
        if (!mutex) mutex = new PMutex;
        threadSafe = 1;
    } else {
        threadSafe = 0;
    }
}

// Does nothing outside thread-safe mode. Between lock and unlock, pass alreadyLocked where a
// function offers it; has and getKeys do not, and would block on the held mutex.
void ZHashTable::lock() {
    if (threadSafe) mutex->lock();
}

void ZHashTable::unlock() {
    if (threadSafe) mutex->unlock();
}
