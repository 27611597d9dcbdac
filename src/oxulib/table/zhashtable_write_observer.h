#pragma once
// One observer of the stores and removals of every table, for an index kept
// over one key of some tables (the widget toolkit's groups). It is called on
// the writing thread, for tables it does not know too: it must ignore those
// and answer quickly. A clear is not reported.

class ZHashTable;

using ZHashWriteObserver = void (*)(const ZHashTable* table, const void* key, int keyLen);

void zHashTableSetWriteObserver(ZHashWriteObserver observer);
