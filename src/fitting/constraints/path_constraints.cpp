/*
 * Reads user paths from text, matches each step to a reaction of the model and turns the paths
 * into constraint rows. The text is cut into sections, lines and states; neighbouring states form
 * steps, and each matched step is stored as its pair's forward index with a sign. The description
 * rebuilt from the matched reactions is the key to a saved target, so targets are applied after
 * parsing and before the rows are built. preparePathConstraints returns the parse and its error to
 * the caller, while buildPathConstraints works from the text stored in the model and logs the
 * error.
 */
#include "fitting/constraints/path_constraints.h"

#include <cstddef>
#include <cstdint>

#include <spdlog/spdlog.h>

#include "kinetics/model/system.h"

namespace fitting {

namespace {

constexpr std::string_view kMarker = "PATH:";

struct ParsedPathStep {
    std::vector<std::string> from;
    std::vector<std::string> to;
    // The two states as written, for messages.
    std::string fromText;
    std::string toText;
};

// Names are taken from the reaction's record, not from the text, so "B + A = C" and "A + B = C"
// give the same description when they match the same reaction.
struct MatchedPathStep {
    std::int32_t reaction = -1;
    std::vector<std::string> reactantNames;
    std::vector<std::string> productNames;
};

bool isTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isTrimmed(s[b])) ++b;
    while (e > b && isTrimmed(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Pieces between separators, empty ones included; at least one.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    // The pieces are views into s and stay valid only while the text behind it lives. "A=" gives
    // "A" and an empty piece, which lets the parser reject it.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// Text before the first marker is ignored when some marker has content after it. Without such a
// marker the whole text counts as one section, so a plain "A = B" works without a heading.
std::vector<std::string> sections(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t pos = text.find(kMarker);
    while (pos != std::string_view::npos) {
        const std::size_t begin = pos + kMarker.size();
        const std::size_t next = text.find(kMarker, begin);
        std::string section = trim(text.substr(begin, next == std::string_view::npos ? std::string_view::npos
                                                                                      : next - begin));
        if (!section.empty()) out.push_back(std::move(section));
        pos = next;
    }
    if (out.empty()) {
        std::string whole = trim(text);
        if (!whole.empty()) out.push_back(std::move(whole));
    }
    return out;
}

// The steps of one section; false when a line is malformed.
bool parseSection(std::string_view section, std::vector<ParsedPathStep>& steps)
{
    for (std::string_view rawLine : split(section, '\n')) {
        if (trim(rawLine).empty()) continue;
        std::vector<std::vector<std::string>> states;
        std::vector<std::string> stateTexts;
        for (std::string_view state : split(rawLine, '=')) {
            std::vector<std::string> names;
            for (std::string_view name : split(state, '+')) names.push_back(trim(name));
            if (names.size() > 2) return false;
            for (const auto& name : names) {
                // Reached by "A + = B" or "A = "; one such state rejects the entire section, not
                // just its line.
                if (name.empty()) return false;
            }
            states.push_back(std::move(names));
            stateTexts.push_back(trim(state));
        }
        if (states.size() < 2) return false;
        for (std::size_t i = 0; i + 1 < states.size(); ++i) {
            // "A = B = C" gives the steps A to B and B to C; the last state of a line is not
            // linked to the next line.
            steps.push_back({states[i], states[i + 1], stateTexts[i], stateTexts[i + 1]});
        }
    }
    return true;
}

std::int32_t findSpecies(const kinetics::System& model, const std::string& name)
{
    for (std::size_t i = 0; i < model.species.size(); ++i) {
        if (model.species[i] == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::string nameOf(const kinetics::System& model, std::int32_t s)
{
    if (s < 0 || static_cast<std::size_t>(s) >= model.species.size()) return {};
    return model.species[static_cast<std::size_t>(s)];
}

// Slots may be swapped, so A+B equals B+A. The unused slot of a one-species state is -1 and must
// be -1 in the reaction's record too, so A alone does not match A+B.
bool sameUnordered(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1)
{
    return (x0 == y0 && x1 == y1) || (x0 == y1 && x1 == y0);
}

// The matched reaction, or a reason in `why`.
bool matchPathStep(const ParsedPathStep& step, const kinetics::System& model, MatchedPathStep& matched,
                   std::string& why)
{
    std::int32_t ids[2][2] = {{-1, -1}, {-1, -1}};
    const std::vector<std::string>* sides[2] = {&step.from, &step.to};
    for (int side = 0; side < 2; ++side) {
        for (std::size_t i = 0; i < sides[side]->size() && i < 2; ++i) {
            const std::string& name = (*sides[side])[i];
            ids[side][i] = findSpecies(model, name);
            if (ids[side][i] < 0) {
                why = "no species is named \"" + name + "\"";
                return false;
            }
        }
    }
    // The scan covers forward and reverse records alike, so a step written backwards matches an
    // odd index. The lowest matching index wins when several reactions have the same species.
    for (std::size_t k = 0; k < model.reactions.size(); ++k) {
        const kinetics::Reaction& r = model.reactions[k];
        if (!sameUnordered(r.reactant0, r.reactant1, ids[0][0], ids[0][1])) continue;
        if (!sameUnordered(r.product0, r.product1, ids[1][0], ids[1][1])) continue;
        matched.reaction = static_cast<std::int32_t>(k);
        matched.reactantNames = {nameOf(model, r.reactant0)};
        if (r.reactant1 >= 0) matched.reactantNames.push_back(nameOf(model, r.reactant1));
        matched.productNames = {nameOf(model, r.product0)};
        if (r.product1 >= 0) matched.productNames.push_back(nameOf(model, r.product1));
        return true;
    }
    why = "no reaction of the model turns these species into those";
    return false;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += '+';
        out += names[i];
    }
    return out;
}

// A step is chained with "=" only when its single reactant is the single product of the step
// before. Steps A to B, B to C and C+D to E give "A=B=C;C+D=E".
std::string describePath(const std::vector<MatchedPathStep>& steps)
{
    std::string text;
    std::string remembered;
    bool haveRemembered = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const MatchedPathStep& s = steps[k];
        if (haveRemembered && s.reactantNames.size() == 1 && s.reactantNames[0] == remembered) {
            text += '=' + joined(s.productNames);
        } else {
            if (k > 0) text += ';';
            text += joined(s.reactantNames) + '=' + joined(s.productNames);
        }
        haveRemembered = s.productNames.size() == 1;
        remembered = haveRemembered ? s.productNames[0] : std::string();
    }
    return text;
}

// Lookup is by exact description, so a change to the format of describePath would leave saved
// targets unfound. Paths without an entry keep their product.
void applySavedTargets(std::vector<ReactionCycle>& paths, const kinetics::System& model)
{
    for (ReactionCycle& path : paths) {
        const auto it = model.metadata.eqPaths.find(path.description);
        if (it != model.metadata.eqPaths.end()) path.product = it->second;
    }
}

}  // namespace

std::vector<ReactionCycle> parsePathsFromText(std::string_view text, const kinetics::System& model,
                                              std::string& error)
{
    error.clear();
    std::vector<ReactionCycle> paths;
    for (const std::string& section : sections(text)) {
        std::vector<ParsedPathStep> steps;
        // A malformed section yields neither a path nor an error.
        if (!parseSection(section, steps)) continue;
        std::vector<MatchedPathStep> matched;
        ReactionCycle path;
        for (const ParsedPathStep& step : steps) {
            MatchedPathStep m;
            std::string why;
            if (!matchPathStep(step, model, m, why)) {
                error = "Path step \"" + step.fromText + " = " + step.toText + "\" matches no reaction: " + why + ".";
                // Paths from earlier sections are given up as well, so the caller gets either all
                // well-formed sections or none.
                return {};
            }
            // Clearing the lowest bit gives the forward index: matched reaction 5 is stored as 4
            // with sign -1.
            path.reactions.push_back(m.reaction & ~1);
            path.signs.push_back(m.reaction % 2 == 0 ? 1 : -1);
            matched.push_back(std::move(m));
        }
        path.description = describePath(matched);
        path.product = 1.0;
        paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<ReactionCycle> parsePathsFromText(std::string_view text, const kinetics::System& model)
{
    std::string error;
    return parsePathsFromText(text, model, error);
}

PathConstraintResult preparePathConstraints(std::string_view text, const kinetics::System& model)
{
    PathConstraintResult result;
    result.paths = parsePathsFromText(text, model, result.error);
    applySavedTargets(result.paths, model);
    result.products.assign(result.paths.size(), 1.0);
    if (!trim(text).empty()) result.text = std::string(text);
    return result;
}

LinearConstraints buildPathConstraints(const kinetics::System& model, const FitParameterVector& params)
{
    const auto& text = model.metadata.pathConstraintsReactionText;
    if (!text || text->empty()) return {};
    std::string error;
    auto paths = parsePathsFromText(*text, model, error);
    if (!error.empty()) spdlog::warn("Path constraints not applied. {}", error);
    if (paths.empty()) return {};
    applySavedTargets(paths, model);
    return buildConstraintSystem(paths, params);
}

}  // namespace fitting
