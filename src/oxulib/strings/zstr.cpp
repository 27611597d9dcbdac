/*
 * Builds, walks, edits and frees singly linked lists of malloc'd texts, with some helpers that
 * work on bare character buffers. Element texts are made by copyText, so one length rule holds for
 * construction, set and the list functions. Splitting and file reading grow a list through
 * zStrAppendS, which takes the head by reference, so a null head becomes the first element.
 * Numbers are parsed from the text at each read, and reading past the end gives 0 or an empty
 * text. The caller owns a returned list and ends it with zStrDelete; joined and escaped texts are
 * single blocks for free.
 */
#include "oxulib/strings/zstr.h"

#include "oxulib/debug/zassert.h"
#include "oxulib/table/zhashtable.h"
#include "primitives/c_number.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A positive len is an upper bound: strnlen stops at an earlier terminator, so "ab" with len 5
// copies 2 characters. With len 0 the result is null, while "" with len -1 gives an allocated
// empty text.
char* copyText(const char* text, int len)
{
    if (!text || len == 0) return nullptr;
    const std::size_t n = len > 0 ? strnlen(text, static_cast<std::size_t>(len)) : std::strlen(text);
    char* out = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(out, text, n);
    out[n] = 0;
    return out;
}

// Only a lower-case "0x" at the very start selects base 16, so "0x1F" gives 31. The fixed base 10
// reads "010" as 10, not as octal, and strtol stops at the first unfit character, so "12px" gives
// 12.
long parseInteger(const char* text)
{
    if (!text) return 0;
    if (text[0] == '0' && text[1] == 'x') return std::strtol(text, nullptr, 16);
    return std::strtol(text, nullptr, 10);
}

// Walks the whole list, so each append costs time in proportion to the list's length.
ZStr* lastOf(ZStr* list)
{
    while (list && list->next) list = list->next;
    return list;
}

} // namespace

ZStr::ZStr(const char* text, int len) : s(copyText(text, len)) {}

ZStr::~ZStr()
{
    std::free(s);
}

void ZStr::set(const char* text, int len)
{
    // The copy is made before the old text is freed, because text may point into s.
    char* copy = copyText(text, len);
    std::free(s);
    s = copy;
}

ZStr::operator int()
{
    return static_cast<int>(parseInteger(s));
}

ZStr::operator short()
{
    return static_cast<short>(parseInteger(s));
}

ZStr::operator char()
{
    return static_cast<char>(parseInteger(s));
}

ZStr::operator float()
{
    return s ? static_cast<float>(xcore::strtodC(s)) : 0.0f;
}

ZStr::operator double()
{
    return s ? xcore::strtodC(s) : 0.0;
}

// Gives the element's own buffer, so writes through it change the element. Without a text it gives
// a literal, which must not be written to.
ZStr::operator char*()
{
    return s ? s : const_cast<char*>("");
}

// Counts from this element, not from the head: 0 is this element. A negative n or one past the end
// gives null.
ZStr* ZStr::get(int n)
{
    ZStr* e = this;
    for (int i = 0; e && i < n; ++i) e = e->next;
    return n < 0 ? nullptr : e;
}

char* ZStr::getS(int n)
{
    ZStr* e = get(n);
    return e && e->s ? e->s : const_cast<char*>("");
}

// A missing element and one without text both compare as "", so is(5, "") is 1 on a list of two.
int ZStr::is(int n, const char* text)
{
    return std::strcmp(getS(n), text ? text : "") == 0 ? 1 : 0;
}

// strstr finds an empty text everywhere, so a null or empty search text gives 1 even for a missing
// element.
int ZStr::contains(int n, const char* text)
{
    return std::strstr(getS(n), text ? text : "") ? 1 : 0;
}

int ZStr::getI(int n)
{
    ZStr* e = get(n);
    return e ? static_cast<int>(*e) : 0;
}

int ZStr::getAsInt(int n)
{
    return getI(n);
}

float ZStr::getF(int n)
{
    ZStr* e = get(n);
    return e ? static_cast<float>(*e) : 0.0f;
}

double ZStr::getD(int n)
{
    ZStr* e = get(n);
    return e ? static_cast<double>(*e) : 0.0;
}

// Builds the joined text apart before set replaces s, so text may point into this element. Adding
// an empty text to an element without text leaves it with an allocated "" instead of null.
ZStr* ZStr::appendS(const char* text, int len)
{
    if (!text) return this;
    const std::string add = len < 0 ? std::string(text) : std::string(text, strnlen(text, static_cast<std::size_t>(len)));
    const std::string joined = std::string(s ? s : "") + add;
    set(joined.c_str(), -1);
    return this;
}

ZStr* ZStr::prependS(const char* text, int len)
{
    if (!text) return this;
    const std::string add = len < 0 ? std::string(text) : std::string(text, strnlen(text, static_cast<std::size_t>(len)));
    const std::string joined = add + std::string(s ? s : "");
    set(joined.c_str(), -1);
    return this;
}

int ZStr::getLen()
{
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

void zStrDelete(ZStr* list)
{
    while (list) {
        // The link must be read before delete, since the element is gone afterwards.
        ZStr* next = list->next;
        delete list;
        list = next;
    }
}

int zStrCount(ZStr* list)
{
    int n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// Gives one piece more than there are separators: "a,,b" split at ',' becomes "a", an element
// without text, and "b". An empty or null text still gives one element without text.
ZStr* zStrSplitByChar(char c, const char* text)
{
    ZStr* list = nullptr;
    if (!text) {
        zStrAppendS(list, nullptr, 0);
        return list;
    }
    const char* start = text;
    for (const char* p = text;; ++p) {
        // The terminator closes a piece just as the separator does, so the last piece is added
        // before the loop ends.
        if (*p == c || *p == 0) {
            zStrAppendS(list, start, static_cast<int>(p - start));
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return list;
}

// Elements without text still get their separators, so the pieces "a", no text, "b" joined with
// "," give "a,,b" again. An empty list gives an allocated empty text, not null.
char* zStrJoin(const char* separator, ZStr* list)
{
    const char* sep = separator ? separator : "";
    std::string out;
    for (ZStr* e = list; e; e = e->next) {
        if (e != list) out += sep;
        if (e->s) out += e->s;
    }
    return copyText(out.c_str(), -1);
}

ZStr* zStrReadFile(const char* path, const char* endMarker)
{
    if (!path) return nullptr;
    std::FILE* f = std::fopen(path, "rt");
    if (!f) return nullptr;
    ZStr* list = nullptr;
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t got = 0;
    // getline reuses and enlarges one buffer for all lines. Each element takes its own copy, and
    // the buffer is freed once after the loop.
    while ((got = getline(&line, &capacity, f)) >= 0) {
        std::size_t n = static_cast<std::size_t>(got);
        if (n > 0 && line[n - 1] == '\n') --n;
        const void* cr = std::memchr(line, '\r', n);
        // Cuts at the first carriage return, wherever it stands. For "ab\r\n" got is 4, the line
        // feed takes n to 3, and the return at index 2 leaves "ab".
        if (cr) n = static_cast<std::size_t>(static_cast<const char*>(cr) - line);
        line[n] = 0;
        // Compared after the line end is cut; the marker line itself is not added.
        if (endMarker && std::strcmp(line, endMarker) == 0) break;
        // A blank line has length 0 and becomes an element without text, so element numbers still
        // match line numbers.
        zStrAppendS(list, line, n == 0 ? 0 : static_cast<int>(n));
    }
    std::free(line);
    std::fclose(f);
    return list;
}

// Returns the new element, not the head, so the caller can go on working with it.
ZStr* zStrAppendS(ZStr*& list, const char* text, int len)
{
    ZStr* e = new ZStr(text, len);
    if (!list)
        list = e;
    else
        lastOf(list)->next = e;
    return e;
}

ZStr* zStrPrependS(ZStr*& list, const char* text, int len)
{
    ZStr* e = new ZStr(text, len);
    e->next = list;
    list = e;
    return e;
}

// The elements are linked in, not copied. They belong to list from then on and must not be deleted
// through other as well.
void zStrAppendList(ZStr*& list, ZStr* other)
{
    if (!list)
        list = other;
    else
        lastOf(list)->next = other;
}

void zStrPrependList(ZStr*& list, ZStr* other)
{
    // Without this return an empty other would make lastOf give null, and list would be lost.
    if (!other) return;
    lastOf(other)->next = list;
    list = other;
}

char* zStrChomp(char* text)
{
    if (!text) return text;
    std::size_t n = std::strlen(text);
    // Keeps the first character even when it is a line end: "\n" stays, while "a\r\n" becomes "a".
    if (n < 2) return text;
    while (n > 1 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
    return text;
}

// Backslashes already in the text are copied unchanged.
char* zStrEscapeQuote(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\'') out += '\\';
        out += *p;
    }
    return copyText(out.c_str(), -1);
}

// Reads one pair per round: key, '=', value. For a=1 'b c'="x \"y\"" it puts 1 under a, then x "y"
// under b c. Blanks around '=' are skipped, and a blank ends an unquoted key or value.
void zStrHashSplit(const char* text, ZHashTable* hashTable)
{
    ZASSERT(hashTable);
    if (!text) return;
    const char* p = text;
    auto isQuote = [](char c) { return c == '"' || c == '\''; };
    for (;;) {
        // before a key
        while (*p == ' ') ++p;
        if (!*p) return;
        std::string key;
        char quote = 0;
        if (isQuote(*p)) quote = *p++;
        // in a key
        for (;;) {
            if (!*p) return;  // unfinished pair
            // An escaped quote is taken as a plain character before the closing quote is looked
            // for, so it cannot end the key.
            if (*p == '\\' && isQuote(p[1])) {
                key += p[1];
                p += 2;
                continue;
            }
            if (quote) {
                if (*p == quote) {
                    ++p;
                    break;
                }
            } else if (*p == ' ') {
                ++p;
                break;
            } else if (*p == '=') {
                break;
            }
            key += *p++;
        }
        // after a key: skip through the next '='
        while (*p && *p != '=') ++p;
        // Everything between the key's end and the next '=' is dropped: "foo bar=1" puts 1 under
        // foo.
        if (!*p) return;
        ++p;
        // before a value
        while (*p == ' ') ++p;
        // A key with nothing but blanks after its '=' is not stored, whereas a quoted empty value
        // is.
        if (!*p) return;
        std::string value;
        quote = 0;
        if (isQuote(*p)) quote = *p++;
        for (;;) {
            // The end of the text also ends a value, so an unclosed quote still stores what was
            // read.
            if (!*p) break;
            if (*p == '\\' && isQuote(p[1])) {
                value += p[1];
                p += 2;
                continue;
            }
            if (quote ? *p == quote : *p == ' ') {
                ++p;
                break;
            }
            value += *p++;
        }
        hashTable->putS(key.c_str(), value.c_str());
        if (!*p) return;
    }
}

char* zStrToLower(char* text)
{
    if (!text) return text;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

char* zStrStripWhitespaceFrontAndBack(char* text)
{
    if (!text) return text;
    char* out = text;
    // out never gets ahead of p, so the kept characters can be moved down in the same buffer; "a
    // b\n" becomes "ab".
    for (const char* p = text; *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') *out++ = *p;
    }
    *out = 0;
    return text;
}

void stricmpSort(char** texts, int count)
{
    if (!texts || count <= 1) return;
    // The stable sort keeps texts that differ only in case in their given order. Each entry must
    // be a real text, as strcasecmp does not take null.
    std::stable_sort(texts, texts + count, [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
}

void zStrSortStrVectorIgnoreCase(char** texts, int count)
{
    stricmpSort(texts, count);
}

void zStrSortStrVectorIgnoreCase(std::vector<std::string>& texts)
{
    std::stable_sort(texts.begin(), texts.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
}

// The separator follows every element, the last one too.
void zStrPrint(ZStr* list, const char* separator)
{
    for (ZStr* e = list; e; e = e->next) std::printf("%s%s", e->s ? e->s : "", separator ? separator : "");
}
