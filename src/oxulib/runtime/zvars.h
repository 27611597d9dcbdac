#pragma once
// Named program variables: the address of a numeric variable registered under a
// name, with a type, optional bounds and its registration value as default, so
// the user interface can find, show, change, bound, reset and save it by name.
// Main thread only.

#include <cstdio>
#include <string>

class ZHashTable;

enum { zVarTypeINT = 1, zVarTypeSHORT = 2, zVarTypeFLOAT = 3, zVarTypeDOUBLE = 4 };

struct ZVarPtr {
    char* name = nullptr;
    int type = 0;
    void* ptr = nullptr;
    char* copy = nullptr;
    int bounded = 0;
    double minB = 0.0;
    double maxB = 0.0;
    double defaultVal = 0.0;
    int serialNum = 0;
    double linIncrement = 1.0;
    double expIncrement = 50.0;
    int adjustMode = 0;  // 0 exponential, 1 linear

    ZVarPtr() = default;
    ~ZVarPtr();
    ZVarPtr(const ZVarPtr&) = delete;
    ZVarPtr& operator=(const ZVarPtr&) = delete;

    double getDouble() const;
    // int and short round half up; then clamped when bounded.
    void setFromDouble(double value);
    void deltaFromDouble(double delta);
    void setWithinBounds();
    // Restores the registration value (no clamping).
    void resetDefault();
    int copiesAreDifferent() const;
    void updateCopy();
    int getPtrSize() const;
    // Tab-separated description: name, type, bounded, min, max, serial, value, CR LF.
    void makeTabLine(std::string& out) const;
    // One step up (direction >= 0) or down on an exponential scale.
    void exponentialIncrement(int direction);
};

// Register a variable; the unbounded defaults are the type's sentinel range.
int zVarsAdd(const char* name, int* ptr, int minB = -2147483646, int maxB = 2147483646);
int zVarsAdd(const char* name, short* ptr, short minB = -32766, short maxB = 32766);
int zVarsAdd(const char* name, float* ptr, float minB = -1e38f, float maxB = 1e38f);
int zVarsAdd(const char* name, double* ptr, double minB = -1e38, double maxB = 1e38);
// Registers a prepared variable (the registry takes it over).
void zVarsAdd(ZVarPtr* var);

ZVarPtr* zVarsLookup(const char* name);
ZHashTable* zVarsGet();
int zVarsCount();
int zVarsEnum(int& index, ZVarPtr*& var);
void zVarsSetFromDouble(const char* name, double value);
// Appends the value: int and short with "{}", float and double with "{:4.2e}".
void zVarsSprintValOnly(std::string& buffer, const char* name);
// Name number n (mod their count) of the names starting with the prefix, byte-sorted.
const char* zVarsFindMatch(const char* prefix, int n);
int zVarsResetMatching(const char* prefix);
void zVarsDel(const char* prefix);
void zVarsBoundAll();
// 1 when any of the blank-separated variables differs from the value remembered for it.
int zVarsChanged(const char* names);
void zVarsChangedResetAll();
void zVarsSetAdjustLinMode(const char* name, double step);
void zVarsSetAdjustExpMode(const char* name, double step);

// "name = value" lines (macroForm 0) or ZVAR(...) / ZVARB(...) lines, in registration order.
int zVarsSave(const char* path, int macroForm);
int zVarsSave(std::FILE* file, int macroForm);
// Reads "name = value" lines back into registered variables (clamped to their range).
int zVarsLoad(const char* path);
int zVarsLoad(std::FILE* file, const char* endMarker);
