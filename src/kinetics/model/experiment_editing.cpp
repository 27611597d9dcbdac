/*
 * Edits a System's experiment list: adds, copies and deletes experiments and series, changes their
 * mixing steps, copies starting values and rewrites observable expressions. Members point to their
 * master by id, which survives moves, while parameters and callers use positions, which shift on
 * deletion. Appending or erasing can also invalidate references to experiments, so indices are
 * collected and ids read before the list changes. Given a bad index, the functions that return an
 * experiment append a blank one, and the others leave the model alone.
 */
#include "kinetics/model/experiment_editing.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/data/measured_trace.h"
#include "kinetics/parameters/parameter_queries.h"

namespace kinetics {

namespace {

// Species A has the coefficient symbol A_ec.
constexpr std::string_view kCoefSuffix = "_ec";

Experiment& at(System& model, int index) { return model.experiments[static_cast<std::size_t>(index)]; }

// The id counter advances with each append, so an id freed by deletion is not handed out again
// here. The returned reference holds only until the list next grows or shrinks.
Experiment& appendWithNewId(System& model, Experiment experiment) {
    experiment.id = model.nextExperimentId++;
    model.experiments.push_back(std::move(experiment));
    return model.experiments.back();
}

// A copied parameter list still names its source: its position, and in the names
// of the environment values its id. A rebuild finds values under the copy's own
// position and id, so without this the copy falls back to defaults.
void adoptCopiedParameters(Experiment& copy, int position) {
    for (ParameterInfo& p : copy.parameters) {
        p.experiment = position;
        // A parameter tied to no existing step gets the new position but keeps its name.
        if (p.mixstep < 0 || static_cast<std::size_t>(p.mixstep) >= copy.mixsteps.size()) continue;
        // The name is built from the step's own index, not its place in the list; the two differ
        // once an earlier step has been deleted.
        std::string name =
            environmentParameterName(p.kind, copy.id, copy.mixsteps[static_cast<std::size_t>(p.mixstep)].index);
        if (!name.empty()) p.name = std::move(name);
    }
}

// Indices of the experiments naming masterId as their master. A negative id names no
// series (-1 is what every master and stand-alone experiment carries).
void appendMembers(const System& model, int masterId, std::vector<int>& out) {
    if (masterId < 0) return;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        if (model.experiments[i].masterId == masterId) out.push_back(static_cast<int>(i));
    }
}

// Highest index first, so the ones still to go keep their places; each only once.
void removeExperiments(System& model, std::vector<int> indices) {
    std::sort(indices.begin(), indices.end(), std::greater<>());
    // A repeated index would erase whichever experiment had slid into the freed place.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (int i : indices) model.experiments.erase(model.experiments.begin() + i);
}

bool isSymbolByte(char c) {
    // Plain ASCII ranges keep the result independent of the locale. Bytes of multi-byte characters
    // count as separators.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A name of four or more bytes ending in "_ec".
bool hasCoefSuffix(std::string_view symbol) {
    return symbol.size() >= kCoefSuffix.size() + 1 && symbol.ends_with(kCoefSuffix);
}

bool isValidObservable(const System& model, int experiment, int observable) {
    if (!isValidExperimentIndex(model, experiment) || observable < 0) return false;
    const Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    return static_cast<std::size_t>(observable) < e.observables.size();
}

// Parameters of one kind that belong to the experiment, by (mixing step, reagent).
// After distribution they sit in the experiment's own list, before it in the model's.
std::vector<ParameterInfo*> initialConditionsOf(System& model, ParameterKind kind, int experiment) {
    // The pointers lead into the live parameter lists, so they are good only while neither list is
    // resized.
    std::vector<ParameterInfo*> out;
    auto gather = [&](std::vector<ParameterInfo>& list) {
        for (ParameterInfo& p : list) {
            if (p.kind == kind && p.experiment == experiment) out.push_back(&p);
        }
    };
    gather(model.parameters);
    gather(at(model, experiment).parameters);
    // Being stable, the sort keeps entries with equal step and reagent in gathering order, the
    // model's list first.
    std::stable_sort(out.begin(), out.end(), [](const ParameterInfo* a, const ParameterInfo* b) {
        return a->mixstep != b->mixstep ? a->mixstep < b->mixstep : a->reagent < b->reagent;
    });
    return out;
}

}  // namespace

Experiment& addExperiment(System& model) { return appendWithNewId(model, Experiment{}); }

Experiment& copyExperiment(System& model, int index) {
    if (!isValidExperimentIndex(model, index)) return addExperiment(model);
    // Copied by value before the append, which may move the source. The copy then leaves its
    // series and stands alone until a caller sets masterId again.
    Experiment copy = at(model, index);
    copy.masterId = -1;
    copy.seriesMixstep = -1;
    copy.seriesReagent = -1;
    copy.dataChanged = true;
    Experiment& added = appendWithNewId(model, std::move(copy));
    adoptCopiedParameters(added, static_cast<int>(model.experiments.size()) - 1);
    return added;
}

// Returns the position of the new master, or -1 when there is nothing to copy.
int copySeriesExperiments(System& model, int index) {
    if (!isValidExperimentIndex(model, index)) return -1;
    // Indices, not pointers: copies are appended, so the sources keep their places.
    const std::vector<int> list = getSeriesExperimentIndices(model, index, true);
    if (list.empty()) return -1;

    int masterIndex = -1;
    int masterId = -1;
    for (std::size_t k = 0; k < list.size(); ++k) {
        Experiment& copy = copyExperiment(model, list[k]);
        clearTransformedObservables(copy);
        // The new series varies what the old one did: a titration needs its reagent
        // and step to be simulated at all.
        const Experiment& source = at(model, list[k]);
        copy.seriesMixstep = source.seriesMixstep;
        copy.seriesReagent = source.seriesReagent;
        // The first copy keeps the masterId of -1 that copyExperiment gave it and becomes the
        // master. Later copies take its new id, so the new series has no tie to the old one.
        if (k == 0) {
            masterIndex = static_cast<int>(model.experiments.size()) - 1;
            masterId = copy.id;
        } else {
            copy.masterId = masterId;
        }
    }
    return masterIndex;
}

// Deleting any part of a series deletes all of it. With a master of id 7 at 0 and members at 1 and
// 2, deleting 1 collects {1, 0, 1, 2}, which is reduced to 2, 1, 0 before erasing. If the master
// cannot be found, the other members still go.
void deleteExperiment(System& model, int index) {
    if (!isValidExperimentIndex(model, index)) return;
    const Experiment& e = at(model, index);
    std::vector<int> gone{index};
    appendMembers(model, e.id, gone);
    if (e.masterId >= 0) {
        if (const auto master = findExperimentIndex(model, e.masterId)) gone.push_back(*master);
        appendMembers(model, e.masterId, gone);
    }
    removeExperiments(model, std::move(gone));
}

// Returns false when no experiment has the id; otherwise the rest of its series goes with it.
bool deleteExperimentById(System& model, int id) {
    const auto index = findExperimentIndex(model, id);
    if (!index) return false;
    deleteExperiment(model, *index);
    return true;
}

// Changes the source as well as the copy. A negative reagent or mixstep leaves the source's
// setting as it is and the copy's at the -1 set by copyExperiment.
Experiment& addSeriesExperiment(System& model, int index, int mixstep, int reagent, SeriesType type) {
    if (!isValidExperimentIndex(model, index)) return addExperiment(model);
    Experiment& source = at(model, index);
    // Set before copying so that the copy carries the series type too.
    source.metadata.seriesType = static_cast<std::int32_t>(type);
    // A member added from a member joins the same master: series are one level deep.
    const int masterId = source.masterId >= 0 ? source.masterId : source.id;

    Experiment& copy = copyExperiment(model, index);
    copy.masterId = masterId;
    Experiment& from = at(model, index);  // the append may have moved it
    if (reagent >= 0) {
        from.seriesReagent = reagent;
        copy.seriesReagent = reagent;
    }
    if (mixstep >= 0) {
        from.seriesMixstep = mixstep;
        copy.seriesMixstep = mixstep;
    }
    return copy;
}

// Removes the members that name this experiment as master and keeps the experiment itself. Its
// position may drop if members stood before it.
void deleteSeriesExperiments(System& model, int index) {
    if (!isValidExperimentIndex(model, index)) return;
    Experiment& e = at(model, index);
    e.seriesMixstep = -1;
    e.seriesReagent = -1;
    e.metadata.seriesType.reset();
    std::vector<int> members;
    appendMembers(model, e.id, members);
    removeExperiments(model, std::move(members));
}

void addMixstep(System& model, int index, double dilution, double duration) {
    for (int i : getSeriesExperimentIndices(model, index, true)) {
        Experiment& e = at(model, i);
        Mixstep step;
        // The index comes from a counter and is not the position. With steps 0, 1, 2 and the
        // counter at 3, deleting step 1 and adding another leaves indices 0, 2, 3 at positions 0,
        // 1, 2.
        step.index = e.nextMixstepIndex++;
        step.duration = duration;
        step.dilution = dilution;
        e.mixsteps.push_back(std::move(step));
    }
}

// Deleting step 1 turns a reference to 3 into 2 and one to 1 into -1, and leaves 0 alone. A
// reference that is already negative passes through unchanged.
int mixstepAfterDeletion(int reference, int deleted) {
    if (reference < 0 || deleted < 0) return reference;
    if (deleted < reference) return reference - 1;
    return deleted == reference ? -1 : reference;
}

void dropMissingMixstepDomain(Experiment& experiment) {
    // The size is cast to a signed type because in an unsigned comparison -1, meaning all steps,
    // would exceed every size. With two steps, -1, 0 and 1 stay, while 2 becomes -1.
    if (experiment.mixstepDomain >= static_cast<std::int32_t>(experiment.mixsteps.size()) ||
        experiment.mixstepDomain < -1)
        experiment.mixstepDomain = -1;
}

void deleteMixstep(System& model, int index, int step) {
    if (step < 0) return;
    for (int i : getSeriesExperimentIndices(model, index, true)) {
        Experiment& e = at(model, i);
        // Experiments of one series may differ in step count; those without this step are skipped.
        if (static_cast<std::size_t>(step) >= e.mixsteps.size()) continue;
        e.seriesMixstep = mixstepAfterDeletion(e.seriesMixstep, step);
        // The domain's data references went with its step: fall back to all steps.
        e.mixstepDomain = mixstepAfterDeletion(e.mixstepDomain, step);
        e.mixsteps.erase(e.mixsteps.begin() + step);
        // The first step has no earlier one to dilute, so a step that moves to the front loses its
        // factor.
        if (!e.mixsteps.empty()) e.mixsteps.front().dilution = 1.0;
    }
}

void copyInitialConditions(System& model, int from, int to) {
    if (!isValidExperimentIndex(model, from) || !isValidExperimentIndex(model, to)) return;
    // Walks the enum by its numeric codes, so any kind placed between these two is copied as well.
    for (int code = static_cast<int>(ParameterKind::InitialConcentration);
         code <= static_cast<int>(ParameterKind::SolventCoefficient); ++code) {
        const auto kind = static_cast<ParameterKind>(code);
        const std::vector<ParameterInfo*> source = initialConditionsOf(model, kind, from);
        const std::vector<ParameterInfo*> target = initialConditionsOf(model, kind, to);
        // Entries pair up by rank in the sorted lists, not by matching step and reagent. With
        // three source and two target entries, the first two values are copied and the third is
        // dropped.
        const std::size_t n = std::min(source.size(), target.size());
        for (std::size_t k = 0; k < n; ++k) target[k]->value = source[k]->value;
    }
}

bool isReagentSymbol(const System& model, const std::string& text) {
    // Compares whole names, with case.
    return std::find(model.species.begin(), model.species.end(), text) != model.species.end();
}

// Returns each longest run of symbol bytes with its byte offset, numbers included: "2*A + B_ec"
// gives (0, "2"), (2, "A"), (6, "B_ec"). The offsets let callers copy the text between symbols
// unchanged, and whole runs keep species A from matching inside AB.
std::vector<std::pair<std::size_t, std::string>> extractSymbols(const std::string& text) {
    std::vector<std::pair<std::size_t, std::string>> symbols;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isSymbolByte(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && isSymbolByte(text[i])) ++i;
        symbols.emplace_back(start, text.substr(start, i - start));
    }
    return symbols;
}

// Works only for an observable whose measured trace has a wavelength of zero or more. The result
// says whether there is a species to give a coefficient; with checkOnly the expression stays as it
// is.
bool addExtinctionCoefsToObservable(System& model, int experiment, int observable, bool checkOnly) {
    if (!isValidObservable(model, experiment, observable)) return false;
    const std::shared_ptr<const Trace> trace = getMeasuredTrace(model, experiment, observable);
    if (!trace) return false;
    const auto& props = trace->properties().doubleProperties;
    const auto wavelength = props.find("wavelength");
    if (wavelength == props.end() || wavelength->second < 0.0) return false;

    std::string& expression = at(model, experiment).observables[static_cast<std::size_t>(observable)];
    const auto symbols = extractSymbols(expression);
    // Coefficients already present are names of their own, never species.
    auto takesCoef = [&](const std::string& symbol) {
        return !hasCoefSuffix(symbol) && isReagentSymbol(model, symbol);
    };
    if (std::none_of(symbols.begin(), symbols.end(), [&](const auto& s) { return takesCoef(s.second); })) {
        return false;
    }
    if (checkOnly) return true;

    // Built in a separate string so that the scanned offsets stay valid. With species A and B, "A
    // + 2*B" becomes "A_ec * A + 2*B_ec * B".
    std::string out;
    std::size_t copied = 0;
    for (const auto& [position, symbol] : symbols) {
        out.append(expression, copied, position - copied);
        if (takesCoef(symbol)) {
            out += symbol;
            out += kCoefSuffix;
            out += " * ";
        }
        out += symbol;
        copied = position + symbol.size();
    }
    out.append(expression, copied);
    expression = std::move(out);
    return true;
}

// Needs no measured trace, unlike adding. Returns whether a coefficient was found, also with
// checkOnly, where the rewritten text is built and then dropped.
bool clearExtinctionCoefsFromObservable(System& model, int experiment, int observable, bool checkOnly) {
    if (!isValidObservable(model, experiment, observable)) return false;
    std::string& expression = at(model, experiment).observables[static_cast<std::size_t>(observable)];

    auto isCoefficient = [&](const std::string& symbol) {
        // The part before the suffix must be a species, so an unrelated name that happens to end
        // in _ec is kept.
        return hasCoefSuffix(symbol) &&
               isReagentSymbol(model, symbol.substr(0, symbol.size() - kCoefSuffix.size()));
    };

    std::string out;
    std::size_t copied = 0;
    bool found = false;
    for (const auto& [position, symbol] : extractSymbols(expression)) {
        out.append(expression, copied, position - copied);
        copied = position + symbol.size();
        if (!isCoefficient(symbol)) {
            out += symbol;
            continue;
        }
        found = true;
        // The joint adding writes after a coefficient: blanks, one '*', blanks.
        std::size_t j = copied;
        while (j < expression.size() && isBlank(expression[j])) ++j;
        if (j < expression.size() && expression[j] == '*' &&
            (j + 1 == expression.size() || expression[j + 1] != '*')) {
            ++j;
            while (j < expression.size() && isBlank(expression[j])) ++j;
            // Skips the joint along with the coefficient: in "A_ec * A + B" copying resumes at
            // offset 7 and yields "A + B". Only blanks and a '*' are passed over, so copied cannot
            // overtake the next symbol and the length computed above cannot wrap.
            copied = j;
        } else {
            // Written the other way round: the multiplication precedes it.
            while (!out.empty() && (out.back() == '*' || isBlank(out.back()))) out.pop_back();
        }
    }
    out.append(expression, copied);
    if (found && !checkOnly) expression = std::move(out);
    return found;
}

}  // namespace kinetics
