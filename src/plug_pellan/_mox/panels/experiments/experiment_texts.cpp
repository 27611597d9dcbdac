/*
 * Writes the texts the experiments panel shows for an experiment: series and titration entries,
 * mixing step labels, condition names and hints. The entry texts use a small notation: a comma
 * list for a series, "@start-end,steps" for a titration, "%" for a purge and square brackets for a
 * fixed value. An empty text means there is nothing to show, which is also the answer to an index
 * outside the model. Reading a titration can change the model, because an old step width is
 * replaced by a count on the way.
 */
#include "plug_pellan/_mox/panels/experiments/experiment_texts.h"

#include <climits>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/reaction_names.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/panels/model/value_units.h"

namespace mox {

namespace {

using kinetics::ParameterKind;

// Used when neither a count nor a usable step width is stored.
constexpr int kDefaultTitrationSteps = 10;

// The pointer leads into the model's own list, so it holds only while that list is unchanged.
const kinetics::Experiment* experimentAt(const kinetics::System& model, int experiment)
{
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return nullptr;
    return &model.experiments[static_cast<std::size_t>(experiment)];
}

// The division by 1e6 turns micromolar into molar: 0.1 gives -log10(1e-7) = 7.
double toPH(double concentration) { return -std::log10(concentration / 1e6); }

// The values of one parameter over the experiment's whole series, in list order.
// Equilibrium and pulse-chase members count too: a list without them, once
// accepted in the editor, would rebuild the series with fewer members.
std::string seriesValuesText(const kinetics::System& model, ParameterKind kind, int experiment, int mixstep,
                             int reagent, bool pH)
{
    std::string text;
    for (const int member : kinetics::getSeriesExperimentIndices(model, experiment, true)) {
        const double value = kinetics::seriesParameterValue(model, kind, member, mixstep, reagent);
        if (!text.empty()) text += ',';
        text += fmt::format("{:g}", pH ? toPH(value) : value);
    }
    return text;
}

// An older project stores the titration's step width; the panel works with the
// count. A descending range gets the count it spans.
int titrationSteps(kinetics::ExperimentMetadata& md)
{
    // The default of -1 tells a missing count from a stored 0, which is returned as it is.
    const std::int64_t stored = kinetics::getI(md, "eqSteps", -1);
    if (stored >= 0) return static_cast<int>(stored);
    const double start = kinetics::getD(md, "eqStart", 0.0);
    const double end = kinetics::getD(md, "eqEnd", 0.0);
    const double step = kinetics::getD(md, "eqStep", 0.0);
    int steps = kDefaultTitrationSteps;
    if (step != 0.0) {
        // One more than the steps that cover the range, since both ends are points: 0 to 10 by 3
        // gives ceil(3.33) + 1 = 5. The absolute value lets a descending range count the same way.
        const double n = std::ceil(std::fabs((end - start) / step)) + 1.0;
        // Limited before the cast, because converting a double beyond the range of int is
        // undefined. A result that is not finite keeps the default.
        if (std::isfinite(n)) steps = n > INT_MAX ? INT_MAX : static_cast<int>(n);
    }
    // Stores the count and drops the width, so the next call returns at the first test. This is
    // why the metadata cannot be const here.
    kinetics::putI(md, "eqSteps", steps);
    kinetics::del(md, "eqStep");
    return steps;
}

std::string titrationRangeText(kinetics::ExperimentMetadata& md, bool pH)
{
    const double start = kinetics::getD(md, "eqStart", 0.0);
    const double end = kinetics::getD(md, "eqEnd", 0.0);
    // For a range of 0.01 to 1 and 10 steps, the pH form is "@6-8,10": the end gives the lower pH
    // and so comes first.
    const int steps = titrationSteps(md);
    // A pH falls as the concentration rises: the range runs the other way.
    if (pH) return fmt::format("@{:g}-{:g},{}", toPH(end), toPH(start), steps);
    return fmt::format("@{:g}-{:g},{}", start, end, steps);
}

bool flagSet(const kinetics::ExperimentMetadata& md, const std::string& key) { return kinetics::getI(md, key, 0) != 0; }

}  // namespace

// The cases are tried in order: purge, fixed without variation, varying. A reagent that is none of
// these gives an empty text. The model is not const because titrationRangeText may update the
// metadata.
std::string reagentSeriesText(kinetics::System& model, int experiment, int mixstep, int reagent)
{
    // Has to precede the direct indexing of experiments and species below.
    if (!experimentAt(model, experiment) || reagent < 0 || reagent >= static_cast<int>(model.species.size()))
        return {};
    const kinetics::ParameterInfo* p =
        kinetics::findExperimentParameter(model, ParameterKind::InitialConcentration, experiment, mixstep, reagent);
    if (!p) return {};
    kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    kinetics::ExperimentMetadata& md = e.metadata;
    const std::string& name = model.species[static_cast<std::size_t>(reagent)];
    const bool pH = name == "pH";
    // The flags are stored per mixing step (from 0) and reagent name, so step 0 of a reagent "A"
    // has the key "purgeReagentMix0A".
    const std::string purgeKey = fmt::format("purgeReagentMix{}{}", mixstep, name);
    const bool fixed = flagSet(md, fmt::format("fixedReagentMix{}{}", mixstep, name));

    // Comes before the pH conversion and the series test, because the stored value is a percentage
    // here and not a concentration.
    if (flagSet(md, purgeKey)) {
        // A purge keeps its percentage in the concentration, shown as stored.
        const std::string purge = fmt::format("%{:g}", p->value);
        return fixed || flagSet(md, purgeKey + "Hold") ? "[" + purge + "]" : purge;
    }
    // A fixed value is shown even when it does not vary; an unfixed one falls through to the empty
    // text below.
    if (fixed &&
        !kinetics::seriesParameterVaries(model, ParameterKind::InitialConcentration, experiment, -1, reagent))
        return fmt::format("[{:g}]", pH ? toPH(p->value) : p->value);
    if (!kinetics::seriesParameterVaries(model, ParameterKind::InitialConcentration, experiment, mixstep, reagent))
        return {};
    // A titration is described by its range and count, any other series by listing each member's
    // value.
    const std::string values =
        md.isEquilibrium
            ? titrationRangeText(md, pH)
            : seriesValuesText(model, ParameterKind::InitialConcentration, experiment, mixstep, reagent, pH);
    return fixed ? "[" + values + "]" : values;
}

std::string stepParameterSeriesText(const kinetics::System& model, ParameterKind kind, int experiment, int mixstep)
{
    if (!experimentAt(model, experiment) || !kinetics::seriesParameterVaries(model, kind, experiment, mixstep, 0))
        return {};
    // The last argument turns off the pH conversion, which applies to reagents alone.
    return seriesValuesText(model, kind, experiment, mixstep, 0, false);
}

std::string mixstepLabelText(const kinetics::System& model, int experiment, int mixstep)
{
    // Stays 0 for an experiment outside the model, so the label then reads "t=0".
    double start = 0.0;
    if (const kinetics::Experiment* e = experimentAt(model, experiment)) {
        double end = 0.0;
        double dilution = 1.0;
        kinetics::mixstepInfo(*e, mixstep, start, end, dilution);
    }
    return fmt::format("Mixing step {} [ t={:g} ]", mixstep + 1, start);
}

// Looks for a use of the reagent outside the repeated part of a linked chain. Reactions are taken
// in pairs, two list entries to a pair, and the first entry is tested for both.
bool reagentIsUsedByNonChainReaction(const kinetics::System& model, int reagent)
{
    const long long count = model.metadata.preprocessedLinkedReactionCount.value_or(0);
    const long long stride = model.metadata.preprocessedLinkedReactionStride.value_or(0);
    // Without a linked chain the answer is true for any reagent, with no look at the reactions.
    if (count == 0) return true;
    const int reactions = static_cast<int>(model.reactions.size());
    for (int reaction = 0; reaction < reactions; reaction += 2) {
        // With a count of 3 and a stride of 2, pairs 2 to 5 are skipped; pairs 0 and 1, the first
        // copy, and those from 6 on are tested.
        const long long pair = reaction / 2;
        // The copies of the chain after its first one.
        if (pair >= stride && pair <= count * stride - 1) continue;
        if (kinetics::reagentIsUsedByReaction(model, reagent, reaction)) return true;
    }
    return false;
}

std::string stepConditionLabel(kinetics::ParameterKind kind)
{
    switch (kind) {
    case kinetics::ParameterKind::Voltage: return fmt::format("Voltage ({})", panels::kVoltageUnit);
    case kinetics::ParameterKind::Temperature: return fmt::format("Temperature ({})", panels::kTemperatureUnit);
    case kinetics::ParameterKind::SolventConcentration: return "Concentration";
    default: return {};
    }
}

std::string titrationStepHint(const kinetics::System& model, int experiment, int mixstep)
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model.experiments.size()) return {};
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    const int titrated = e.seriesMixstep;
    // The hint is for the titrated step and those after it; earlier steps get none.
    if (!e.metadata.isEquilibrium || titrated < 0 || mixstep < titrated ||
        static_cast<std::size_t>(mixstep) >= e.mixsteps.size())
        return {};
    std::string hint = "Each titration point is the state at the end of this step's Time, which must let it reach "
                       "equilibrium.";
    const int reagent = e.seriesReagent;
    // A pH is a buffer's, held rather than carried.
    if (mixstep != titrated || reagent < 0 || static_cast<std::size_t>(reagent) >= model.species.size() ||
        model.species[static_cast<std::size_t>(reagent)] == "pH")
        return hint;
    // Stops at the first earlier step with a positive concentration, so at most one step is named.
    // A titrated step of 0 has none before it and keeps the plain hint.
    for (int earlier = 0; earlier < titrated; ++earlier) {
        const double given = kinetics::seriesParameterValue(model, kinetics::ParameterKind::InitialConcentration,
                                                            experiment, earlier, reagent);
        if (given > 0.0)
            return hint + fmt::format(" {} is also given in step {} ({:g} {}): each titrant value adds to what is "
                                      "left of it.",
                                      model.species[static_cast<std::size_t>(reagent)], earlier + 1, given,
                                      panels::kConcentrationUnit);
    }
    return hint;
}

std::string seriesEntryHint(SeriesEntryCells cells)
{
    const std::string series = fmt::format("A list such as {} makes a series, one experiment per value", kSeriesEntryExample);
    // Condition cells are told of lists only; the titration form is left to the other cells.
    if (cells == SeriesEntryCells::Conditions) return series + ".";
    return fmt::format("{}; @start-end, steps makes a titration, as {}.", series, kTitrationEntryExample);
}

}  // namespace mox
