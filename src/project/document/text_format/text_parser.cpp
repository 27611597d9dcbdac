/*
 * Parses the text project format into a ParsedFile by recursive descent over a Cursor. The
 * top-level loop gives each section to a body method, which reads up to its closing brace. Model
 * and experiments collect inside the parser and move to the result at the end, while project
 * settings are written there as they are met. Names are resolved during reading, so the order of
 * sections matters: concentrations need the species of the reactions block, and measured data and
 * per-experiment view settings need the named experiments. Errors are thrown as Failure and become
 * a message in parseFile.
 */
#include "project/document/text_format/text_parser.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "project/document/text_format/text_cursor.h"

namespace xcore::document {

// Lines are kept even when the cuts leave them empty, so a line number in an error message fits
// the raw text. The last line gets a line feed too, hence the extra byte reserved; lineOrClose and
// getString find nothing on a line without one.
std::string prepareText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = raw.find('\n', start);
        std::string_view line = raw.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (const std::size_t cr = line.find('\r'); cr != std::string_view::npos) line = line.substr(0, cr);
        if (const std::size_t c = line.rfind("//"); c != std::string_view::npos) line = line.substr(0, c);
        out.append(line);
        out.push_back('\n');
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return out;
}

namespace {

using detail::toFloat;
using detail::toInt;

// Thrown by the parser and caught in parseFile. overLimit tells a project that exceeds a size
// limit from one that is malformed.
struct Failure {
    std::string message;
    bool overLimit = false;
};

class Parser {
public:
    // The step budget grows with the text, 18000 for 1000 characters, and turns a loop that stops
    // advancing into an error.
    Parser(std::string_view text, ParsedFile& out)
        : cur_(text), out_(out), stepLimit_(8 * text.size() + 10000) {}

    // The end of the text is a normal end between sections; inside one it is an error. Results are
    // moved out after the loop, so a failure leaves the model and experiments of the output
    // untouched.
    void run() {
        for (;;) {
            step();
            auto kw = cur_.token();
            if (!kw) break;
            if (kw->text == "model") {
                open();
                modelBody();
            } else if (kw->text == "experiment") {
                open();
                experimentBody();
            } else if (kw->text == "empirical_data") {
                open();
                empiricalBody();
            } else if (kw->text == "ui_state") {
                open();
                uiBody();
            } else if (kw->text == "varidome_data") {
                open();
                // A "count" key ends the whole reading, yet what was read before it is still
                // handed over after the loop.
                if (varidomeBody()) break;
            } else {
                syntax();
            }
        }
        out_.model = std::move(model_);
        out_.experiments = std::move(experiments_);
    }

private:
    [[noreturn]] void syntax() { fail("syntax error at line ", cur_.pos()); }
    [[noreturn]] void syntaxAt(std::size_t position) { fail("syntax error at line ", position); }
    [[noreturn]] void fail(const std::string& prefix, std::size_t position, bool overLimit = false) {
        throw Failure{prefix + std::to_string(cur_.lineAt(position)), overLimit};
    }
    void step() {
        if (++steps_ > stepLimit_) fail("no progress at line ", cur_.pos());
    }

    // Tokens are split at blanks alone, so braces and equals signs need blanks around them: in
    // "name =x" the second token is "=x" and the test for "=" fails.
    std::string need() {
        step();
        auto t = cur_.token();
        if (!t) syntax();
        return t->text;
    }
    void expect(const char* what) {
        if (need() != what) syntax();
    }
    void open() { expect("{"); }
    // The value may be missing: "name =" with nothing more on the line gives an empty text, not an
    // error.
    std::string valueAfterEquals() {
        expect("=");
        step();
        auto v = cur_.getString();
        return v ? v->text : std::string();
    }

    // Skips blanks and line feeds; returns whether a line feed was passed.
    bool skipBlanks() {
        bool lf = false;
        while (!cur_.atEnd() && Cursor::isBlank(cur_.peek())) {
            if (cur_.peek() == '\n') lf = true;
            cur_.setPos(cur_.pos() + 1);
        }
        return lf;
    }

    // ---- model
    void modelBody() {
        // The reactions block has to come before the rates, whose lists get their length from it.
        for (;;) {
            const std::string t = need();
            if (t == "}") return;
            if (t == "reactions") {
                open();
                reactions();
            } else if (t == "kplus" || t == "kminus" || t == "kgroups") {
                open();
                rateLines(t);
            } else if (t == "fit") {
                open();
                fitBody();
            } else {
                syntax();
            }
        }
    }

    void reactions() {
        // A second block would renumber species while the text keeps growing.
        if (haveReactions_) syntax();
        haveReactions_ = true;
        std::vector<std::string> species;
        std::unordered_map<std::string, std::int32_t> index;
        std::string text;
        std::size_t reactionCount = 0;
        std::vector<std::vector<std::int32_t>> sides(1);
        // Linear in the line: each side is hashed once per neighbour.
        auto endLine = [&] {
            // A chain holds one reaction per pair of neighbouring sides, so "A = B = C" counts
            // two. A species may not stand on both sides of a pair, which rejects "A = A + B",
            // while "A = B = A" passes.
            for (std::size_t i = 0; i + 1 < sides.size(); ++i) {
                ++reactionCount;
                const std::unordered_set<std::int32_t> next(sides[i + 1].begin(), sides[i + 1].end());
                for (std::int32_t s : sides[i])
                    if (next.contains(s)) syntax();
            }
            sides.assign(1, {});
        };
        for (;;) {
            step();
            auto name = cur_.symbol();
            if (!name) syntax();
            auto [it, added] = index.emplace(name->text, static_cast<std::int32_t>(species.size()));
            if (added) species.push_back(name->text);
            sides.back().push_back(it->second);
            // The text is rebuilt with single blanks and one line feed between lines, whatever the
            // layout of the source; buildReactionsLegacy later reads this form.
            text += name->text;
            step();
            const bool lf = skipBlanks();
            const char c = cur_.peek();
            if (cur_.atEnd()) syntax();
            // Operators are tested before the line feed, so a reaction may continue on the next
            // line.
            if (c == '+') {
                cur_.setPos(cur_.pos() + 1);
                text += " + ";
            } else if (c == '=') {
                cur_.setPos(cur_.pos() + 1);
                text += " = ";
                sides.emplace_back();
            } else if (c == '}') {
                cur_.setPos(cur_.pos() + 1);
                endLine();
                break;
            } else if (lf) {
                endLine();
                text += "\n";
            } else {
                syntax();
            }
        }
        model_.reactionText = text;
        model_.stringMeta.emplace_back("reactionText", text);
        model_.species = std::move(species);
        // The species count has just changed, so steps counted in earlier experiments are checked
        // against the limit now.
        countCells(0, cur_.pos());
        model_.speciesIndex = std::move(index);
        reactions_ = reactionCount;
        // Rates start at 0 for each reaction, and rateLines replaces as many as the file gives.
        model_.kplus.assign(reactionCount, 0.0f);
        model_.kminus.assign(reactionCount, 0.0f);
    }

    // Lines are matched to reactions by position. Surplus lines are read and dropped, and
    // reactions without a line keep 0. Groups are listed per direction, hence up to two for each
    // reaction.
    void rateLines(const std::string& which) {
        std::size_t counter = 0;
        for (;;) {
            step();
            auto line = cur_.lineOrClose();
            // These blocks keep waiting for their brace at the end of the text.
            if (!line) fail("no progress at line ", cur_.pos());
            if (line->text == "}") return;
            if (which == "kgroups") {
                if (model_.kgroups.size() < 2 * reactions_)
                    model_.kgroups.push_back(static_cast<std::int32_t>(toInt(line->text)));
            } else {
                auto& list = which == "kplus" ? model_.kplus : model_.kminus;
                if (counter < list.size()) list[counter] = toFloat(line->text);
            }
            ++counter;
        }
    }

    void fitBody() {
        for (;;) {
            const std::string key = need();
            if (key == "}") return;
            if (key == "varidomeGridsteps" || key == "varidomeMaxParamMult") {
                out_.intSettings.emplace_back(key, static_cast<std::int32_t>(toInt(valueAfterEquals())));
            } else if (key == "varidomeSSETolerance") {
                float v = toFloat(valueAfterEquals());
                // A value below 1 is taken as the part above 1: 0.05 becomes 1.05, while 1.2
                // stays.
                if (v < 1.0f) v += 1.0f;
                out_.realSettings.emplace_back(key, static_cast<double>(v));
            } else if (key == "varidomeMinParamMult") {
                out_.realSettings.emplace_back(key, static_cast<double>(toFloat(valueAfterEquals())));
            } else {
                syntax();
            }
        }
    }

    // ---- experiment
    // Every species has an initial concentration in every mixing step of every
    // experiment, series members included.
    // The model may come after the experiments, so the species count last.
    void countCells(std::size_t steps, std::size_t position) {
        // stepCount_ sums the steps of experiments and members; multiplied by the species it is
        // the number of concentrations to build. One experiment with 2 steps, 4 members and 3
        // species gives 2 * 5 * 3 = 30.
        stepCount_ += steps;
        if (stepCount_ * model_.species.size() > kMaxInitialConcentrations)
            fail("too many initial concentrations at line ", position, true);
    }

    void addStep(ParsedExperiment& e) {
        if (e.durations.size() >= kMaxMixsteps) fail("too many mixing steps at line ", cur_.pos(), true);
        // Members that exist already gain the step too. A member made later has its steps so far
        // counted in concentrationLines.
        countCells(1 + e.members.size(), cur_.pos());
        e.durations.push_back(0.0f);
        e.dilutions.push_back(0.0f);
    }

    // Each series member becomes an experiment of its own.
    void countExperiment(std::size_t position) {
        if (++experimentCount_ > kMaxExperiments) fail("too many experiments at line ", position, true);
    }

    void experimentBody() {
        countExperiment(cur_.pos());
        experiments_.emplace_back();
        // The reference stays valid because experiments_ does not grow until this body returns.
        ParsedExperiment& e = experiments_.back();
        for (;;) {
            const std::string key = need();
            if (key == "}") return;
            if (key == "name") {
                const std::string v = valueAfterEquals();
                // The text "(null)" counts as no name, and the experiment then cannot be found by
                // lastNamed.
                if (v != "(null)") {
                    e.name = v;
                    e.hasName = true;
                    e.stringMeta.emplace_back("name", v);
                    // An index is stored since the experiments may move when the vector grows. A
                    // second "name" leaves the old entry behind, and lastNamed removes it.
                    named_[v].push_back(experiments_.size() - 1);
                }
            } else if (key == "desc") {
                const std::string v = valueAfterEquals();
                if (v != "(null)") e.stringMeta.emplace_back("desc", v.empty() ? "<Experiment description here>" : v);
            } else if (key == "mixstepSelected") {
                e.intMeta.emplace_back(key, static_cast<std::int32_t>(toInt(valueAfterEquals())));
            } else if (key == "mixstepDomain") {
                e.mixstepDomain = static_cast<std::int32_t>(toInt(valueAfterEquals()));
            } else if (key == "duration") {
                const std::string v = valueAfterEquals();
                // Sets the first step, and makes it when the file has given none yet.
                if (e.durations.empty()) addStep(e);
                e.durations.front() = toFloat(v);
            } else if (key == "normalizeFit") {
                // Kept with the project settings and not with the experiment, under a different
                // key.
                out_.intSettings.emplace_back("normalizeData", static_cast<std::int32_t>(toInt(valueAfterEquals())));
            } else if (key == "stepSize" || key == "stepAdaptive" || key == "stepUniform" || key == "stepsTarget" ||
                       key == "simErrAbs" || key == "simErrRel" || key == "dataSigma") {
                // Accepted and read past, so that files with these keys load.
                valueAfterEquals();
            } else if (key == "initial_concentrations") {
                open();
                initialConcentrations(e);
            } else if (key == "observables") {
                open();
                observables(e);
            } else if (key == "observables_constants") {
                open();
                observableConstants(e);
            } else {
                syntax();
            }
        }
    }

    void initialConcentrations(ParsedExperiment& e) {
        // Looks one word ahead and goes back. "mixstep" selects a list of blocks, one per step;
        // anything else is the flat form, which fills the first step and sets its dilution to 1.
        const std::size_t save = cur_.pos();
        auto peek = cur_.token();
        cur_.setPos(save);
        if (peek && peek->text == "mixstep") {
            for (;;) {
                const std::string t = need();
                if (t == "}") return;
                if (t != "mixstep") syntax();
                open();
                // The step must exist before its lines are read, as concentrationLines writes to
                // the last one.
                addStep(e);
                concentrationLines(e);
            }
        }
        if (e.durations.empty()) addStep(e);
        e.dilutions.front() = 1.0f;
        concentrationLines(e);
    }

    // Finds NAME "=" VALUE in one line, leftmost; NAME ends at its last "=".
    // `valueMayHaveCommas` is set for constant lines. Linear in the line.
    static bool findAssignment(std::string_view line, bool valueMayHaveCommas, std::string& name, std::string& value,
                               std::size_t& valueEnd) {
        // Words are tried from the left. In "A = 1, 2" the word "A" is followed by "=", and the
        // value is "1" because a comma ends it. In "a=b=3" the sign sits inside the word, so the
        // last one with a value after it splits the word into "a=b" and "3". Words without an
        // assignment are passed over.
        const std::size_t n = line.size();
        // Filled from the back, so the next character after a run of blanks is found in one
        // lookup. The extra entry n stands for the end of the line.
        std::vector<std::size_t> nextNonLineBlank(n + 1, n);
        for (std::size_t i = n; i-- > 0;)
            nextNonLineBlank[i] = Cursor::isLineBlank(line[i]) ? nextNonLineBlank[i + 1] : i;
        auto valueAt = [&](std::size_t p, std::size_t& end) {
            // The line feed is not skipped as a blank here, but it does end a value, so "A ="
            // finds none.
            std::size_t q = nextNonLineBlank[p];
            std::size_t e = q;
            while (e < n && !Cursor::isBlank(line[e]) && (valueMayHaveCommas || line[e] != ',')) ++e;
            end = e;
            return e > q ? std::optional<std::size_t>(q) : std::nullopt;
        };
        std::size_t i = 0;
        while (i < n) {
            if (Cursor::isBlank(line[i])) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < n && !Cursor::isBlank(line[j])) ++j;
            // Whole word as NAME, "=" after blanks.
            const std::size_t afterWord = nextNonLineBlank[j];
            std::size_t end = 0;
            if (afterWord < n && line[afterWord] == '=') {
                if (auto v = valueAt(afterWord + 1, end)) {
                    name.assign(line.substr(i, j - i));
                    value.assign(line.substr(*v, end - *v));
                    valueEnd = end;
                    return true;
                }
            }
            // Runs from the end of the word down to its second character, which leaves at least
            // one character for the name.
            for (std::size_t k = j; k-- > i + 1;) {
                if (line[k] != '=') continue;
                if (auto v = valueAt(k + 1, end)) {
                    name.assign(line.substr(i, k - i));
                    value.assign(line.substr(*v, end - *v));
                    valueEnd = end;
                    return true;
                }
            }
            i = j;
        }
        return false;
    }

    // New cells are 0: a species first named in the third step gets 0 for the first two. Other
    // rows keep their length, so readers must allow for short or missing rows.
    static void growRow(std::vector<std::vector<float>>& table, std::size_t row, std::size_t cols) {
        if (table.size() < row + 1) table.resize(row + 1);
        if (table[row].size() < cols) table[row].resize(cols, 0.0f);
    }

    void concentrationLines(ParsedExperiment& e) {
        for (;;) {
            step();
            auto line = cur_.lineOrClose();
            if (!line) syntax();
            if (line->text == "}") return;
            std::string name, value;
            std::size_t valueEnd = 0;
            if (!findAssignment(line->text, false, name, value, valueEnd)) syntaxAt(line->start);
            // Lines belong to the step added last. Both calls come after a step exists, so the
            // subtraction cannot wrap.
            const std::size_t stepPos = e.durations.size() - 1;
            // These names are tested before the species and so win over a species of the same
            // name. "__dispzoom" is accepted and its value dropped.
            if (name == "__duration") {
                e.durations[stepPos] = toFloat(value);
            } else if (name == "__dilution") {
                e.dilutions[stepPos] = toFloat(value);
            } else if (name == "__dispzoom") {
            } else if (auto it = model_.speciesIndex.find(name); it != model_.speciesIndex.end()) {
                const auto s = static_cast<std::size_t>(it->second);
                const std::size_t cols = e.durations.size();
                const float c0 = toFloat(value);
                growRow(e.concentrations, s, cols);
                e.concentrations[s][stepPos] = c0;
                // The whole line is split, so for "A = 1, 2, 3" piece 0 is "A = 1", whose value is
                // already in c0, while pieces 1 and 2 belong to members 0 and 1.
                const auto pieces = splitComma(line->text);
                if (pieces.size() > kMaxSeriesValues + 1) syntaxAt(line->start);
                if (pieces.size() > 1) {
                    bool allDiffer = true;
                    for (std::size_t k = 1; k < pieces.size(); ++k) {
                        const float ck = toFloat(pieces[k]);
                        // A new member starts as a copy of the concentrations read so far. Later
                        // lines with a single value do not reach it; buildDocument takes just the
                        // series cell from a member and the rest from the base.
                        if (e.members.size() < k) {
                            countExperiment(line->start);
                            countCells(e.durations.size(), line->start);
                            e.members.push_back({e.concentrations});
                        }
                        auto& table = e.members[k - 1].concentrations;
                        growRow(table, s, cols);
                        table[s][stepPos] = ck;
                        if (ck == c0) allDiffer = false;
                    }
                    e.seriesReagent = static_cast<std::int32_t>(s);
                    // The series step is one where each listed value differs from the base. After
                    // "A = 1, 2, 3" in step 0, a line "A = 5, 5, 5" in step 1 leaves the series at
                    // step 0.
                    if (allDiffer) e.seriesMixstep = static_cast<std::int32_t>(stepPos);
                }
            } else {
                throw Failure{"unknown reactant '" + name + "' at line " + std::to_string(cur_.lineAt(line->start))};
            }
        }
    }

    static bool isOperator(const std::string& t) {
        return t.size() == 1 && (t[0] == '+' || t[0] == '-' || t[0] == '*' || t[0] == '/' || t[0] == '=');
    }

    // Reads definitions such as "S1 = A B + k *", in postfix order. The name on the left is
    // checked but not kept, since observables are filed by position.
    void observables(ParsedExperiment& e) {
        for (;;) {
            step();
            skipBlanks();
            if (cur_.atEnd()) syntax();
            if (cur_.peek() == '}') {
                cur_.setPos(cur_.pos() + 1);
                return;
            }
            if (!cur_.symbol()) syntax();
            skipBlanks();
            if (cur_.peek() != '=') syntax();
            cur_.setPos(cur_.pos() + 1);
            std::vector<std::string> terms;
            for (;;) {
                step();
                const bool lf = skipBlanks();
                if (cur_.atEnd()) syntax();
                const char c = cur_.peek();
                // An operator may open the next line and still belong to this definition. Any
                // other character after a line feed ends it and is left for the outer loop, so the
                // closing brace has to stand on a later line than the last term.
                if (c == '+' || c == '-' || c == '*' || c == '/' || c == '=') {
                    cur_.setPos(cur_.pos() + 1);
                    terms.emplace_back(1, c);
                    continue;
                }
                if (lf) break;
                auto sym = cur_.symbol();
                if (!sym) syntax();
                terms.push_back(sym->text);
            }
            if (e.observables.size() >= kMaxObservables) syntax();
            // Follows the stack depth postfixToInfix will have: "A B + k *" goes 1, 2, 1, 2, 1. An
            // operator needs two operands and one result has to remain, so an empty definition
            // fails as well.
            int depth = 0;
            for (const auto& t : terms) {
                if (t == "=") syntax();
                if (isOperator(t)) {
                    if (depth < 2) syntax();
                    --depth;
                } else {
                    ++depth;
                }
            }
            if (depth != 1) syntax();
            std::string joined;
            for (const auto& t : terms) {
                // A name that is neither a species nor a known constant becomes a constant with
                // value 1, not fitted. The test uses the species read so far, so the reactions
                // have to come first.
                if (!isOperator(t) && !model_.speciesIndex.contains(t) && !e.constantValues.contains(t)) {
                    e.constantNames.push_back(t);
                    e.constantValues[t] = 1.0f;
                    e.constantFit[t] = 0;
                }
                if (!joined.empty()) joined += ' ';
                joined += t;
            }
            // The number is taken before the push, so the first observable is "obs0-expr". The key
            // also has to be written before `joined` is moved away.
            e.stringMeta.emplace_back("obs" + std::to_string(e.observables.size()) + "-expr", joined);
            e.observables.push_back(std::move(joined));
        }
    }

    void observableConstants(ParsedExperiment& e) {
        for (;;) {
            step();
            auto line = cur_.lineOrClose();
            if (!line) syntax();
            if (line->text == "}") return;
            std::string name, value;
            std::size_t valueEnd = 0;
            if (!findAssignment(line->text, true, name, value, valueEnd)) syntaxAt(line->start);
            // Constants that no observable uses are skipped, so this block has an effect when it
            // follows the observables.
            if (!e.constantValues.contains(name)) continue;
            e.constantValues[name] = toFloat(value);
            // The word right after the value sets the fit flag: "k = 2.5 fit" stores 2.5 and marks
            // k for fitting.
            std::string_view rest = std::string_view(line->text).substr(valueEnd);
            std::size_t p = 0;
            while (p < rest.size() && Cursor::isLineBlank(rest[p])) ++p;
            std::size_t q = p;
            while (q < rest.size() && !Cursor::isBlank(rest[q])) ++q;
            if (rest.substr(p, q - p) == "fit") e.constantFit[name] = 1;
        }
    }

    // ---- measured data copy, validated and dropped
    void empiricalBody() {
        // These describe the next data block and are cleared after it, so each block needs its own
        // "exp", "obs" and "cnt".
        std::string exp, obs;
        std::int64_t count = 0;
        for (;;) {
            const std::string key = need();
            if (key == "}") return;
            if (key == "exp") {
                exp = valueAfterEquals();
            } else if (key == "obs") {
                obs = valueAfterEquals();
            } else if (key == "cnt") {
                count = static_cast<std::int32_t>(toInt(valueAfterEquals()));
            } else if (key == "dsc") {
                valueAfterEquals();
            } else if (key == "data") {
                open();
                if (exp.empty() || obs.empty() || count <= 0 || experiments_.empty()) syntax();
                const ParsedExperiment* target = lastNamed(exp);
                if (!target) syntax();
                std::int64_t observable = 0;
                // Takes the number after the first "S" that a digit follows: "S2" gives 2.
                // Observables count from 1 here, so 0 or no number is an error.
                for (std::size_t i = 0; i + 1 < obs.size(); ++i)
                    if (obs[i] == 'S' && obs[i + 1] >= '0' && obs[i + 1] <= '9') {
                        observable = toInt(std::string_view(obs).substr(i + 1));
                        break;
                    }
                if (observable < 1) syntax();
                // A row has one piece more than the experiment and its members together: 3 members
                // need 5 pieces, thus 4 commas.
                const std::size_t pieces = 2 + target->members.size();
                std::int64_t rows = 0;
                for (;;) {
                    step();
                    auto line = cur_.lineOrClose();
                    if (!line) syntax();
                    if (line->text == "}") {
                        // Rows must match "cnt" exactly. A surplus row fails at once, a shortage
                        // at the closing brace.
                        if (rows != count) syntaxAt(line->start);
                        break;
                    }
                    if (++rows > count) syntaxAt(line->start);
                    // Counting commas is enough; the pieces are not kept.
                    if (static_cast<std::size_t>(std::count(line->text.begin(), line->text.end(), ',')) + 1 != pieces)
                        syntaxAt(line->start);
                }
                exp.clear();
                obs.clear();
                count = 0;
            } else {
                syntax();
            }
        }
    }

    // True when "count" ends the file's reading.
    bool varidomeBody() {
        for (;;) {
            const std::string key = need();
            if (key == "}") return false;
            if (key == "count") return true;
            if (key != "dataOffset") syntax();
            expect("=");
            need();
            step();
            cur_.lineOrClose();
        }
    }

    // ---- view settings
    void uiBody() {
        // Values are read with need(), so a missing one is not taken as empty: the next word is
        // used in its place, even from another line.
        for (;;) {
            const std::string key = need();
            if (key == "}") return;
            if (key == "displayFlowZUIs" || key == "visualizeModel") {
                expect("=");
                model_.intMeta.emplace_back(key, static_cast<std::int32_t>(toInt(need())));
            } else if (key == "viewSinglePlot") {
                expect("=");
                model_.intMeta.emplace_back("overlayAllExperiments", static_cast<std::int32_t>(toInt(need())));
            } else if (key == "transX" || key == "transY") {
                expect("=");
                model_.floatMeta.emplace_back(key, toFloat(need()));
            } else if (key == "continuousSim" || key == "experimentSelected") {
                expect("=");
                out_.intSettings.emplace_back(key, static_cast<std::int32_t>(toInt(need())));
            } else if (key == "displayFlowLarge") {
                expect("=");
                need();
            } else if (key == "reactionPos") {
                // The number is parsed and printed again, so "2" and "02" both give "react-2-x"
                // and "react-2-y".
                const std::string i = std::to_string(static_cast<std::int32_t>(toInt(need())));
                const float x = toFloat(need());
                const float y = toFloat(need());
                model_.floatMeta.emplace_back("react-" + i + "-x", x);
                model_.floatMeta.emplace_back("react-" + i + "-y", y);
            } else if (key == "reactantPos") {
                const std::string name = need();
                const float x = toFloat(need());
                const float y = toFloat(need());
                // Positions are filed under the species index: the second species of the reactions
                // gets "1-x" and "1-y".
                auto it = model_.speciesIndex.find(name);
                const std::string p = std::to_string(it == model_.speciesIndex.end() ? 0 : it->second);
                model_.floatMeta.emplace_back(p + "-x", x);
                model_.floatMeta.emplace_back(p + "-y", y);
            } else if (key == "experimentUI") {
                open();
                experimentUi();
            } else {
                syntax();
            }
        }
    }

    void experimentUi() {
        // The pointer stays valid since no experiment is added in this block. "exp" has to come
        // before the other keys and may come again to switch to another experiment.
        ParsedExperiment* selected = nullptr;
        for (;;) {
            const std::string key = need();
            if (key == "}") return;
            if (key == "exp") {
                const std::string v = valueAfterEquals();
                selected = lastNamed(v);
                if (!selected) syntax();
                continue;
            }
            if (!selected) syntax();
            if (key == "plotSimSteps" || key == "expPlot" || key == "plotCombined" || key == "autoScalePlot") {
                expect("=");
                selected->intMeta.emplace_back(key, static_cast<std::int32_t>(toInt(need())));
            } else if (key == "plotScaleX" || key == "plotScaleY" || key == "plotX0" || key == "plotY0") {
                expect("=");
                selected->floatMeta.emplace_back(key, toFloat(need()));
            } else if (key == "plotObservables" || key == "obsColors") {
                expect("=");
                const bool plot = key == "plotObservables";
                // Takes one word per observable of the experiment. With two observables,
                // "plotObservables = 1 0" stores 1 for "obs0-plot" and 0 for "obs1-plot".
                for (std::size_t i = 0; i < selected->observables.size(); ++i) {
                    const std::string x = need();
                    if (plot && x != "0" && x != "1") syntax();
                    selected->intMeta.emplace_back("obs" + std::to_string(i) + (plot ? "-plot" : "-color"),
                                                   static_cast<std::int32_t>(toInt(x)));
                }
            } else {
                syntax();
            }
        }
    }

    // The last experiment that carries `name`. Entries of renamed experiments
    // are dropped as they are met, so lookups stay cheap on long files.
    ParsedExperiment* lastNamed(const std::string& name) {
        // Indices are pushed in file order, so the last one that still fits is the latest
        // experiment. A dropped entry cannot become valid again, because names change just inside
        // experimentBody, which does not call this.
        auto it = named_.find(name);
        if (it == named_.end()) return nullptr;
        auto& list = it->second;
        while (!list.empty() && experiments_[list.back()].name != name) list.pop_back();
        return list.empty() ? nullptr : &experiments_[list.back()];
    }

    // Refers to the prepared text without owning it, so that text must outlive the parser.
    Cursor cur_;
    ParsedFile& out_;
    std::unordered_map<std::string, std::vector<std::size_t>> named_;
    ParsedModel model_;
    std::vector<ParsedExperiment> experiments_;
    // Set by the reactions block; while it is 0, rateLines drops group lines.
    std::size_t reactions_ = 0;
    bool haveReactions_ = false;
    std::size_t steps_ = 0;
    std::size_t stepLimit_;
    std::size_t experimentCount_ = 0;
    // Mixing steps of all experiments, series members included.
    std::size_t stepCount_ = 0;
};

}  // namespace

// An empty result means success. After a failure `out` may already hold settings read before the
// error. Exceptions other than Failure, such as a failed allocation, pass through to the caller.
std::string parseFile(std::string_view prepared, ParsedFile& out, bool* overLimit) {
    if (overLimit) *overLimit = false;
    try {
        Parser parser(prepared, out);
        parser.run();
    } catch (const Failure& failure) {
        if (overLimit) *overLimit = failure.overLimit;
        return failure.message;
    }
    return {};
}

}  // namespace xcore::document
