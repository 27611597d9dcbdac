#pragma once
// Typed key/value table: byte-string keys, values tagged with a type code,
// converting and strict getters, per-entry changed flags, an optional lock,
// a text form and the packed binary form shared with the base library.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xcore {
struct MemCursor;
}

namespace v2 {

// Value type codes.
inline constexpr int zhBIN = 1;  // any bytes
inline constexpr int zhSTR = 2;  // text with its NUL
inline constexpr int zhS32 = 3;
inline constexpr int zhU32 = 4;
inline constexpr int zhS64 = 5;
inline constexpr int zhFLT = 6;
inline constexpr int zhDBL = 7;
inline constexpr int zhPTR = 8;  // pointer value, not owned
inline constexpr int zhPFR = 9;  // pointer owned by the entry, released with free()

inline constexpr int kChangedFlag = 2;

// One entry. Movable, not copyable: it may own a pointer.
struct HashRecord {
    std::uint16_t flags = 0;
    std::uint16_t type = zhBIN;
    std::vector<std::uint8_t> keyBytes;
    std::vector<std::uint8_t> valueBytes;
    void* owned = nullptr;
    // Releases `owned`. Owned pointers are held through a shared count
    // captured by the deleter, so a copied entry shares the one release
    // instead of becoming a second owner.
    std::function<void(void*)> deleter;

    HashRecord() = default;
    HashRecord(const HashRecord&) = delete;
    HashRecord& operator=(const HashRecord&) = delete;
    HashRecord(HashRecord&& other) noexcept;
    HashRecord& operator=(HashRecord&& other) noexcept;
    ~HashRecord();

    void release();
};

class HashTable {
public:
    struct Impl;

    explicit HashTable(int bucketHint = 0);
    virtual ~HashTable();
    virtual void resetCallback();

    HashTable(HashTable&& other);
    HashTable& operator=(HashTable&& other);
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // State
    void setThreadSafe(int on);
    bool isThreadSafe() const;
    void lock();
    void unlock();
    int size() const;
    int activeCount() const;
    void clear(int bucketHint = 0, int unused = 0);
    void init(int bucketHint = 0);
    void copyFrom(const HashTable& other);

    // Writers. A null key does nothing; a null value removes the key. A key
    // length of -1 means a text key with its NUL.
    void bputB(const void* key, int keyLength, const void* value, int valueLength, int type = zhBIN, int flags = 0,
               bool alreadyLocked = false);
    void putS(const char* key, const char* value, int valueLength = -1);
    void putI(const char* key, std::int32_t value);
    void putU(const char* key, std::uint32_t value);
    void putL(const char* key, std::int64_t value);
    void putF(const char* key, float value);
    void putD(const char* key, double value);
    void puti(const char* key, std::int32_t value) { putI(key, value); }
    void putu(const char* key, std::uint32_t value) { putU(key, value); }
    void putl(const char* key, std::int64_t value) { putL(key, value); }
    void putf(const char* key, float value) { putF(key, value); }
    void putd(const char* key, double value) { putD(key, value); }
    void putB(const char* key, const void* bytes, int length);
    void putP(const char* key, void* ptr, int owned = 0, int removeOnNull = 1);
    void del(const void* key, int keyLength = -1);
    void bputS(const void* key, int keyLength, const char* value, int valueLength = -1);
    void bputI(const void* key, int keyLength, std::int32_t value);
    void bputU(const void* key, int keyLength, std::uint32_t value);
    void bputL(const void* key, int keyLength, std::int64_t value);
    void bputF(const void* key, int keyLength, float value);
    void bputD(const void* key, int keyLength, double value);
    void bputP(const void* key, int keyLength, void* ptr, int owned = 0, int removeOnNull = 1);
    void* bputBPtr(const void* key, int keyLength, const void* value, int valueLength, int type = zhBIN,
                   int flags = 0);

    // Readers by key. An absent key gives the default.
    const void* bgetb(const void* key, int keyLength, int* outValueLength = nullptr, int* outType = nullptr,
                      bool touch = false, void* copyBuffer = nullptr, int* copySize = nullptr,
                      bool alreadyLocked = false);
    const char* getS(const char* key, const char* dflt = nullptr, char* copyBuffer = nullptr, int* copySize = nullptr,
                     bool alreadyLocked = false);
    const char* getSLocked(const char* key, const char* dflt = nullptr);
    std::int32_t getI(const char* key, std::int32_t dflt = 0);
    std::uint32_t getU(const char* key, std::uint32_t dflt = 0);
    std::int64_t getL(const char* key, std::int64_t dflt = 0);
    float getF(const char* key, float dflt = 0.0f);
    double getD(const char* key, double dflt = 0.0);
    std::int32_t geti(const char* key, std::int32_t dflt = 0);
    std::uint32_t getu(const char* key, std::uint32_t dflt = 0);
    std::int64_t getl(const char* key, std::int64_t dflt = 0);
    float getf(const char* key, float dflt = 0.0f);
    double getd(const char* key, double dflt = 0.0);
    void* getp(const char* key, void* dflt = nullptr);
    void* getpLocked(const char* key, void* dflt = nullptr);
    const void* getb(const char* key, const void* dflt = nullptr);
    const char* bgetS(const void* key, int keyLength, const char* dflt = nullptr);
    std::int32_t bgetI(const void* key, int keyLength, std::int32_t dflt = 0);
    std::int32_t bgeti(const void* key, int keyLength, std::int32_t dflt = 0);
    std::uint32_t bgetU(const void* key, int keyLength, std::uint32_t dflt = 0);
    std::uint32_t bgetu(const void* key, int keyLength, std::uint32_t dflt = 0);
    std::int64_t bgetL(const void* key, int keyLength, std::int64_t dflt = 0);
    std::int64_t bgetl(const void* key, int keyLength, std::int64_t dflt = 0);
    float bgetF(const void* key, int keyLength, float dflt = 0.0f);
    float bgetf(const void* key, int keyLength, float dflt = 0.0f);
    double bgetD(const void* key, int keyLength, double dflt = 0.0);
    double bgetd(const void* key, int keyLength, double dflt = 0.0);
    void* bgetp(const void* key, int keyLength, void* dflt = nullptr);
    bool has(const void* key, int keyLength = -1);
    int getType(const void* key, int keyLength = -1);
    HashRecord* lookup(const void* key, int keyLength = -1, bool alreadyLocked = false);
    bool isS(const char* key, const char* text);
    void clearLast();

    // Touch: mark an entry changed (creating it with a zero value when
    // absent) and return the address of its value bytes.
    void* touchS(const void* key, int keyLength = -1);
    void* touchI(const void* key, int keyLength = -1);
    void* touchU(const void* key, int keyLength = -1);
    void* touchL(const void* key, int keyLength = -1);
    void* touchF(const void* key, int keyLength = -1);
    void* touchD(const void* key, int keyLength = -1);

    // Readers by index (0 .. size()-1); other indices give 0 or null.
    const void* getKey(int index, int* outLength = nullptr, bool alreadyLocked = false);
    const void* getValb(int index, int* outLength = nullptr, bool alreadyLocked = false);
    int getFlags(int index);
    int getType(int index, bool alreadyLocked = false);
    const char* getValS(int index);
    std::int32_t getValI(int index);
    std::int32_t getVali(int index) { return getValI(index); }
    std::uint32_t getValU(int index);
    std::uint32_t getValu(int index) { return getValU(index); }
    float getValF(int index);
    float getValf(int index) { return getValF(index); }
    double getValD(int index);
    double getVald(int index) { return getValD(index); }
    void* getValp(int index);

    // Changed flags
    bool hasChanged() const;
    bool hasChanged(int index);
    bool hasChanged(const void* key, int keyLength = -1);
    void setChanged(int index);
    void setChanged(const void* key, int keyLength = -1);
    void clearChanged(int index);
    void clearChanged(const void* key, int keyLength = -1);
    void clearChangedAll();

    // Text form
    void putEncoded(const char* text);
    void dump(int print);
    // Returns a new empty text; release it with delete[].
    char* dumpToString(int unused);

private:
    friend struct HashWalk;
    friend std::vector<std::uint8_t> pack(HashTable& table);
    friend int unpack(const void* block, std::size_t size, HashTable& table);

    enum class Ownership { Adopt, Keep, Share };
    void store(const void* key, int keyLength, const void* value, int valueLength, int type, int flags,
               bool alreadyLocked, Ownership ownership, const HashRecord* shareFrom);
    HashRecord* recordAt(int index);
    HashRecord* find(const void* key, int keyLength);
    template <typename T>
    T convertedNumber(const char* key, T dflt);
    template <typename T>
    T strictNumber(const void* key, int keyLength, T dflt, int type);
    template <typename T>
    T indexNumber(int index);
    void* touch(const void* key, int keyLength, int type);
    const char* textOf(const HashRecord& rec);
    void rebuildOrderedKeys();

    std::unique_ptr<Impl> impl;
    std::vector<std::string> orderedKeys;
    mutable std::string scratch;
};

// Walks the entries that have key bytes, in index order.
struct HashWalk {
    explicit HashWalk(HashTable& table);
    bool next();

    std::int32_t index = -1;
    HashTable* table = nullptr;
    const void* key = nullptr;
    std::int32_t keyLength = 0;
    const void* value = nullptr;
    std::int32_t valueLength = 0;
    std::int32_t flags = 0;
    std::int32_t type = 0;
};

// Packed form. Only the sized unpack exists: every length in a block is
// checked against the bytes present. Returns the block's total size, 0 when
// the block is refused (the table is then unchanged).
std::vector<std::uint8_t> pack(HashTable& table);
int unpack(const void* block, std::size_t size, HashTable& table);
inline int unpack(const std::vector<std::uint8_t>& block, HashTable& table) {
    return unpack(block.data(), block.size(), table);
}
// A 32-bit block length, then the block.
bool save(HashTable& table, std::FILE* file);
bool load(std::FILE* file, HashTable& table);
bool load(xcore::MemCursor& cursor, HashTable& table);

}  // namespace v2
