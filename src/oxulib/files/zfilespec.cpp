/*
 * Splits a path text into drive, directories, file and extension, joins such parts into a path,
 * and holds text helpers for slashes, ".." and URL escapes. The constructors and the other set
 * overloads end in set(string_view), which rebuilds the parts from full_. getDirUpTo, and getFile
 * when asked for the extension, return text in the shared scratch_, so the next such call
 * overwrites it. zFileSpecMake returns text in one of sixteen static buffers used in turn.
 */
#include "oxulib/files/zfilespec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

std::string ZFileSpec::workBuffers[16];
int ZFileSpec::workBuffer = 0;

namespace {

bool isSep(char c)
{
    return c == '/' || c == '\\';
}

void backslashesToSlashes(std::string& s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
}

std::string currentFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        // ERANGE means that the path did not fit, so the buffer doubles and getcwd runs again;
        // another failure gives an empty string.
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// Leaves at least one character, so "/" alone stays the root.
void stripTrailing(std::string& s, char c)
{
    while (s.size() > 1 && s.back() == c) s.pop_back();
}

void stripLeading(std::string& s, char c)
{
    std::size_t n = 0;
    while (n < s.size() && s[n] == c) ++n;
    // At least one character survives: "//a" becomes "a", but "///" becomes "/".
    if (s.size() > 1) s.erase(0, std::min(n, s.size() - 1));
}

} // namespace

ZFileSpec::ZFileSpec(const char* text, int convert)
{
    set(text, convert);
}

ZFileSpec::ZFileSpec(std::string_view text, int convert)
{
    set(text, convert);
}

ZFileSpec::ZFileSpec(const std::filesystem::path& path, int convert)
{
    set(path, convert);
}

ZFileSpec ZFileSpec::fromFsPath(const std::filesystem::path& path, int convert)
{
    return ZFileSpec(path, convert);
}

void ZFileSpec::set(const char* text, int convert)
{
    set(std::string_view(text ? text : ""), convert);
}

void ZFileSpec::set(const std::filesystem::path& path, int convert)
{
    set(std::string_view(path.native()), convert);
}

// Directory parts keep their trailing separator, so getDirUpTo can simply join them. For
// "/usr/lib/a.tar.gz" they are "/", "usr/" and "lib/", with file "a.tar" and extension "gz".
void ZFileSpec::set(std::string_view text, int convert)
{
    full_.assign(text);
    if (convert) backslashesToSlashes(full_);
    drive_.clear();
    scratch_.clear();
    for (auto& d : dirs_) d.clear();
    file_.clear();
    ext_.clear();
    numDirs_ = 0;
    const std::string& t = full_;
    const std::size_t n = t.size();
    if (n == 0) return;

    auto addDir = [this](std::string_view comp) {
        // Directories past kMaxDirs get no part of their own, though full_ still holds the whole
        // text.
        if (numDirs_ < kMaxDirs) dirs_[numDirs_++].assign(comp);
    };

    std::size_t i = 0;
    std::size_t start = 0;
    if (isSep(t[0])) {
        if (n > 1 && t[1] == t[0]) {
            // Network host: the name after the two separators is the drive.
            std::size_t end = 2;
            while (end < n && !isSep(t[end])) ++end;
            // "//host/share/f.txt" gives the drive "host", then the directory "share/"; the
            // separators around the host go into no part.
            drive_.assign(t, 2, end - 2);
            i = end < n ? end + 1 : end;
        } else {
            addDir(std::string_view(t).substr(0, 1));
            i = 1;
        }
        start = i;
    }
    for (; i < n; ++i) {
        const char c = t[i];
        if (isSep(c)) {
            addDir(std::string_view(t).substr(start, i + 1 - start));
            start = i + 1;
        } else if (c == ':') {
            // "C:/x" gives the drive "C:" and the directory "/". A later colon replaces the drive.
            drive_.assign(t, start, i + 1 - start);
            start = i + 1;
        }
    }
    const std::string_view last = std::string_view(t).substr(start);
    // The last dot decides, so ".bashrc" has an empty file part and the extension "bashrc".
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) {
        file_.assign(last);
    } else {
        file_.assign(last.substr(0, dot));
        ext_.assign(last.substr(dot + 1));
    }
}

const char* ZFileSpec::getDir(int n)
{
    if (n == -1) return getDirUpTo(-1);
    if (n >= 0 && n < numDirs_) return dirs_[n].c_str();
    return "";
}

const char* ZFileSpec::getDirUpTo(int n)
{
    scratch_.clear();
    // A negative n, or one past the last directory, means all of them.
    const long long last = (n < 0 || n >= numDirs_) ? numDirs_ - 1 : n;
    for (long long i = 0; i <= last; ++i) scratch_ += dirs_[i];
    return scratch_.c_str();
}

const char* ZFileSpec::getFile(int withExt)
{
    if (!withExt) return file_.c_str();
    scratch_ = file_;
    if (!ext_.empty()) {
        scratch_ += '.';
        scratch_ += ext_;
    }
    return scratch_.c_str();
}

bool ZFileSpec::isAbsolute() const
{
    // A drive alone is enough: "C:x" counts as absolute.
    return !drive_.empty() || (numDirs_ > 0 && !dirs_[0].empty() && isSep(dirs_[0][0]));
}

void ZFileSpec::makeAbsolute(int resolveDots)
{
    // An absolute path keeps its dots, whatever resolveDots says.
    if (isAbsolute()) return;
    std::string path = currentFolder();
    if (path.empty() || path.back() != '/') path += '/';
    path += full_;
    set(std::string_view(path), 1);
    if (resolveDots) {
        // With the working folder /home/u, "../a.c" is first "/home/u/../a.c" and then
        // "/home/a.c".
        const std::string resolved = resolveDoubleDots(std::string_view(full_));
        set(std::string_view(resolved), 1);
    }
}

void ZFileSpec::getCwd()
{
    const std::string path = currentFolder();
    set(std::string_view(path), 1);
}

int ZFileSpec::getTime() const
{
    struct stat st {};
    if (stat(full_.c_str(), &st) != 0) return 0;
    return static_cast<int>(st.st_mtime);
}

long long ZFileSpec::getSize() const
{
    struct stat st {};
    // A failed stat and an empty file both give 0.
    if (stat(full_.c_str(), &st) != 0) return 0;
    return static_cast<long long>(st.st_size);
}

std::string& ZFileSpec::getNextWorkBuffer()
{
    // Slot 15 is followed by slot 0. A result stays intact through the next fifteen requests and
    // is cleared by the sixteenth.
    workBuffer = (workBuffer + 1) % 16;
    std::string& b = workBuffers[workBuffer];
    b.clear();
    return b;
}

// Takes pairs of a code and a text, ended by the code 0. A drive may only come first, directories
// must precede the file, and an extension needs a file before it; a breach or an unknown code
// gives an empty text. Drive "c", directories "/a/" and "/b", file "f" and extension ".txt" grow
// as "c:", "c:/a/", "c:/a/b/", "c:/a/b/f" and "c:/a/b/f.txt".
const char* zFileSpecMake(int code, ...)
{
    std::string& r = ZFileSpec::getNextWorkBuffer();
    va_list args;
    va_start(args, code);
    bool first = true;
    bool firstDir = true;
    bool haveFile = false;
    bool failed = false;
    for (; code != 0; code = va_arg(args, int)) {
        const char* text = va_arg(args, const char*);
        std::string s = text ? text : "";
        backslashesToSlashes(s);
        if (code == ZFS_DRIVE) {
            if (!first) { failed = true; break; }
            stripTrailing(s, '/');
            r += s;
            // "c" becomes "c:", while "c:" and a host such as "//host" get no colon.
            if (!s.empty() && s[0] != '/' && s.back() != ':') r += ':';
        } else if (code == ZFS_DIR) {
            if (haveFile) { failed = true; break; }
            if (!firstDir) stripLeading(s, '/');
            stripTrailing(s, '/');
            if (first) {
                // A leading bare name is marked as relative: "a" gives "./a/", but "a/b" gives
                // "a/b/".
                if (s.find_first_of("/:") == std::string::npos) r += "./";
            } else if (!r.empty() && r.back() != '/' && (s.empty() || s[0] != '/')) {
                r += '/';
            }
            r += s;
            if (r.empty() || r.back() != '/') r += '/';
            firstDir = false;
        } else if (code == ZFS_FILE) {
            if (haveFile) { failed = true; break; }
            stripLeading(s, '/');
            stripTrailing(s, '/');
            if (first) {
                if (s.find('/') == std::string::npos) r += "./";
            } else if (!r.empty() && r.back() != '/') {
                r += '/';
            }
            r += s;
            haveFile = true;
        } else if (code == ZFS_EXT) {
            if (!haveFile) { failed = true; break; }
            std::size_t b = 0;
            while (b < s.size() && s[b] == '.') ++b;
            std::size_t e = s.size();
            while (e > b && s[e - 1] == '.') --e;
            // A file part that already ends in a dot gets no second one.
            if (r.empty() || r.back() != '.') r += '.';
            r.append(s, b, e - b);
        } else {
            failed = true;
            break;
        }
        first = false;
    }
    va_end(args);
    if (failed) r.clear();
    return r.c_str();
}

void convertSlashes(char* text, char c)
{
    if (!text) return;
    const char to = c ? c : '/';
    for (char* p = text; *p; ++p)
        if (isSep(*p)) *p = to;
}

char* stripTrailingSlashes(char* text)
{
    if (!text) return text;
    std::size_t n = std::strlen(text);
    while (n > 1 && text[n - 1] == '/') text[--n] = 0;
    return text;
}

// Drops "./" parts and lets each "../" cancel the part before it: "/a/./b/../c.txt" becomes
// "/a/c.txt". Texts under three characters are returned unchanged, as "../" needs three.
std::string resolveDoubleDots(std::string_view text)
{
    if (text.size() < 3) return std::string(text);
    // Split into components that keep their trailing separator; the last may lack one.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isSep(text[i])) {
            parts.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) parts.push_back(text.substr(start));

    auto isRoot = [](std::string_view p) {
        // Either a lone separator or a drive such as "c:/"; it counts only as the first part.
        return p.size() == 1 ? isSep(p[0]) : p.size() >= 2 && p[p.size() - 2] == ':';
    };
    // The separator is required, so a final ".." without one is kept like a name.
    auto isDotDot = [](std::string_view p) { return p.size() == 3 && p[0] == '.' && p[1] == '.' && isSep(p[2]); };
    auto isDot = [](std::string_view p) { return p.size() == 2 && p[0] == '.' && isSep(p[1]); };

    std::vector<std::string_view> kept;
    bool hasRoot = false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string_view p = parts[k];
        if (k == 0 && isRoot(p)) {
            kept.push_back(p);
            hasRoot = true;
        } else if (isDot(p)) {
            continue;
        } else if (isDotDot(p)) {
            const bool atRoot = hasRoot && kept.size() == 1;
            if (atRoot) continue;  // ".." at the root stays at the root
            // In "a/../../x" the first ".." removes "a/", the second finds nothing and is kept,
            // which gives "../x". A kept ".." is not cancelled by the next one.
            if (!kept.empty() && !isDotDot(kept.back()))
                kept.pop_back();
            else
                kept.push_back(p);  // relative text: nothing left to go up from
        } else {
            kept.push_back(p);
        }
    }
    std::string out;
    for (auto p : kept) out += p;
    return out;
}

void resolveDoubleDots(char* text)
{
    if (!text) return;
    const std::string out = resolveDoubleDots(std::string_view(text));
    std::memcpy(text, out.c_str(), out.size() + 1);  // never longer than the input
}

int zFileSpecChdir(const char* dir)
{
    return chdir(dir ? dir : "");
}

int zFileSpecChdir(std::string_view dir)
{
    // A view need not end in a NUL, which chdir requires, hence the copy.
    return chdir(std::string(dir).c_str());
}

std::string zFileSpecUnescapeHTTPURL(std::string_view text)
{
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int v = hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]);
            // "a%20b" becomes "a b". A value of 0 leaves the "%" as it stands, so "%zz" stays
            // literal and "%00" puts no NUL into the text.
            if (v != 0) {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
