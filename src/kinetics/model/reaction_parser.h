#pragma once
// Reaction text -> species and forward/reverse reaction pairs.
//
//   E + S = ES = E + P      one reversible step per "=", chained on one line
//   {E=P}3                  chain macro: E = P = P1 = P2
//   {X(i) = X(i+1)}3        repeat macro: X1 = X2, X2 = X3, X3 = X4 (also (i=a,b))
//   A^ + B = D              labelled species: an unlabelled twin pair is appended
//
// Errors never stop a parse; they are collected with line, column and an
// excerpt of the (expanded) text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kinetics/model/system.h"

namespace kinetics {

struct SourcePosition {
    std::int32_t line = 1;    // from 1
    std::int32_t column = 1;  // from 1, in bytes; a tab counts 1
    std::int32_t offset = 0;  // byte offset of the token's first byte in the parsed text

    std::string toString() const;
    bool operator==(const SourcePosition&) const = default;
};

struct ParseError {
    std::int32_t code = 0;
    SourcePosition position;
    std::string message;
    std::string context;
    // The text of the token the error stands at; empty at a line's or the text's end.
    std::string found;

    std::string toString() const;
    bool operator==(const ParseError&) const = default;
};

// Error codes of ParseError::code.
inline constexpr std::int32_t kErrorReservedWord = 1;
inline constexpr std::int32_t kErrorTooManyReagents = 2;
inline constexpr std::int32_t kErrorExpectedEquals = 3;
inline constexpr std::int32_t kErrorExpectedReagent = 6;

struct ParseResult {
    std::vector<std::string> species;
    std::vector<Reaction> reactions;
    std::optional<std::int32_t> preprocessedLinkedReactionCount;
    std::optional<std::int32_t> preprocessedLinkedReactionStride;
    std::vector<ParseError> errors;
};

// Function names and environment variables of the observable language; they
// may not name a species.
inline constexpr std::array<std::string_view, 10> kReservedWords = {
    "log", "ln", "pow", "exp", "VOLT", "TEMP", "PRES", "CONC", "SCONC", "DERIV"};

bool isParserReservedWord(std::string_view text);

ParseResult parseReactions(std::string_view text);

// Replaces the model's species and reactions and records the text and the macro
// counts when the text parses cleanly; leaves the model untouched otherwise.
// Parameters are not rebuilt here.
std::vector<ParseError> parseReactionsInto(std::string_view text, System& model);

namespace detail {

// Result of one macro expansion that took place.
struct MacroExpansion {
    std::string text;
    std::int32_t count = 0;
    std::int32_t stride = 0;
};

// {A=B}n on a single line -> A = B = B1 = ... = B(n-1). Absent when the text
// holds no such form, n > 1000, or the form's body holds "(i)" (a repeat form).
std::optional<MacroExpansion> expandChainReaction(std::string_view text);
// {body}n or {body}(i=a,b) -> body repeated with (i) and (i+1) substituted, one
// copy per line. Absent unless the body holds both and 0 < b - a <= 1000.
std::optional<MacroExpansion> expandRepeatedReaction(std::string_view text);

enum class TokenKind : std::int32_t {
    Symbol = 0,
    Plus = 1,
    Equals = 2,
    Newline = 3,
    LeftBrace = 4,
    RightBrace = 5,
    LeftParen = 6,
    RightParen = 7,
    Comma = 8,
    Number = 9,
    End = 10,
    Other = 11,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;  // view into the tokenized text; empty for End
    SourcePosition position;
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    Token next();
    // Reads without consuming.
    Token peek();
    bool atEnd() const { return pos_ >= text_.size(); }

    static bool isSymbolStartChar(unsigned char c);

private:
    Token readSymbol(SourcePosition start);
    SourcePosition here() const;
    void advance() {
        ++pos_;
        ++column_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::int32_t line_ = 1;
    std::int32_t column_ = 1;
};

class ReactionParser {
public:
    explicit ReactionParser(std::string_view text) : tokenizer_(text), text_(text) {}

    // Species, reactions and errors of the text; no macros, no labelled twins.
    ParseResult parse();

private:
    bool parseReactionLine(ParseResult& result);
    bool parseReactionSide(ParseResult& result, std::vector<int>& side);
    void addReactionPair(ParseResult& result, int r0, int r1, int p0, int p1);
    int findOrAddReagent(ParseResult& result, std::string_view name);
    std::string getContext(const SourcePosition& position) const;
    void addError(ParseResult& result, std::int32_t code, const Token& at, std::string message) const;

    Tokenizer tokenizer_;
    std::string_view text_;
    // Species name -> index, so that long texts parse in linear time.
    std::unordered_map<std::string, int> speciesIndex_;
};

}  // namespace detail
}  // namespace kinetics
