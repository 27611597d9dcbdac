/*
 * Forwards to the core's byte-order primitives and turns their yes-or-no answers into 1 or 0.
 */
#include "oxulib/platform/byte_order.h"

#include "primitives/binary_io.h"

// The core writes and checks the header with its own number, so a change to just one constant
// stops the build.
static_assert(BinaryCompatData_Version == xcore::kBinaryCompatVersion);

int machineIsBigEndian()
{
    return xcore::isBigEndian() ? 1 : 0;
}

void byteSwap(void* buffer, int length)
{
    if (buffer) xcore::byteSwap(static_cast<unsigned char*>(buffer), length);
}

std::size_t freadEndian(void* buffer, std::size_t elementSize, std::size_t count, std::FILE* file, int swap)
{
    return xcore::freadEndian(buffer, elementSize, count, file, swap);
}

void saveBinaryCompatData(std::FILE* file)
{
    xcore::saveBinaryCompatData(file);
}

int loadBinaryCompatData(std::FILE* file, int& swap, int& pointerSize)
{
    return xcore::loadBinaryCompatData(file, swap, pointerSize) ? 1 : 0;
}
