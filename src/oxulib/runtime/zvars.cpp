/*
 * Maintains a registry of numeric program variables that can be read, changed, bounded, reset,
 * saved and loaded by name. Registration wraps the variable's address in a ZVarPtr and puts it in
 * a hash table; later calls look the record up and work on the live variable through its pointer.
 * Values travel as double and are converted back to the variable's type in store, which most
 * setters follow with a bounds check. The registry owns the records but not the variables, so a
 * registered variable must outlive its entry. A second table remembers values for change
 * detection.
 */
#include "oxulib/runtime/zvars.h"

#include "oxulib/debug/zassert.h"
#include "oxulib/table/zhashtable.h"
#include "primitives/c_number.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The first table maps names to the records it owns; the second maps names to the values last seen
// by zVarsChanged.
ZHashTable* zVarsHash = nullptr;
ZHashTable* zVarsChangedHash = nullptr;
// Grows with each registration, so sorting by it gives registration order. Registering a name
// again takes a new number and moves it to the end of a saved file.
int zVarsSerial = 0;

bool isIntegral(int type)
{
    return type == zVarTypeINT || type == zVarTypeSHORT;
}

// Halves go towards positive infinity: 2.5 becomes 3, and -2.5 becomes -2 because its floor is -3
// and the remainder is exactly 0.5.
double roundHalfUp(double v)
{
    const double f = std::floor(v);
    return (v - f) >= 0.5 ? f + 1.0 : f;
}

// The type's representable range, so conversions never overflow.
double typeMin(int type)
{
    switch (type) {
    case zVarTypeINT: return INT_MIN;
    case zVarTypeSHORT: return SHRT_MIN;
    case zVarTypeFLOAT: return -FLT_MAX;
    default: return -DBL_MAX;
    }
}

double typeMax(int type)
{
    switch (type) {
    case zVarTypeINT: return INT_MAX;
    case zVarTypeSHORT: return SHRT_MAX;
    case zVarTypeFLOAT: return FLT_MAX;
    default: return DBL_MAX;
    }
}

// Stores v (already rounded or truncated for integers) in the variable's type.
void store(ZVarPtr& var, double v)
{
    // An integer cannot represent NaN, so it keeps its old value, while float and double take the
    // NaN. Other values are clamped first because casting an out-of-range double to an integer is
    // undefined.
    if (std::isnan(v)) {
        if (isIntegral(var.type)) return;
    } else {
        v = std::clamp(v, typeMin(var.type), typeMax(var.type));
    }
    switch (var.type) {
    case zVarTypeINT: *static_cast<int*>(var.ptr) = static_cast<int>(v); break;
    case zVarTypeSHORT: *static_cast<short*>(var.ptr) = static_cast<short>(v); break;
    case zVarTypeFLOAT: *static_cast<float*>(var.ptr) = static_cast<float>(v); break;
    case zVarTypeDOUBLE: *static_cast<double*>(var.ptr) = v; break;
    default: break;
    }
}

// Integer variables take the whole part of a fractional bound: a maximum of 9.7 stores 9.
double boundFor(const ZVarPtr& var, double bound)
{
    return isIntegral(var.type) ? std::trunc(bound) : bound;
}

// NaN fails both comparisons and therefore stays as it is.
void clampBounded(ZVarPtr& var)
{
    if (!var.bounded) return;
    const double v = var.getDouble();
    if (v < var.minB)
        store(var, boundFor(var, var.minB));
    else if (v > var.maxB)
        store(var, boundFor(var, var.maxB));
}

// Recognises the default arguments of zVarsAdd, which mean "no bounds". The float case compares
// after narrowing because 1e38f widened to double is not equal to the double 1e38.
bool isSentinelRange(int type, double minB, double maxB)
{
    switch (type) {
    case zVarTypeSHORT: return minB == -32766.0 && maxB == 32766.0;
    case zVarTypeINT: return minB == -2147483646.0 && maxB == 2147483646.0;
    case zVarTypeFLOAT: return static_cast<float>(minB) == -1e38f && static_cast<float>(maxB) == 1e38f;
    default: return minB == -1e38 && maxB == 1e38;
    }
}

const char* typeName(int type)
{
    switch (type) {
    case zVarTypeINT: return "int";
    case zVarTypeSHORT: return "short";
    case zVarTypeFLOAT: return "float";
    case zVarTypeDOUBLE: return "double";
    default: return "unknown";
    }
}

std::string formatLike(const ZVarPtr& var, double v)
{
    if (var.type == zVarTypeINT) return fmt::format("{}", static_cast<int>(std::clamp(v, typeMin(var.type), typeMax(var.type))));
    if (var.type == zVarTypeSHORT)
        return fmt::format("{}", static_cast<short>(std::clamp(v, typeMin(var.type), typeMax(var.type))));
    return fmt::format("{:4.2e}", v);
}

bool startsWith(const char* text, const char* prefix)
{
    // A null prefix counts as empty and so matches every name.
    return std::strncmp(text, prefix ? prefix : "", std::strlen(prefix ? prefix : "")) == 0;
}

// Takes a snapshot of the record pointers, so callers can sort them or remove entries without
// disturbing a running enumeration. The records still belong to the registry.
std::vector<ZVarPtr*> allVars()
{
    std::vector<ZVarPtr*> vars;
    // Enumeration starts from index -1, and zVarsEnum moves it forward.
    int i = -1;
    ZVarPtr* v = nullptr;
    while (zVarsEnum(i, v)) vars.push_back(v);
    return vars;
}

// Writing the value back after registration applies the bounds to the live variable. With bounds 0
// to 10 and a value of 15, the variable becomes 10 while defaultVal keeps 15.
int registerVar(ZVarPtr* var, double value)
{
    zVarsAdd(var);
    var->setFromDouble(value);
    return 1;
}

// Builds the record for all four public overloads. T must agree with the type code, since later
// reads and writes cast ptr by that code alone.
template <class T>
int addTyped(const char* name, T* ptr, int type, double minB, double maxB)
{
    auto* var = new ZVarPtr;
    const std::size_t n = std::strlen(name ? name : "");
    // The record keeps its own copy of the name, allocated with malloc to match the free in the
    // destructor.
    var->name = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(var->name, name ? name : "", n + 1);
    var->type = type;
    var->ptr = ptr;
    // The copy starts as zero bytes, so copiesAreDifferent reports a nonzero variable as different
    // until updateCopy is called.
    var->copy = static_cast<char*>(std::calloc(1, sizeof(T)));
    var->minB = minB;
    var->maxB = maxB;
    var->bounded = isSentinelRange(type, minB, maxB) ? 0 : 1;
    var->defaultVal = static_cast<double>(*ptr);
    return registerVar(var, var->defaultVal);
}

} // namespace

// ptr is not released, because the variable belongs to the program.
ZVarPtr::~ZVarPtr()
{
    std::free(name);
    std::free(copy);
}

double ZVarPtr::getDouble() const
{
    switch (type) {
    case zVarTypeINT: return *static_cast<int*>(ptr);
    case zVarTypeSHORT: return *static_cast<short*>(ptr);
    case zVarTypeFLOAT: return *static_cast<float*>(ptr);
    case zVarTypeDOUBLE: return *static_cast<double*>(ptr);
    default: return 0.0;
    }
}

void ZVarPtr::setFromDouble(double value)
{
    store(*this, isIntegral(type) ? roundHalfUp(value) : value);
    clampBounded(*this);
}

void ZVarPtr::deltaFromDouble(double delta)
{
    // The delta is rounded before it is added: for an int, 0.4 changes nothing, 0.5 adds 1 and
    // -0.5 rounds to 0.
    setFromDouble(getDouble() + (isIntegral(type) ? roundHalfUp(delta) : delta));
}

void ZVarPtr::setWithinBounds()
{
    clampBounded(*this);
}

void ZVarPtr::resetDefault()
{
    // A default outside the bounds comes back unchanged, since clampBounded is not called here.
    store(*this, isIntegral(type) ? std::trunc(defaultVal) : defaultVal);
}

namespace {

// The kept copy (bytes, maybe unaligned) against the live value.
template <class T>
int copyDiffers(const void* copy, const void* live)
{
    T a{};
    std::memcpy(&a, copy, sizeof a);
    return a != *static_cast<const T*>(live);
}

}  // namespace

int ZVarPtr::copiesAreDifferent() const
{
    // Without a copy buffer or a variable there is nothing to compare, which counts as no
    // difference.
    if (!copy || !ptr) return 0;
    switch (type) {
    case zVarTypeINT: return copyDiffers<int>(copy, ptr);
    case zVarTypeSHORT: return copyDiffers<short>(copy, ptr);
    case zVarTypeFLOAT: return copyDiffers<float>(copy, ptr);
    case zVarTypeDOUBLE: return copyDiffers<double>(copy, ptr);
    default: return 0;
    }
}

void ZVarPtr::updateCopy()
{
    if (copy && ptr) std::memcpy(copy, ptr, static_cast<std::size_t>(getPtrSize()));
}

// Must agree with the type codes, because updateCopy uses it as the byte count. An unknown type
// gives 0 and copies nothing.
int ZVarPtr::getPtrSize() const
{
    switch (type) {
    case zVarTypeINT: return 4;
    case zVarTypeSHORT: return 2;
    case zVarTypeFLOAT: return 4;
    case zVarTypeDOUBLE: return 8;
    default: return 0;
    }
}

void ZVarPtr::makeTabLine(std::string& out) const
{
    out = fmt::format("{}\t{}\t{}\t{:e}\t{:e}\t{}\t", name ? name : "", type, bounded, minB, maxB, serialNum);
    if (isIntegral(type))
        out += fmt::format("{}", static_cast<long long>(getDouble()));
    else
        out += fmt::format("{:e}", getDouble());
    out += "\r\n";
}

// The step grows with the value itself: v plus or minus e^v for integers, and a fiftieth of e^v
// for floating types. An int at 2 goes up to 9 (2 + 7.389, rounded), and a float at 1.0 goes up to
// about 1.054.
void ZVarPtr::exponentialIncrement(int direction)
{
    const double s = direction >= 0 ? 1.0 : -1.0;
    const double v = getDouble();
    double next = 0.0;
    if (isIntegral(type)) {
        // In double, then clamped to the type: e^value overflows any integer quickly.
        next = v == 0.0 ? (direction > 0 ? 1.0 : direction < 0 ? -1.0 : 0.0) : roundHalfUp(v + s * std::exp(v));
    } else {
        next = v + s * std::exp(v) / 50.0;
    }
    // Infinity is replaced by the end of the type's range on the same side, and the bounds then
    // narrow that further.
    if (std::isinf(next) || std::isnan(next)) next = next < 0 ? typeMin(type) : typeMax(type);
    store(*this, next);
    clampBounded(*this);
}

int zVarsAdd(const char* name, int* ptr, int minB, int maxB)
{
    return addTyped(name, ptr, zVarTypeINT, minB, maxB);
}

int zVarsAdd(const char* name, short* ptr, short minB, short maxB)
{
    return addTyped(name, ptr, zVarTypeSHORT, minB, maxB);
}

int zVarsAdd(const char* name, float* ptr, float minB, float maxB)
{
    return addTyped(name, ptr, zVarTypeFLOAT, minB, maxB);
}

int zVarsAdd(const char* name, double* ptr, double minB, double maxB)
{
    return addTyped(name, ptr, zVarTypeDOUBLE, minB, maxB);
}

void zVarsAdd(ZVarPtr* var)
{
    // A record without a name cannot be filed and is ignored; ownership then stays with the
    // caller.
    if (!var || !var->name) return;
    if (!zVarsHash) zVarsHash = new ZHashTable(64);
    var->serialNum = zVarsSerial++;
    auto* old = static_cast<ZVarPtr*>(zVarsHash->getp(var->name));
    zVarsHash->putP(var->name, var);
    // Registering a used name deletes the earlier record, so pointers obtained for it before
    // become invalid. The second test keeps a record that is registered again from deleting
    // itself.
    if (old && old != var) delete old;
}

ZVarPtr* zVarsLookup(const char* name)
{
    if (!zVarsHash || !name) return nullptr;
    return static_cast<ZVarPtr*>(zVarsHash->getp(name));
}

ZHashTable* zVarsGet()
{
    return zVarsHash;
}

int zVarsCount()
{
    return zVarsHash ? zVarsHash->numRecords : 0;
}

// Start with index -1 and repeat while 1 is returned; var is left untouched at the end.
int zVarsEnum(int& index, ZVarPtr*& var)
{
    void* value = nullptr;
    if (!zVarsHash || !zHashTableNextPointer(*zVarsHash, index, value)) return 0;
    var = static_cast<ZVarPtr*>(value);
    return 1;
}

void zVarsSetFromDouble(const char* name, double value)
{
    if (ZVarPtr* v = zVarsLookup(name)) v->setFromDouble(value);
}

void zVarsSprintValOnly(std::string& buffer, const char* name)
{
    ZVarPtr* v = zVarsLookup(name);
    if (!v) return;
    // Integers go through long long to print without a fraction. Floating values keep three
    // significant digits, so 3.14159 becomes 3.14e+00, and that is also what zVarsSave writes.
    buffer += isIntegral(v->type) ? fmt::format("{}", static_cast<long long>(v->getDouble()))
                                  : fmt::format("{:4.2e}", v->getDouble());
}

// The result points into the record's own name and is valid until that record is deleted. No match
// gives null.
const char* zVarsFindMatch(const char* prefix, int n)
{
    std::vector<ZVarPtr*> matches;
    for (ZVarPtr* v : allVars())
        if (startsWith(v->name, prefix)) matches.push_back(v);
    if (matches.empty()) return nullptr;
    std::sort(matches.begin(), matches.end(), [](ZVarPtr* a, ZVarPtr* b) { return std::strcmp(a->name, b->name) < 0; });
    const int count = static_cast<int>(matches.size());
    // Adding count before the second modulo keeps negative n in range: with three matches, n = -1
    // gives (-1 + 3) % 3 = 2, the last name.
    return matches[static_cast<std::size_t>(((n % count) + count) % count)]->name;
}

int zVarsResetMatching(const char* prefix)
{
    int count = 0;
    for (ZVarPtr* v : allVars()) {
        if (startsWith(v->name, prefix)) {
            v->resetDefault();
            ++count;
        }
    }
    return count;
}

void zVarsDel(const char* prefix)
{
    for (ZVarPtr* v : allVars()) {
        if (startsWith(v->name, prefix)) {
            // The table entry is cleared first, because deleting the record also frees the name
            // used as the key here.
            zVarsHash->putP(v->name, nullptr);
            delete v;
        }
    }
}

void zVarsBoundAll()
{
    for (ZVarPtr* v : allVars()) v->setWithinBounds();
}

// Goes through the whole list even after finding a change, so that every listed variable has its
// remembered value refreshed. A second call with nothing altered then returns 0, NaN values aside.
int zVarsChanged(const char* names)
{
    if (!zVarsChangedHash) zVarsChangedHash = new ZHashTable(64);
    int changed = 0;
    const std::string_view all = names ? names : "";
    std::size_t pos = 0;
    while (pos < all.size()) {
        while (pos < all.size() && all[pos] == ' ') ++pos;
        std::size_t end = pos;
        while (end < all.size() && all[end] != ' ') ++end;
        if (end > pos) {
            const std::string name(all.substr(pos, end - pos));
            ZVarPtr* varPtr = zVarsLookup(name.c_str());
            // Each listed name must be registered, as the record is dereferenced next.
            ZASSERT(varPtr);
            const double now = varPtr->getDouble();
            const bool known = zVarsChangedHash->has(name.c_str());
            const double before = known ? zVarsChangedHash->getD(name.c_str()) : 0.0;
            // A name seen for the first time counts as changed. The negated equality makes NaN
            // count as changed on each call.
            if (!known || !(before == now)) {
                zVarsChangedHash->putD(name.c_str(), now);
                changed = 1;
            }
        }
        pos = end;
    }
    return changed;
}

void zVarsChangedResetAll()
{
    // With the remembered values gone, the next zVarsChanged call reports every name it is given
    // as changed.
    if (zVarsChangedHash) zVarsChangedHash->clear();
}

void zVarsSetAdjustLinMode(const char* name, double step)
{
    if (ZVarPtr* v = zVarsLookup(name)) {
        v->adjustMode = 1;
        v->linIncrement = step;
    }
}

void zVarsSetAdjustExpMode(const char* name, double step)
{
    if (ZVarPtr* v = zVarsLookup(name)) {
        v->adjustMode = 0;
        v->expIncrement = step;
    }
}

int zVarsSave(std::FILE* file, int macroForm)
{
    if (!file || !zVarsHash) return 0;
    std::vector<ZVarPtr*> vars = allVars();
    // Hash table order says nothing about registration, so the records are sorted by serial
    // number.
    std::sort(vars.begin(), vars.end(), [](ZVarPtr* a, ZVarPtr* b) { return a->serialNum < b->serialNum; });
    for (ZVarPtr* v : vars) {
        std::string value;
        zVarsSprintValOnly(value, v->name);
        std::string line;
        // An int n of 5 gives "n = 5" in the plain form, or "ZVARB( int, n, 5, 0, 10 );" in macro
        // form when bounded to 0 and 10. zVarsLoad reads the plain form.
        if (!macroForm)
            line = fmt::format("{} = {}\n", v->name, value);
        else if (!v->bounded)
            line = fmt::format("ZVAR( {}, {}, {} );\n", typeName(v->type), v->name, value);
        else
            line = fmt::format("ZVARB( {}, {}, {}, {}, {} );\n", typeName(v->type), v->name, value,
                               formatLike(*v, v->minB), formatLike(*v, v->maxB));
        std::fwrite(line.data(), 1, line.size(), file);
    }
    return 1;
}

int zVarsSave(const char* path, int macroForm)
{
    if (!path || !zVarsHash) return 0;
    // Opening with "w+" empties an existing file; the check above runs first, so an absent
    // registry leaves it untouched.
    std::FILE* f = std::fopen(path, "w+");
    if (!f) return 0;
    const int rc = zVarsSave(f, macroForm);
    std::fclose(f);
    return rc;
}

// Reads lines until the end of the file or a line starting with endMarker, which is consumed.
// Lines without an equals sign and unknown names are skipped without an error, so the result is 1
// for any open file.
int zVarsLoad(std::FILE* file, const char* endMarker)
{
    if (!file) return 0;
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t got = 0;
    const std::size_t markerLen = endMarker ? std::strlen(endMarker) : 0;
    while ((got = getline(&line, &capacity, file)) >= 0) {
        const std::string_view text(line, static_cast<std::size_t>(got));
        if (endMarker && text.substr(0, markerLen) == std::string_view(endMarker, markerLen)) break;
        // The name ends at the first blank, tab or equals sign, so both "n=5" and "n = 5" give
        // "n".
        const std::size_t nameEnd = text.find_first_of(" \t=");
        if (nameEnd == std::string_view::npos) continue;
        const std::size_t eq = text.find('=', nameEnd);
        if (eq == std::string_view::npos) continue;
        std::size_t p = eq + 1;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        // strchr also finds the terminating zero of its set, so a zero byte in the line needs its
        // own test to end the number.
        std::size_t q = p;
        while (q < text.size() && std::strchr("0123456789+-.e", text[q]) && text[q] != 0) ++q;
        const std::string name(text.substr(0, nameEnd));
        ZVarPtr* v = zVarsLookup(name.c_str());
        if (!v) continue;
        const std::string number(text.substr(p, q - p));
        double value = xcore::strtodC(number.c_str());
        // The range applies here without looking at the bounded flag. Integers then drop the
        // fraction instead of rounding: 3.9 loads as 3, unlike in setFromDouble.
        value = value < v->minB ? v->minB : value > v->maxB ? v->maxB : value;
        store(*v, isIntegral(v->type) ? std::trunc(value) : value);
    }
    // getline allocates and grows this buffer with malloc, so it is freed once after the loop.
    std::free(line);
    return 1;
}

int zVarsLoad(const char* path)
{
    if (!path) return 0;
    std::FILE* f = std::fopen(path, "rt");
    if (!f) return 0;
    const int rc = zVarsLoad(f, nullptr);
    std::fclose(f);
    return rc;
}
