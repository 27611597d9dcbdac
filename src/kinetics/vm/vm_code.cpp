/*
 * Builds and runs a program held as one array of 32-bit integers. The array opens with a table of
 * block starts, followed by blocks that each begin with their own length word. Building goes in
 * order: size the table, then open a block, append its integers and close it, once per entry.
 * Running needs a context whose registers were prepared with the same parameter and species counts
 * as the code, because the selector's register position is computed from both. Results are written
 * to the caller's array, one per table entry.
 */
#include "kinetics/vm/vm_code.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"

namespace kinetics {

namespace {

// A selector or list index stored as a double, truncated toward zero. NaN and values
// outside the int range are invalid (casting them would be undefined behaviour).
bool truncateIndex(double value, long long& index)
{
    // The bounds lie one past the int limits because truncation comes afterwards: -2147483648.5
    // still fits as -2147483648. A value such as -0.5 becomes index 0.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return false;
    index = static_cast<long long>(value);
    return true;
}

// Value of row s of `source` at time t; times before 0 ("end") and after the last column of
// the concentration trace read at that last column time.
double traceValueAt(const Trace& concentrations, const Trace& source, std::int32_t row, double t)
{
    if (row < 0)
        return 0.0;
    const double last = concentrations.getLastTime();
    // The clamp uses the last time of the concentration trace even when `source` is another trace.
    // The -1.0 that hasTimeRef stores for "end" is resolved here.
    if (t < 0.0 || t > last)
        t = last;
    return source.getElemSLERP(t, static_cast<std::size_t>(row));
}

bool equalsIgnoreCase(const std::string& text, const char* word)
{
    const std::size_t n = std::strlen(word);
    if (text.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        // Only `text` is lowered, so `word` must be given in lower case: "END" matches "end".
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Reads the decimal number at the start of `content`; the rest is ignored.
bool parseLeadingNumber(const std::string& content, double& value)
{
    const char* first = content.data();
    const char* last = first + content.size();
    // std::from_chars does not accept a leading plus, so it is stepped over first.
    if (first != last && *first == '+')
        ++first;
    // Only decimal digits may start the number (no "inf" or "nan").
    const char* digit = first;
    // `digit` only looks past the minus; `first` stays on it so that the sign is parsed with the
    // number.
    if (digit != last && *digit == '-')
        ++digit;
    if (digit == last || !((*digit >= '0' && *digit <= '9') || *digit == '.'))
        return false;
    double parsed = 0.0;
    // Parsing stops at the first character that cannot continue the number, so "2.5 h" gives 2.5.
    // A lone "." gets past the check above but fails here, and `value` is then left as it was.
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    if (result.ec != std::errc())
        return false;
    value = parsed;
    return true;
}

}  // namespace

void prepareVMContext(VMContext& context, int parameterCount, int speciesCount)
{
    // Resizes and zeroes the whole register file, so parameter and species values must be written
    // after this call, not before.
    context.registers.assign(VMLayout::count(parameterCount, speciesCount), 0.0);
    context.registers[VMLayout::kZero] = 0.0;
    context.registers[VMLayout::kOne] = 1.0;
    context.registers[VMLayout::kMinusOne] = -1.0;
    context.registers[VMLayout::kTwo] = 2.0;
    context.registers[VMLayout::kMinusTwo] = -2.0;
    context.registers[VMLayout::kLn10] = VMLayout::kLn10Value;
}

// Keeps a pointer to `sys` without owning it, so the system must outlive this object. The species
// count is taken once, here, and does not follow later changes to the system.
VMCode::VMCode(const System& sys, int P)
    : system(&sys), parameterCount(P), speciesCount(static_cast<std::int32_t>(sys.species.size()))
{
}

VMCode::~VMCode() = default;

void VMCode::emit(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    code.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xffffffffu)));
    code.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
}

double VMCode::codeDouble(std::size_t index) const
{
    // Going through uint32_t stops sign extension; a negative low word would otherwise fill the
    // upper 32 bits with ones and spoil the combined value.
    const std::uint64_t low = static_cast<std::uint32_t>(code[index]);
    const std::uint64_t high = static_cast<std::uint32_t>(code[index + 1]);
    const std::uint64_t bits = low | (high << 32);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void VMCode::resetCode(std::size_t tableEntries)
{
    code.clear();
    code.reserve(1024);
    code.assign(tableEntries, 0);
}

void VMCode::beginBlock(std::size_t entry)
{
    // Positions are kept as indices rather than pointers because push_back may move the array. The
    // word pushed next is a placeholder that endBlock fills with the length.
    code[entry] = static_cast<std::int32_t>(code.size());
    code.push_back(0);
}

void VMCode::endBlock(std::size_t entry)
{
    const std::size_t start = static_cast<std::size_t>(code[entry]);
    // The length leaves out its own word. With a table of 3, the first block starts at 3; after
    // two integers the size is 6, so 6 - 3 - 1 = 2 is stored and evaluation covers indices 4 and
    // 5.
    code[start] = static_cast<std::int32_t>(code.size() - start - 1);
}

// Splits text such as "A[2.5]" into a name and a time, and returns whether a closed bracket pair
// was found. Unreadable bracket content still returns true, so `error` has to be checked
// separately. A name that matches nothing leaves both indices at -1.
bool VMCode::hasTimeRef(const std::string& text, int& speciesIndex, int& parameterSlot, double& time,
                        int& error) const
{
    error = 0;
    time = 0.0;
    speciesIndex = -1;
    parameterSlot = -1;
    std::string name = text;
    bool bracketed = false;

    const std::size_t open = text.find('[');
    if (open != std::string::npos) {
        const std::size_t close = text.find(']', open + 1);
        if (close == std::string::npos) {
            error = 1;
        } else {
            bracketed = true;
            name = text.substr(0, open);
            const std::string content = text.substr(open + 1, close - open - 1);
            if (equalsIgnoreCase(content, "end"))
                time = -1.0;
            else if (!parseLeadingNumber(content, time))
                error = 1;
        }
    }

    if (system == nullptr)
        return bracketed;
    // Species are searched first, so a species hides a parameter of the same name.
    for (std::size_t s = 0; s < system->species.size(); ++s) {
        if (system->species[s] == name) {
            speciesIndex = static_cast<int>(s);
            return bracketed;
        }
    }
    for (const ParameterInfo& parameter : system->parameters) {
        if (parameter.name == name) {
            parameterSlot = parameter.vmIndex;
            break;
        }
    }
    return bracketed;
}

void VMCode::executeMacBlock(VMContext& context, int tableIndex, int count, double* out) const
{
    const double* registers = context.registers.data();
    const std::int32_t* program = code.data();
    for (int i = 0; i < count; ++i)
        out[i] = macBlock(program, program[tableIndex + i], registers);
}

void VMCode::executeExpressionBlock(VMContext& context, int tableIndex, int count, double* out,
                                    const Trace* concentrations,
                                    const std::vector<Trace>* traceList) const
{
    for (int i = 0; i < count; ++i)
        out[i] = evaluateExpression(context, code[static_cast<std::size_t>(tableIndex + i)],
                                    concentrations, traceList);
}

double VMCode::evaluateExpression(VMContext& context, std::int32_t start,
                                  const Trace* concentrations,
                                  const std::vector<Trace>* traceList) const
{
    // The stack belongs to the context so that its storage is reused between expressions; two
    // evaluations must therefore not run on one context at the same time.
    std::vector<double>& stack = context.stack;
    const std::vector<double>& registers = context.registers;
    stack.clear();
    const std::size_t begin = static_cast<std::size_t>(start) + 1;
    const std::size_t end = begin + static_cast<std::size_t>(code[static_cast<std::size_t>(start)]);
    assert(end <= code.size());

    // Well-formed blocks never underflow the stack; a missing operand reads as 0.
    auto pop = [&stack]() {
        if (stack.empty())
            return 0.0;
        const double v = stack.back();
        stack.pop_back();
        return v;
    };
    auto selectorIndex = [&](long long& index) {
        return truncateIndex(registers[static_cast<std::size_t>(
                                 VMLayout::selector(parameterCount, speciesCount))],
                             index);
    };

    std::size_t pc = begin;
    while (pc < end) {
        const std::int32_t op = code[pc++];
        const int operands = vmOperandCount(op);
        // Checked before the switch so that no case reads operands beyond its block. Leaving the
        // loop here still returns whatever is on top of the stack.
        if (pc + static_cast<std::size_t>(operands) > end)
            break;  // truncated instruction
        switch (static_cast<VMOp>(op)) {
        case VMOp::Add: {
            const double top = pop();
            const double second = pop();
            stack.push_back(second + top);
            break;
        }
        case VMOp::Sub: {
            const double top = pop();
            // The top of the stack is the right-hand operand: pushing 5, then 2, then Sub gives 3.
            const double second = pop();
            stack.push_back(second - top);
            break;
        }
        case VMOp::Mul: {
            const double top = pop();
            const double second = pop();
            stack.push_back(top * second);
            break;
        }
        case VMOp::Div: {
            const double top = pop();
            const double second = pop();
            // Division by zero yields 0 instead of an infinity or NaN.
            stack.push_back(top == 0.0 ? 0.0 : second / top);
            break;
        }
        case VMOp::SelectorIs: {
            long long index = 0;
            const bool valid = selectorIndex(index);
            // Gives 1 or 0, so the result can switch another term on or off through Mul. An
            // invalid selector matches nothing.
            stack.push_back(valid && index == code[pc] ? 1.0 : 0.0);
            break;
        }
        case VMOp::Push:
            assert(code[pc] >= 0 && static_cast<std::size_t>(code[pc]) < registers.size());
            stack.push_back(registers[static_cast<std::size_t>(code[pc])]);
            break;
        case VMOp::TraceValue:
            // The operands are a row and then a time that fills two integers, hence pc + 1.
            // Without a trace a 0 is still pushed, which keeps the stack depth the same for later
            // instructions.
            stack.push_back(concentrations != nullptr
                                ? traceValueAt(*concentrations, *concentrations, code[pc],
                                               codeDouble(pc + 1))
                                : 0.0);
            break;
        case VMOp::PushZero:
            stack.push_back(0.0);
            break;
        case VMOp::ListTraceValue: {
            double value = 0.0;
            long long index = 0;
            // The order matters: selectorIndex fills `index` before its range is tested, and the
            // sign test comes before the cast to an unsigned size.
            if (concentrations != nullptr && traceList != nullptr && selectorIndex(index) &&
                index >= 0 && static_cast<std::size_t>(index) < traceList->size()) {
                value = traceValueAt(*concentrations, (*traceList)[static_cast<std::size_t>(index)],
                                     code[pc], codeDouble(pc + 1));
            }
            stack.push_back(value);
            break;
        }
        case VMOp::Ln:
            stack.push_back(std::log(pop()));
            break;
        case VMOp::Log10:
            stack.push_back(std::log10(pop()));
            break;
        case VMOp::Exp:
            stack.push_back(std::exp(pop()));
            break;
        case VMOp::Exp10:
            stack.push_back(std::pow(10.0, pop()));
            break;
        default:
            break;  // unknown code: skipped as one integer
        }
        // During the switch `pc` stays on the first operand, so cases read from code[pc] and must
        // not advance it themselves.
        pc += static_cast<std::size_t>(operands);
    }
    // An empty block evaluates to 0; values left below the top are ignored.
    return stack.empty() ? 0.0 : stack.back();
}

}  // namespace kinetics
