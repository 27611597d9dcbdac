// ZHashTable text form: the encoded key=value text that messages and layout
// scripts are written in, and the two dump forms.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "oxulib/table/zhashtable.h"

namespace {

// The printable name of a key: a one-byte key, or one whose bytes before the
// last are all printable, as text (cut to 255 characters); else empty.
std::string keyName(ZHashRecord* r) {
    // The last byte goes unchecked because text keys are stored with their NUL: "abc" has length
    // 4, and only its three letters are tested. A 4-byte integer key of small value has zero bytes
    // before its last one, so it gets no name.
    const int n = r->keyLen;
    if (n <= 0) return std::string();
    bool printable = true;
    for (int i = 0; i + 1 < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(r->key()[i]);
        if (c < 32 || c > 126) {
            printable = false;
            break;
        }
    }
    if (n != 1 && !printable) return std::string();
    // The bound keeps the scan inside a key that has no NUL; where there is one, it is left out of
    // the name.
    const std::size_t len = strnlen(r->key(), static_cast<std::size_t>(n < 255 ? n : 255));
    return std::string(r->key(), len);
}

char typeLetter(int type) {
    // Indexed by the type number itself; index 0 is only a filler, since types start at 1.
    static const char letters[] = "?bsiulfdpo";
    return type >= 1 && type <= 9 ? letters[type] : '?';
}

}  // namespace

// A state machine in which states 2 to 5 read both keys and values, with cur telling which.
// Several steps change state without advancing i, so the next state sees the same character. For
// "a=1", state 4 collects "a" and stops at '=', state 5 switches to the value, state 6 consumes
// the '=', and the NUL ends "1" and stores the pair. The parser then starts a new pair on that
// same NUL, finds an empty key, and state 6 steps past the end without storing it.
void ZHashTable::putEncoded(const char* text) {
    if (!text || !*text) return;
    if (threadSafe) lock();
    const std::size_t n = std::strlen(text);
    std::string keyBuf;
    std::string valBuf;
    std::string* cur = &keyBuf;
    int state = 1;
    std::size_t i = 0;
    // text[n] is the terminating NUL, which is handled like any character.
    while (i <= n) {
        const char c = text[i];
        switch (state) {
            case 1:  // start of a pair
                cur = &keyBuf;
                keyBuf.clear();
                state = 2;
                break;
            case 2:  // skip blanks
                if (c == ' ') ++i;
                else if (c == '\'') state = 3, ++i;
                else state = 4;
                break;
            case 3:  // quoted token
                if (c == 0) {
                    i = n + 1;  // unterminated quote: the pair is dropped
                } else if (c == '\'') {
                    state = 5;
                    ++i;
                } else if (c == '\\') {
                    // A backslash makes the next character literal, whatever it is, so \' gives a
                    // quote. At the end of the text there is no next character; the pair is
                    // dropped, and i must not move on by two from here.
                    if (text[i + 1] == 0) {
                        i = n + 1;
                    } else {
                        cur->push_back(text[i + 1]);
                        i += 2;
                    }
                } else {
                    cur->push_back(c);
                    ++i;
                }
                break;
            case 4:  // bare token
                // Only a key ends at '=', so "a=b=c" stores "b=c" under "a".
                if (c == ' ' || c == 0 || (c == '=' && cur == &keyBuf)) state = 5;
                else cur->push_back(c), ++i;
                break;
            case 5:  // token done
                if (cur == &keyBuf) {
                    cur = &valBuf;
                    valBuf.clear();
                    state = 6;
                } else {
                    // Both lengths count the NUL that c_str() supplies, so the stored bytes can be
                    // read back as C text. Values are stored as zhSTR even when they look like
                    // numbers.
                    bputB(keyBuf.c_str(), static_cast<int>(keyBuf.size()) + 1, valBuf.c_str(),
                          static_cast<int>(valBuf.size()) + 1, zhSTR, 0, 1);
                    state = 1;
                }
                break;
            case 6:  // after a key: skip to the '='
                if (c == '=') state = 2;
                ++i;
                break;
        }
    }
    if (threadSafe) unlock();
}

void ZHashTable::dump(int) {
    for (int i = 0; i < size; ++i) {
        ZHashRecord* r = records[i];
        if (!r || (r->flags & zhDELETED)) continue;
        const std::string name = keyName(r);
        const char* value = getValS(i);
        std::printf("%s = (%c)%s\n", name.c_str(), typeLetter(r->type), value ? value : "");
    }
}

// The caller owns the result and must release it with delete[], not free(). The encoded form puts
// strings in quotes, so blanks in them survive putEncoded, but carries no type letter: numbers
// read back from it become text.
char* ZHashTable::dumpToString(int encoded) {
    if (threadSafe) lock();
    std::string out;
    for (int i = 0; i < size; ++i) {
        ZHashRecord* r = records[i];
        if (!r || (r->flags & zhDELETED)) continue;
        const std::string name = keyName(r);
        std::string value;
        if (r->type == zhSTR) {
            // Bounded by valLen, so a value without a NUL is not overrun, and a stored NUL stays
            // out of the output.
            value.assign(r->val(), strnlen(r->val(), static_cast<std::size_t>(r->valLen)));
        } else if (const char* v = convert(r->type, r->val(), r->valLen, zhSTR)) {
            value = v;
        }
        if (!encoded) {
            out += name;
            out += " = (";
            out += typeLetter(r->type);
            out += ')';
            out += value;
            out += '\n';
        } else {
            out += name;
            out += r->type == zhSTR ? "='" : "=";
            out += value;
            out += r->type == zhSTR ? "' " : " ";
        }
    }
    if (threadSafe) unlock();
    char* text = new char[out.size() + 1];
    std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

// Formats like printf, then parses the result with putEncoded, so a literal percent sign must be
// written as %%. The caller owns the new table. A formatting error gives an empty table, never
// null.
ZHashTable* zHashTable(const char* format, ...) {
    char small[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    auto* table = new ZHashTable(64);
    if (n < 0) return table;
    // n excludes the NUL: 1023 characters still fit the 1024-byte buffer, while 1024 need the
    // larger one.
    if (n < static_cast<int>(sizeof small)) {
        table->putEncoded(small);
        return table;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf used up args, so the list must be started again before the second pass.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    table->putEncoded(big.c_str());
    return table;
}
