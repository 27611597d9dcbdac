#pragma once
// Lexical layer of the text project format: a read position over the prepared
// text, its four reading operations and the number readers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xcore::document {

namespace detail {
// Numbers are read in the C locale whatever the process locale.
std::int64_t toInt(std::string_view text);
float toFloat(std::string_view text);
float saturatedNumber(std::string_view text);
}  // namespace detail

std::vector<std::string> splitComma(std::string_view text);

struct Token {
    std::string text;
    std::size_t start = 0;
};

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    std::optional<Token> token();
    std::optional<Token> symbol();
    std::optional<Token> lineOrClose();
    std::optional<Token> getString();

    std::size_t pos() const { return pos_; }
    void setPos(std::size_t p) { pos_ = p; }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    std::string_view text() const { return text_; }
    // 1 plus the line feeds before `position`.
    std::size_t lineAt(std::size_t position) const;

    static bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
    static bool isLineBlank(char c) { return c != '\n' && isBlank(c); }
    static bool isSymbolStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#' || c == '$' || c == '.' || c == ':' ||
               c == '_' || c == '~';
    }
    static bool isSymbolChar(char c) { return isSymbolStart(c) || (c >= '0' && c <= '9'); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace xcore::document
