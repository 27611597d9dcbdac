#pragma once
// Plug-in registry: plug-ins announce themselves at static initialisation with
// a name and a property table of exports (function pointers and texts).

#include "oxulib/table/zhashtable.h"

// Name -> property table (zhPTR, not owned); null until the first registration.
extern ZHashTable* zPlugins;

struct ZPluginRegister {
    // A later registration of the same name replaces the earlier one.
    ZPluginRegister(const char* name, ZHashTable* properties);
};

struct ZPluginExportRegister {
    ZPluginExportRegister(const char* name, void* function, ZHashTable* properties);
    ZPluginExportRegister(const char* name, const char* text, ZHashTable* properties);
    template <class R, class... Args>
    ZPluginExportRegister(const char* name, R (*function)(Args...), ZHashTable* properties)
        : ZPluginExportRegister(name, reinterpret_cast<void*>(function), properties)
    {
    }
};

// Start with index -1; each call moves to the next registered plug-in's slot,
// sets its table and returns 1; 0 when there is none left.
int zPluginEnum(int& index, ZHashTable*& properties);
