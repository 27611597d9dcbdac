/*
 * Keeps an array of heap copies of file names, which the list owns. addPat and addDirFile both
 * build full names and end in addFile, the one place where the array grows.
 */
#include "oxulib/files/zfilelist.h"

#include "oxulib/files/zwildcard.h"
#include "oxulib/text/zregexp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

ZFileList::ZFileList(const char* folder, const char* regexp)
{
    addPat(folder, regexp);
}

ZFileList::~ZFileList()
{
    clear();
}

void ZFileList::addPat(const char* folder, const char* regexp)
{
    std::string pattern = folder ? folder : "";
    if (pattern.empty()) pattern = ".";
    if (pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
    pattern += '*';
    ZRegExp expression(regexp ? regexp : "");
    ZWildcard w(pattern.c_str());
    while (w.next()) {
        if (expression.test(w.getName())) addFile(w.getFullName());
    }
}

char* ZFileList::addFile(const char* text)
{
    if (count >= capacity) {
        // The first growth gives 16 slots, later ones double: 32, 64.
        capacity = 2 * std::max(count, 8);
        items = static_cast<char**>(std::realloc(items, sizeof(char*) * static_cast<std::size_t>(capacity)));
    }
    char* copy = strdup(text ? text : "");
    items[count++] = copy;
    return copy;
}

// "a" and "b" give "a/b"; a null or empty folder gives "./b".
char* ZFileList::addDirFile(const char* folder, const char* file)
{
    std::string path = folder ? folder : "";
    if (path.empty()) path = ".";
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += file ? file : "";
    return addFile(path.c_str());
}

int ZFileList::find(const char* text) const
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(items[i], text ? text : "") == 0) return i;
    return -1;
}

// Pointers returned by addFile end here. Resetting the fields lets the list be filled again.
void ZFileList::clear()
{
    for (int i = 0; i < count; ++i) std::free(items[i]);
    std::free(items);
    items = nullptr;
    capacity = 0;
    count = 0;
}
