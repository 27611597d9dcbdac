/*
 * Works out, before a command applies, how many experiments, mixing steps and species it would
 * leave the model with, and gives the message of the first limit crossed. growthOf turns a command
 * into a Growth, a signed difference against the model as it stands; crossedBy adds that to the
 * present counts and asks the limit functions. limitCrossedBy and limitCrossedBySeriesOf both end
 * in crossedBy and only read the model. The last two functions turn the message they return into a
 * title and text for the user.
 */
#include "plug_pellan/_mox/session/project_growth.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "project/document/project_limits.h"

namespace mox::session {
namespace {

using xcore::document::experimentsOverLimit;
using xcore::document::initialConcentrationsOverLimit;
using xcore::document::mixstepsOverLimit;

// What an edit adds to the model and takes from it, in the counts the limits bound.
struct Growth {
    // Signed, because remaking a series with fewer experiments takes some away.
    long experiments = 0;
    // Mixing steps over all experiments: each holds an initial concentration per species.
    long mixsteps = 0;
    // The most mixing steps an experiment the edit lengthens ends with.
    std::size_t longest = 0;
    // The species after a mechanism edit.
    std::optional<std::size_t> species;
};

bool valid(const kinetics::System& model, int experiment)
{
    return experiment >= 0 && experiment < static_cast<int>(model.experiments.size());
}

long stepsOf(const kinetics::System& model, int experiment)
{
    return static_cast<long>(model.experiments[static_cast<std::size_t>(experiment)].mixsteps.size());
}

long stepsOf(const kinetics::System& model, const std::vector<int>& experiments)
{
    return std::accumulate(experiments.begin(), experiments.end(), 0L,
                           [&](long sum, int e) { return sum + stepsOf(model, e); });
}

// `copies` more experiments of the experiment's mixing steps (none for an index that names nothing).
Growth copiesOf(const kinetics::System& model, int experiment, long copies)
{
    Growth g;
    g.experiments = copies;
    if (valid(model, experiment)) g.mixsteps = copies * stepsOf(model, experiment);
    return g;
}

// The series members of the masters lose their reagent and go with it.
long stepsOfMembersDropped(const kinetics::System& model, const std::vector<int>& masters)
{
    // The series list includes the master, which stays, so its own steps are taken off again. A
    // master and two members with 2 steps each give 6 - 2 = 4 steps dropped.
    long steps = 0;
    for (int master : masters) {
        const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, master, true);
        steps += stepsOf(model, series) - stepsOf(model, master);
    }
    return steps;
}

// An empty result means the command adds nothing to count, and limitCrossedBy then lets it through
// without looking at the limits. A new command that adds experiments, steps or species needs its
// own branch here, or it falls to the last one and goes unchecked.
std::optional<Growth> growthOf(const kinetics::System& model, const CommandVariant& command)
{
    return std::visit(
        [&](const auto& c) -> std::optional<Growth> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, AddExperiment>) {
                // A new experiment has no mixing steps until one is added.
                Growth g;
                g.experiments = 1;
                return g;
            } else if constexpr (std::is_same_v<T, CopyExperiment>) {
                if (!valid(model, c.experiment)) return std::nullopt;
                // Copying one experiment counts its whole series, so each member adds one
                // experiment and its own mixing steps.
                const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, c.experiment, true);
                Growth g;
                g.experiments = static_cast<long>(series.size());
                g.mixsteps = stepsOf(model, series);
                return g;
            } else if constexpr (std::is_same_v<T, AddMixingStep>) {
                // Every member of the series takes the step.
                if (!valid(model, c.experiment)) return std::nullopt;
                const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, c.experiment, true);
                Growth g;
                g.mixsteps = static_cast<long>(series.size());
                // Each member ends one step longer than it is now, so the longest of them decides
                // whether the limit per experiment is crossed.
                for (int e : series) g.longest = std::max(g.longest, static_cast<std::size_t>(stepsOf(model, e) + 1));
                return g;
            } else if constexpr (std::is_same_v<T, CreateSeries>) {
                if (!valid(model, c.experiment) || c.count < 2) return std::nullopt;
                // The count includes the experiment the series is made from: a count of 5 adds 4
                // copies, and a count below 2 adds none.
                return copiesOf(model, c.experiment, c.count - 1);
            } else if constexpr (std::is_same_v<T, CreateEquilibrium>) {
                if (!valid(model, c.experiment)) return std::nullopt;
                return copiesOf(model, c.experiment, 1);
            } else if constexpr (std::is_same_v<T, AddSeriesExperiments>) {
                if (c.count < 1) return std::nullopt;
                return copiesOf(model, c.experiment, c.count);
            } else if constexpr (std::is_same_v<T, SetExperimentPulseChase>) {
                // The chase is a member of its own.
                if (!valid(model, c.experiment) || !c.on) return std::nullopt;
                return copiesOf(model, c.experiment, 1);
            } else if constexpr (std::is_same_v<T, UpdateReactions>) {
                Growth g;
                g.mixsteps = -stepsOfMembersDropped(model, seriesLosingTheirReagent(model, c.parse.species));
                // This is the whole new species count, not a difference; crossedBy uses it in
                // place of the model's own.
                g.species = c.parse.species.size();
                return g;
            } else {
                return std::nullopt;
            }
        },
        command);
}

std::size_t stepsOf(const kinetics::System& model)
{
    std::size_t steps = 0;
    for (const kinetics::Experiment& e : model.experiments) steps += e.mixsteps.size();
    return steps;
}

// The limits are asked in a fixed order, steps per experiment, then experiments, then initial
// concentrations, and a later one is asked only while the message is still empty.
std::string crossedBy(const kinetics::System& model, const Growth& g)
{
    std::string over = mixstepsOverLimit(g.longest);
    const long experiments = static_cast<long>(model.experiments.size()) + g.experiments;
    // A negative total would wrap to a huge number in the unsigned cast, so it is held at 0 first.
    if (over.empty()) over = experimentsOverLimit(static_cast<std::size_t>(std::max(experiments, 0L)));
    const long steps = static_cast<long>(stepsOf(model)) + g.mixsteps;
    const std::size_t species = g.species.value_or(model.species.size());
    // Each mixing step holds one concentration per species: 10 steps in the model, 2 more and 5
    // species make 12 * 5 = 60.
    if (over.empty()) over = initialConcentrationsOverLimit(static_cast<std::size_t>(std::max(steps, 0L)) * species);
    return over;
}

}  // namespace

std::string limitCrossedBy(const kinetics::System& model, const CommandVariant& command)
{
    const std::optional<Growth> g = growthOf(model, command);
    return g ? crossedBy(model, *g) : std::string();
}

std::string limitCrossedBySeriesOf(const kinetics::System& model, int experiment, int size)
{
    if (!valid(model, experiment) || size < 1) return {};
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, experiment, true);
    // The master is taken from the front of the list, so this depends on the order in which the
    // series is returned.
    const int master = series.front();
    const long members = static_cast<long>(series.size()) - 1;
    Growth g;
    // Both differences replace the old members with new ones. For size 5, a master with 4 steps
    // and two members with 4 each: experiments grow by 5 - 1 - 2 = 2, and steps by 4 * 4 - (12 -
    // 4) = 8, from 12 to 20. The longest count stays 0, as no experiment gets more steps than the
    // master has.
    g.experiments = size - 1 - members;
    g.mixsteps = (size - 1) * stepsOf(model, master) - (stepsOf(model, series) - stepsOf(model, master));
    return crossedBy(model, g);
}

std::string limitRefusalTitle(const std::string& message)
{
    // The title is chosen by how the message begins, so these prefixes must follow the wording of
    // the limit functions; a message that matches neither gets the last title.
    if (message.starts_with("too many mixing steps")) return "Too Many Mixing Steps";
    if (message.starts_with("too many experiments")) return "Too Many Experiments";
    return "Too Many Initial Concentrations";
}

std::string limitRefusalText(const std::string& message)
{
    return "This edit would make the project hold more than a project may: " + xcore::document::limitText(message) +
           ". The project is left as it was.";
}

}  // namespace mox::session
