#pragma once
// ZStr: a singly linked list of owned texts, produced by the split functions and
// the file reader and walked by the layout scripts. A list is a pointer to its
// first element; an empty list is null. Texts are malloc'd.
// Copies follow one length rule: len > 0 copies len characters, len < 0 the whole
// text, len == 0 or a null text gives an element without text.

#include <string>
#include <vector>

class ZHashTable;
class ZRegExp;

struct ZStr {
    ZStr* next = nullptr;
    char* s = nullptr;

    explicit ZStr(const char* text = nullptr, int len = -1);
    ~ZStr();  // frees its own text only; zStrDelete frees a list
    ZStr(const ZStr&) = delete;
    ZStr& operator=(const ZStr&) = delete;

    void set(const char* text, int len = -1);

    operator int();
    operator short();
    operator char();
    operator float();
    operator double();
    operator char*();

    ZStr* get(int n);
    char* getS(int n = 0);
    int is(int n, const char* text);
    int contains(int n, const char* text);
    int getI(int n = 0);
    int getAsInt(int n = 0);
    float getF(int n = 0);
    double getD(int n = 0);
    ZStr* appendS(const char* text, int len = -1);
    ZStr* prependS(const char* text, int len = -1);
    int getLen();
};

void zStrDelete(ZStr* list);
int zStrCount(ZStr* list);

// Pieces between matches of the regular expression; one element more than matches used.
ZStr* zStrSplit(const char* pattern, const char* text);
ZStr* zStrSplitByRegExpPtr(ZRegExp* regexp, const char* text);
// Pieces between occurrences of the character.
ZStr* zStrSplitByChar(char c, const char* text);
// New malloc'd text: the element texts with the separator between them.
char* zStrJoin(const char* separator, ZStr* list);
// Replaces every match in every element; returns the list.
ZStr* zStrReplace(ZStr* list, const char* pattern, const char* replacement);
// Lines of the file without their line ends (a carriage return ends a line's text);
// reading stops at a line equal to endMarker. Null when unreadable or empty.
ZStr* zStrReadFile(const char* path, const char* endMarker = nullptr);

ZStr* zStrAppendS(ZStr*& list, const char* text, int len = -1);
ZStr* zStrPrependS(ZStr*& list, const char* text, int len = -1);
void zStrAppendList(ZStr*& list, ZStr* other);
void zStrPrependList(ZStr*& list, ZStr* other);

// Trailing carriage returns and line feeds removed in place (never the first character).
char* zStrChomp(char* text);
// New malloc'd text with a backslash before every double and single quote.
char* zStrEscapeQuote(const char* text);
// Stores the key=value pairs of the text (quotes and \" allowed) into the table.
void zStrHashSplit(const char* text, ZHashTable* table);
char* zStrToLower(char* text);
// Removes every blank, tab, carriage return and line feed in place.
char* zStrStripWhitespaceFrontAndBack(char* text);
void stricmpSort(char** texts, int count);
void zStrSortStrVectorIgnoreCase(char** texts, int count);
void zStrSortStrVectorIgnoreCase(std::vector<std::string>& texts);
void zStrPrint(ZStr* list, const char* separator);
