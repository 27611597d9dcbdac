#pragma once
// Turns a parsed text project into a project document.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/model/system.h"
#include "project/document/project_document.h"
#include "project/document/text_format/text_parser.h"

namespace xcore::document {

struct LegacyReactions {
    std::vector<std::string> species;
    std::vector<kinetics::Reaction> reactions;
};

// Re-reads reaction text; stops quietly at the first thing it cannot use.
LegacyReactions buildReactionsLegacy(std::string_view reactionText);

// A validated postfix definition ('A B + k *') as infix text ('(A + B) * k').
std::string postfixToInfix(std::string_view postfix);

void buildExperiment(const ParsedExperiment& parsed, kinetics::Experiment& experiment, std::int32_t id,
                     std::int32_t masterId, bool hasSeries, std::int32_t seriesReagent, std::int32_t seriesMixstep);

// Fills a fresh document and move-assigns it to `target` only when whole.
void buildDocument(const ParsedFile& parsed, ProjectDocument& target);

}  // namespace xcore::document
