/*
 * Turns parsed reactions back into text and judges a text for the editor, alone or against a
 * model. Both checks run in the same order: a syntax error ends them first, a text without
 * reactions keeps the default verdict Incomplete, and a text that passes everything else is
 * counted and becomes Usable or TooMany. The path check cuts the text at its markers and parses
 * each piece alone, so species indices hold only within one parse and reactions are compared with
 * the model by name. The status text and its colour are derived from the verdict.
 */
#include "plug_pellan/_mox/model/reaction_text.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/reaction_names.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {

namespace {

constexpr std::string_view kPathMarker = "PATH:";

bool blank(std::string_view s)
{
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The last step of both checks. `reactions` counts directed reactions, two per pair: 1000 make 500
// pairs and pass, 1002 make 501 and are too many.
ReactionTextCheck counted(ReactionTextCheck check, int species, std::size_t reactions)
{
    check.species = species;
    check.pairs = static_cast<int>(reactions / 2);
    check.verdict = static_cast<int>(reactions) > kMaxDirectedReactions ? ReactionTextVerdict::TooMany
                                                                        : ReactionTextVerdict::Usable;
    return check;
}

// The count is optional; an absent one reads as zero, no repeat block.
bool hasRepeatBlock(const kinetics::ParseResult& parse)
{
    return parse.preprocessedLinkedReactionCount.value_or(0) != 0;
}

// An index outside the species list, such as a negative one, gives "", which stands for an empty
// slot. The pointer refers into the parse, which must outlive it.
const char* nameOrEmpty(const kinetics::ParseResult& parse, int species)
{
    return species >= 0 && static_cast<std::size_t>(species) < parse.species.size()
               ? parse.species[static_cast<std::size_t>(species)].c_str()
               : "";
}

// The empty name passes, because a reaction with fewer than four reagents has empty slots.
bool inModel(const kinetics::System& model, const char* name)
{
    if (!*name) return true;
    for (const std::string& s : model.species)
        if (s == name) return true;
    return false;
}

// Whether the model holds the parsed reaction, either way round.
bool modelHasReaction(const kinetics::System& model, const kinetics::ParseResult& parse, const kinetics::Reaction& r)
{
    // The parse and the model number their species independently, so the four slots are translated
    // to names before the lookup.
    const char* names[4] = {nameOrEmpty(parse, r.reactant0), nameOrEmpty(parse, r.reactant1),
                            nameOrEmpty(parse, r.product0), nameOrEmpty(parse, r.product1)};
    // An unknown name would otherwise stand for an empty slot.
    for (const char* n : names)
        if (!inModel(model, n)) return false;
    return reactionGetFromReagents(model, names[0], names[1], names[2], names[3]) >= 0;
}

// The first error of a parse as "line N: message at 'token'"; `linesBefore`
// counts the lines of the whole text above the parsed piece.
std::string syntaxDetail(const kinetics::ParseResult& parse, int linesBefore)
{
    // Needs a parse with at least one error; both callers test for that first.
    const kinetics::ParseError& e = parse.errors.front();
    std::string text = fmt::format("line {}: {}", e.position.line + linesBefore, e.message);
    // A reserved word is named by its message already.
    if (e.code == kinetics::kErrorReservedWord) return text;
    text += e.found.empty() ? " at the line's end" : fmt::format(" at '{}'", e.found);
    // "A = B -> C" or "A > B": arrows are how other programs write an irreversible step.
    if (e.found == "-" || e.found == ">" || e.found == "<")
        text += ". For an irreversible step write A = B = C and hold k- at 0";
    return text;
}

}  // namespace

// The pieces are views into the caller's text, which must outlive them. "PATH:A=B\nPATH:B=C" gives
// "A=B\n" and "B=C"; the empty piece before the first marker is dropped.
std::vector<std::string_view> pathSections(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t marker = text.find(kPathMarker, begin);
        const std::string_view piece = text.substr(begin, marker == std::string_view::npos ? marker : marker - begin);
        if (!blank(piece)) out.push_back(piece);
        if (marker == std::string_view::npos) return out;
        // After a marker at the very end, begin equals the text's size; substr accepts that and
        // gives an empty piece, which is dropped.
        begin = marker + kPathMarker.size();
    }
}

std::string parsedReactionText(const kinetics::ParseResult& parse, int reaction)
{
    // A throwaway model with one reaction at index 0. It takes the whole species list, because the
    // reaction refers to its species by index.
    kinetics::System names;
    names.species = parse.species;
    if (reaction >= 0 && static_cast<std::size_t>(reaction) < parse.reactions.size())
        names.reactions.push_back(parse.reactions[static_cast<std::size_t>(reaction)]);
    return kinetics::reactionToString(names, 0, true);
}

std::string canonicalReactionText(const kinetics::ParseResult& parse)
{
    kinetics::System names;
    names.species = parse.species;
    names.reactions = parse.reactions;
    std::string text;
    // Forward reactions stand at the even indices, so each pair gives one line. A pair whose
    // forward reaction has a linked reaction is a twin and is skipped.
    for (std::size_t i = 0; i < parse.reactions.size(); i += 2) {
        if (parse.reactions[i].linkedReaction >= 0) continue;
        if (!text.empty()) text += '\n';
        text += kinetics::reactionToString(names, static_cast<int>(i), true);
    }
    return text;
}

std::string ReactionTextCheck::status() const
{
    switch (verdict) {
        case ReactionTextVerdict::SyntaxError: return syntax.empty() ? "Syntax Error" : "Syntax Error in " + syntax;
        case ReactionTextVerdict::Incomplete: return "Mechanism Incomplete";
        case ReactionTextVerdict::Missing: return "Error: " + missing;
        case ReactionTextVerdict::TooMany: return fmt::format("Error: Too many reactions ({})", pairs);
        case ReactionTextVerdict::Usable: break;
    }
    return fmt::format("Reactants: {} Reactions: {}", species, pairs);
}

const char* ReactionTextCheck::color() const
{
    // Incomplete shares the colour of Usable: a text that has no reactions yet is not an error.
    return verdict == ReactionTextVerdict::Usable || verdict == ReactionTextVerdict::Incomplete ? "white" : "yellow";
}

ReactionTextCheck checkMechanismText(const kinetics::ParseResult& parse)
{
    ReactionTextCheck check;
    check.repeated = hasRepeatBlock(parse);
    if (!parse.errors.empty()) {
        check.verdict = ReactionTextVerdict::SyntaxError;
        check.syntax = syntaxDetail(parse, 0);
        return check;
    }
    // The verdict is still the default, Incomplete.
    if (parse.reactions.empty()) return check;
    return counted(check, static_cast<int>(parse.species.size()), parse.reactions.size());
}

ReactionTextCheck freeEnergyTextMatchesModel(std::string_view text, const kinetics::System& model)
{
    std::vector<kinetics::ParseResult> parses;
    std::vector<int> linesBefore;
    for (std::string_view section : pathSections(text)) {
        parses.push_back(kinetics::parseReactions(section));
        const std::string_view above = text.substr(0, static_cast<std::size_t>(section.data() - text.data()));
        linesBefore.push_back(static_cast<int>(std::count(above.begin(), above.end(), '\n')));
    }
    ReactionTextCheck check;
    std::set<std::string> species;
    std::size_t reactions = 0;
    // All sections are tested for syntax before any reaction is looked up, so an error in the last
    // section takes precedence over a missing reaction in the first.
    for (std::size_t i = 0; i < parses.size(); ++i) {
        const kinetics::ParseResult& parse = parses[i];
        check.repeated = check.repeated || hasRepeatBlock(parse);
        if (!parse.errors.empty()) {
            check.verdict = ReactionTextVerdict::SyntaxError;
            check.syntax = syntaxDetail(parse, linesBefore[i]);
            return check;
        }
        // The set counts a species shared by sections once: "A=B" and "B=C" give three species.
        // Reactions are summed, so one that occurs in two sections counts twice.
        species.insert(parse.species.begin(), parse.species.end());
        reactions += parse.reactions.size();
    }
    if (reactions == 0) return check;
    for (const kinetics::ParseResult& parse : parses) {
        // Goes through every directed reaction, reverse ones and twins included; the first one the
        // model lacks ends the check.
        for (std::size_t i = 0; i < parse.reactions.size(); ++i) {
            if (modelHasReaction(model, parse, parse.reactions[i])) continue;
            check.verdict = ReactionTextVerdict::Missing;
            check.missing = parsedReactionText(parse, static_cast<int>(i));
            return check;
        }
    }
    return counted(check, static_cast<int>(species.size()), reactions);
}

}  // namespace mox
