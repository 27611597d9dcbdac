#include "oxulib/platform/zplugin.h"

ZHashTable* zPlugins = nullptr;

ZPluginRegister::ZPluginRegister(const char* name, ZHashTable* properties)
{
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
    if (!zPlugins) return 0;
    for (int i = index + 1; i < zPlugins->size; ++i) {
        if (zPlugins->getKey(i) && zPlugins->getType(i) == zhPTR) {
            index = i;
            properties = static_cast<ZHashTable*>(zPlugins->getValp(i));
            return 1;
        }
    }
    index = zPlugins->size;
    return 0;
}
