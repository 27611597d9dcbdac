#pragma once
// Names and descriptions of a model's reactions, reserved words, and the
// constants that observable expressions use.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kinetics/model/system.h"

namespace kinetics {

// Rate-constant name of reaction i: pair p (from 1) has k+p forward and k-p reverse.
std::string rateName(int reaction);
// The same name as rateName, built by concatenation.
std::string makeRateName(int reaction);

// "A + B = D" (spaced) or "A+B=D"; empty for an index out of range. Slots that
// hold no valid species index are left out.
std::string reactionToString(const System& model, int reaction, bool spaced);

// The species name; empty for an index out of range.
std::string reagentName(const System& model, int species);
bool reagentIsUsedByReaction(const System& model, int species, int reaction);
// Ascending indices of every reaction holding the species in any slot.
std::vector<std::int32_t> getReactionsUsingReagent(const System& model, int species);

// Key that ties a rate constant to its reaction across text edits: independent
// of the order of species within a side, different for forward and reverse.
std::string makeReactionUniqueKey(const System& model, int reaction);

struct PHReactionInfo {
    bool involved = false;
    // The reaction of the pair with pH on its reactant side.
    std::int32_t consumingReaction = -1;
    // The reaction of the pair with pH on its product side.
    std::int32_t producingReaction = -1;

    bool operator==(const PHReactionInfo&) const = default;
};
PHReactionInfo isPHReaction(const System& model, int reaction);

// Fitted value and error of a pH pair's rate constant as shown to the user.
std::pair<double, double> phFitDisplayValue(double pairedRate, double value, double error);

double equilibriumTolerance(std::optional<double> a, std::optional<double> b);

struct RateDependency {
    bool active = false;
    double reference = 0.0;

    bool operator==(const RateDependency&) const = default;
};
RateDependency getVoltageDependency(const System& model);
RateDependency getTemperatureDependency(const System& model);
RateDependency getPressureDependency(const System& model);
RateDependency getSolventDependency(const System& model);

// Function names and environment variables of the observable language.
bool isReservedWord(std::string_view text);
// Bytes that form symbols (names, numbers, labelled names) of an expression.
bool isValidSymbolChar(unsigned char c);

// The symbols of an observable expression that are neither reserved words,
// species names nor qualified species references ("A::2").
std::set<std::string> extractSymbolsFromInstruction(const std::string& expression,
                                                    const std::vector<std::string>& species);

// Constants used by the observable expressions of the model's experiments, each
// once in order of first appearance, series scaling constants last. With a
// non-empty selection (one flag per experiment index) only selected experiments
// count.
std::vector<std::string> collectObservableConstants(const System& model);
std::vector<std::string> collectObservableConstants(const System& model, const std::vector<bool>& selection);

}  // namespace kinetics
