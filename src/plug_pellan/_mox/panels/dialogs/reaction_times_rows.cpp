/*
 * Builds the rows of the reaction-times table from a model. reactionTimeRows walks the experiments
 * and their mixing steps, and reactionTimeLabel makes each label fit the column by bytes.
 */
#include "plug_pellan/_mox/panels/dialogs/reaction_times_rows.h"

#include <algorithm>
#include <cctype>

#include "kinetics/model/metadata.h"
#include "kinetics/model/system.h"

namespace mox::panels {

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    // `end` is the first byte dropped; while it continues a character, the cut moves back to that
    // character's start. A two-byte character at bytes 30 and 31 is dropped whole at a limit of
    // 31.
    std::size_t end = limit;
    while (end > 0 && isUtf8Continuation(text[end])) --end;
    return text.substr(0, end);
}

}  // namespace

std::string reactionTimeLabel(std::string_view experimentName, int step, int stepCount)
{
    std::string label(utf8Prefix(experimentName, kReactionTimeLabelMaxBytes));
    if (!label.empty() && std::isspace(static_cast<unsigned char>(label.back()))) label.pop_back();
    if (stepCount > 1) {
        // The name is served first: one of 28 bytes leaves room for " St", one of 31 for nothing.
        const std::string suffix = " Step " + std::to_string(step + 1);
        // The suffix is plain ASCII: a byte cut is a character cut.
        label += suffix.substr(0, kReactionTimeLabelMaxBytes - std::min(label.size(), kReactionTimeLabelMaxBytes));
    }
    return label;
}

std::vector<ReactionTimeRow> reactionTimeRows(const kinetics::System& model)
{
    std::vector<ReactionTimeRow> rows;
    for (std::size_t e = 0; e < model.experiments.size(); ++e) {
        const kinetics::Experiment& experiment = model.experiments[e];
        // Series members are skipped but still counted by `e`, so rows keep true model indices.
        if (experiment.masterId != -1) continue;
        const std::string name = kinetics::getS(experiment.metadata, "name", "");
        const int count = static_cast<int>(experiment.mixsteps.size());
        for (int s = 0; s < count; ++s)
            rows.push_back({static_cast<int>(e), s, reactionTimeLabel(name, s, count)});
    }
    return rows;
}

}  // namespace mox::panels
