#pragma once
// Parsed paths (`ZFileSpec`), the path builder `zFileSpecMake` and small path
// text helpers. Slash and backslash both separate; results use slashes.
// Results are texts owned by the library (the object's own texts, its scratch
// text or the shared ring of 16 work buffers); callers copy what they keep.
// Main thread only.

#include <filesystem>
#include <string>
#include <string_view>

class ZFileSpec {
public:
    static constexpr int kMaxDirs = 64;

    ZFileSpec() = default;
    ZFileSpec(const char* text, int convertSlashes);
    ZFileSpec(std::string_view text, int convertSlashes);
    ZFileSpec(const std::filesystem::path& path, int convertSlashes);
    ZFileSpec(ZFileSpec&&) noexcept = default;
    ZFileSpec& operator=(ZFileSpec&&) noexcept = default;
    ZFileSpec(const ZFileSpec&) = default;
    ZFileSpec& operator=(const ZFileSpec&) = default;

    void set(const char* text, int convertSlashes);
    void set(std::string_view text, int convertSlashes);
    void set(const std::filesystem::path& path, int convertSlashes);
    static ZFileSpec fromFsPath(const std::filesystem::path& path, int convertSlashes);
    std::filesystem::path toFsPath() const { return std::filesystem::path(full_); }

    const char* get() const { return full_.c_str(); }
    const char* getDrive() const { return drive_.c_str(); }
    int getNumDirs() const { return static_cast<int>(numDirs_); }
    // -1: all components joined (scratch); 0..count-1: component n; else "".
    const char* getDir(int n);
    // Components 0..n joined (all when n < 0 or n >= count), in the scratch text.
    const char* getDirUpTo(int n);
    // 0: file name alone; else file name plus "." and extension when there is one (scratch).
    const char* getFile(int withExt);
    const char* getExt() const { return ext_.c_str(); }

    bool isAbsolute() const;
    bool isRelative() const { return !isAbsolute(); }
    void makeAbsolute(int resolveDots);
    void makeRelative() {}
    void getCwd();

    // Modification time (seconds since 1970) and size of the named file; 0 when unreadable.
    int getTime() const;
    long long getSize() const;

    // The next of the 16 shared work buffers, emptied.
    static std::string& getNextWorkBuffer();
    static std::string workBuffers[16];
    static int workBuffer;

private:
    std::string full_;
    std::string drive_;
    std::string scratch_;
    std::string dirs_[kMaxDirs];
    std::string file_;
    std::string ext_;
    long long numDirs_ = 0;
};

// Part codes of zFileSpecMake.
enum { ZFS_DRIVE = -1, ZFS_DIR = -2, ZFS_FILE = -3, ZFS_EXT = -4 };

// Joins (code, text) pairs ended by the code 0 into a work buffer. A part out of
// order (or an unknown code) gives the empty text.
const char* zFileSpecMake(int code, ...);

// Replaces slashes and backslashes in place by `c` (by '/' when c is 0).
void convertSlashes(char* text, char c = 0);
// Removes trailing slashes in place, never the first character.
char* stripTrailingSlashes(char* text);
// Resolves "./" and "../" components of a path in place.
void resolveDoubleDots(char* text);
// The same on a text, returning the result.
std::string resolveDoubleDots(std::string_view text);

int zFileSpecChdir(const char* dir);
int zFileSpecChdir(std::string_view dir);

// Decodes %XX escapes; an escape that would decode to a zero byte is kept as written.
std::string zFileSpecUnescapeHTTPURL(std::string_view text);
