/*
 * Reads option text line by line into a ZHashTable and writes a table back in the same syntax.
 * parseText does the reading for both directions: it hands key and value pairs to a callback,
 * which zConfigParse points at the table and readsBack at a counter. zConfigLoadFile reads the
 * whole file before parsing it. zConfigSaveFile sorts the keys and has optionText choose a form
 * for each entry by running candidates through parseText, so a change to the reader also changes
 * what the writer emits.
 */
#include "oxulib/config/zconfig.h"

#include "oxulib/table/zhashtable.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Store = std::function<void(const std::string& key, const std::string& value)>;

bool isSpace(char c)
{
    // isspace accepts only unsigned char values and EOF, so a char that may be negative, such as a
    // UTF-8 byte, is cast first.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isKeyChar(char c)
{
    return c != '"' && !isSpace(c);
}

std::size_t skipSpaces(std::string_view s, std::size_t i)
{
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

// Unlike skipSpaces, this stops at a carriage return.
std::size_t skipBlanks(std::string_view s, std::size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

bool isComment(std::string_view line)
{
    const std::size_t i = skipSpaces(line, 0);
    return line.substr(i, 2) == "//";
}

// What stands between `open` at i and the next `close`, when every character
// up to it passes `inside`.
template <class Inside>
std::optional<std::string> enclosed(std::string_view line, std::size_t i, char open, char close, Inside inside)
{
    if (i >= line.size() || line[i] != open) return std::nullopt;
    const std::size_t start = ++i;
    while (i < line.size() && inside(line[i])) ++i;
    // The scan stopped at the end or at the first refused character. Unless that is `close` itself
    // there is no match, so "[a b]" is not a block header.
    if (i >= line.size() || line[i] != close) return std::nullopt;
    return std::string(line.substr(start, i - start));
}

// "^\s*\[([a-zA-Z0-9.]*)\]"
std::optional<std::string> blockHeader(std::string_view line)
{
    return enclosed(line, skipSpaces(line, 0), '[', ']',
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; });
}

// Value part of ^\s*"?([^"\s]+)"?[ \t]*=\s*"([^"\n\r]*)" from just after the key.
std::optional<std::string> quotedRest(std::string_view line, std::size_t i)
{
    i = skipBlanks(line, i);
    if (i >= line.size() || line[i] != '=') return std::nullopt;
    // Text after the closing quote is ignored: `k = "a" b` gives a.
    return enclosed(line, skipSpaces(line, i + 1), '"', '"',
                    [](char c) { return c != '"' && c != '\r' && c != '\n'; });
}

// Value part of ^\s*"?([^"\s]+)"?\s*=\s*([^\n\r]*) from just after the key.
std::optional<std::string> plainRest(std::string_view line, std::size_t i)
{
    i = skipSpaces(line, i);
    if (i >= line.size() || line[i] != '=') return std::nullopt;
    i = skipSpaces(line, i + 1);
    // Stopping at a carriage return keeps it out of values from files with CRLF line ends.
    // Trailing blanks stay in the value.
    std::size_t end = i;
    while (end < line.size() && line[end] != '\r' && line[end] != '\n') ++end;
    return std::string(line.substr(i, end - i));
}

// One of the two key = value patterns, with the regular expression's backtracking:
// the longest key first, the optional closing quote taken before it is left out.
std::optional<std::pair<std::string, std::string>>
keyValue(std::string_view line, std::optional<std::string> (*rest)(std::string_view, std::size_t))
{
    std::size_t i = skipSpaces(line, 0);
    if (i < line.size() && line[i] == '"') ++i;
    const std::size_t keyStart = i;
    while (i < line.size() && isKeyChar(line[i])) ++i;
    const std::size_t keyEnd = i;
    // The key run may itself contain "=". For `a=b=c` it covers all five characters and nothing
    // follows it, so end steps back to the second "=" and the pair is "a=b" and "c". In `a = b=c`
    // the run is just "a", and the value is "b=c".
    for (std::size_t end = keyEnd; end > keyStart; --end) {
        // A shorter key leaves a key character next; only "=" can follow it.
        if (end < keyEnd && line[end] != '=') continue;
        const std::string key(line.substr(keyStart, end - keyStart));
        if (end < line.size() && line[end] == '"') {
            if (auto v = rest(line, end + 1)) return std::make_pair(key, *v);
        }
        if (auto v = rest(line, end)) return std::make_pair(key, *v);
    }
    return std::nullopt;
}

// "text" with \" \\ \n \r escapes starting at i; returns the decoded text and moves i past it.
std::optional<std::string> escapedQuoted(std::string_view line, std::size_t& i)
{
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string out;
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (c == '\\') {
            if (++i >= line.size()) return std::nullopt;
            const char e = line[i];
            if (e == 'n')
                out += '\n';
            else if (e == 'r')
                out += '\r';
            else if (e == '"' || e == '\\')
                out += e;
            else if (e == 'x' && i + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
                // Both digits were checked above, so stoi cannot throw; \x3d becomes "=".
                out += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else
                return std::nullopt;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// ^\s*"key"[ \t]*:=[ \t]*"value"\s*$
std::optional<std::pair<std::string, std::string>> escapedLine(std::string_view line)
{
    std::size_t i = skipSpaces(line, 0);
    auto key = escapedQuoted(line, i);
    if (!key) return std::nullopt;
    i = skipBlanks(line, i);
    if (line.substr(i, 2) != ":=") return std::nullopt;
    i = skipBlanks(line, i + 2);
    auto value = escapedQuoted(line, i);
    if (!value) return std::nullopt;
    // Only white space may follow the value, which lets a line ending in a carriage return pass.
    if (skipSpaces(line, i) != line.size()) return std::nullopt;
    return std::make_pair(*key, *value);
}

// Inside a block only a header line has a meaning; comments and options there are kept as text.
// Outside, the order of the tests matters: the quoted form goes before the plain one, which would
// take the quotes into the value, and escapedLine gets what is left.
void parseText(std::string_view text, const Store& store)
{
    bool inBlock = false;
    std::string blockName;
    std::string blockValue;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        const bool lastLine = nl == std::string_view::npos;
        if (lastLine) nl = text.size();
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;

        if (inBlock) {
            if (auto header = blockHeader(line)) {
                // A header ends the open block and stores it. "[]" then leaves block mode, while
                // "[b]" goes straight on with block b.
                store(blockName, blockValue);
                blockValue.clear();
                blockName = *header;
                inBlock = !blockName.empty();
            } else if (!(lastLine && line.empty())) {
                // The line feed dropped by the split is put back, so the lines x and y give
                // "x\ny\n". The empty piece after the text's last line feed adds nothing.
                blockValue.append(line);
                blockValue += '\n';
            }
        } else if (isComment(line)) {
            // ignored
        } else if (auto header = blockHeader(line)) {
            blockValue.clear();
            blockName = *header;
            inBlock = true;
        } else if (auto kv = keyValue(line, quotedRest)) {
            store(kv->first, kv->second);
        } else if (auto kv2 = keyValue(line, plainRest)) {
            store(kv2->first, kv2->second);
        } else if (auto kv3 = escapedLine(line)) {
            store(kv3->first, kv3->second);
        }
        if (lastLine) break;
    }
    // A block needs no closing "[]" at the end of the text.
    if (inBlock) store(blockName, blockValue);
}

// ---- writer

bool needsQuotes(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        // Asks for quotes on control characters, the space and bytes above 125, which takes in "~"
        // and the bytes of non-ASCII UTF-8 characters.
        return c < 33 || c > 125;
    });
}

// Must produce only what escapedQuoted can decode, so the two change together.
std::string escaped(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            (out += '\\') += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '=')
            out += "\\x3d";  // a raw "=" would let the plain form read a shorter key
        else
            out += c;
    }
    return out + '"';
}

// Runs the parser on the candidate. The count must be one, because a value with a line feed can
// spill into a second line that reads as an option of its own.
bool readsBack(const std::string& text, const std::string& key, const std::string& value)
{
    int count = 0;
    bool same = false;
    parseText(text, [&](const std::string& k, const std::string& v) {
        ++count;
        same = k == key && v == value;
    });
    return count == 1 && same;
}

bool isBlockName(const std::string& s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; });
}

// The first of the usual forms that reads back as the same pair, else the escaped form.
std::string optionText(const std::string& key, const std::string& value)
{
    const std::string quotedKey = "\"" + key + "\"";
    const std::string valuePart = value.empty() ? std::string() : needsQuotes(value) ? "\"" + value + "\"" : value;
    const std::string keyPart = needsQuotes(key) ? quotedKey : key;
    // For key k and value `say "hi"` the first candidate, `k = "say "hi""`, reads back as `say `
    // and is refused; the second, `k = say "hi"`, gives the whole value and is taken.
    std::vector<std::string> candidates = {
        keyPart + " = " + valuePart + "\n",
        keyPart + " = " + value + "\n",
        quotedKey + " = " + valuePart + "\n",
        quotedKey + " = " + value + "\n",
    };
    // Multi-line texts, as blocks give them, go back into a block.
    if (!value.empty() && value.back() == '\n' && !key.empty() && isBlockName(key))
        candidates.push_back("[" + key + "]\n" + value + "[]\n");
    for (const auto& c : candidates)
        if (readsBack(c, key, value)) return c;
    // An empty key ends up here, since keyValue matches no key shorter than one character.
    return escaped(key) + " := " + escaped(value) + "\n";
}

bool keyLess(const std::string& a, const std::string& b)
{
    // Keys that differ only in case are equal to strcasecmp; the plain comparison then gives them
    // a fixed order, so it does not depend on how getKeys lists them.
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

} // namespace

void zConfigParse(const char* text, ZHashTable* table, int markChanged)
{
    if (!text || !table) return;
    parseText(text, [&](const std::string& key, const std::string& value) {
        table->putS(key.c_str(), value.c_str());
        if (markChanged) table->setChanged(key.c_str());
    });
}

int zConfigLoadFile(const char* path, ZHashTable* table, int markChanged)
{
    if (!path) return 0;
    std::FILE* f = std::fopen(path, "rt");
    if (!f) return 0;
    std::string text;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    std::fclose(f);
    // A NUL byte ends the text, as for any C text.
    text.resize(std::strlen(text.c_str()));
    zConfigParse(text.c_str(), table, markChanged);
    return 1;
}

int zConfigSaveFile(const char* path, ZHashTable* table)
{
    if (!path || !table) return 0;
    std::FILE* f = std::fopen(path, "wt");
    if (!f) return 0;
    int count = 0;
    // The array and its strings are this function's to free: each key is copied and released in
    // the loop, then the array itself.
    char** keys = table->getKeys(count);
    std::vector<std::string> sorted;
    sorted.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        sorted.emplace_back(keys[i]);
        std::free(keys[i]);
    }
    std::free(keys);
    std::sort(sorted.begin(), sorted.end(), keyLess);
    for (const auto& key : sorted) {
        const char* v = table->getS(key.c_str(), "");
        const std::string text = optionText(key, v ? v : "");
        std::fwrite(text.data(), 1, text.size(), f);
    }
    // fclose writes out what is still buffered, so a failure at that point makes the save return
    // 0.
    const bool ok = std::fclose(f) == 0;
    return ok ? 1 : 0;
}

// qsort passes the address of each element, here a char pointer, hence the extra indirection.
// Unlike keyLess, this gives 0 for keys that differ only in case.
int configStringCompare(const void* a, const void* b)
{
    return strcasecmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}
