/*
 * Turns observable expressions such as "A+B*C" into postfix stack programs that run against the
 * shared register file. Text is split recursively at its lowest-precedence operator outside
 * parentheses until names remain, and operands are emitted before their operator. Three sets of
 * rules share the splitting helpers: one for the value, one for the derivative by a parameter
 * chosen at run time, and one for the time derivative, the last two calling the value rules for
 * the factors they need. Compiling must come before executing, and the context must already be
 * sized and hold the constants, because execution loads only the changing inputs.
 */
#include "kinetics/vm/vm_observable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/system.h"

namespace kinetics {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text the compilers see: without the "[DERIV]" marker, one leading blank or ">", and
// every blank.
std::string normalizeObservable(const std::string& text)
{
    // The order of the steps matters: the marker is tested at position 0, then at most one blank
    // or ">" is dropped, then the remaining blanks go. "[DERIV]>A + B" becomes "A+B".
    std::size_t i = 0;
    static constexpr char kMarker[] = "[DERIV]";
    if (text.compare(0, sizeof kMarker - 1, kMarker) == 0)
        i = sizeof kMarker - 1;
    if (i < text.size() && (isBlank(text[i]) || text[i] == '>'))
        ++i;
    std::string out;
    out.reserve(text.size() - i);
    for (; i < text.size(); ++i)
        if (!isBlank(text[i]))
            out.push_back(text[i]);
    return out;
}

// Position of the rightmost `c` outside parentheses, scanning backwards so that ")" opens
// a group and "(" closes it.
int rightmostAtDepthZero(const std::string& text, char c)
{
    // Depth runs negative inside a group because the scan meets ")" first. Taking the rightmost
    // match makes equal operators associate to the left: "a-b-c" is cut at the second "-", giving
    // (a-b)-c.
    int depth = 0;
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
        const char ch = text[static_cast<std::size_t>(i)];
        if (ch == ')')
            --depth;
        else if (ch == '(')
            ++depth;
        else if (depth == 0 && ch == c)
            return i;
    }
    return -1;
}

// Whether text (non-empty) is "(...)" with the first "(" closing only at the last character.
bool enclosedByOnePair(const std::string& text)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return false;
    // Checking the first and last characters is not enough: "(a)+(b)" has both, but its depth
    // returns to 0 at index 2, before the end, so it is refused and its parentheses stay.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')')
            --depth;
        if (depth == 0)
            return i + 1 == text.size();
    }
    return false;
}

void stripOnePair(std::string& text)
{
    if (enclosedByOnePair(text))
        text = text.substr(1, text.size() - 2);
}

struct FunctionWord {
    const char* word;
    VMOp op;
};
// Search order of the function words.
constexpr FunctionWord kFunctions[] = {
    {"log", VMOp::Log10},
    {"ln", VMOp::Ln},
    {"pow", VMOp::Exp10},
    {"exp", VMOp::Exp},
};

// Environment keywords by parameter register offset from P: VOLT at P + 1, ...
constexpr const char* kEnvironmentKeywords[] = {"VOLT", "TEMP", "PRES", "SCONC", "CONC"};

}  // namespace

// ---- VMCodeOC ----

VMCodeOC::VMCodeOC(const Experiment& exp, const System& sys, int P) : VMCode(sys, P), experiment(&exp)
{
}

VMCodeOC::~VMCodeOC() = default;

int VMCodeOC::compile() { return compileObservables(true); }

int VMCodeOC::compileObservables(bool clearTimeReference)
{
    // The experiment is held by pointer, so it must outlive this object. Its observable list is
    // read again at each compile, and a changed list needs a new compile before the programs match
    // it.
    const std::vector<std::string>& observables = experiment->observables;
    resetCode(observables.size());
    errors.resize(observables.size(), 0);
    if (clearTimeReference)
        usesTimeReference = false;

    int result = 0;
    for (std::size_t a = 0; a < observables.size(); ++a) {
        beginBlock(a);
        const int count = recurseCompile(normalizeObservable(observables[a]));
        errors[a] = count;
        endBlock(a);
        // A failed block may hold incomplete instructions, so its length becomes 0 and readers see
        // an empty block. This has to follow endBlock, which writes the same word. The leftover
        // words stay in the code but are not reached, since the table points straight at the next
        // block.
        if (count != 0)
            code[static_cast<std::size_t>(code[a])] = 0;
        // The counts are combined bit by bit, so the result is zero exactly when no observable
        // failed, but it is not a total: counts 1 and 2 give 3, while 1 and 1 give 1.
        result |= count;
    }
    return result;
}

void VMCodeOC::splitter(const std::string& text, int p, std::string& left, std::string& right) const
{
    left.clear();
    right.clear();
    const int size = static_cast<int>(text.size());
    // With the operator at position 0 the left part stays empty, which callers take as a missing
    // left operand. For "(a+b)*c" and p = 5 the parts are "a+b" and "c", each losing one enclosing
    // pair.
    if (p >= 1) {
        left = text.substr(0, static_cast<std::size_t>(p < size ? p : size));
        stripOnePair(left);
    }
    if (p + 1 < size) {
        right = text.substr(static_cast<std::size_t>(p + 1));
        stripOnePair(right);
    }
}

int VMCodeOC::parenAwareSearcherStr(const std::string& text, const std::string& word) const
{
    if (word.empty())
        return -1;
    const std::size_t n = word.size();
    // Depth is updated before the comparison, so a word directly before its own "(" is back at
    // depth 0 and can match, as in "ln(A)", while words inside the group are passed over.
    int depth = 0;
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
        const std::size_t at = static_cast<std::size_t>(i);
        if (text[at] == ')')
            --depth;
        else if (text[at] == '(')
            ++depth;
        if (depth != 0 || at + n > text.size() || text.compare(at, n, word) != 0)
            continue;
        // The word must stand alone: "log" matches neither inside "catalog(A)" nor at the start of
        // "log10(A)", because a letter or digit touches it.
        const bool freeBefore = at == 0 || !isWordChar(text[at - 1]);
        const bool freeAfter = at + n == text.size() || !isWordChar(text[at + n]);
        if (freeBefore && freeAfter)
            return i;
    }
    return -1;
}

int VMCodeOC::parenAwareSearcher(const std::string& text, char c) const
{
    return rightmostAtDepthZero(text, c);
}

// The caller passes its own rule for the operands as sub. This works for values and derivatives
// alike because the derivative of a sum is the sum of the derivatives. When no sign is found,
// nothing is emitted and errorCount keeps its value.
template <typename Sub>
bool VMCodeOC::compileAdditive(const std::string& text, int& errorCount, Sub&& sub)
{
    // "+" has to be tried before "-". 5-2+4 is cut at "+" into (5-2)+4 = 7; cutting at "-" first
    // would give 5-(2+4) = -1.
    for (const auto& [symbol, op] : {std::pair{'+', VMOp::Add}, std::pair{'-', VMOp::Sub}}) {
        const int p = rightmostAtDepthZero(text, symbol);
        if (p < 0)
            continue;
        std::string left;
        std::string right;
        splitter(text, p, left, right);
        errorCount = 0;
        // A sign with nothing before it gets a zero as its left operand, so "-A" runs as 0 - A and
        // the binary operator still finds two values on the stack.
        if (left.empty())
            emitPush(VMLayout::kZero);  // a leading sign
        else
            errorCount += sub(left);
        errorCount += sub(right);
        emitOp(op);
        return true;
    }
    return false;
}

bool VMCodeOC::splitMultiplicative(const std::string& text, VMOp& op, std::string& left,
                                   std::string& right) const
{
    // "*" goes before "/" for the same reason as "+" before "-": 8/4*2 is cut into (8/4)*2 = 4,
    // whereas cutting at "/" first would give 8/(4*2) = 1. Callers try the additive split first,
    // so that these operators bind more tightly.
    for (const auto& [symbol, opcode] : {std::pair{'*', VMOp::Mul}, std::pair{'/', VMOp::Div}}) {
        const int p = rightmostAtDepthZero(text, symbol);
        if (p < 0)
            continue;
        splitter(text, p, left, right);
        op = opcode;
        return true;
    }
    return false;
}

bool VMCodeOC::splitFunction(const std::string& text, VMOp& op, std::string& argument) const
{
    for (const FunctionWord& f : kFunctions) {
        const std::string word = f.word;
        const int p = parenAwareSearcherStr(text, word);
        if (p < 0)
            continue;
        std::string ignored;
        // The last letter of the word serves as the split position, so the right part is what
        // follows the word. For "ln(A)" that is p = 1, which leaves "(A)" and, after stripping,
        // "A".
        splitter(text, p + static_cast<int>(word.size()) - 1, ignored, argument);
        op = f.op;
        return true;
    }
    return false;
}

int VMCodeOC::environmentRegister(const std::string& text) const
{
    // The environment values are the last five parameter registers. With P = 8, VOLT is register
    // 9, which is parameter 3, and CONC is register 13, parameter 7. P must therefore include
    // these five, or the index would fall among the constants. The match is exact, including case.
    for (int i = 0; i < 5; ++i)
        if (text == kEnvironmentKeywords[i])
            return parameterCount + 1 + i;
    return -1;
}

// Holds the sum, product and quotient rules common to both kinds of derivative. False means there
// is no operator outside parentheses, and the caller then handles functions and names itself; n
// counts errors and is meaningful only when the result is true.
template <typename Derivative>
bool VMCodeOC::compileDerivativeOperators(const std::string& text, int& n, Derivative&& derivative)
{
    if (compileAdditive(text, n, derivative))
        return true;
    std::string a;
    std::string b;
    VMOp op{};
    if (!splitMultiplicative(text, op, a, b))
        return false;
    if (a.empty()) {
        n = 1;
        return true;
    }
    // One term value(u) * (v)'.
    const auto valueTimesDerivative = [&](const std::string& u, const std::string& v) {
        n += compileValue(u);
        n += derivative(v);
        emitOp(VMOp::Mul);
    };
    n = 0;
    // Both factors are compiled once as a value and once as a derivative, so long products grow
    // the program quickly. With a = 3, b = 4, a' = 1 and b' = 2 the result is 3*2 + 4*1 = 10.
    if (op == VMOp::Mul) {
        // (ab)' = a b' + b a'
        valueTimesDerivative(a, b);
        valueTimesDerivative(b, a);
        emitOp(VMOp::Add);
        return true;
    }
    // (a/b)' = (b a' - a b') / (b b)
    valueTimesDerivative(b, a);
    // This term must come second because Sub takes the top from the value below it. With a = 3, b
    // = 4, a' = 1 and b' = 2 the program yields (4*1 - 3*2) / 16 = -0.125.
    valueTimesDerivative(a, b);
    emitOp(VMOp::Sub);
    // The divisor is compiled twice because there is no opcode that duplicates the top of the
    // stack. If it evaluates to 0, Div makes the whole quotient 0.
    n += compileValue(b);
    n += compileValue(b);
    emitOp(VMOp::Mul);
    emitOp(VMOp::Div);
    return true;
}

VMCodeOC::Leaf VMCodeOC::resolveLeaf(const std::string& text) const
{
    Leaf leaf;
    leaf.timed = hasTimeRef(text, leaf.species, leaf.slot, leaf.time, leaf.error);
    return leaf;
}

int VMCodeOC::emitTimedLeaf(VMOp op, const Leaf& leaf)
{
    emitOp(op);
    // A missing species leaves the instruction one word short, so it must not be run. The returned
    // count is then at least 1, which makes compileObservables empty the block. A parameter with a
    // bracketed time ends here as an error too.
    if (leaf.species >= 0)
        emit(static_cast<std::int32_t>(leaf.species));
    emit(leaf.time);
    return leaf.error + (leaf.species < 0 ? 1 : 0);
}

int VMCodeOC::recurseCompile(const std::string& text) { return compileValue(text); }

// Tries the loosest binding first, so the operator applied last is emitted last: "A+B*C" becomes
// push A, push B, push C, Mul, Add. The return value is the number of errors found, with 0 for
// success.
int VMCodeOC::compileValue(const std::string& text)
{
    auto value = [this](const std::string& t) { return compileValue(t); };
    int n = 0;
    if (compileAdditive(text, n, value))
        return n;

    std::string left;
    std::string right;
    VMOp op{};
    if (splitMultiplicative(text, op, left, right)) {
        if (left.empty())
            return 1;
        n = compileValue(left);
        n += compileValue(right);
        emitOp(op);
        return n;
    }

    std::string argument;
    if (splitFunction(text, op, argument)) {
        n = compileValue(argument);
        emitOp(op);
        return n;
    }

    // Keywords are tested before the name lookup, so they win over a species or parameter of the
    // same name.
    const int environment = environmentRegister(text);
    if (environment >= 0) {
        emitPush(environment);
        return 0;
    }

    const Leaf leaf = resolveLeaf(text);
    // The timed case must be tested first, because a timed leaf carries a species index as well
    // and would otherwise read the current concentration instead of the one at the fixed time.
    if (leaf.timed) {
        usesTimeReference = true;
        return emitTimedLeaf(VMOp::TraceValue, leaf);
    }
    if (leaf.species >= 0) {
        emitPush(VMLayout::species(parameterCount, leaf.species));
        return 0;
    }
    // A slot beyond this code's parameter registers would read some other register.
    if (leaf.slot >= 0 && leaf.slot < parameterCount) {
        emitPush(VMLayout::parameter(leaf.slot));
        return 0;
    }
    return 1 + leaf.error;
}

template <typename Visit>
void VMCodeOC::forEachInstruction(int observable, Visit&& visit) const
{
    // Walks whole instructions, stepping over operand words so that half of a stored time is not
    // mistaken for an opcode. The visitor gets the block end to check that operands lie inside it,
    // and returns false to stop early.
    const std::size_t start = static_cast<std::size_t>(code[static_cast<std::size_t>(observable)]);
    const std::size_t end = start + 1 + static_cast<std::size_t>(code[start]);
    for (std::size_t pc = start + 1; pc < end;) {
        const std::int32_t op = code[pc];
        if (!visit(pc, end))
            return;
        pc += 1 + static_cast<std::size_t>(vmOperandCount(op));
    }
}

std::vector<std::uint8_t> VMCodeOC::parameterReads() const
{
    const int P = parameterCount > 0 ? parameterCount : 0;
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(P), 0);
    for (int a = 0; a < observableCount(); ++a) {
        forEachInstruction(a, [&](std::size_t pc, std::size_t end) {
            if (code[pc] == static_cast<std::int32_t>(VMOp::Push) && pc + 1 < end) {
                // The range test separates parameters from other registers. With P = 8, register 9
                // gives j = 3, the constants give negative numbers, and the first species,
                // register 14, gives j = 8 and is ignored. Environment reads count as parameter
                // reads.
                const std::int32_t j = code[pc + 1] - VMLayout::parameter(0);
                if (j >= 0 && j < P)
                    flags[static_cast<std::size_t>(j)] = 1;
            }
            return true;
        });
    }
    return flags;
}

bool VMCodeOC::compiled(int observable) const
{
    return observable >= 0 && observable < observableCount() &&
           errors[static_cast<std::size_t>(observable)] == 0;
}

namespace {

// An affine form c0 + sum c_s C_s on the analysis stack: N + 1 numbers and whether any
// species coefficient is structurally present.
struct AffineStack {
    std::size_t width = 0;
    std::vector<double> forms;
    // The flag follows the structure of the expression, not its numbers: after A - A it is still
    // set although the coefficients cancel, so a function of that difference is refused.
    std::vector<std::uint8_t> species;

    std::size_t size() const { return species.size(); }
    double* at(std::size_t i) { return forms.data() + i * width; }
    // Returns the new top, filled with zeros. Growing the storage may move it, so pointers
    // obtained earlier from at() or push() must not be used after a push.
    double* push(bool hasSpecies)
    {
        species.push_back(hasSpecies ? 1 : 0);
        forms.resize(species.size() * width, 0.0);
        double* top = at(species.size() - 1);
        std::fill(top, top + width, 0.0);
        return top;
    }
    void pop()
    {
        species.pop_back();
        forms.resize(species.size() * width);
    }
};

}  // namespace

// Runs the value programs on affine forms instead of numbers to get the constant derivatives of
// observables by species: out[a*N + s] belongs to observable a and species s. It returns false at
// the first program that is not affine; rows before it are then filled, the others zero, and out
// should not be used.
bool VMCodeOC::speciesCoefficients(VMContext& context, const double* parameters,
                                   std::vector<double>& out) const
{
    const std::size_t N = speciesCount > 0 ? static_cast<std::size_t>(speciesCount) : 0;
    const int O = observableCount();
    out.assign(static_cast<std::size_t>(O) * N, 0.0);
    // Only parameters are loaded here. The constants must already be in the context, while species
    // registers need no values because a push of one becomes a unit form.
    loadRegisters(context, VMLayout::parameter(0), parameters, parameterCount);
    const std::vector<double>& registers = context.registers;
    const int firstSpecies = VMLayout::species(parameterCount, 0);
    AffineStack stack;
    stack.width = N + 1;
    bool affine = true;
    for (int a = 0; a < O && affine; ++a) {
        stack.forms.clear();
        stack.species.clear();
        forEachInstruction(a, [&](std::size_t pc, std::size_t end) {
            const auto op = static_cast<VMOp>(code[pc]);
            if (op == VMOp::Push) {
                const int r = pc + 1 < end ? code[pc + 1] : -1;
                if (r < 0 || static_cast<std::size_t>(r) >= registers.size()) {
                    affine = false;
                } else if (r >= firstSpecies && r < firstSpecies + speciesCount) {
                    // Element 0 is the constant part, so species s sits at 1 + s.
                    stack.push(true)[1 + (r - firstSpecies)] = 1.0;
                } else {
                    stack.push(false)[0] = registers[static_cast<std::size_t>(r)];
                }
                return affine;
            }
            if (op == VMOp::PushZero) {
                stack.push(false);
                return true;
            }
            const bool function =
                op == VMOp::Ln || op == VMOp::Log10 || op == VMOp::Exp || op == VMOp::Exp10;
            // A function of a form without species is just a number, so it is folded in place; its
            // other elements are zero already.
            if (function && stack.size() > 0 && stack.species.back() == 0) {
                double& x = stack.at(stack.size() - 1)[0];
                x = op == VMOp::Ln      ? std::log(x)
                    : op == VMOp::Log10 ? std::log10(x)
                    : op == VMOp::Exp   ? std::exp(x)
                                        : std::pow(10.0, x);
                return true;
            }
            const bool binary = op == VMOp::Add || op == VMOp::Sub || op == VMOp::Mul || op == VMOp::Div;
            if (!binary || stack.size() < 2) {
                // Functions of species, selectors and fixed-time reads; a malformed block too.
                affine = false;
                return false;
            }
            const std::size_t n = stack.size();
            // Both pointers stay valid through the switch because nothing is pushed or popped
            // until it ends. With N = 2 and k = 3, "k*A+B" runs as [3,0,0] times [0,1,0] =
            // [0,3,0], plus [0,0,1] = [0,3,1], so the row is 3, 1.
            double* second = stack.at(n - 2);
            const double* top = stack.at(n - 1);
            const bool secondSpecies = stack.species[n - 2] != 0;
            const bool topSpecies = stack.species[n - 1] != 0;
            switch (op) {
            case VMOp::Add:
                for (std::size_t s = 0; s <= N; ++s)
                    second[s] = second[s] + top[s];
                break;
            case VMOp::Sub:
                for (std::size_t s = 0; s <= N; ++s)
                    second[s] = second[s] - top[s];
                break;
            case VMOp::Mul:
                if (secondSpecies && topSpecies) {
                    affine = false;
                } else if (secondSpecies) {
                    for (std::size_t s = 0; s <= N; ++s)
                        second[s] = top[0] * second[s];
                } else {
                    // The factor is copied first because the loop writes over second[0] in its
                    // first pass. With second = [3,0,0] and top = [0,1,0], reading it in place
                    // would multiply the later elements by 0.
                    const double factor = second[0];
                    for (std::size_t s = 0; s <= N; ++s)
                        second[s] = top[s] * factor;
                }
                break;
            default:  // Div: 0 when the divisor is 0, as the interpreter has it
                if (topSpecies) {
                    affine = false;
                } else {
                    for (std::size_t s = 0; s <= N; ++s)
                        second[s] = top[0] == 0.0 ? 0.0 : second[s] / top[0];
                }
                break;
            }
            stack.species[n - 2] = secondSpecies || topSpecies ? 1 : 0;
            stack.pop();
            return affine;
        });
        // The form left on top belongs to the observable, and its constant part is skipped. An
        // observable that failed to compile has an empty block, leaves no form, and keeps its zero
        // row without making the result false.
        if (affine && stack.size() > 0)
            std::copy_n(stack.at(stack.size() - 1) + 1, N, out.begin() + static_cast<std::ptrdiff_t>(a) * static_cast<std::ptrdiff_t>(N));
    }
    return affine;
}

void VMCodeOC::loadValueRegisters(VMContext& context, const double* concentrations,
                                  const double* parameters) const
{
    // The register file must be prepared for at least this P and N beforehand. The constants are
    // not reloaded here, yet compiled programs read some of them, for example zero for a leading
    // sign.
    assert(context.registers.size() >= VMLayout::count(parameterCount, speciesCount));
    loadRegisters(context, VMLayout::species(parameterCount, 0), concentrations, speciesCount);
    loadRegisters(context, VMLayout::parameter(0), parameters, parameterCount);
}

void VMCodeOC::execute_OC(VMContext& context, const double* concentrations, const double* parameters,
                          double* out, const Trace* concentrationTrace,
                          const std::vector<Trace>* traceList) const
{
    loadValueRegisters(context, concentrations, parameters);
    executeExpressionBlock(context, 0, observableCount(), out, concentrationTrace, traceList);
}

// ---- VMCodeOG ----

VMCodeOG::VMCodeOG(const Experiment& exp, const System& sys, int P) : VMCodeOC(exp, sys, P) {}

VMCodeOG::~VMCodeOG() = default;

// The time reference flag is not cleared, so a flag raised earlier survives. The product and
// quotient rules can still raise it when they compile a timed factor as a value.
int VMCodeOG::compile() { return compileObservables(false); }

int VMCodeOG::recurseCompile(const std::string& text) { return compileGradient(text); }

// One program serves all parameters, because the parameter is read from the selector at run time.
// For "k*A" with k = 3, A = 5 and dA/dp = 0.5, the result is 3*0.5 + 5*1 = 6.5 when the selector
// names k, and 1.5 when it names another parameter with the same dA/dp.
int VMCodeOG::compileGradient(const std::string& text)
{
    int n = 0;
    if (compileDerivativeOperators(text, n, [this](const std::string& t) { return compileGradient(t); }))
        return n;

    // Functions and environment keywords have no rule here and fall through to the leaf
    // lookup, which does not resolve them.
    const Leaf leaf = resolveLeaf(text);
    if (leaf.timed)
        return emitTimedLeaf(VMOp::ListTraceValue, leaf);
    if (leaf.species >= 0) {
        // Gradient block 0 is used whichever parameter is selected; loadGradientRegisters puts the
        // matching gradient there.
        emitPush(VMLayout::gradient(parameterCount, speciesCount, 0, leaf.species));
        return 0;
    }
    if (leaf.slot >= 0) {
        // The derivative of a parameter by the selected one is 1 or 0. The slot is compared with
        // the selector and not used as a register index, so it needs no bound here.
        emitOp(VMOp::SelectorIs);
        emit(static_cast<std::int32_t>(leaf.slot));
        return 0;
    }
    return 1 + leaf.error;
}

bool VMCodeOG::gradientAvailable(int observable) const
{
    if (!compiled(observable))
        return false;
    // Looking for list reads is enough to find fixed times in a gradient program: wherever the
    // rules use a timed factor as a value, they also emit its derivative, which is a list read.
    bool readsFixedTime = false;
    forEachInstruction(observable, [&](std::size_t pc, std::size_t) {
        readsFixedTime = code[pc] == static_cast<std::int32_t>(VMOp::ListTraceValue);
        return !readsFixedTime;
    });
    return !readsFixedTime;
}

bool VMCodeOG::execute_OG(VMContext& context, int observable, int parameter,
                          const double* concentrations, const double* parameters,
                          const double* gradient, double* out) const
{
    if (observable < 0 || observable >= observableCount()) {
        *out = 0.0;
        return false;
    }
    loadGradientRegisters(context, parameter, concentrations, parameters, gradient);
    executeExpressionBlock(context, observable, 1, out, nullptr, nullptr);
    // The output is written even when this is false, so the caller has to test the result before
    // using the number.
    return gradientAvailable(observable);
}

void VMCodeOG::executeGradients(VMContext& context, int parameter, const double* concentrations,
                                const double* parameters, const double* gradient, double* out,
                                int count) const
{
    // Entries of out beyond the clipped count are left untouched. Nothing reports here whether a
    // gradient can be used; gradientAvailable answers that for one observable at a time.
    count = std::min(count, observableCount());
    if (count <= 0)
        return;
    loadGradientRegisters(context, parameter, concentrations, parameters, gradient);
    executeExpressionBlock(context, 0, count, out, nullptr, nullptr);
}

void VMCodeOG::loadGradientRegisters(VMContext& context, int parameter,
                                     const double* concentrations, const double* parameters,
                                     const double* gradient) const
{
    loadValueRegisters(context, concentrations, parameters);
    loadRegisters(context, VMLayout::gradient(parameterCount, speciesCount, 0, 0), gradient,
                  speciesCount);
    // The selector register holds a double, which represents an int exactly, so the interpreter's
    // cast back to int recovers the same index.
    context.registers[static_cast<std::size_t>(VMLayout::selector(parameterCount, speciesCount))] =
        static_cast<double>(parameter);
}

// ---- VMCodeOD ----

VMCodeOD::VMCodeOD(const Experiment& exp, const System& sys, int P) : VMCodeOG(exp, sys, P) {}

VMCodeOD::~VMCodeOD() = default;

int VMCodeOD::recurseCompile(const std::string& text) { return compileTimeDerivative(text); }

int VMCodeOD::compileTimeDerivative(const std::string& text)
{
    int n = 0;
    if (compileDerivativeOperators(text, n,
                                   [this](const std::string& t) { return compileTimeDerivative(t); }))
        return n;

    VMOp op{};
    std::string x;
    // Chain rule: the outer derivative is emitted first, then that of the argument, and Mul joins
    // them. The argument can thus be compiled twice, and an error in it may be counted twice.
    if (splitFunction(text, op, x)) {
        switch (op) {
        case VMOp::Log10:  // dx / (x ln 10)
            // The stack holds 1, ln 10 and x, so Mul forms the divisor before Div uses it. For x =
            // 2 and dx = 3 the result is 3 / (2 * 2.302585), about 0.651; for x = 0 Div yields 0.
            emitPush(VMLayout::kOne);
            emitPush(VMLayout::kLn10);
            n = compileValue(x);
            emitOp(VMOp::Mul);
            emitOp(VMOp::Div);
            break;
        case VMOp::Ln:  // dx / x
            emitPush(VMLayout::kOne);
            n = compileValue(x);
            emitOp(VMOp::Div);
            break;
        case VMOp::Exp10:  // ln 10 * 10^x * dx
            emitPush(VMLayout::kLn10);
            // Compiles the full function text, not just its argument, because 10^x appears again
            // in its own derivative. The exp case does the same with e^x.
            n = compileValue(text);
            emitOp(VMOp::Mul);
            break;
        default:  // exp: e^x * dx
            n = compileValue(text);
            break;
        }
        n += compileTimeDerivative(x);
        emitOp(VMOp::Mul);
        return n;
    }

    if (environmentRegister(text) >= 0) {
        emitPush(VMLayout::kZero);
        return 0;
    }

    const Leaf leaf = resolveLeaf(text);
    if (leaf.timed) {
        emitPush(VMLayout::kZero);  // a fixed time does not move
        return leaf.error;
    }
    if (leaf.species >= 0) {
        emitPush(VMLayout::rate(parameterCount, speciesCount, leaf.species));
        return 0;
    }
    // Parameters do not change in time, so the slot itself is not used and needs no check against
    // P.
    if (leaf.slot >= 0) {
        emitPush(VMLayout::kZero);
        return 0;
    }
    return 1 + leaf.error;
}

void VMCodeOD::execute_OD(VMContext& context, const double* concentrations, const double* parameters,
                          const double* rates, double* out, const Trace* concentrationTrace) const
{
    loadValueRegisters(context, concentrations, parameters);
    loadRegisters(context, VMLayout::rate(parameterCount, speciesCount, 0), rates, speciesCount);
    // No trace list is needed because the time rules emit no list reads. The concentration trace
    // still is, since a timed factor in a product is read as a value.
    executeExpressionBlock(context, 0, observableCount(), out, concentrationTrace, nullptr);
}

// ---- Compile checks without a simulator ----

std::vector<int> observableCompileErrorFlags(const Experiment& experiment, const System& system)
{
    // The parameter vector up to the environment values: what value code sees.
    const int P = countParametersByKind(system, ParameterKind::ObservableConstant) +
                  static_cast<int>(system.reactions.size()) + kEnvironmentSlotCount;
    VMCodeOC value(experiment, system, P);
    VMCodeOD derivative(experiment, system, P);
    // Constructing these objects does not compile them; the errors exist only after these calls.
    value.compile();
    derivative.compile();
    std::vector<int> flags(value.errors.begin(), value.errors.end());
    // An observable is flagged if either its value or its time derivative fails. The flags are
    // combined bit by bit, so only zero or nonzero has a meaning, not the size of the number.
    for (std::size_t a = 0; a < flags.size() && a < derivative.errors.size(); ++a)
        flags[a] |= derivative.errors[a];
    return flags;
}

int observableCompileErrors(const Experiment& experiment, const System& system)
{
    int result = 0;
    for (int flag : observableCompileErrorFlags(experiment, system))
        result |= flag;
    return result;
}

}  // namespace kinetics
