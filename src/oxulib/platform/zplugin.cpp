/*
 * Collects plug-in tables under their names and lets callers walk through them.
 */
#include "oxulib/platform/zplugin.h"

ZHashTable* zPlugins = nullptr;

ZPluginRegister::ZPluginRegister(const char* name, ZHashTable* properties)
{
    // Static constructors in different source files run in no fixed order, so whichever registers
    // first creates the table; the null pointer is set before them all.
    if (!zPlugins) zPlugins = new ZHashTable(64);
    zPlugins->putP(name, properties);
}

ZPluginExportRegister::ZPluginExportRegister(const char* name, void* function, ZHashTable* properties)
{
    if (properties) properties->putP(name, function);
}

ZPluginExportRegister::ZPluginExportRegister(const char* name, const char* text, ZHashTable* properties)
{
    if (properties) properties->putS(name, text);
}

int zPluginEnum(int& index, ZHashTable*& properties)
{
    void* value = nullptr;
    if (!zPlugins || !zHashTableNextPointer(*zPlugins, index, value)) return 0;
    properties = static_cast<ZHashTable*>(value);
    return 1;
}
