/*
 * Turns reaction text into numbered species and paired reactions. parseReactions first expands the
 * chain and repeat macros as plain text, then ReactionParser pulls tokens from the Tokenizer line
 * by line, and finally addLabelledTwins appends the unlabelled pairs. Species are numbered by
 * first appearance, and each reaction step adds a forward entry directly followed by its reverse,
 * with -1 in empty slots. Errors are collected while parsing goes on with the next line, and
 * parseReactionsInto changes the model only if there are none.
 */
#include "kinetics/model/reaction_parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "kinetics/model/regex.h"

namespace kinetics {

namespace {

// Decimal digits only (the patterns guarantee that); absent when the value does
// not fit an int32.
std::optional<std::int32_t> parseInt32(std::string_view digits) {
    std::int32_t value = 0;
    // A number too large for an int32, such as 3000000000, is reported through ec and becomes an
    // absent value instead of a wrapped one.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again and the
    // loop ends even if to contains from.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Index of name in species, appended when missing; index mirrors species.
int indexOrAppend(std::vector<std::string>& species, std::unordered_map<std::string, int>& index,
                  std::string_view name) {
    // The size before the append is the position the new name will get. For a known name
    // try_emplace changes nothing and the stored position is returned.
    auto [it, inserted] = index.try_emplace(std::string(name), static_cast<int>(species.size()));
    if (inserted) species.emplace_back(name);
    return it->second;
}

Reaction makeReaction(int r0, int r1, int p0, int p1, int linked) { return Reaction{r0, r1, p0, p1, linked}; }

bool isLabelled(std::string_view name) { return !name.empty() && name.back() == '^'; }

// Every pair holding a labelled species (name ending in "^") gets an unlabelled
// twin pair appended, linked back to the labelled forward and reverse reactions.
void addLabelledTwins(ParseResult& result) {
    std::unordered_map<std::string, int> index;
    // The parser's own index is not part of the result, so it is rebuilt here to let twins reuse
    // species that already exist.
    for (std::size_t s = 0; s < result.species.size(); ++s)
        index.try_emplace(result.species[s], static_cast<int>(s));

    // The count is taken before anything is appended, so the loop does not visit the twins.
    // Stepping by two looks at forward reactions only; the reverse holds the same species.
    const std::size_t produced = result.reactions.size();
    for (std::size_t i = 0; i < produced; i += 2) {
        const Reaction forward = result.reactions[i];
        const int slots[4] = {forward.reactant0, forward.reactant1, forward.product0, forward.product1};
        const bool anyLabelled = std::any_of(std::begin(slots), std::end(slots), [&](int s) {
            return s >= 0 && isLabelled(result.species[static_cast<std::size_t>(s)]);
        });
        if (!anyLabelled) continue;

        int twin[4];
        for (int k = 0; k < 4; ++k) {
            if (slots[k] < 0) {
                twin[k] = -1;
                continue;
            }
            std::string_view name = result.species[static_cast<std::size_t>(slots[k])];
            // Only the mark is removed, so an unlabelled species in the same pair keeps its index.
            if (isLabelled(name)) name.remove_suffix(1);
            // Copy first: appending may move the species the view points into.
            twin[k] = indexOrAppend(result.species, index, std::string(name));
        }
        // If A^ + B = C^ is stored at 0 and 1, the twin A + B = C gets link 0 and its reverse gets
        // link 1.
        const int linked = static_cast<int>(i);
        result.reactions.push_back(makeReaction(twin[0], twin[1], twin[2], twin[3], linked));
        result.reactions.push_back(makeReaction(twin[2], twin[3], twin[0], twin[1], linked + 1));
    }
}

}  // namespace

std::string SourcePosition::toString() const { return fmt::format("line {}, column {}", line, column); }

std::string ParseError::toString() const { return fmt::format("{}: {}", position.toString(), message); }

bool isParserReservedWord(std::string_view text) {
    return std::find(kReservedWords.begin(), kReservedWords.end(), text) != kReservedWords.end();
}

namespace detail {

std::optional<MacroExpansion> expandChainReaction(std::string_view text) {
    static const Regex chainRegex(R"((.*)\{\s*(\S+)\s*=\s*(\S+)\s*\}(\d+)(.*))");
    RegexMatch m;
    if (!chainRegex.fullMatch(text, m)) return std::nullopt;
    const std::string_view prefix = m[1], a = m[2], b = m[3], suffix = m[5];
    // "{X(i) = X(i+1)}3" also fits the chain pattern but is a repeat form.
    if (contains(a, "(i)") || contains(b, "(i)")) return std::nullopt;
    const std::optional<std::int32_t> n = parseInt32(m[4]);
    // A count above 1000, or one that does not fit an int32, leaves the text unexpanded and so
    // limits how far a short input can grow.
    if (!n || *n > 1000) return std::nullopt;

    MacroExpansion out;
    // Each further step needs b, three characters for " = " and at most three digits, because j
    // stays below 1000; the 8 covers both.
    out.text.reserve(prefix.size() + suffix.size() + (b.size() + 8) * static_cast<std::size_t>(*n) + a.size() + 3);
    out.text.append(prefix).append(a).append(" = ").append(b);
    // "{A = B}3" becomes "A = B = B1 = B2": the first product keeps its plain name and numbering
    // starts at the second. Counts 0 and 1 both give just "A = B".
    for (std::int32_t j = 1; j < *n; ++j) out.text.append(" = ").append(b).append(std::to_string(j));
    out.text.append(suffix);
    out.count = *n;
    out.stride = 1;
    return out;
}

std::optional<MacroExpansion> expandRepeatedReaction(std::string_view text) {
    static const Regex newRepeatRegex(R"((.*)\{(.+)\}\(i=(\d+),(\d+)\)(.*))");
    static const Regex oldRepeatRegex(R"((.*)\{(.+)\}(\d+)(.*))");

    // Line feeds become at signs so that one pattern can span lines.
    std::string joined(text);
    std::replace(joined.begin(), joined.end(), '\n', '@');

    RegexMatch m;
    std::string_view prefix, body, suffix;
    std::optional<std::int32_t> first, last;
    // The form with an explicit range is tried first; the older form with a bare count n runs i
    // from 1 to n.
    if (newRepeatRegex.fullMatch(joined, m)) {
        prefix = m[1];
        body = m[2];
        first = parseInt32(m[3]);
        last = parseInt32(m[4]);
        suffix = m[5];
    } else if (oldRepeatRegex.fullMatch(joined, m)) {
        prefix = m[1];
        body = m[2];
        first = 1;
        last = parseInt32(m[3]);
        suffix = m[4];
    } else {
        return std::nullopt;
    }
    // Both placeholders are required, since it is (i+1) that ties one copy to the next.
    if (!contains(body, "(i)") || !contains(body, "(i+1)")) return std::nullopt;
    if (!first || !last) return std::nullopt;
    // The bounds are widened to 64 bits so that neither the difference nor i + 1 can overflow when
    // a bound is near the int32 maximum.
    const std::int64_t a = *first, b = *last;
    // The last value must exceed the first, so a single copy is not expanded. A difference of 1000
    // is still accepted and gives 1001 copies.
    if (b - a <= 0 || b - a > 1000) return std::nullopt;

    MacroExpansion out;
    out.text.append(prefix);
    for (std::int64_t i = a; i <= b; ++i) {
        std::string copy(body);
        // "(i)" does not occur inside "(i+1)", so the two replacements cannot disturb each other.
        // "{X(i) = X(i+1)}(i=1,3)" yields X1 = X2, X2 = X3 and X3 = X4 on separate lines, with
        // count 3.
        replaceAll(copy, "(i)", std::to_string(i));
        replaceAll(copy, "(i+1)", std::to_string(i + 1));
        out.text.append(copy);
        if (i != b) out.text.push_back('@');
    }
    out.text.append(suffix);
    // Restores the joined line feeds and also turns the separators placed between copies into line
    // breaks.
    std::replace(out.text.begin(), out.text.end(), '@', '\n');
    out.count = static_cast<std::int32_t>(b - a + 1);
    // One equals sign stands for one reaction step, so the stride is the number of steps per copy:
    // a body with A(i) = B(i) and B(i) = A(i+1) gives 2.
    out.stride = static_cast<std::int32_t>(std::count(body.begin(), body.end(), '='));
    return out;
}

// ---------------------------------------------------------------- Tokenizer

bool Tokenizer::isSymbolStartChar(unsigned char c) {
    // Digits and "^" are not accepted here: readSymbol lets a digit continue a name and a "^" end
    // it, but neither can begin one.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // Every byte of a multi-byte UTF-8 sequence: names such as "α" read the
    // same whatever the locale.
    if (c >= 0x80) return true;
    switch (c) {
        case '!': case '"': case '#': case '$': case '\'': case '.': case ':': case '?': case '_': case '~':
            return true;
        default:
            return false;
    }
}

SourcePosition Tokenizer::here() const {
    SourcePosition p;
    p.line = line_;
    p.column = column_;
    p.offset = static_cast<std::int32_t>(pos_);
    return p;
}

Token Tokenizer::next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) advance();
    // Taken after the blanks are skipped, so the position is that of the token itself.
    const SourcePosition start = here();
    // Nothing is consumed at the end, so further calls keep returning End.
    if (pos_ >= text_.size()) return Token{TokenKind::End, {}, start};

    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    auto single = [&](TokenKind kind) {
        advance();
        return Token{kind, text_.substr(start.offset, 1), start};
    };
    switch (c) {
        case '\n': {
            // The line counter moves on here, but start was taken before, so the token is still
            // reported on the line it ends.
            ++pos_;
            ++line_;
            column_ = 1;
            return Token{TokenKind::Newline, text_.substr(start.offset, 1), start};
        }
        case '+': return single(TokenKind::Plus);
        case '=': return single(TokenKind::Equals);
        case '{': return single(TokenKind::LeftBrace);
        case '}': return single(TokenKind::RightBrace);
        case '(': return single(TokenKind::LeftParen);
        case ')': return single(TokenKind::RightParen);
        case ',': return single(TokenKind::Comma);
        default: break;
    }
    // "2A" therefore reads as a Number followed by a Symbol, which the parser refuses as a reagent
    // name.
    if (c >= '0' && c <= '9') {
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') advance();
        return Token{TokenKind::Number, text_.substr(start.offset, pos_ - start.offset), start};
    }
    if (isSymbolStartChar(c)) return readSymbol(start);
    // An unknown character is consumed as well, so repeated calls to next always move forward.
    return single(TokenKind::Other);
}

// Runs next and then puts position, line and column back. Any further state that next comes to
// change must be saved here too, or looking ahead would alter the parse.
Token Tokenizer::peek() {
    const std::size_t pos = pos_;
    const std::int32_t line = line_, column = column_;
    Token token = next();
    pos_ = pos;
    line_ = line;
    column_ = column;
    return token;
}

Token Tokenizer::readSymbol(SourcePosition start) {
    // next has already checked the first character, so it is taken without a test.
    advance();
    while (pos_ < text_.size()) {
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (!isSymbolStartChar(c) && !(c >= '0' && c <= '9')) break;
        advance();
    }
    // A label mark ends the name.
    if (pos_ < text_.size() && text_[pos_] == '^') advance();
    return Token{TokenKind::Symbol, text_.substr(start.offset, pos_ - start.offset), start};
}

// ----------------------------------------------------------- ReactionParser

ParseResult ReactionParser::parse() {
    ParseResult result;
    // The index must start empty together with the new result, because its values are positions in
    // result.species.
    speciesIndex_.clear();
    while (!tokenizer_.atEnd()) {
        const Token token = tokenizer_.peek();
        if (token.kind == TokenKind::Newline) {
            tokenizer_.next();
            continue;
        }
        // Passing End on to parseReactionLine would record a missing reagent.
        if (token.kind == TokenKind::End) break;
        if (!parseReactionLine(result)) {
            // Skip the rest of the failed line, its line feed included.
            for (;;) {
                const TokenKind kind = tokenizer_.next().kind;
                if (kind == TokenKind::Newline || kind == TokenKind::End) break;
            }
        }
    }
    return result;
}

bool ReactionParser::parseReactionLine(ParseResult& result) {
    // Both sides hold one or two species indices whenever parseReactionSide returns true, which is
    // what makes left[0] and right[0] valid below.
    std::vector<int> left, right;
    if (!parseReactionSide(result, left)) return false;

    const Token equals = tokenizer_.peek();
    if (equals.kind != TokenKind::Equals) {
        addError(result, kErrorExpectedEquals, equals, "Expected '=' after reactants");
        // Leave a line feed for the caller's skip, so that the next line is
        // still parsed.
        if (equals.kind != TokenKind::Newline) tokenizer_.next();
        return false;
    }
    tokenizer_.next();

    for (;;) {
        // If a later step fails, the pairs already added from this line stay in the result next to
        // the error.
        if (!parseReactionSide(result, right)) return false;
        addReactionPair(result, left[0], left.size() > 1 ? left[1] : -1, right[0], right.size() > 1 ? right[1] : -1);

        const Token after = tokenizer_.peek();
        if (after.kind == TokenKind::Newline) {
            tokenizer_.next();
            return true;
        }
        if (after.kind != TokenKind::Equals) return true;  // a further step may follow on this line
        tokenizer_.next();
        // The products become the reactants of the next step: "A = B + C = D" gives A = B + C and
        // then B + C = D. The old left side ends up in right, which the next call clears.
        left.swap(right);
    }
}

bool ReactionParser::parseReactionSide(ParseResult& result, std::vector<int>& side) {
    side.clear();
    Token token = tokenizer_.peek();
    // The token is only peeked at. When it is the line feed, as after "A =", the skip in parse
    // stops right there and the following line is still read.
    if (token.kind != TokenKind::Symbol) {
        addError(result, kErrorExpectedReagent, token, "Expected reagent name");
        return false;
    }
    for (;;) {
        if (isParserReservedWord(token.text)) {
            addError(result, kErrorReservedWord, token, fmt::format("'{}' is a reserved word", token.text));
            return false;
        }
        // Tested before the name is registered, so a third reagent adds no species.
        if (side.size() >= 2) {
            addError(result, kErrorTooManyReagents, token, "Maximum 2 reagents per side");
            return false;
        }
        tokenizer_.next();
        side.push_back(findOrAddReagent(result, token.text));

        if (tokenizer_.peek().kind != TokenKind::Plus) return true;
        tokenizer_.next();
        token = tokenizer_.peek();
        if (token.kind != TokenKind::Symbol) return true;  // a dangling "+" is dropped
    }
}

// The reverse must directly follow its forward reaction, since rateName, isPHReaction and
// addLabelledTwins rely on even and odd indices. A link of -1 means not linked.
void ReactionParser::addReactionPair(ParseResult& result, int r0, int r1, int p0, int p1) {
    result.reactions.push_back(makeReaction(r0, r1, p0, p1, -1));
    result.reactions.push_back(makeReaction(p0, p1, r0, r1, -1));
}

int ReactionParser::findOrAddReagent(ParseResult& result, std::string_view name) {
    return indexOrAppend(result.species, speciesIndex_, name);
}

std::string ReactionParser::getContext(const SourcePosition& position) const {
    const std::size_t offset = static_cast<std::size_t>(std::max<std::int32_t>(position.offset, 0));
    // Takes up to 10 bytes before the position and 20 from it on, cut at the ends of the text:
    // offset 15 gives bytes 5 to 34, offset 4 starts at 0.
    const std::size_t begin = offset > 10 ? offset - 10 : 0;
    const std::size_t end = std::min(offset + 20, text_.size());
    std::string context(begin < end ? text_.substr(begin, end - begin) : std::string_view{});
    // Keeps the excerpt on one line when it reaches across a line break.
    std::replace(context.begin(), context.end(), '\n', ' ');
    return context;
}

void ReactionParser::addError(ParseResult& result, std::int32_t code, const Token& at, std::string message) const {
    ParseError error;
    error.code = code;
    error.position = at.position;
    error.message = std::move(message);
    error.context = getContext(at.position);
    // For a line feed or the end of the text, found is left unset, as there is nothing readable to
    // quote.
    if (at.kind != TokenKind::Newline && at.kind != TokenKind::End) error.found = std::string(at.text);
    result.errors.push_back(std::move(error));
}

}  // namespace detail

ParseResult parseReactions(std::string_view text) {
    std::string expanded(text);
    std::optional<std::int32_t> count, stride;
    if (auto chain = detail::expandChainReaction(expanded)) {
        expanded = std::move(chain->text);
        count = chain->count;
        stride = chain->stride;
    }
    // Runs on the output of the chain step, so one text can use both macros. In that case the
    // chain's count and stride are kept.
    if (auto repeat = detail::expandRepeatedReaction(expanded)) {
        expanded = std::move(repeat->text);
        if (!count) {
            count = repeat->count;
            stride = repeat->stride;
        }
    }

    // Error positions count lines and columns in the expanded text, which differ from those of the
    // typed text once a macro has been replaced.
    ParseResult result = detail::ReactionParser(expanded).parse();
    result.preprocessedLinkedReactionCount = count;
    result.preprocessedLinkedReactionStride = stride;
    // Comes last because it needs the finished pairs. It also works after errors, since reactions
    // enter the result two at a time.
    addLabelledTwins(result);
    return result;
}

std::vector<ParseError> parseReactionsInto(std::string_view text, System& model) {
    ParseResult result = parseReactions(text);
    // All or nothing: with any error the model keeps its former species, reactions and metadata.
    if (result.errors.empty()) {
        model.species = std::move(result.species);
        model.reactions = std::move(result.reactions);
        // The text is stored as typed, with its macros unexpanded.
        model.metadata.reactionText = std::string(text);
        // Assigned even when absent, so counts from an earlier text with a macro do not linger.
        model.metadata.preprocessedLinkedReactionCount = result.preprocessedLinkedReactionCount;
        model.metadata.preprocessedLinkedReactionStride = result.preprocessedLinkedReactionStride;
    }
    return std::move(result.errors);
}

}  // namespace kinetics
