#pragma once
// Reaction texts of the reaction editor: the canonical mechanism text stored
// with the model, and the checks behind the editor's status line.

#include <string>
#include <string_view>
#include <vector>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"

namespace mox {

// More directed reactions than this are refused (500 pairs at most).
inline constexpr int kMaxDirectedReactions = 1001;

// One line per typed reaction pair, "A + B = C", without a newline after the
// last. The unlabelled twins the parser appends for labelled species are left
// out: parsing the text again appends them again.
std::string canonicalReactionText(const kinetics::ParseResult& parse);

// The forward reaction `reaction` of a parse as "A + B = C".
std::string parsedReactionText(const kinetics::ParseResult& parse, int reaction);

enum class ReactionTextVerdict { SyntaxError, Incomplete, Missing, TooMany, Usable };

struct ReactionTextCheck {
    ReactionTextVerdict verdict = ReactionTextVerdict::Incomplete;
    int species = 0;
    int pairs = 0;
    // Missing: the first reaction the model lacks, as "A + B = C".
    std::string missing;
    // The text used a repeat macro.
    bool repeated = false;
    // SyntaxError: where and why, "line 2: Expected reagent name at '+'".
    std::string syntax;

    bool usable() const { return verdict == ReactionTextVerdict::Usable; }
    // The status line: "Syntax Error in line 2: ...", "Reactants: 2 Reactions: 1", ...
    std::string status() const;
    // "yellow" for errors, "white" otherwise.
    const char* color() const;
};

// A mechanism text as the editor checks it while it is typed.
ReactionTextCheck checkMechanismText(const kinetics::ParseResult& parse);

// The non-blank pieces of a text between "PATH:" markers; the whole text
// when it has none.
std::vector<std::string_view> pathSections(std::string_view text);

// A free-energy or path text: sections opened by "PATH:" markers, each parsed
// as reaction text, every reaction looked up in the model by species names in
// either direction. A whole-text parse would refuse the markers.
ReactionTextCheck freeEnergyTextMatchesModel(std::string_view text, const kinetics::System& model);

}  // namespace mox
