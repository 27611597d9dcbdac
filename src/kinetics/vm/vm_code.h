#pragma once
// Register programs ("VM code"): a model's rate laws, gradient equations and observable
// expressions compiled once into flat integer programs that run against a register file of
// doubles. This file holds what all programs share: the base class, the register file and
// its fixed layout, the two block formats and their interpreter.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kinetics {

class System;
class Trace;

// Register layout for P parameter registers and N species. Every compiled program addresses
// registers through these positions.
//   0..5                 the constants 0, 1, -1, 2, -2, ln 10
//   6 .. P+5             parameter j at 6 + j
//   P+6 .. P+N+5         species concentrations
//   P+N+6 .. P+2N+5      rates dC/dt
//   P+2N+6 ..            P gradient blocks of N (dC/dp_k)
//   P+(P+2)N+6           the selector (last register)
struct VMLayout {
    static constexpr int kZero = 0;
    static constexpr int kOne = 1;
    static constexpr int kMinusOne = 2;
    static constexpr int kTwo = 3;
    static constexpr int kMinusTwo = 4;
    static constexpr int kLn10 = 5;
    static constexpr int kConstantCount = 6;
    static constexpr double kLn10Value = 2.302585092994046;

    static constexpr int parameter(int j) { return 6 + j; }
    static constexpr int species(int P, int s) { return P + 6 + s; }
    static constexpr int rate(int P, int N, int s) { return P + N + 6 + s; }
    static constexpr int gradient(int P, int N, int k, int s) { return P + (k + 2) * N + 6 + s; }
    static constexpr int selector(int P, int N) { return P + (P + 2) * N + 6; }
    // Size of a register file that serves code with P parameters and N species.
    static constexpr std::size_t count(int P, int N)
    {
        return static_cast<std::size_t>(P) +
               static_cast<std::size_t>(P + 2) * static_cast<std::size_t>(N) + 7;
    }
};

// Register file and evaluation stack. One context per thread; the owner sizes `registers`
// (VMLayout::count for the largest P it will run) and loads the constants.
struct VMContext {
    VMContext() { stack.reserve(64); }

    std::vector<double> registers;
    std::vector<double> stack;
};

// Sizes the registers for P and N, zero-filled, and loads the six constants.
void prepareVMContext(VMContext& context, int parameterCount, int speciesCount);

// Opcodes of expression blocks; any other code is skipped as one integer.
enum class VMOp : std::int32_t {
    Add = 1,             // second + top
    Sub = 2,             // second - top
    Mul = 3,             // top * second
    Div = 4,             // second / top, 0 when top == 0
    SelectorIs = 5,      // j: 1 when (int)selector == j
    Push = 6,            // r: registers[r]
    TraceValue = 7,      // s, t(2 words): concentration trace row s at t
    PushZero = 8,        // s, t(2 words): 0
    ListTraceValue = 9,  // s, t(2 words): trace list[(int)selector] row s at t
    Ln = 10,
    Log10 = 11,
    Exp = 12,
    Exp10 = 13,
};

// Operand words that follow an opcode in an expression block.
constexpr int vmOperandCount(std::int32_t op)
{
    switch (static_cast<VMOp>(op)) {
    case VMOp::SelectorIs:
    case VMOp::Push:
        return 1;
    case VMOp::TraceValue:
    case VMOp::PushZero:
    case VMOp::ListTraceValue:
        return 3;
    default:
        return 0;
    }
}

class VMCode {
public:
    VMCode(const System& system, int parameterCount);
    virtual ~VMCode();

    VMCode(const VMCode&) = default;
    VMCode& operator=(const VMCode&) = default;

    // Whole program: tables of block starts followed by the blocks.
    std::vector<std::int32_t> code;
    const System* system = nullptr;
    std::int32_t parameterCount = 0;  // P
    std::int32_t speciesCount = 0;    // N
    bool usesTimeReference = false;

    void emit(std::int32_t value) { code.push_back(value); }
    // Bit pattern of the double, low 32 bits first.
    void emit(double value);

    // Resolves an observable leaf such as "A", "k+1" or "A[2.5]": the name before an optional
    // "[time]" is looked up among the species, then among the model's own parameters (slot =
    // their vmIndex). The time is -1 for "end" (any case), else the content's leading decimal
    // number; a missing "]" (the whole text is then the name) or a content that is neither
    // sets the error to 1. Returns whether a bracketed time was present.
    bool hasTimeRef(const std::string& text, int& speciesIndex, int& parameterSlot, double& time,
                    int& error) const;

    // out[i] = value of the multiply-accumulate block starting at code[tableIndex + i].
    void executeMacBlock(VMContext& context, int tableIndex, int count, double* out) const;
    // out[i] = value of the expression block starting at code[tableIndex + i].
    void executeExpressionBlock(VMContext& context, int tableIndex, int count, double* out,
                                const Trace* concentrations,
                                const std::vector<Trace>* traceList) const;

    // Reads the double stored at code[index], code[index + 1].
    double codeDouble(std::size_t index) const;

    // Value of one multiply-accumulate block: sum of reg[a]*reg[b]*reg[c]*reg[d] over its terms.
    static double macBlock(const std::int32_t* program, std::int32_t start, const double* registers)
    {
        const std::int32_t* p = program + start;
        const std::int32_t* end = p + 1 + p[0];
        ++p;
        double sum = 0.0;
        for (; p < end; p += 4)
            sum += registers[p[0]] * registers[p[1]] * registers[p[2]] * registers[p[3]];
        return sum;
    }

protected:
    // Program-building helpers shared by the compilers: empty the code keeping room for
    // 1024 words, then add zeroed table entries.
    void resetCode(std::size_t tableEntries);
    // Points table entry `entry` at a new block and appends its length placeholder.
    void beginBlock(std::size_t entry);
    // Patches the length word of the block that table entry `entry` points at.
    void endBlock(std::size_t entry);
    // Copies `count` values into the registers from `first` on (a plain loop: the counts are
    // small and a library copy call would cost more than the copy).
    static void loadRegisters(VMContext& context, int first, const double* values, int count)
    {
        double* target = context.registers.data() + first;
        for (int i = 0; i < count; ++i)
            target[i] = values[i];
    }
    void emitTerm(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
    {
        code.push_back(a);
        code.push_back(b);
        code.push_back(c);
        code.push_back(d);
    }

private:
    double evaluateExpression(VMContext& context, std::int32_t start, const Trace* concentrations,
                              const std::vector<Trace>* traceList) const;
};

}  // namespace kinetics
