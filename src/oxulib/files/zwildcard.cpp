/*
 * Lists the directory entries that match a path pattern and offers small stat-based tests on
 * single paths. A ZWildcard opens the pattern's folder on its first next() and then reads it entry
 * by entry; getName and getFullName describe the entry at which the last successful next()
 * stopped. zWildcardTabExpand and zWildcardNextSerialNumber are loops over such an enumerator.
 * Full names are built in one static text, so a result must be copied before the next one is asked
 * for.
 */
#include "oxulib/files/zwildcard.h"

#include "oxulib/debug/zassert.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string& fullNameText()
{
    static std::string text;
    return text;
}

std::size_t lastSeparator(const std::string& s)
{
    return s.find_last_of("/\\");
}

} // namespace

ZWildcard::ZWildcard(const char* pattern)
{
    std::string p = pattern ? pattern : "";
    if (!p.empty() && p.front() == '\'') p.erase(0, 1);
    if (!p.empty() && p.back() == '\'') p.pop_back();
    pattern_ = std::move(p);
}

ZWildcard::~ZWildcard()
{
    if (dir_) closedir(dir_);
}

// The state changes only on success, so a missing single path or a folder that cannot be opened is
// tried again by the next call. Once the folder is read to its end entry_ is null, and getName
// must not be called.
int ZWildcard::next()
{
    if (state_ == 2) return 0;
    if (!dir_) {
        if (state_ != 0) return 0;
        if (pattern_.find_first_of("*?") == std::string::npos) {
            if (zWildcardFileExists(pattern_.c_str())) {
                state_ = 2;
                return 1;
            }
            return 0;
        }
        const std::size_t sep = lastSeparator(pattern_);
        if (sep == std::string::npos) return 0;
        namePattern_ = pattern_.substr(sep + 1);
        const std::string folder = pattern_.substr(0, sep + 1);
        dir_ = opendir(folder.c_str());
        if (!dir_) {
            state_ = 0;
            return 0;
        }
        state_ = 1;
    }
    while ((entry_ = readdir(dir_)) != nullptr) {
        // With flags 0 a wildcard also matches a leading dot, so "*" yields "." and ".." too.
        if (fnmatch(namePattern_.c_str(), entry_->d_name, 0) == 0) return 1;
    }
    return 0;
}

const char* ZWildcard::getName()
{
    if (state_ == 2) {
        const std::size_t sep = lastSeparator(pattern_);
        return pattern_.c_str() + (sep == std::string::npos ? 0 : sep + 1);
    }
    ZASSERT(entry_ && "findFileData");
    return entry_->d_name;
}

const char* ZWildcard::getFullName()
{
    std::string& out = fullNameText();
    if (state_ == 2) {
        out = pattern_;
        return out.c_str();
    }
    const std::size_t sep = lastSeparator(pattern_);
    out = sep == std::string::npos ? std::string() : pattern_.substr(0, sep + 1);
    out += getName();
    return out.c_str();
}

int zWildcardFileExists(const char* path)
{
    struct stat st {};
    return path && stat(path, &st) == 0 ? 1 : 0;
}

int zWildcardFileIsFolder(const char* path)
{
    struct stat st {};
    if (!path || stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

int zWildcardFileIsHidden(const char* path)
{
    if (!path) return 0;
    const char* slash = std::strrchr(path, '/');
    return slash && slash[1] == '.' ? 1 : 0;
}

int zWildcardOutOfDate(const char* source, const char* target)
{
    struct stat s {};
    struct stat t {};
    const bool haveSource = source && stat(source, &s) == 0;
    const bool haveTarget = target && stat(target, &t) == 0;
    // A missing target counts as out of date even when the source is missing too; a missing source
    // beside an existing target does not.
    if (!haveSource || !haveTarget) return haveTarget ? 0 : 1;
    return s.st_mtime > t.st_mtime ? 1 : 0;
}

const char* zWildcardTabExpand(const char* partial, std::string& out)
{
    out.clear();
    const std::string pattern = std::string(partial ? partial : "") + "*";
    ZWildcard w(pattern.c_str());
    bool first = true;
    while (w.next()) {
        const std::string name = w.getFullName();
        if (first) {
            out = name;
            first = false;
            continue;
        }
        std::size_t i = 0;
        while (i < out.size() && i < name.size() &&
               std::tolower(static_cast<unsigned char>(out[i])) == std::tolower(static_cast<unsigned char>(name[i])))
            ++i;
        // The letters keep the case of the entry read first: "/a/Song1" followed by "/a/song2"
        // leaves "/a/Song".
        out.resize(i);
    }
    fullNameText() = out;
    return out.c_str();
}

int zWildcardNextSerialNumber(const char* pattern)
{
    if (!pattern) return 0;
    const char* wild = std::strpbrk(pattern, "*?");
    if (!wild) return 0;
    // The pattern's quotes are dropped by ZWildcard; measure the offset the same way.
    std::size_t offset = static_cast<std::size_t>(wild - pattern);
    // In "'/a/s*.png'" the wildcard stands at 5, but at 4 in the full name "/a/s12.png", where the
    // digits give 12 and the result is 13.
    if (pattern[0] == '\'') --offset;
    ZWildcard w(pattern);
    bool any = false;
    long long largest = -1;
    while (w.next()) {
        any = true;
        const char* full = w.getFullName();
        const std::size_t len = std::strlen(full);
        long long value = 0;
        bool digits = false;
        for (std::size_t i = offset; i < len && std::isdigit(static_cast<unsigned char>(full[i])); ++i) {
            digits = true;
            // Capped one below the largest int, so that the final + 1 still fits.
            value = std::min<long long>(value * 10 + (full[i] - '0'), 2147483646LL);
        }
        // A match without digits counts as 0, so the result is at least 1 once anything matched.
        largest = std::max(largest, digits ? value : 0LL);
    }
    return any ? static_cast<int>(largest + 1) : 0;
}
