/*
 * Compiles a pattern with PCRE2 and tests whole texts against it. The constructor builds a
 * compiled block that the object owns until it is destroyed or moved from. Matching only reads
 * that block and turns the resulting offsets into views of the caller's text. The capture count
 * read at compile time fixes how many groups a successful match reports.
 */
#include "kinetics/model/regex.h"

// Must stand before pcre2.h, which uses it to map generic names such as pcre2_compile to the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace kinetics {

namespace {

pcre2_code* asCode(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

}  // namespace

Regex::Regex(std::string_view pattern) {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) throw std::bad_alloc();
    // Both CR and LF end a line for ".", as in ECMAScript.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Anchored at both ends: every match covers the whole subject.
    const uint32_t options = PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_DOLLAR_ENDONLY;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                     &errorCode, &errorOffset, context.get());
    if (!code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(errorCode, buffer, sizeof buffer);
        throw std::invalid_argument("invalid regular expression '" + std::string(pattern) + "' at offset " +
                                    std::to_string(errorOffset) + ": " + reinterpret_cast<const char*>(buffer));
    }
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    // Ownership is taken last: the destructor does not run for a constructor that throws, so the
    // failure path above must leave nothing behind.
    code_ = code;
    groupCount_ = captures;
}

Regex::~Regex() { pcre2_code_free(asCode(code_)); }

Regex::Regex(Regex&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)), groupCount_(std::exchange(other.groupCount_, 0)) {}

Regex& Regex::operator=(Regex&& other) noexcept {
    if (this != &other) {
        pcre2_code_free(asCode(code_));
        code_ = std::exchange(other.code_, nullptr);
        groupCount_ = std::exchange(other.groupCount_, 0);
    }
    return *this;
}

bool Regex::fullMatch(std::string_view text) const {
    RegexMatch unused;
    return fullMatch(text, unused);
}

bool Regex::fullMatch(std::string_view text, RegexMatch& match) const {
    // Clearing first means a failed call leaves size() at 0 instead of captures from an earlier
    // subject.
    match.groups_.clear();
    // A moved-from object has no compiled block and matches nothing.
    if (!code_) return false;
    // Match data per call keeps a shared Regex safe across threads.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(asCode(code_), nullptr));
    if (!data) throw std::bad_alloc();
    // A null pointer with length 0 is valid for PCRE2, but give it a real one.
    static const char empty = '\0';
    const char* subject = text.empty() ? &empty : text.data();
    const int rc = pcre2_match(asCode(code_), reinterpret_cast<PCRE2_SPTR>(subject), text.size(), 0, 0,
                               data.get(), nullptr);
    if (rc < 0) return false;  // no match, or a resource limit was reached

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    match.groups_.resize(groupCount_ + 1);
    for (std::size_t g = 0; g <= groupCount_; ++g) {
        const PCRE2_SIZE begin = ovector[2 * g];
        const PCRE2_SIZE end = ovector[2 * g + 1];
        // A group that took no part, such as (b)? when a(b)? meets "a", keeps its unset slot, so
        // the groups after it keep their numbers.
        if (begin == PCRE2_UNSET || end < begin) continue;
        // The slice refers to the caller's bytes, so it must be copied before that text is changed
        // or freed.
        match.groups_[g] = text.substr(begin, end - begin);
    }
    return true;
}

}  // namespace kinetics
