#pragma once
// ZHashTable: the base library's typed key/value table. Byte-string keys,
// values tagged with a type code, open addressing with linear probing and
// tombstones over lookup2 hashes; every message, property set and option
// table is one. Slot order is visible (dump, packed form), so the probing,
// tombstone and growth rules are part of the contract. Tombstones are purged
// by a rebuild at the same size once they and the live entries fill three
// quarters of the slots: otherwise a table whose keys come and go (the
// widget names) loses its last empty slot and every miss scans it whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "oxulib/table/pmutex.h"

typedef std::int64_t S64;

// Value type codes.
enum {
    zhBIN = 1,  // binary blob
    zhSTR = 2,  // text stored with its NUL
    zhS32 = 3,
    zhU32 = 4,
    zhS64 = 5,
    zhFLT = 6,
    zhDBL = 7,
    zhPTR = 8,  // pointer, not owned
    zhPFR = 9,  // pointer owned by the table, released with free()
};

inline constexpr int zhDELETED = 1;  // record flag: the slot is a tombstone
inline constexpr int zhCHANGED = 2;  // record flag: written since last cleared

// One entry in one heap block: this header, the key bytes padded with zeros
// to 16 bytes, then the value bytes (and one spare zero byte, so that a text
// value is terminated in memory even when its stored length lacks the NUL).
struct ZHashRecord {
    std::uint16_t flags;
    std::int16_t type;
    std::int32_t keyLen;
    std::int32_t valLen;
    std::int32_t ownsPayload;  // zhPFR: the table frees the pointer

    char* key() { return reinterpret_cast<char*>(this) + sizeof(ZHashRecord); }
    char* val() { return key() + ((keyLen + 15) & ~15); }
};
static_assert(sizeof(ZHashRecord) == 16, "the key area starts 16-byte aligned");

class ZHashTable {
public:
    char* last = nullptr;  // the most recent converted value
    int lastLen = 0;
    int initialSize = 64;
    int changed = 0;
    int size = 0;
    int numRecords = 0;
    ZHashRecord** records = nullptr;
    int threadSafe = 0;
    PMutex* mutex = nullptr;
    int numDeleted = 0;  // tombstones in `records`

    explicit ZHashTable(int initialSize = 64);
    ZHashTable(const ZHashTable& copy);
    ZHashTable& operator=(const ZHashTable&) = delete;
    virtual ~ZHashTable();
    virtual void resetCallback() {}

    // ---- storage
    // The first `bytes` of records share one block, freed with the table
    // (widgets: a block per property made the allocator the larger part of
    // building a big panel). Records that do not fit get their own block.
    void poolRecords(int bytes);
    void clear(int initialSize = -1, int freeRecords = 1);
    void init(int initialSize = -1);
    void copyFrom(const ZHashTable& source);
    void clearLast();

    // The one writer. -1 lengths mean text with its NUL; a null value
    // removes the key. Returns 1 when a key was added or removed.
    int bputB(const void* key, int keyLen, const void* val, int valLen, int type = zhBIN, int flags = 0,
              int alreadyLocked = 0);
    // The same without locking; returns the stored value's address.
    char* bputBPtr(const void* key, int keyLen, const void* val, int valLen, int type = zhBIN, int flags = 0);
    // The one reader: the value's address (or userBuf), null when absent.
    void* bgetb(const void* key, int keyLen, int* outValLen = nullptr, int* outType = nullptr, int markChanged = 0,
                void* userBuf = nullptr, int* userBufLen = nullptr, int alreadyLocked = 0);
    int has(const void* key, int keyLen = -1);
    ZHashRecord* lookup(const void* key, int keyLen = -1, int alreadyLocked = 0);

    // Slot access, 0 .. size-1.
    char* getKey(int i, int* outKeyLen = nullptr, int alreadyLocked = 0);
    char* getValb(int i, int* outValLen = nullptr, int alreadyLocked = 0);
    int getFlags(int i);
    int getType(int i, int alreadyLocked = 0);
    // Heap copies (malloc) of the live keys as texts; the caller frees them.
    char** getKeys(int& count);

    void setThreadSafe(int on);
    int isThreadSafe() const { return threadSafe; }
    void lock();
    void unlock();

    static unsigned int hash(const void* key, int keyLen);

    // ---- typed access: upper-case letters convert, lower-case insist
    void putB(const char* key, const void* bytes, int count);
    void putS(const char* key, const char* val, int valLen = -1);
    void putI(const char* key, int val);
    void putU(const char* key, unsigned int val);
    void putL(const char* key, S64 val);
    void putF(const char* key, float val);
    void putD(const char* key, double val);
    void putP(const char* key, void* ptr, int owned = 0, int removeIfNull = 1);
    void bputS(const void* key, int keyLen, const char* val, int valLen = -1);
    void bputI(const void* key, int keyLen, int val);
    void bputU(const void* key, int keyLen, unsigned int val);
    void bputL(const void* key, int keyLen, S64 val);
    void bputF(const void* key, int keyLen, float val);
    void bputD(const void* key, int keyLen, double val);
    void bputP(const void* key, int keyLen, void* ptr, int owned = 0, int removeIfNull = 1);

    char* getS(const char* key, const char* dflt = nullptr, char* userBuf = nullptr, int* userBufLen = nullptr,
               int alreadyLocked = 0);
    char* getSLocked(const char* key, const char* dflt = nullptr);
    int getI(const char* key, int dflt = 0);
    unsigned int getU(const char* key, unsigned int dflt = 0);
    S64 getL(const char* key, S64 dflt = 0);
    float getF(const char* key, float dflt = 0.0f);
    double getD(const char* key, double dflt = 0.0);
    char* bgetS(const void* key, int keyLen, const char* dflt = nullptr);
    int bgetI(const void* key, int keyLen, int dflt = 0);
    unsigned int bgetU(const void* key, int keyLen, unsigned int dflt = 0);
    S64 bgetL(const void* key, int keyLen, S64 dflt = 0);
    float bgetF(const void* key, int keyLen, float dflt = 0.0f);
    double bgetD(const void* key, int keyLen, double dflt = 0.0);

    void* getp(const char* key, void* dflt = nullptr);
    void* getpLocked(const char* key, void* dflt = nullptr);
    void* bgetp(const void* key, int keyLen, void* dflt = nullptr);
    void* getb(const char* key, void* dflt = nullptr);

    int geti(const char* key, int dflt = 0);
    unsigned int getu(const char* key, unsigned int dflt = 0);
    S64 getl(const char* key, S64 dflt = 0);
    float getf(const char* key, float dflt = 0.0f);
    double getd(const char* key, double dflt = 0.0);
    int bgeti(const void* key, int keyLen, int dflt = 0);
    unsigned int bgetu(const void* key, int keyLen, unsigned int dflt = 0);
    S64 bgetl(const void* key, int keyLen, S64 dflt = 0);
    float bgetf(const void* key, int keyLen, float dflt = 0.0f);
    double bgetd(const void* key, int keyLen, double dflt = 0.0);

    char* getValS(int i);
    int getValI(int i);
    unsigned int getValU(int i);
    S64 getValL(int i);
    float getValF(int i);
    double getValD(int i);
    void* getValp(int i);
    int getVali(int i);
    unsigned int getValu(int i);
    float getValf(int i);
    double getVald(int i);

    int getType(const char* key);
    int isS(const char* key, const char* text);

    void* touchS(const void* key, int keyLen = -1);
    void* touchI(const void* key, int keyLen = -1);
    void* touchU(const void* key, int keyLen = -1);
    void* touchL(const void* key, int keyLen = -1);
    void* touchF(const void* key, int keyLen = -1);
    void* touchD(const void* key, int keyLen = -1);

    int hasChanged() const { return changed; }
    int hasChanged(int i);
    int hasChanged(const void* key, int keyLen = -1);
    void setChanged(int i);
    void setChanged(const void* key, int keyLen = -1);
    void clearChanged(int i);
    void clearChanged(const void* key, int keyLen = -1);
    void clearChangedAll();

    // Converts a value into `last` (a new heap block); returns it.
    char* convert(int srcType, const char* src, int srcLen, int dstType);

    // ---- text form
    void putEncoded(const char* text);
    void dump(int unused = 0);
    // A new text (new[]; release with delete[]): dump lines, or the encoded
    // form when `encoded` is set.
    char* dumpToString(int encoded = 0);

private:
    friend int zHashTableUnpack(const void* block, std::size_t byteCount, ZHashTable& table);

    int findSlot(const void* key, int keyLen) const;
    int store(const void* key, int keyLen, const void* val, int valLen, int type, int flags, int owns,
              char** outVal);
    int remove(const void* key, int keyLen);
    void grow();
    void rebuild(int newSize);
    void freeRecords();
    ZHashRecord* newRecord(const void* key, int keyLen, const void* val, int valLen, int type, int flags);
    void dropRecord(ZHashRecord* record);
    ZHashRecord* liveAt(int i) const;
    void freeLastUnlocked();
    template <typename T>
    T convertedNumber(const void* key, int keyLen, T dflt, int type);
    template <typename T>
    T strictNumber(const void* key, int keyLen, T dflt, int type, const char* typeCheck, const char* lengthCheck);
    template <typename T>
    T slotNumber(int i, int type);
    void* touch(const void* key, int keyLen, int type);

    // Each slot's key hash, in the slot array's block after the pointers: a
    // probe compares it before reading the record (a cache miss per slot in
    // a big table), and a rebuild places records without hashing them again.
    std::uint32_t* hashes_ = nullptr;
    void allocateSlots(int count);

    char* pool_ = nullptr;  // made with the first record
    int poolSize_ = 0;
    int poolUsed_ = 0;
};

// The next pointer entry after slot `index`: 1 with `index` and `value` moved
// to it; 0, with `index` at the end, when none is left. From -1 a loop visits
// every pointer entry once.
int zHashTableNextPointer(ZHashTable& table, int& index, void*& value);

// Parses printf-style formatted text form into a new table (the caller owns it).
ZHashTable* zHashTable(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Packed form: a malloc'ed block (free it) and its size.
char* zHashTablePack(ZHashTable& table, unsigned int* size = nullptr);
inline char* zHashTablePack(ZHashTable* table, unsigned int* size = nullptr) { return zHashTablePack(*table, size); }
// Checks the whole block against the `byteCount` bytes present before storing
// anything; a bad block returns 0 and leaves the table unchanged. Pointer
// entries are never taken as owned. Returns the block's total size.
int zHashTableUnpack(const void* block, std::size_t byteCount, ZHashTable& table);
// A 32-bit size, then the block.
int zHashTableSave(ZHashTable& table, std::FILE* file);
int zHashTableLoad(std::FILE* file, ZHashTable& table);

int zHashTableMachineIsBigEndian();
void zHashTableByteSwap(unsigned char* bytes, int count);
std::size_t zHashTableFreadEndian(void* buffer, std::size_t itemSize, std::size_t itemCount, std::FILE* file,
                                  int swap);
