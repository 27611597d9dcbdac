/*
 * Reads words, names, lines and quoted values from a text view, and turns text into numbers. The
 * reading operations start at one shared position and move it past what they return. When nothing
 * fits they return empty and leave the position alone, so a caller can try something else or
 * report the line. The number readers do not fail: text without a number gives 0 and values out of
 * range saturate.
 */
#include "project/document/text_format/text_cursor.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace xcore::document {

namespace detail {

namespace {

// Made once on first use and then kept. It fixes the decimal point, so "1.5" reads the same under
// a locale that writes "1,5".
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// `empty` is set before the plus sign is removed, so a lone "+" comes back as empty text with
// `empty` false; toFloat tests both.
std::string_view skipBlanksAndPlus(std::string_view text, bool& empty) {
    std::size_t i = 0;
    while (i < text.size() && Cursor::isBlank(text[i])) ++i;
    text.remove_prefix(i);
    empty = text.empty();
    if (!empty && text.front() == '+') text.remove_prefix(1);
    return text;
}

}  // namespace

// Reads the leading digits and ignores the rest: "12abc" gives 12 and "abc" gives 0. Negative
// numbers are built downwards from 0, because the smallest int64 has no positive counterpart.
std::int64_t toInt(std::string_view text) {
    bool empty = false;
    text = skipBlanksAndPlus(text, empty);
    if (empty) return 0;
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    std::int64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int d = text[i] - '0';
        if (overflow) continue;
        if (negative) {
            // Tested before multiplying, since signed overflow is undefined. For the digit 8 the
            // limit is (min + 8) / 10 = -922337203685477580, and that value times 10 minus 8 is
            // exactly the minimum; a 9 there sets the flag.
            if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) overflow = true;
            else value = value * 10 - d;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) overflow = true;
            else value = value * 10 + d;
        }
    }
    if (overflow) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return value;
}

float saturatedNumber(std::string_view text) {
    const std::string s(text);
    const double v = strtod_l(s.c_str(), nullptr, cLocale());
    // Converting a double beyond the float range is undefined, so such a value, 1e39 for one,
    // becomes an infinity of the same sign.
    if (std::isinf(v) || std::fabs(v) > std::numeric_limits<float>::max())
        return std::copysign(std::numeric_limits<float>::infinity(), v);
    return static_cast<float>(v);
}

float toFloat(std::string_view text) {
    bool empty = false;
    text = skipBlanksAndPlus(text, empty);
    if (empty || text.empty()) return 0.0f;
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, cLocale());
    if (end == s.c_str()) return 0.0f;
    // ERANGE may also report underflow; the isinf test lets tiny values go on to the plain
    // conversion.
    if (errno == ERANGE && std::isinf(v)) return saturatedNumber(s);
    if (std::fabs(v) > std::numeric_limits<float>::max() && !std::isinf(v))
        return std::copysign(std::numeric_limits<float>::infinity(), v);
    return static_cast<float>(v);
}

}  // namespace detail

// Gives one piece more than there are commas, empty ones included: "a,,b" makes three and an empty
// text makes one.
std::vector<std::string> splitComma(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::size_t Cursor::lineAt(std::size_t position) const {
    position = std::min(position, text_.size());
    return 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

// A word ends at a blank and nowhere else, so "model{" is one token.
std::optional<Token> Cursor::token() {
    std::size_t p = pos_;
    while (p < text_.size() && isBlank(text_[p])) ++p;
    if (p >= text_.size()) return std::nullopt;
    const std::size_t start = p;
    while (p < text_.size() && !isBlank(text_[p])) ++p;
    pos_ = p;
    return Token{std::string(text_.substr(start, p - start)), start};
}

// Stops at the first character a name cannot hold, so "A+B" yields "A" and leaves "+" next.
std::optional<Token> Cursor::symbol() {
    std::size_t p = pos_;
    while (p < text_.size() && isBlank(text_[p])) ++p;
    if (p >= text_.size() || !isSymbolStart(text_[p])) return std::nullopt;
    const std::size_t start = p;
    while (p < text_.size() && isSymbolChar(text_[p])) ++p;
    pos_ = p;
    return Token{std::string(text_.substr(start, p - start)), start};
}

// Passes empty lines but returns lines of spaces as they are. A last line without a line feed
// counts as nothing left, so the text has to end in one, as prepareText ensures.
std::optional<Token> Cursor::lineOrClose() {
    std::size_t p = pos_;
    while (p < text_.size() && text_[p] == '\n') ++p;
    if (p >= text_.size()) return std::nullopt;
    const std::size_t lineEnd = text_.find('\n', p);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    // A brace anywhere on the line closes the block; what stands before it is dropped.
    // Searched within the line only, so reading stays linear in the file.
    const std::size_t brace = text_.substr(0, lineEnd).find('}', p);
    if (brace != std::string_view::npos) {
        pos_ = brace + 1;
        return Token{"}", brace};
    }
    pos_ = lineEnd + 1;
    return Token{std::string(text_.substr(p, lineEnd + 1 - p)), p};
}

// Stays on the current line, so a missing value does not take a word from the next one. A quote
// without its partner on the line is read as part of an ordinary word.
std::optional<Token> Cursor::getString() {
    const std::size_t lineEnd = text_.find('\n', pos_);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    std::size_t p = pos_;
    while (p < lineEnd && isLineBlank(text_[p])) ++p;
    if (p >= lineEnd) return std::nullopt;
    const char q = text_[p];
    if (q == '"' || q == '\'') {
        const std::size_t close = text_.substr(0, lineEnd).find(q, p + 1);
        if (close != std::string_view::npos) {
            pos_ = close + 1;
            return Token{std::string(text_.substr(p + 1, close - p - 1)), p};
        }
    }
    const std::size_t start = p;
    while (p < lineEnd && !isLineBlank(text_[p])) ++p;
    pos_ = p;
    return Token{std::string(text_.substr(start, p - start)), start};
}

}  // namespace xcore::document
