/*
 * Compiles a PCRE2 pattern once, matches it against texts and hands out the captures of the latest
 * match as text, numbers or positions. The constructor sizes an offset array, test() keeps its own
 * copy of the text and fills in the offsets, and the readers cut their results out of that copy.
 * Each test() therefore replaces what the readers see. The number readers go through the rotating
 * buffers too, so they use up turns just as get(i) does.
 */
#include "oxulib/text/zregexp.h"

// Must come before pcre2.h, which uses it to map the generic pcre2_ names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <cstring>

#include <spdlog/spdlog.h>

#include "primitives/c_number.h"

namespace {

constexpr int kBufferCount = 4;
constexpr int kBufferSize = 4096;

// Capture texts; main-thread use in the program, kept per thread so that a
// stray worker cannot overwrite them.
thread_local char buffers[kBufferCount][kBufferSize];
// Shared by all ZRegExp objects on a thread: the fifth get(i) overwrites the text returned by the
// first.
thread_local int bufferCycle = 0;

pcre2_code* asCode(void* p) { return static_cast<pcre2_code*>(p); }

}  // namespace

ZRegExp::ZRegExp(const char* pattern) {
    if (!pattern) pattern = "";
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &errorCode, &errorOffset,
                         nullptr);
    if (!code) {
        // Must not be 0, since compiled() takes 0 as success.
        compileStatus = errorCode != 0 ? errorCode : -1;
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        // Matching every text would turn a file filter into "all files".
        spdlog::warn("ZRegExp: pattern '{}' does not compile ({} at offset {}); it matches nothing", pattern,
                     reinterpret_cast<const char*>(message), static_cast<std::size_t>(errorOffset));
        return;
    }
    // An upper bound, as escaped and non-capturing parentheses are counted too: "(a)(?:b)" gives
    // 3, though only the whole match and one group exist. The surplus entries stay at -1 and read
    // as absent.
    count = 1;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '(') ++count;
    }
    matches = static_cast<int*>(std::malloc(sizeof(int) * 2 * static_cast<std::size_t>(count)));
    for (int i = 0; i < 2 * count; ++i) matches[i] = -1;
}

ZRegExp::~ZRegExp() {
    if (code) pcre2_code_free(asCode(code));
    std::free(matches);
    std::free(kept);
}

int ZRegExp::test(const char* text) {
    if (!text) text = "";
    std::free(kept);
    // The copy lets the caller free or change its text before reading captures.
    kept = strdup(text);
    matched = 0;
    if (!code) return 0;
    for (int i = 0; i < 2 * count; ++i) matches[i] = -1;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(asCode(code), nullptr);
    const int rc = pcre2_match(asCode(code), reinterpret_cast<PCRE2_SPTR>(kept), std::strlen(kept), 0, 0, data,
                               nullptr);
    // A negative result is either no match or a matching error; both are reported as 0.
    if (rc >= 0) {
        matched = 1;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        const int pairs = static_cast<int>(pcre2_get_ovector_count(data));
        for (int i = 0; i < count && i < pairs; ++i) {
            // For "(a)|(b)" on "b", group 1 is unset and keeps -1, while group 2 gets offsets 0
            // and 1.
            if (ov[2 * i] == PCRE2_UNSET) continue;
            matches[2 * i] = static_cast<int>(ov[2 * i]);
            matches[2 * i + 1] = static_cast<int>(ov[2 * i + 1]);
        }
    }
    pcre2_match_data_free(data);
    return matched;
}

// Guards the readers against a failed test, a bad index and an unused group. A group that matched
// empty text does take part.
bool ZRegExp::takesPart(int i) const {
    return matched && matches && i >= 0 && i < count && matches[2 * i] >= 0 && kept;
}

char* ZRegExp::get(int i) {
    bufferCycle = (bufferCycle + 1) % kBufferCount;
    return get(i, buffers[bufferCycle], kBufferSize);
}

char* ZRegExp::get(int i, char* buffer, int n) {
    if (!buffer || n <= 0) return buffer;
    buffer[0] = 0;
    if (!takesPart(i)) return buffer;
    int len = matches[2 * i + 1] - matches[2 * i];
    // Leaves room for the NUL: with n = 4, "abcdef" becomes "abc".
    if (len > n - 1) len = n - 1;
    std::memcpy(buffer, kept + matches[2 * i], static_cast<std::size_t>(len));
    buffer[len] = 0;
    return buffer;
}

int ZRegExp::getI(int i) {
    if (!takesPart(i)) return 0;
    return static_cast<int>(std::strtol(get(i), nullptr, 10));
}

float ZRegExp::getF(int i) {
    if (!takesPart(i)) return 0.0f;
    const double d = xcore::strtodC(get(i));
    // Beyond the float range: the infinity of that sign, never an undefined cast.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    // Infinities and NaN skip the range check and convert unchanged; 1e39 was already turned into
    // infinity above.
    return static_cast<float>(d);
}

double ZRegExp::getD(int i) { return takesPart(i) ? xcore::strtodC(get(i)) : 0.0; }

// A byte offset into the tested text. Here -1 tells an absent group from an empty one, whereas
// getLen gives 0 for both.
int ZRegExp::getPos(int i) { return takesPart(i) ? matches[2 * i] : -1; }

int ZRegExp::getLen(int i) { return takesPart(i) ? matches[2 * i + 1] - matches[2 * i] : 0; }

char* ZRegExp::getDup(int i) {
    // Even an absent group gives an allocated string, so the caller frees the result in either
    // case.
    if (!takesPart(i)) return strdup("");
    const int len = matches[2 * i + 1] - matches[2 * i];
    char* out = static_cast<char*>(std::malloc(static_cast<std::size_t>(len) + 1));
    std::memcpy(out, kept + matches[2 * i], static_cast<std::size_t>(len));
    out[len] = 0;
    return out;
}
