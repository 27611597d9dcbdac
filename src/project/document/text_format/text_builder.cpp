/*
 * Builds a project document from the values a text parse collected. buildDocument drives the work
 * in a fixed order: reactions are read again from their text, model metadata is decoded,
 * experiments are built with each series member as an experiment of its own, and a snapshot of
 * rates, constants and initial concentrations is then handed over to make the parameters. Project
 * settings pass through the options table at the end. The target is replaced in one move, so an
 * exception on the way leaves it as it was.
 */
#include "project/document/text_format/text_builder.h"

#include <algorithm>
#include <unordered_map>

#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/reaction_names.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/table/hash_table.h"
#include "project/document/legacy/metadata_decoding.h"
#include "project/document/settings_codec.h"
#include "project/document/text_format/text_cursor.h"

namespace xcore::document {

// Each name fills a slot of the current side, and the operator after it decides what follows.
// Species are numbered by first appearance, so "A + B = C" gives A 0, B 1, C 2 and the pair {0, 1,
// 2, -1}, {2, -1, 0, 1}, where -1 marks an empty slot. An early return keeps the reactions
// finished so far; the one being read is lost, though its species stay in the list.
LegacyReactions buildReactionsLegacy(std::string_view text) {
    LegacyReactions out;
    std::unordered_map<std::string, std::int32_t> index;
    Cursor cur(text);
    std::int32_t slots[2][2] = {{-1, -1}, {-1, -1}};
    int side = 0;      // side being filled: 0 reactants, 1 products
    int sideCount = 0; // species on the side being filled
    bool hasProduct = false;
    auto clear = [&] {
        for (auto& s : slots) s[0] = s[1] = -1;
        side = 0;
        sideCount = 0;
        hasProduct = false;
    };
    // Reactions are stored in pairs, forward at an even index and reverse right after it.
    // buildDocument relies on this when it picks rates by u % 2 and u / 2. A line without a
    // product adds nothing.
    auto emit = [&] {
        if (!hasProduct) return;
        kinetics::Reaction forward{slots[0][0], slots[0][1], slots[1][0], slots[1][1], -1};
        kinetics::Reaction reverse{slots[1][0], slots[1][1], slots[0][0], slots[0][1], -1};
        out.reactions.push_back(forward);
        out.reactions.push_back(reverse);
    };
    auto onlyBlanksLeft = [&] {
        for (std::size_t p = cur.pos(); p < text.size(); ++p)
            if (!Cursor::isBlank(text[p])) return false;
        return true;
    };
    clear();
    for (;;) {
        auto name = cur.symbol();
        if (!name) {
            if (onlyBlanksLeft()) break;
            return out;
        }
        static const char* const reserved[] = {"ln",   "log",  "pow",  "exp",   "VOLT",
                                               "TEMP", "PRES", "CONC", "SCONC", "DERIV"};
        for (const char* r : reserved)
            if (name->text == r) return out;
        auto [it, added] = index.emplace(name->text, static_cast<std::int32_t>(out.species.size()));
        if (added) out.species.push_back(name->text);
        if (sideCount < 2) slots[side][sideCount] = it->second;
        ++sideCount;
        if (side == 1) hasProduct = true;
        // Operator.
        bool lf = false;
        std::size_t lastLf = 0;
        // Blanks are passed before the operator is looked at, so a reaction may go on with "+" or
        // "=" on the next line.
        while (!cur.atEnd() && Cursor::isBlank(cur.peek())) {
            if (cur.peek() == '\n') {
                lf = true;
                lastLf = cur.pos();
            }
            cur.setPos(cur.pos() + 1);
        }
        const char c = cur.peek();
        if (!cur.atEnd() && c == '+') {
            // A side holds two species at most; a "+" after the second stops the reading and drops
            // this reaction.
            if (sideCount >= 2) return out;
            cur.setPos(cur.pos() + 1);
        } else if (!cur.atEnd() && c == '=') {
            cur.setPos(cur.pos() + 1);
            // In a chain the products of one reaction become the reactants of the next: "A = B =
            // C" emits A = B, shifts B to the left side, then emits B = C, four entries with the
            // reverses. At the first "=" there is no product yet and the reactants stay where they
            // are.
            if (hasProduct) {
                emit();
                slots[0][0] = slots[1][0];
                slots[0][1] = slots[1][1];
            }
            slots[1][0] = slots[1][1] = -1;
            side = 1;
            sideCount = 0;
            hasProduct = false;
        } else if (!cur.atEnd() && c == '}') {
            return out;
        } else if (lf && !cur.atEnd()) {
            cur.setPos(lastLf + 1);
            emit();
            clear();
        } else {
            if (onlyBlanksLeft()) break;
            return out;
        }
    }
    // Reaching the end of the text leaves the loop with the last reaction still in the slots.
    emit();
    return out;
}

// Works with a stack of text operands. For "A B + k *", "+" turns A and B into the compound "A +
// B", and "*" then wraps it to give "(A + B) * k". Compound operands are wrapped whatever the
// precedence, which keeps the order of evaluation: "A B C - -" becomes "A - (B - C)". Too few
// operands, or more than one left over, returns the input unchanged.
std::string postfixToInfix(std::string_view postfix) {
    struct Operand {
        std::string text;
        bool compound = false;
    };
    std::vector<Operand> stack;
    std::size_t p = 0;
    while (p < postfix.size()) {
        while (p < postfix.size() && postfix[p] == ' ') ++p;
        if (p >= postfix.size()) break;
        std::size_t q = p;
        while (q < postfix.size() && postfix[q] != ' ') ++q;
        const std::string_view term = postfix.substr(p, q - p);
        p = q;
        const bool op = term.size() == 1 && (term[0] == '+' || term[0] == '-' || term[0] == '*' || term[0] == '/');
        if (!op) {
            stack.push_back({std::string(term), false});
            continue;
        }
        if (stack.size() < 2) return std::string(postfix);
        // The top of the stack is the right operand; swapping the two pops would turn "A B /" into
        // "B / A".
        Operand rhs = std::move(stack.back());
        stack.pop_back();
        Operand lhs = std::move(stack.back());
        stack.pop_back();
        auto wrap = [](const Operand& o) { return o.compound ? "(" + o.text + ")" : o.text; };
        stack.push_back({wrap(lhs) + " " + std::string(term) + " " + wrap(rhs), true});
    }
    return stack.size() == 1 ? stack.front().text : std::string(postfix);
}

namespace {

template <typename Pairs, typename Put>
void putAll(const Pairs& pairs, Put put) {
    for (const auto& [key, value] : pairs) put(key, value);
}

// Matches keys such as "obs0-expr", under which the parser files each observable in postfix form.
bool isObservableExprKey(const std::string& key) {
    return key.size() >= 8 && key.starts_with("obs") && key.ends_with("-expr");
}

// Parsed tables are ragged, since the parser lengthens a row when a line names its species, so a
// missing cell reads as 0.
float cellOf(const std::vector<std::vector<float>>& table, std::int32_t row, std::int32_t col) {
    if (row < 0 || col < 0 || static_cast<std::size_t>(row) >= table.size()) return 0.0f;
    const auto& r = table[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(col) < r.size() ? r[static_cast<std::size_t>(col)] : 0.0f;
}

}  // namespace

// Appends to the mixing steps and observables, so it expects a freshly made experiment. A master
// passes -1 as masterId and a member passes the id of its master. Both are built from the same
// parsed block; the concentration that differs arrives later through the snapshot.
void buildExperiment(const ParsedExperiment& parsed, kinetics::Experiment& e, std::int32_t id,
                     std::int32_t masterId, bool hasSeries, std::int32_t seriesReagent, std::int32_t seriesMixstep) {
    e.id = id;
    e.masterId = masterId;
    e.seriesMixstep = seriesMixstep;
    e.seriesReagent = seriesReagent;
    e.legacyEquilibrium = false;
    e.mixstepGap = 1e-10;
    e.mixstepDomain = parsed.mixstepDomain;
    for (std::size_t i = 0; i < parsed.durations.size(); ++i) {
        kinetics::Mixstep step;
        // Step indices start at 1 while the parsed vectors start at 0; buildDocument subtracts the
        // 1 again to find the column.
        step.index = static_cast<std::int32_t>(i + 1);
        step.duration = parsed.durations[i];
        step.dilution = i < parsed.dilutions.size() ? parsed.dilutions[i] : 0.0;
        e.mixsteps.push_back(std::move(step));
    }
    e.nextMixstepIndex = static_cast<std::int32_t>(e.mixsteps.size() + 1);
    kinetics::dropMissingMixstepDomain(e);
    // Stored in postfix form; the model reads infix. Members carry them once.
    for (const auto& o : parsed.observables) e.observables.push_back(postfixToInfix(o));

    // Metadata is handed to decodeMetadata as a table. Expression keys are held back here and
    // written to stringValues after the decoding, still in postfix form.
    v2::HashTable table(64);
    for (const auto& [k, v] : parsed.stringMeta)
        if (!isObservableExprKey(k)) table.putS(k.c_str(), v.c_str());
    putAll(parsed.intMeta, [&](const std::string& k, std::int32_t v) { table.putI(k.c_str(), v); });
    putAll(parsed.floatMeta, [&](const std::string& k, float v) { table.putF(k.c_str(), v); });
    // Marks a member, or a master that has members; a plain experiment gets no "seriesType" from
    // here.
    if (masterId != -1 || hasSeries) table.putI("seriesType", 0);
    decodeMetadata(table, e.metadata);
    // The stored expressions are kept as read.
    for (const auto& [k, v] : parsed.stringMeta)
        if (isObservableExprKey(k)) e.metadata.stringValues[k] = v;
}

void buildDocument(const ParsedFile& parsed, ProjectDocument& target) {
    kinetics::System model;
    {
        LegacyReactions r = buildReactionsLegacy(parsed.model.reactionText);
        model.species = std::move(r.species);
        model.reactions = std::move(r.reactions);
    }
    {
        v2::HashTable table(64);
        for (const auto& [k, v] : parsed.model.stringMeta) table.putS(k.c_str(), v.c_str());
        for (const auto& [k, v] : parsed.model.intMeta) table.putI(k.c_str(), v);
        for (const auto& [k, v] : parsed.model.floatMeta) table.putF(k.c_str(), v);
        decodeMetadata(table, model.metadata);
        model.metadata.reactionText = parsed.model.reactionText;
    }

    struct BuiltExp {
        // An index and not a pointer, because later emplace_back calls may move the experiments.
        std::size_t position;
        const std::vector<std::vector<float>>* table;
    };
    const std::size_t S = parsed.model.species.size();
    std::vector<std::vector<std::vector<float>>> tables;  // base and member tables, kept for step 5
    // The reserve is needed for correctness: baseRef and BuiltExp::table point into this vector,
    // and one table is pushed per parsed experiment, so it does not reallocate. memberTables has
    // its full size from the start for the same reason.
    tables.reserve(parsed.experiments.size());
    std::vector<std::vector<std::vector<std::vector<float>>>> memberTables(parsed.experiments.size());
    std::vector<BuiltExp> built;
    std::int32_t nextId = 0;
    for (std::size_t x = 0; x < parsed.experiments.size(); ++x) {
        const ParsedExperiment& pe = parsed.experiments[x];
        const std::size_t n = pe.durations.size();
        std::vector<std::vector<float>> base(S, std::vector<float>(n, 0.0f));
        for (std::size_t s = 0; s < S; ++s)
            for (std::size_t m = 0; m < n; ++m) base[s][m] = cellOf(pe.concentrations, static_cast<int>(s), static_cast<int>(m));
        tables.push_back(std::move(base));
        const auto& baseRef = tables.back();
        const bool hasSeries = !pe.members.empty();
        const std::int32_t sr = hasSeries ? pe.seriesReagent : -1;
        const std::int32_t sm = hasSeries ? pe.seriesMixstep : -1;
        auto& members = memberTables[x];
        for (const auto& member : pe.members) {
            // A member is the base table with one cell replaced, the one at the series reagent and
            // step. If A starts at 1 and the series lists 2 and 3, the two member tables repeat
            // the base except that A holds 2 and 3 in that step. With indices outside either table
            // the member stays equal to the base.
            auto table = baseRef;
            if (pe.seriesReagent >= 0 && static_cast<std::size_t>(pe.seriesReagent) < table.size() &&
                pe.seriesMixstep >= 0 &&
                static_cast<std::size_t>(pe.seriesMixstep) < table[static_cast<std::size_t>(pe.seriesReagent)].size() &&
                static_cast<std::size_t>(pe.seriesReagent) < member.concentrations.size() &&
                static_cast<std::size_t>(pe.seriesMixstep) <
                    member.concentrations[static_cast<std::size_t>(pe.seriesReagent)].size())
                table[static_cast<std::size_t>(pe.seriesReagent)][static_cast<std::size_t>(pe.seriesMixstep)] =
                    member.concentrations[static_cast<std::size_t>(pe.seriesReagent)]
                                         [static_cast<std::size_t>(pe.seriesMixstep)];
            members.push_back(std::move(table));
        }
        // Ids run through masters and members alike: a master with two members takes 0, 1 and 2,
        // and the next master takes 3. They thus match positions in model.experiments.
        const std::int32_t masterId = nextId;
        model.experiments.emplace_back();
        buildExperiment(pe, model.experiments.back(), nextId++, -1, hasSeries, sr, sm);
        built.push_back({model.experiments.size() - 1, &baseRef});
        for (const auto& table : members) {
            model.experiments.emplace_back();
            buildExperiment(pe, model.experiments.back(), nextId++, masterId, true, sr, sm);
            built.push_back({model.experiments.size() - 1, &table});
        }
    }
    model.nextExperimentId = static_cast<std::int32_t>(model.experiments.size());

    kinetics::ParameterSnapshot snapshot;
    const auto& pm = parsed.model;
    // One flag serves the whole set of rates: they are fitted unless the first group number is 1.
    const bool rateFit = pm.kgroups.empty() || pm.kgroups.front() != 1;
    for (std::size_t u = 0; u < model.reactions.size(); ++u) {
        // Even entries are forward rates and odd ones reverse. So u = 3 reads kminus[1] but
        // kgroups[3], as groups are listed per direction. Values missing from a list become 0.
        const auto& list = u % 2 == 0 ? pm.kplus : pm.kminus;
        const double value = u / 2 < list.size() ? list[u / 2] : 0.0;
        const std::int32_t group = u < pm.kgroups.size() ? pm.kgroups[u] : 0;
        snapshot.entries.push_back(
            {kinetics::makeReactionUniqueKey(model, static_cast<int>(u)), value, group, rateFit, -1, 0});
    }
    for (const auto& pe : parsed.experiments)
        for (const auto& name : pe.constantNames) {
            auto fitIt = pe.constantFit.find(name);
            auto valueIt = pe.constantValues.find(name);
            const double value = valueIt == pe.constantValues.end() ? 1.0 : valueIt->second;
            snapshot.entries.push_back(
                {name, value, 0, fitIt != pe.constantFit.end() && fitIt->second != 0, -1, 0});
        }
    // Concentrations are entered per built experiment, so a master and its members get entries
    // under their own ids, none of them marked for fitting.
    for (const auto& b : built) {
        const auto& e = model.experiments[b.position];
        for (const auto& step : e.mixsteps) {
            const std::int32_t m = step.index - 1;
            for (std::size_t s = 0; s < S; ++s) {
                const double value = cellOf(*b.table, static_cast<std::int32_t>(s), m);
                snapshot.entries.push_back(
                    {kinetics::initialConcentrationKey(parsed.model.species[s], e.id, step.index), value, 0, false, -1, 0});
            }
        }
    }
    // Comes after the reactions, the experiments and the whole snapshot are in place; the
    // renumbering below works on the parameters the experiments hold afterwards.
    kinetics::rebuildParameters(model, snapshot);

    {
        const std::int64_t R = static_cast<std::int64_t>(model.reactions.size());
        const std::int64_t K = static_cast<std::int64_t>(kinetics::collectObservableConstants(model).size());
        const std::int64_t E = static_cast<std::int64_t>(model.experiments.size());
        const std::int64_t SS = static_cast<std::int64_t>(S);
        for (std::size_t j = 0; j < model.experiments.size(); ++j)
            for (auto& p : model.experiments[j].parameters) {
                if (p.kind != kinetics::ParameterKind::InitialConcentration) continue;
                // Concentrations are numbered after the R reactions and K constants, in a block of
                // S for each experiment. With R = 2, K = 1 and S = 3, reagent 2 of experiment 1
                // gets 2 + 1 + 3 + 2 = 8. The mixing step has no part in it, so the steps of one
                // reagent share a number.
                p.vmIndex = static_cast<std::int32_t>(R + K + static_cast<std::int64_t>(j) * SS + p.reagent);
                // Capped at the last number of that layout: with two experiments in the same
                // example, 2 + 1 + 2 * 3 - 1 = 8.
                p.globalIndex = static_cast<std::int32_t>(std::min<std::int64_t>(p.globalIndex, R + K + E * SS - 1));
            }
    }

    ProjectDocument doc;
    doc.repository.nextId = 0;
    doc.model = std::move(model);
    doc.model.repository = &doc.repository;
    doc.hasModel = false;
    // The options must be filled before decodeInto, which reads the project fields from them.
    for (const auto& [k, v] : parsed.intSettings) doc.options.putI(k.c_str(), v);
    for (const auto& [k, v] : parsed.realSettings) doc.options.putD(k.c_str(), v);
    xcore::decodeInto(doc, doc.options);
    target = std::move(doc);
}

}  // namespace xcore::document
