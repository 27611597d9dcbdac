#pragma once
// The rows of the minimal interface's reaction-times table: one per mixing
// step of every experiment that is no series member, with its label.

#include <string>
#include <string_view>
#include <vector>

namespace kinetics {
class System;
}

namespace mox::panels {

// Labels fit the table's name column; longer ones are cut.
inline constexpr std::size_t kReactionTimeLabelMaxBytes = 31;

// The experiment's name cut to the column (at a character boundary) less one
// trailing blank, with " Step <step + 1>" appended within the column when the
// experiment has more than one mixing step.
std::string reactionTimeLabel(std::string_view experimentName, int step, int stepCount);

struct ReactionTimeRow {
    // Index in the model's experiment list and position in its mixing steps.
    int experiment = 0;
    int mixstep = 0;
    std::string label;
};

// In model order, the steps of each experiment in order.
std::vector<ReactionTimeRow> reactionTimeRows(const kinetics::System& model);

}  // namespace mox::panels
