/*
 * Collects small text helpers for trimming, shortening, number checking and formatting, path
 * editing and lower-casing. The trimming functions work in the caller's buffer, while those that
 * build new text return pointers into static strings. Such a result lasts until the same function
 * reuses its storage, so callers must copy what they want to keep.
 */
#include "oxulib/strings/tbutil.h"

#include "oxulib/debug/zassert.h"
#include "oxulib/files/zfilespec.h"
#include "primitives/c_number.h"
#include "primitives/format_float.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

int FF_USETABS = 0;

namespace {

bool isWhite(char c)
{
    // isspace needs a value in the unsigned char range; a plain char may be negative for bytes
    // above 127.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

char* chompWhite(char* text)
{
    if (!text) return text;
    std::size_t n = std::strlen(text);
    while (n > 0 && isWhite(text[n - 1])) text[--n] = 0;
    return text;
}

// Returns a pointer into the same buffer, so an allocated text must still be freed through its
// original pointer. With skipTabs 0 a leading tab stops the trimming.
char* chompWhiteLeading(char* text, int skipTabs)
{
    if (!text) return text;
    while (*text && isWhite(*text) && (skipTabs || *text != '\t')) ++text;
    return text;
}

char* chompWhiteLeadingTrailing(char* text)
{
    return chompWhiteLeading(chompWhite(text));
}

const char* getTail(const char* text, int n, bool dots)
{
    static std::string result;
    if (!text) return text;
    const std::size_t len = std::strlen(text);
    const std::size_t keep = n < 0 ? 0 : static_cast<std::size_t>(n);
    // Text up to three characters over the limit comes back whole. For n = 4, "abcdefg" is
    // returned as is, while "abcdefghij" without dots becomes "ghij".
    if (len <= keep + 3) return text;
    result = dots ? "..." + std::string(text + len - (keep + 3)) : std::string(text + len - keep);
    return result.c_str();
}

// The whole text must be a number: "-.5" and "1e5" pass, while " 1", "1.", "1e" and "1x" fail.
// value is written just on success and may be null.
int isNumericValue(const char* text, double* value)
{
    if (!text || !*text) return 0;
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    const char* intStart = p;
    while (isDigit(*p)) ++p;
    const bool intDigits = p != intStart;
    if (*p == '.') {
        ++p;
        const char* fracStart = p;
        while (isDigit(*p)) ++p;
        if (p == fracStart) return 0;  // "1." is not a number
    } else if (!intDigits) {
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!isDigit(*p)) return 0;
        while (isDigit(*p)) ++p;
    }
    if (*p) return 0;
    if (value) *value = xcore::strtodC(text);
    return 1;
}

const char* formatFloat(double value, int precision, char style, int width, bool leftAlign)
{
    // Four buffers used in turn let up to four results appear in one expression; a fifth call
    // overwrites the first.
    static std::string buffers[4];
    static int next = 0;
    std::string& out = buffers[next];
    next = (next + 1) % 4;
    const char mode = (style == 'g' || style == 'e') ? style : 'f';
    const bool pad = width > 0 && !FF_USETABS;
    out = xcore::formatFloat(value, precision, mode, pad ? width : 0, leftAlign);
    // In tab mode a column is ended by a tab instead of being padded to its width; a width of 0
    // gets neither.
    if (width > 0 && FF_USETABS) out += '\t';
    return out.c_str();
}

const char* addSubfolder(const char* path, const char* subfolder, bool create)
{
    static std::string result;
    ZFileSpec fileSpec(path ? path : "", 1);
    const std::string drive = fileSpec.getDrive();
    const std::string dirs = fileSpec.getDir(-1);
    const std::string file = fileSpec.getFile(0);
    const std::string ext = fileSpec.getExt();
    const char* sub = subfolder ? subfolder : "";
    if (create) {
        const char* folder = zFileSpecMake(ZFS_DRIVE, drive.c_str(), ZFS_DIR, dirs.c_str(), ZFS_DIR, sub, 0);
        // The result is not examined, so a folder that already exists does not stop the path from
        // being built.
        mkdir(folder, 0777);
    }
    std::string joined = zFileSpecMake(ZFS_DRIVE, drive.c_str(), ZFS_DIR, dirs.c_str(), ZFS_DIR, sub, ZFS_FILE,
                                       file.c_str(), ZFS_EXT, ext.c_str(), 0);
    convertSlashes(joined.data());
    // The static string is replaced last, so a path returned by an earlier call can be passed in
    // again.
    result = std::move(joined);
    return result.c_str();
}

const char* replaceExtension(const char* path, const char* extension, bool lastOnly)
{
    static std::string result;
    ZASSERT(extension && path);
    result = path;
    // Shorter paths skip the scan, which also keeps size() - 1 from wrapping around on an empty
    // one.
    if (result.size() >= 2) {
        std::size_t cut = std::string::npos;
        // Scans back to the last slash and never tests the first character, so ".rc" keeps its
        // name. For "a/b.tar.gz" and "zip", lastOnly gives "a/b.tar.zip"; otherwise the cut moves
        // on to the leftmost dot, giving "a/b.zip".
        for (std::size_t i = result.size() - 1; i >= 1; --i) {
            const char c = result[i];
            if (c == '/' || c == '\\') break;
            if (c == '.') {
                cut = i;
                if (lastOnly) break;
            }
        }
        if (cut != std::string::npos) result.resize(cut);
    }
    if (extension[0] != '.') result += '.';
    result += extension;
    return result.c_str();
}

const char* lowerString(const char* text)
{
    static std::string result;
    result = text ? text : "";
    // Works byte by byte under the current C locale, so multibyte characters are not converted as
    // units.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result.c_str();
}
