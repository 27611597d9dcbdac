#pragma once
// Enumeration of the directory entries matching a path pattern, and file tests.
// Main thread only: the full-name text is shared by all enumerators.

#include <dirent.h>

#include <string>

class ZWildcard {
public:
    // One leading and one trailing single quote of the pattern are dropped.
    explicit ZWildcard(const char* pattern);
    ~ZWildcard();
    ZWildcard(const ZWildcard&) = delete;
    ZWildcard& operator=(const ZWildcard&) = delete;

    // 1 when a further matching entry was found. A pattern without "*" or "?"
    // names one path, returned once when it exists.
    int next();
    // Name of the current entry.
    const char* getName();
    // Folder of the pattern followed by the current entry's name (rewritten by
    // every getFullName, zWildcardTabExpand and zWildcardNextSerialNumber).
    const char* getFullName();

private:
    std::string pattern_;
    struct dirent* entry_ = nullptr;
    DIR* dir_ = nullptr;
    std::string namePattern_;
    int state_ = 0;  // 0 nothing yet or nothing found, 1 folder open, 2 single path returned
};

int zWildcardFileExists(const char* path);
int zWildcardFileIsFolder(const char* path);
// 1 when the character after the last slash is a dot.
int zWildcardFileIsHidden(const char* path);
// 1 when the target is missing or older than the source.
int zWildcardOutOfDate(const char* source, const char* target);
// Longest common beginning (letters compared without case) of every entry starting
// with `partial`; written to `out`, also returned.
const char* zWildcardTabExpand(const char* partial, std::string& out);
// One more than the largest number found where the pattern's first wildcard stands;
// 0 without wildcard or without match.
int zWildcardNextSerialNumber(const char* pattern);
