// Widget properties: bound members and table entries behind one set of
// getters and setters, notify messages, messages from a widget, colours,
// coordinates, and the style and inheritance passes.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"

// Gives a widget's bound members and its hash table entries one set of getters and setters. A key
// goes first to zuiBoundCode; when it names a bound member the value lives in the object,
// otherwise in the table underneath. Getters convert between types on the way out, and setters
// finish in checkNotifyMsg, which queues the message stored under "notify-" plus the key. The
// style and inheritance passes copy table records between widgets and leave markers, so that a
// later pass can tell copied values from the widget's own. The colour calls share currentColor and
// currentBlend and pass changes to the setColor hook.
ZHashTable ZUI::zuiVarLookup(64);
ZHashTable ZUI::colorPaletteHash(64);
// Packed as red, green, blue, alpha from the high byte down, so alpha is the low byte: 0xff0000ff
// is opaque red.
unsigned int ZUI::currentColor = 0xffffffffu;
int ZUI::currentBlend = 0;

namespace {

struct BoundName {
    const char* name;
    char letter;
};
// Declaration order of the bound members; the index is the low 24 bits.
constexpr BoundName kBound[] = {
    {"x", 'F'},       {"y", 'F'},      {"w", 'F'},       {"h", 'F'},          {"layoutManual", 'I'},
    {"layoutIgnore", 'I'}, {"hidden", 'I'}, {"container", 'I'}, {"name", 'S'},  {"scrollX", 'F'},
    {"scrollY", 'F'}, {"translateX", 'F'}, {"translateY", 'F'}, {"goalX", 'F'}, {"goalY", 'F'},
};

// The bound-member table is filled on first use, so a widget created during
// another source's static initialisation still finds it.
ZHashTable& varLookup() {
    static bool filled = [] {
        for (int i = 0; i < static_cast<int>(sizeof kBound / sizeof kBound[0]); ++i) {
            // Type letter and index share one number: "hidden" is 'I' (0x49) at index 6, so
            // 0x49000006. No letter is 0, which leaves 0 free to mean an unbound key.
            ZUI::zuiVarLookup.putU(kBound[i].name, (static_cast<unsigned>(kBound[i].letter) << 24) | unsigned(i));
        }
        return true;
    }();
    (void)filled;
    return ZUI::zuiVarLookup;
}

std::string vformat(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf only counts, and it uses up its argument list, so it works on a copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void fillPalette() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    static const struct {
        const char* name;
        unsigned int value;
    } colours[] = {
        {"red", 0xff0000ff},    {"green", 0x00ff00ff},  {"blue", 0x0000ffff},    {"white", 0xffffffff},
        {"black", 0x000000ff},  {"yellow", 0xffff00ff}, {"plum", 0xff01ccff},    {"purple", 0xba01ffff},
        {"cyan", 0xff00ffff},   {"orange", 0xfaab00ff}, {"rose", 0xff594cff},    {"lavendar", 0xc64cffff},
        {"brown", 0x523210ff},  {"tan", 0x89643dff},    {"gray", 0x808080ff},
    };
    for (const auto& c : colours) ZUI::colorPaletteHash.putU(c.name, c.value);
}

const unsigned char kMarkerOne[4] = {1, 0, 0, 0};

// The layout pass skips hidden manual children, so a widget shown again
// asks for a layout to be placed before it draws.
void requestLayoutIfShown(int wasHidden, int hidden) {
    if (wasHidden && !hidden) ZUI::layoutRequest();
}

}  // namespace

int zuiBoundCode(const char* key) {
    // Every property access asks this first: a switch on the first letter
    // answers most keys without hashing them.
    if (!key) return 0;
    // These numbers must match the order of kBound and the cases of boundMember: a member added in
    // the middle shifts all three.
    int index = -1;
    switch (key[0]) {
        case 'x': case 'y': case 'w': case 'h':
            if (key[1] == 0) index = key[0] == 'x' ? 0 : key[0] == 'y' ? 1 : key[0] == 'w' ? 2 : 3;
            else if (std::strcmp(key, "hidden") == 0) index = 6;
            break;
        case 'l':
            if (std::strcmp(key, "layoutManual") == 0) index = 4;
            else if (std::strcmp(key, "layoutIgnore") == 0) index = 5;
            break;
        case 'c': if (std::strcmp(key, "container") == 0) index = 7; break;
        case 'n': if (std::strcmp(key, "name") == 0) index = 8; break;
        case 's':
            if (std::strcmp(key, "scrollX") == 0) index = 9;
            else if (std::strcmp(key, "scrollY") == 0) index = 10;
            break;
        case 't':
            if (std::strcmp(key, "translateX") == 0) index = 11;
            else if (std::strcmp(key, "translateY") == 0) index = 12;
            break;
        case 'g':
            if (std::strcmp(key, "goalX") == 0) index = 13;
            else if (std::strcmp(key, "goalY") == 0) index = 14;
            break;
        default: break;
    }
    if (index < 0) return 0;
    varLookup();  // keep the public table filled
    return static_cast<int>((static_cast<unsigned>(kBound[index].letter) << 24) | unsigned(index));
}

// For the name this is the address of the pointer, not the text, so callers cast by the type
// letter before reading.
void* ZUI::boundMember(int index) {
    switch (index) {
        case 0: return &x;
        case 1: return &y;
        case 2: return &w;
        case 3: return &h;
        case 4: return &layoutManual;
        case 5: return &layoutIgnore;
        case 6: return &hidden;
        case 7: return &container;
        case 8: return &name;
        case 9: return &scrollX;
        case 10: return &scrollY;
        case 11: return &translateX;
        case 12: return &translateY;
        case 13: return &goalX;
        case 14: return &goalY;
        default: return nullptr;
    }
}

void* ZUI::findBinKey(const char* key, int* outLen, int* outType) {
    if (!key) return nullptr;
    const int code = zuiBoundCode(key);
    if (!code) return nullptr;
    void* member = boundMember(code & 0xffffff);
    switch (code >> 24) {
        case 'F':
            if (outLen) *outLen = 4;
            if (outType) *outType = zhFLT;
            return member;
        case 'I':
            if (outLen) *outLen = 4;
            if (outType) *outType = zhS32;
            return member;
        case 'S': {
            char* text = *static_cast<char**>(member);
            // An unset name counts as not found, so findKey goes on to the table. A set one
            // reports length 8 whatever its text, so callers that need the size measure it.
            if (!text) return nullptr;
            if (outLen) *outLen = 8;
            if (outType) *outType = zhSTR;
            return text;
        }
        default: zAssertFail("0", __FILE__, __LINE__, __func__);
    }
}

// A bound member hides a table entry of the same key. The pointer leads to the live value, not a
// copy, and a later write can free it, as putS does with the name.
void* ZUI::findKey(const char* key, int* outLen, int* outType) {
    if (!key) return nullptr;
    if (void* bound = findBinKey(key, outLen, outType)) return bound;
    ZHashRecord* r = ZHashTable::lookup(key, -1);
    if (!r) return nullptr;
    if (outLen) *outLen = r->valLen;
    if (outType) *outType = r->type;
    return r->val();
}

// Gives raw access to a bound member: a write through it queues no notify message and asks for no
// layout. An unset name still returns its slot, unlike findBinKey.
void* ZUI::getVar(const char* key, char* outTypeLetter) {
    const int code = zuiBoundCode(key);
    if (!code) return nullptr;
    if (outTypeLetter) *outTypeLetter = static_cast<char>(code >> 24);
    return boundMember(code & 0xffffff);
}

int ZUI::has(const char* key) { return findKey(key) != nullptr; }

char* ZUI::getS(const char* key, const char* dflt) {
    clearLast();
    int len = 0;
    int type = 0;
    void* v = findKey(key, &len, &type);
    if (!v) return const_cast<char*>(dflt);
    if (type == zhSTR) return static_cast<char*>(v);
    return convert(type, static_cast<char*>(v), len, zhSTR);
}

namespace {
// Shared path of the numeric getters. A value of the wanted type is copied as it stands, anything
// else goes through convert, and dflt covers both a missing key and a failed conversion.
template <typename T>
T convertedValue(ZUI* widget, const char* key, T dflt, int wanted) {
    widget->clearLast();
    int len = 0;
    int type = 0;
    void* v = widget->findKey(key, &len, &type);
    if (!v) return dflt;
    T out;
    if (type == wanted) {
        std::memcpy(&out, v, sizeof out);
        return out;
    }
    // The length found for a string may not be its size, as with a bound name, so it is measured
    // again with the terminator.
    if (type == zhSTR) len = static_cast<int>(std::strlen(static_cast<char*>(v))) + 1;
    char* c = widget->convert(type, static_cast<char*>(v), len, wanted);
    if (!c) return dflt;
    std::memcpy(&out, c, sizeof out);
    return out;
}
}  // namespace

int ZUI::getI(const char* key, int dflt) { return convertedValue<int>(this, key, dflt, zhS32); }
unsigned int ZUI::getU(const char* key, unsigned int dflt) {
    return convertedValue<unsigned int>(this, key, dflt, zhU32);
}
S64 ZUI::getL(const char* key, S64 dflt) { return convertedValue<S64>(this, key, dflt, zhS64); }
float ZUI::getF(const char* key, float dflt) { return convertedValue<float>(this, key, dflt, zhFLT); }
double ZUI::getD(const char* key, double dflt) { return convertedValue<double>(this, key, dflt, zhDBL); }

// Here dflt covers a missing key only; a value that cannot be converted gives null.
void* ZUI::getp(const char* key, void* dflt) {
    clearLast();
    int len = 0;
    int type = 0;
    void* v = findKey(key, &len, &type);
    if (!v) return dflt;
    void* out = nullptr;
    if (type == zhPTR || type == zhPFR) {
        std::memcpy(&out, v, sizeof out);
        return out;
    }
    if (type == zhSTR) len = static_cast<int>(std::strlen(static_cast<char*>(v))) + 1;
    char* c = convert(type, static_cast<char*>(v), len, zhPTR);
    if (c) std::memcpy(&out, c, sizeof out);
    return out;
}

// A missing key reads as empty text, so comparing it with "" gives true. Null text matches
// nothing.
int ZUI::isS(const char* key, const char* text) {
    if (!text) return 0;
    return std::strcmp(getS(key, ""), text) == 0;
}

int ZUI::geti(const char*, int) { zAssertFail("0", __FILE__, __LINE__, __func__); }
unsigned int ZUI::getu(const char*, unsigned int) { zAssertFail("0", __FILE__, __LINE__, __func__); }
S64 ZUI::getl(const char*, S64) { zAssertFail("0", __FILE__, __LINE__, __func__); }
float ZUI::getf(const char*, float) { zAssertFail("0", __FILE__, __LINE__, __func__); }
double ZUI::getd(const char*, double) { zAssertFail("0", __FILE__, __LINE__, __func__); }
void ZUI::putB(const char*, const void*, int) { zAssertFail("0", __FILE__, __LINE__, __func__); }

// Text is accepted for every bound member and converted to its type. A positive len caps it:
// "12.5abc" with len 4 stores 12.5 in a float member. For a numeric member a failed conversion
// stores 0.
void ZUI::putS(const char* key, const char* text, int len) {
    if (!key) return;
    const int code = zuiBoundCode(key);
    const char letter = static_cast<char>(code >> 24);
    void* member = code ? boundMember(code & 0xffffff) : nullptr;
    if (letter == 'F' || letter == 'I') {
        std::string t = text ? (len > 0 ? std::string(text, strnlen(text, static_cast<std::size_t>(len)))
                                        : std::string(text))
                             : std::string();
        char* c = convert(zhSTR, t.c_str(), static_cast<int>(t.size()) + 1, letter == 'F' ? zhFLT : zhS32);
        if (letter == 'F') {
            float f = 0.f;
            if (c) std::memcpy(&f, c, sizeof f);
            *static_cast<float*>(member) = f;
        } else {
            int i = 0;
            if (c) std::memcpy(&i, c, sizeof i);
            // The write below goes through a pointer that may lead to any int member, so hidden is
            // compared before and after to notice a widget being shown.
            const int wasHidden = hidden;
            *static_cast<int*>(member) = i;
            requestLayoutIfShown(wasHidden, hidden);
        }
        clearLast();
    } else if (letter == 'S' && *static_cast<char**>(member)) {
        char** slot = static_cast<char**>(member);
        std::string t = text ? (len > 0 ? std::string(text, strnlen(text, static_cast<std::size_t>(len)))
                                        : std::string(text))
                             : std::string();
        // The new text was copied first, because the argument may point into the name that is
        // freed here.
        std::free(*slot);
        *slot = strdup(t.c_str());
    } else {
        // Also reached for the name while it is unset: the text then goes to the table, where
        // findKey still finds it.
        ZHashTable::putS(key, text, len);
    }
    checkNotifyMsg(key);
}

// Strict about type: an int for a float member or a set name asserts, where putS and putD would
// convert.
void ZUI::putI(const char* key, int value) {
    const int code = zuiBoundCode(key);
    const char letter = static_cast<char>(code >> 24);
    if (letter == 'I') {
        const int wasHidden = hidden;
        *static_cast<int*>(boundMember(code & 0xffffff)) = value;
        requestLayoutIfShown(wasHidden, hidden);
    } else if (letter == 'F' || (letter == 'S' && name)) {
        zAssertFail("_valType == zhS32", __FILE__, __LINE__, __func__);
    } else {
        ZHashTable::putI(key, value);
    }
    checkNotifyMsg(key);
}

void ZUI::putF(const char* key, float value) {
    const int code = zuiBoundCode(key);
    const char letter = static_cast<char>(code >> 24);
    if (letter == 'F') {
        *static_cast<float*>(boundMember(code & 0xffffff)) = value;
    } else if (letter == 'I' || (letter == 'S' && name)) {
        zAssertFail("_valType == zhFLT", __FILE__, __LINE__, __func__);
    } else {
        ZHashTable::putF(key, value);
    }
    checkNotifyMsg(key);
}

namespace {
// True when the key belongs to a member that cannot take the caller's type. An unset name does not
// block, as its value goes to the table.
bool boundBlocks(ZUI* widget, const char* key) {
    const int code = zuiBoundCode(key);
    if (!code) return false;
    return !((code >> 24) == 'S' && !widget->name);
}
}  // namespace

void ZUI::putU(const char* key, unsigned int value) {
    if (boundBlocks(this, key)) zAssertFail("_valType == zhU32", __FILE__, __LINE__, __func__);
    ZHashTable::putU(key, value);
    checkNotifyMsg(key);
}

void ZUI::putL(const char* key, S64 value) {
    if (boundBlocks(this, key)) zAssertFail("_valType == zhS64", __FILE__, __LINE__, __func__);
    ZHashTable::putL(key, value);
    checkNotifyMsg(key);
}

void ZUI::putP(const char* key, void* ptr, int owned, int removeIfNull) {
    if (boundBlocks(this, key)) zAssertFail("_valType == zhPTR || _valType == zhPFR", __FILE__, __LINE__, __func__);
    ZHashTable::putP(key, ptr, owned, removeIfNull);
    checkNotifyMsg(key);
}

void ZUI::putD(const char* key, double value) {
    const int code = zuiBoundCode(key);
    const char letter = static_cast<char>(code >> 24);
    if (letter == 'F') {
        *static_cast<float*>(boundMember(code & 0xffffff)) = static_cast<float>(value);
    } else if (letter == 'I') {
        const int wasHidden = hidden;
        *static_cast<int*>(boundMember(code & 0xffffff)) = static_cast<int>(value);
        requestLayoutIfShown(wasHidden, hidden);
    } else if (letter == 'S' && name) {
        char* c = convert(zhDBL, reinterpret_cast<const char*>(&value), sizeof value, zhSTR);
        std::free(name);
        name = strdup(c ? c : "");
        clearLast();
    } else {
        ZHashTable::putD(key, value);
    }
    checkNotifyMsg(key);
}

void ZUI::putKeyStr(const char* key, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    // Going through putS lets formatted text reach bound members too: "%d" with 5 for the key "x"
    // sets x to 5.
    putS(key, text.c_str());
    checkNotifyMsg(key);
}

// Storing a message does not send it: writing "notify-x" makes checkNotifyMsg look for
// "notify-notify-x" instead.
void ZUI::setNotifyMsg(const char* key, const char* text) {
    const std::string k = std::string("notify-") + key;
    putS(k.c_str(), text);
}

char* ZUI::getNotifyMsg(const char* key) {
    const std::string k = std::string("notify-") + key;
    return getS(k.c_str(), "");
}

void ZUI::appendNotifyMsg(const char* key, const char* text) {
    std::string existing = getNotifyMsg(key);
    const std::string add = text ? text : "";
    // A semicolon is added when neither side brings one: "A" and "B" join as "A;B".
    if (!(!existing.empty() && existing.back() == ';') && !(!add.empty() && add[0] == ';')) existing += ';';
    existing += add;
    setNotifyMsg(key, existing.c_str());
}

void ZUI::checkNotifyMsg(const char* key) {
    if (!key) return;
    // Every property write passes here: no allocation for the common short key.
    static constexpr char kPrefix[] = "notify-";
    constexpr std::size_t prefixLength = sizeof kPrefix - 1;
    char buffer[96];
    std::string longKey;
    const char* k = buffer;
    const std::size_t length = std::strlen(key);
    // The buffer takes keys of up to 88 characters: 7 for the prefix, 88 for the key and the
    // terminator fill its 96 bytes.
    if (prefixLength + length < sizeof buffer) {
        std::memcpy(buffer, kPrefix, prefixLength);
        std::memcpy(buffer + prefixLength, key, length + 1);
    } else {
        longKey = std::string(kPrefix) + key;
        k = longKey.c_str();
    }
    const char* text = ZHashTable::getS(k);
    if (!text) return;
    const std::string copy = text;  // queueing may touch this widget's table
    // Passed as an argument, not as the format, so a percent sign in the message stays as it is.
    zMsgQueue("%s", copy.c_str());
}

void ZUI::zMsgQueue(const char* format, ...) {
    va_list args;
    va_start(args, format);
    zMsgQueueV(format, args);
    va_end(args);
}

void ZUI::zMsgQueueV(const char* format, va_list args) {
    const std::string text = vformat(format, args);
    if (text.empty()) return;
    std::vector<std::string> messages = zMsgSplit(text);
    if (messages.back().empty()) messages.pop_back();
    const char* me = name ? name : "";
    for (const std::string& message : messages) {
        auto* msg = new ZHashTable(64);
        msg->putEncoded(message.c_str());
        // A target of "$this" becomes the sender's own name. fromZUI is set after decoding, so a
        // sender given in the text is overwritten.
        if (msg->isS("toZUI", "$this")) msg->putS("toZUI", me);
        msg->putS("fromZUI", me);
        ::zMsgQueue(msg);
    }
}

namespace {

// Copies one live record into the widget under the same key, type, value
// bytes and flags. An owned pointer is copied as a plain one: two tables
// must never both free it.
void copyRecord(ZUI* into, const ZHashRecord* r, const char* key, int keyLen) {
    const int type = r->type == zhPFR ? static_cast<int>(zhPTR) : static_cast<int>(r->type);
    into->ZHashTable::bputB(key, keyLen, const_cast<ZHashRecord*>(r)->val(), r->valLen, type,
                            r->flags & ~zhDELETED);
}

// Key lengths here count the terminator, hence the + 1. Bound members are not looked at.
bool tableHas(ZUI* widget, const std::string& key) {
    return widget->ZHashTable::has(key.c_str(), static_cast<int>(key.size()) + 1) != 0;
}

void putMarker(ZUI* widget, const std::string& key) {
    widget->ZHashTable::bputB(key.c_str(), static_cast<int>(key.size()) + 1, kMarkerOne, 4, zhBIN);
}

}  // namespace

void ZUI::styleUpdate() {
    ZUI* style = nullptr;
    // The widget's own style comes first; failing that, the nearest ancestor whose "*style" names
    // a widget that can be found.
    if (const char* s = ZHashTable::getS("style")) style = zuiFindByName(s);
    for (ZUI* a = parent; !style && a; a = a->parent) {
        if (const char* s = a->ZHashTable::getS("*style")) style = zuiFindByName(s);
    }
    if (!style) return;
    // The chain runs from the style up to its outermost parent and is applied in reverse, so the
    // style itself has the last word: a red copied from its parent is replaced by its own blue.
    std::vector<ZUI*> chain;
    for (ZUI* s = style; s; s = s->parent) chain.push_back(s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ZUI* from = *it;
        if (from == this) continue;
        for (int i = 0; i < from->size; ++i) {
            ZHashRecord* r = from->records[i];
            if (!r || (r->flags & zhDELETED)) continue;
            const std::string key(r->key(), r->keyLen > 0 && r->key()[r->keyLen - 1] == 0 ? r->keyLen - 1
                                                                                            : r->keyLen);
            const std::string k = !key.empty() && key[0] == '*' ? key.substr(1) : key;
            // A key present without a marker is the widget's own and is left alone; one copied
            // earlier may be overwritten. "*color" and "color" share one marker name.
            if (!tableHas(this, key) || tableHas(this, "inherit_style_" + k) || tableHas(this, "inherit_prop_" + k)) {
                copyRecord(this, r, r->key(), r->keyLen);
                putMarker(this, "inherit_style_" + k);
            }
        }
    }
}

// Brings down what ancestors offer: a key with a leading star arrives here without it, unless the
// widget holds its own unmarked value.
void ZUI::propertiesInherit() {
    for (ZUI* a = parent; a; a = a->parent) {
        for (int i = 0; i < a->size; ++i) {
            ZHashRecord* r = a->records[i];
            if (!r || (r->flags & zhDELETED) || r->keyLen < 2 || r->key()[0] != '*') continue;
            // The stored length counts the terminator: "*color" has length 7, and 7 - 2 leaves the
            // five letters of "color".
            const std::string k(r->key() + 1, r->key()[r->keyLen - 1] == 0 ? r->keyLen - 2 : r->keyLen - 1);
            if (!tableHas(this, k) || tableHas(this, "inherit_prop_" + k)) {
                copyRecord(this, r, k.c_str(), static_cast<int>(k.size()) + 1);
                putMarker(this, "inherit_prop_" + k);
            }
        }
    }
}

void ZUI::propertiesRunInheritOnAll() {
    for (int i = 0; i < zuiByNameHash.size; ++i) {
        if (auto* widget = static_cast<ZUI*>(zuiByNameHash.getValp(i))) widget->propertiesInherit();
    }
}

void ZUI::setColorI(unsigned int rgba) {
    // Only full alpha draws without blending: 0xff0000ff turns it off, 0xff000080 turns it on.
    currentBlend = (rgba & 0xff) != 0xff;
    currentColor = rgba;
    if (zuiHooks.setColor) zuiHooks.setColor(rgba, currentBlend);
}

void ZUI::setColorS(const char* paletteName) {
    fillPalette();
    // An unknown or null name gives 0, which is black with no alpha, so blending is on.
    setColorI(paletteName ? colorPaletteHash.getU(paletteName, 0) : 0);
}

void ZUI::scaleAlpha(float factor) {
    // The product is cut to a whole number: 0xff times 0.5 is 127.5 and becomes 0x7f. Blending is
    // switched on even if the alpha stays full.
    const unsigned int alpha = static_cast<unsigned int>(static_cast<float>(currentColor & 0xff) * factor) & 0xff;
    currentColor = (currentColor & 0xffffff00u) | alpha;
    currentBlend = 1;
    if (zuiHooks.setColor) zuiHooks.setColor(currentColor, 1);
}

unsigned int ZUI::byteOrderReverse(unsigned int v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

void ZUI::setupColor(const char* key) {
    if (!has(key)) {
        currentBlend = 0;
        currentColor = 0xffffffffu;
        if (zuiHooks.setColor) zuiHooks.setColor(currentColor, 0);
        return;
    }
    const std::string text = getS(key, "");
    // A leading digit or minus means a number, anything else a palette name. A colour stored as an
    // integer also takes the first path, since getS has turned it into digits.
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
        setColorI(getU(key, 0));
    } else {
        setColorS(text.c_str());
    }
}

unsigned int ZUI::getColorI(const char* key) {
    if (!has(key)) return 0xffffffffu;
    const std::string text = getS(key, "");
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return getU(key, 0);
    return colorPaletteHash.getU(text.c_str(), 0);
}

// The widget's own scroll is left out because it shifts its children, not itself: x 10 inside a
// parent at 100 with scrollX -20 gives 90.
void ZUI::getWindowXY(float& wx, float& wy) {
    wx = x + translateX;
    wy = y + translateY;
    for (ZUI* a = parent; a; a = a->parent) {
        wx += a->x + a->translateX + a->scrollX;
        wy += a->y + a->translateY + a->scrollY;
    }
}

// Takes a window position and hands back the same point relative to this widget: 95 with the
// widget at 90 becomes 5.
void ZUI::getLocalXY(float& lx, float& ly) {
    float wx = 0.f;
    float wy = 0.f;
    getWindowXY(wx, wy);
    lx -= wx;
    ly -= wy;
}

// The caller owns the result and must release it with delete[]. The parent line is written even
// without a parent, with nothing after the equals sign.
char* ZUI::dumpToString() {
    char* table = ZHashTable::dumpToString(0);
    std::string out = table ? table : "";
    delete[] table;
    out += "parent=";
    out += parent && parent->name ? parent->name : "";
    out += "\n";
    char* result = new char[out.size() + 1];
    std::memcpy(result, out.c_str(), out.size() + 1);
    return result;
}
