#pragma once
// Record helpers shared by the table's source files.

#include "oxulib/table/zhashtable.h"

namespace zhash {

// -1 means text with its NUL (0 for a null text).
int resolveLength(const void* bytes, int length);

// A new record block holding key and value.
ZHashRecord* makeRecord(const void* key, int keyLen, const void* val, int valLen, int type, int flags);
// The bytes such a record takes, and writing one into a block of that size.
std::size_t recordBytes(int keyLen, int valLen);
ZHashRecord* fillRecord(void* block, const void* key, int keyLen, const void* val, int valLen, int type, int flags);

// Frees the pointer of an owned zhPFR record (unless another copy still holds it).
void releasePayload(ZHashRecord* record);

// Owned pointers held by several tables: one more holder, or one less.
void sharePointer(void* p);
void releasePointer(void* p);

}  // namespace zhash
