#pragma once
// Byte sink and bounded byte cursor for the binary records of project files,
// byte-order helpers and the binary compatibility header.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace xcore {

// Written into every compatibility header; readers insist on it.
inline constexpr int kBinaryCompatVersion = 20080627;

// Appends bytes to a vector owned by the creator. Nothing is ever overwritten.
class MemSink {
public:
    explicit MemSink(std::vector<char>& buffer) : buffer_(&buffer) {}

    void write(const void* bytes, std::size_t count)
    {
        if (count == 0) return;
        const char* p = static_cast<const char*>(bytes);
        buffer_->insert(buffer_->end(), p, p + count);
    }

    // Appends the object representation of a trivially copyable value (host byte order).
    template <class T>
    void writeValue(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        write(&value, sizeof(T));
    }

    std::size_t size() const { return buffer_->size(); }
    std::vector<char>& buffer() { return *buffer_; }
    const std::vector<char>& buffer() const { return *buffer_; }

private:
    std::vector<char>* buffer_;
};

// Read-only view of a byte block with a read position and a sticky failure flag.
struct MemCursor {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool failed = false;

    MemCursor() = default;
    MemCursor(const void* bytes, std::size_t count)
        : data(static_cast<const char*>(bytes)), size(count) {}
    explicit MemCursor(const std::vector<char>& bytes) : data(bytes.data()), size(bytes.size()) {}

    std::size_t remaining() const { return pos < size ? size - pos : 0; }
};

// False on every supported host.
bool isBigEndian();

// Reverses `length` bytes in place; a length below 2 does nothing.
void byteSwap(unsigned char* bytes, int length);

// Copies up to `count` elements of `elemSize` bytes, swapping each complete element when asked.
// Returns the number of complete elements copied; a short read sets `cursor.failed`.
std::size_t readEndian(MemCursor& cursor, void* dest, std::size_t elemSize, std::size_t count,
                       int swap);

// The same for a stdio file; returns what fread returned.
std::size_t freadEndian(void* dest, std::size_t elemSize, std::size_t count, std::FILE* file,
                        int swap);

// The 32-bit integer stored at `bytes`, byte-swapped when asked.
std::int32_t int32At(const void* bytes, bool swap);

// Reads from `file` until `block` holds `size` bytes, growing it by at most
// 1 MiB at a time, so that a corrupt size cannot demand a huge allocation
// before the file has shown that it holds the bytes. False when the file ends
// first.
bool freadGrowing(std::FILE* file, std::vector<std::uint8_t>& block, std::size_t size);

// Checks that `count` elements of at least `minElemSize` bytes each could still be read. When they
// cannot, the stored count is corrupt: the cursor is marked failed and moved to the end, so that a
// reader never sizes a container from it and every later read yields zeros.
bool canHold(MemCursor& cursor, std::int64_t count, std::size_t minElemSize);

// Appends the 16-byte compatibility header.
void saveBinaryCompatData(MemSink& sink);

// Reads and checks the compatibility header. On success `swap` is 1 when what follows must be
// byte-swapped and `sizeField` holds the header's third field.
bool loadBinaryCompatData(MemCursor& cursor, int& swap, int& sizeField);

// The same header on a stdio file. A file that holds fewer than 16 header bytes is refused.
bool saveBinaryCompatData(std::FILE* file);
bool loadBinaryCompatData(std::FILE* file, int& swap, int& sizeField);

}  // namespace xcore
