/*
 * Derives names, keys and small lookups from a model that it only reads. Reactions are stored in
 * pairs, forward at an even index and reverse at the next odd one, so parity and index / 2 yield
 * both a rate name and the partner reaction. The later functions work on observable expressions:
 * forEachSymbolRun cuts the text into runs, extractSymbolsFromInstruction filters them, and
 * collectObservableConstantsFrom merges the remaining symbols over the experiments of each series.
 */
#include "kinetics/model/reaction_names.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/regex.h"
#include "kinetics/model/series.h"

namespace kinetics {

namespace {

bool reactionInRange(const System& model, int reaction) {
    return reaction >= 0 && static_cast<std::size_t>(reaction) < model.reactions.size();
}

// Also rejects -1, the mark of an empty slot, so callers can pass slot values unchecked.
bool speciesInRange(const System& model, int species) {
    return species >= 0 && static_cast<std::size_t>(species) < model.species.size();
}

// Reactant 0, reactant 1, product 0, product 1.
std::array<std::int32_t, 4> slotsOf(const Reaction& r) { return {r.reactant0, r.reactant1, r.product0, r.product1}; }

// Calls f with every maximal run of symbol characters, left to right.
template <typename F>
void forEachSymbolRun(std::string_view text, F&& f) {
    // "k1*A+b" gives the runs "k1", "A" and "b". The view handed to f points into text, so f must
    // copy what it keeps.
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isValidSymbolChar(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && isValidSymbolChar(static_cast<unsigned char>(text[i]))) ++i;
        f(text.substr(begin, i - begin));
    }
}

std::vector<std::string> collectObservableConstantsFrom(const System& model, const std::vector<bool>& selection) {
    // An empty selection selects everything; an index past the end of a shorter, non-empty
    // selection counts as not selected.
    auto selected = [&](int index) {
        return selection.empty() ||
               (static_cast<std::size_t>(index) < selection.size() && selection[static_cast<std::size_t>(index)]);
    };

    std::vector<std::string> out;
    std::unordered_set<std::string> listed;
    for (std::size_t m = 0; m < model.experiments.size(); ++m) {
        // Only experiments with masterId -1 start a series, so members are reached through their
        // master. Deselecting a master therefore skips its whole series, selected members
        // included.
        if (model.experiments[m].masterId != -1 || !selected(static_cast<int>(m))) continue;
        for (int index : getSeriesExperimentIndices(model, static_cast<int>(m), true)) {
            if (!selected(index)) continue;
            for (const std::string& expression : model.experiments[static_cast<std::size_t>(index)].observables) {
                // The set is sorted and serves only as a filter; walking the expression again
                // recovers the order of first appearance, while listed keeps out repeats across
                // experiments.
                const std::set<std::string> symbols = extractSymbolsFromInstruction(expression, model.species);
                forEachSymbolRun(expression, [&](std::string_view run) {
                    std::string name(run);
                    if (symbols.count(name) && listed.insert(name).second) out.push_back(std::move(name));
                });
            }
        }
    }

    // Series scaling constants go last.
    static const Regex scalingName(R"(scale_\d+[a-z])");
    // The partition must be stable to keep first-appearance order within both groups: scale_1a, b,
    // c becomes b, c, scale_1a.
    std::stable_partition(out.begin(), out.end(), [](const std::string& name) { return !scalingName.fullMatch(name); });
    return out;
}

}  // namespace

std::string rateName(int reaction) {
    // Reactions 0 and 1 give k+1 and k-1; reactions 4 and 5 give k+3 and k-3.
    return fmt::format("k{}{}", reaction % 2 == 0 ? '+' : '-', reaction / 2 + 1);
}

std::string makeRateName(int reaction) {
    return std::string("k") + (reaction % 2 == 0 ? "+" : "-") + std::to_string(reaction / 2 + 1);
}

std::string reactionToString(const System& model, int reaction, bool spaced) {
    if (!reactionInRange(model, reaction)) return {};
    const Reaction& r = model.reactions[static_cast<std::size_t>(reaction)];
    const std::string_view plus = spaced ? " + " : "+";
    const std::string_view equals = spaced ? " = " : "=";
    std::string out;
    // The separator is written only together with its species, so an empty second slot leaves no
    // stray plus: "A = D".
    auto add = [&](std::string_view separator, std::int32_t species) {
        if (!speciesInRange(model, species)) return;
        out.append(separator).append(model.species[static_cast<std::size_t>(species)]);
    };
    add({}, r.reactant0);
    add(plus, r.reactant1);
    add(equals, r.product0);
    add(plus, r.product1);
    return out;
}

std::string reagentName(const System& model, int species) {
    return speciesInRange(model, species) ? model.species[static_cast<std::size_t>(species)] : std::string();
}

bool reagentIsUsedByReaction(const System& model, int species, int reaction) {
    // -1 fills the empty slots; it names no species.
    if (species < 0 || !reactionInRange(model, reaction)) return false;
    const auto slots = slotsOf(model.reactions[static_cast<std::size_t>(reaction)]);
    return std::find(slots.begin(), slots.end(), species) != slots.end();
}

std::vector<std::int32_t> getReactionsUsingReagent(const System& model, int species) {
    std::vector<std::int32_t> out;
    // Each reaction is tested once, so one that holds the species in two slots is still listed
    // once.
    for (std::size_t i = 0; i < model.reactions.size(); ++i)
        if (reagentIsUsedByReaction(model, species, static_cast<int>(i))) out.push_back(static_cast<std::int32_t>(i));
    return out;
}

std::string makeReactionUniqueKey(const System& model, int reaction) {
    if (!reactionInRange(model, reaction)) return {};
    const auto slots = slotsOf(model.reactions[static_cast<std::size_t>(reaction)]);
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!speciesInRange(model, slots[k])) continue;
        // The suffix marks the side, -1 for reactants and 1 for products. A + B = C gives
        // "A-1B-1C1" and its reverse "A1B1C-1"; sorting the parts makes B + A = C give the same
        // key as A + B = C.
        parts.push_back(model.species[static_cast<std::size_t>(slots[k])] + (k < 2 ? "-1" : "1"));
    }
    std::sort(parts.begin(), parts.end());
    std::string key;
    for (const std::string& part : parts) key += part;
    return key;
}

PHReactionInfo isPHReaction(const System& model, int reaction) {
    if (!reactionInRange(model, reaction)) return {};
    const auto ph = std::find(model.species.begin(), model.species.end(), "pH");
    if (ph == model.species.end()) return {};
    const std::int32_t phIndex = static_cast<std::int32_t>(ph - model.species.begin());
    // The partner is the other member of the pair: 4 gives 5 and 5 gives 4.
    const int partner = reaction % 2 == 0 ? reaction + 1 : reaction - 1;
    if (!reactionInRange(model, partner)) return {};

    const Reaction& r = model.reactions[static_cast<std::size_t>(reaction)];
    // Reactants are tested first, so with pH on both sides the given reaction counts as the
    // consuming one.
    if (r.reactant0 == phIndex || r.reactant1 == phIndex) return {true, reaction, partner};
    if (r.product0 == phIndex || r.product1 == phIndex) return {true, partner, reaction};
    return {};
}

std::pair<double, double> phFitDisplayValue(double pairedRate, double value, double error) {
    // Zero would be a divisor in both results below, so it is returned as is with its error
    // unchanged.
    if (value == 0.0) return {0.0, error};
    const double ln10 = 2.302585092994046;
    // The error is scaled by the derivative of log10, 1 / (value * ln 10). With pairedRate 1,
    // value 10 and error 1 the result is 5 and about 0.043; pairedRate is treated as exact.
    return {std::log10(pairedRate * 1e6 / value), error / (value * ln10)};
}

double equilibriumTolerance(std::optional<double> a, std::optional<double> b) {
    // With both present, a wins unless it equals 1e-4, which is treated as if a had not been set.
    if (b) return (a && *a != 1e-4) ? *a : *b;
    // With a alone, 1e-8 gives 1e-5, while 1e-6 would give 1e-3 and is capped at 1e-4.
    if (a) return std::min(1e-4, 1000.0 * *a);
    return 1e-5;
}

RateDependency getVoltageDependency(const System& model) {
    // The reference is filled in even when the dependency is inactive, so callers must test active
    // first.
    return {model.metadata.rateDependType == 0, model.metadata.referenceVoltage.value_or(-100.0)};
}

RateDependency getTemperatureDependency(const System& model) {
    return {model.metadata.rateDependType == 1, model.metadata.referenceTemperature.value_or(298.0)};
}

// The reference pressure is fixed at 1.0 rather than read from the metadata.
RateDependency getPressureDependency(const System& model) { return {model.metadata.rateDependType == 2, 1.0}; }

RateDependency getSolventDependency(const System& model) {
    return {model.metadata.rateDependType == 3, model.metadata.referenceConcentration.value_or(0.0)};
}

bool isReservedWord(std::string_view text) {
    static const std::set<std::string_view> words(kReservedWords.begin(), kReservedWords.end());
    return words.count(text) != 0;
}

bool isValidSymbolChar(unsigned char c) {
    // The reaction language's name characters, minus the bytes from 0x80 up,
    // plus digits and the label mark.
    if (c >= 0x80) return false;
    // The label mark is accepted anywhere in a run, so "A^B" is one run here, whereas the
    // Tokenizer ends the name at the mark and reads two.
    return detail::Tokenizer::isSymbolStartChar(c) || (c >= '0' && c <= '9') || c == '^';
}

std::set<std::string> extractSymbolsFromInstruction(const std::string& expression,
                                                    const std::vector<std::string>& species) {
    static const Regex qualifiedReference(R"(^(\S+)::(\d+)$)");
    auto isSpecies = [&](std::string_view name) {
        return std::find(species.begin(), species.end(), name) != species.end();
    };

    std::set<std::string> symbols;
    forEachSymbolRun(expression, [&](std::string_view run) {
        if (isReservedWord(run) || isSpecies(run)) return;
        RegexMatch m;
        // A colon is a symbol character, so "A::2" arrives as one run. It is dropped only if A is
        // a species; otherwise the whole run is kept as a symbol.
        if (qualifiedReference.fullMatch(run, m) && isSpecies(m[1])) return;
        symbols.emplace(run);
    });
    return symbols;
}

std::vector<std::string> collectObservableConstants(const System& model) {
    return collectObservableConstantsFrom(model, {});
}

std::vector<std::string> collectObservableConstants(const System& model, const std::vector<bool>& selection) {
    return collectObservableConstantsFrom(model, selection);
}

}  // namespace kinetics
