#pragma once
// Byte order and the binary compatibility header on stdio files: the base
// library's names over the core's primitives.

#include <cstddef>
#include <cstdio>

inline constexpr int BinaryCompatData_Version = 20080627;

// 0 on every supported host.
int machineIsBigEndian();
// Reverses `length` bytes in place; lengths below 2 do nothing.
void byteSwap(void* buffer, int length);
// Reads up to `count` elements; with `swap` set (and elements above one byte)
// reverses each element actually read. Returns the elements read.
std::size_t freadEndian(void* buffer, std::size_t elementSize, std::size_t count, std::FILE* file, int swap);

// Writes the 16-byte header: big-endian flag, version, pointer size 8, enum size 4.
void saveBinaryCompatData(std::FILE* file);
// 1 when the header is acceptable (a short header is not); `swap` tells whether the
// data that follows must be byte-swapped, `pointerSize` receives the third field.
int loadBinaryCompatData(std::FILE* file, int& swap, int& pointerSize);
