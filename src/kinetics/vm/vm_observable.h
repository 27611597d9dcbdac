#pragma once
// Observable expressions of one experiment compiled into expression blocks: their values
// (VMCodeOC), their derivatives with respect to one parameter (VMCodeOG) and their time
// derivatives (VMCodeOD).
//
// The language: "+", "-", "*", "/" (left-associative, "*" and "/" binding tighter), the
// one-argument functions log (base 10), ln, pow (10 to the power) and exp, the environment
// keywords VOLT, TEMP, PRES, SCONC and CONC, and leaves that name a species or a parameter,
// optionally with a time in brackets ("A[5]", "A[end]"). There are no numeric literals: a
// number is the name of an observable constant holding its own value. Parentheses only
// group an operand of an operator or a function argument.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/vm/vm_code.h"

namespace kinetics {

struct Experiment;

// Values. Program: one table entry per observable, then one block per observable; a block
// that did not compile is empty (value 0) and its entry in `errors` is non-zero.
class VMCodeOC : public VMCode {
public:
    VMCodeOC(const Experiment& experiment, const System& system, int parameterCount);
    ~VMCodeOC() override;

    // Compiles one (sub)expression, appending its instructions; returns its error count.
    virtual int recurseCompile(const std::string& text);

    // One per observable: 0 when it compiled, else its error count.
    std::vector<std::int32_t> errors;
    const Experiment* experiment = nullptr;

    // Compiles every observable of the experiment; non-zero when any failed.
    int compile();

    // Splits `text` around position p (an operator, or the last letter of a function
    // word), dropping one pair of parentheses that encloses a whole side.
    void splitter(const std::string& text, int p, std::string& left, std::string& right) const;
    // Position of the last occurrence of `word` at parenthesis depth 0 that stands alone
    // (no letter, digit or "_" on either side), or -1.
    int parenAwareSearcherStr(const std::string& text, const std::string& word) const;
    // Position of the last occurrence of `c` at parenthesis depth 0, or -1.
    int parenAwareSearcher(const std::string& text, char c) const;

    void emitStart(int tableIndex) { beginBlock(static_cast<std::size_t>(tableIndex)); }
    void emitStop(int tableIndex) { endBlock(static_cast<std::size_t>(tableIndex)); }

    // One flag per parameter register: 1 when some observable block pushes it.
    std::vector<std::uint8_t> parameterReads() const;

    // Whether observable `observable` compiled (its block is not the empty stand-in).
    bool compiled(int observable) const;

    // For observables affine in the concentrations: out[o * N + s] = d observable o /
    // d species s at the given parameter values, exact, without evaluating the observables
    // twice. False (out then unspecified) when some observable is not affine: a product or
    // quotient of species, a function of one, a species read at a fixed time.
    bool speciesCoefficients(VMContext& context, const double* parameters,
                             std::vector<double>& out) const;

    // out[o] = value of observable o. Time references read `concentrationTrace` (0 when null).
    void execute_OC(VMContext& context, const double* concentrations, const double* parameters,
                    double* out, const Trace* concentrationTrace,
                    const std::vector<Trace>* traceList) const;

protected:
    // Compiles all observables with the virtual recurseCompile.
    int compileObservables(bool clearTimeReference);
    // Loads species and parameter registers.
    void loadValueRegisters(VMContext& context, const double* concentrations,
                            const double* parameters) const;
    int observableCount() const { return static_cast<int>(errors.size()); }
    // Calls visit(position, block end) for every instruction of an observable's block, in
    // order, until it returns false.
    template <typename Visit>
    void forEachInstruction(int observable, Visit&& visit) const;

    // Pieces shared by the three compilers. `sub` and `derivative` compile an operand with
    // the caller's own rules (never through the virtual call, so value rules stay value
    // rules inside a derivative).

    // Rightmost depth-0 "+" (else "-"): sub(left) (or register 0 for a leading sign),
    // sub(right), Add/Sub. False when there is neither.
    template <typename Sub>
    bool compileAdditive(const std::string& text, int& errorCount, Sub&& sub);
    // Sums and differences of derivatives, then the product rule a*db + b*da at the
    // rightmost depth-0 "*" or the quotient rule (b*da - a*db)/b^2 at "/". False when the
    // text has none of these operators.
    template <typename Derivative>
    bool compileDerivativeOperators(const std::string& text, int& errorCount,
                                    Derivative&& derivative);
    // Finds the rightmost depth-0 "*" (then "/") and splits there; false when neither.
    bool splitMultiplicative(const std::string& text, VMOp& op, std::string& left,
                             std::string& right) const;
    // Finds the rightmost depth-0 function word (log, then ln, pow, exp) and returns its
    // opcode and argument; false when there is none.
    bool splitFunction(const std::string& text, VMOp& op, std::string& argument) const;
    // Register of an environment keyword, or -1.
    int environmentRegister(const std::string& text) const;

    // A leaf as hasTimeRef resolves it.
    struct Leaf {
        bool timed = false;  // "[time]" present
        int species = -1;
        int slot = -1;
        double time = 0.0;
        int error = 0;
    };
    Leaf resolveLeaf(const std::string& text) const;
    // opcode, the species index when there is one, the time; returns the error count.
    int emitTimedLeaf(VMOp op, const Leaf& leaf);

    void emitOp(VMOp op) { emit(static_cast<std::int32_t>(op)); }
    void emitPush(int reg)
    {
        emitOp(VMOp::Push);
        emit(static_cast<std::int32_t>(reg));
    }

    // The value rules (what recurseCompile of this class does).
    int compileValue(const std::string& text);
};

// Derivatives with respect to the parameter in the selector register. Functions,
// environment keywords and anything else the rules below do not cover make an observable's
// gradient unavailable: its entry in `errors` is non-zero and its block evaluates to 0.
class VMCodeOG : public VMCodeOC {
public:
    VMCodeOG(const Experiment& experiment, const System& system, int parameterCount);
    ~VMCodeOG() override;

    int recurseCompile(const std::string& text) override;

    int compile();

    // Whether the gradient of `observable` is what execute_OG computes: false when it did
    // not compile, and when it reads a species at a fixed time (execute_OG has no gradient
    // traces, so that term would be 0 whatever the true derivative).
    bool gradientAvailable(int observable) const;

    // *out = d observable / d parameter, given dC/dp for every species. Returns
    // gradientAvailable(observable); *out is 0 for a gradient that did not compile.
    bool execute_OG(VMContext& context, int observable, int parameter, const double* concentrations,
                    const double* parameters, const double* gradient, double* out) const;
    // execute_OG for observables 0 .. count - 1 (at most the compiled ones) into out[0 ..],
    // loading the registers once for all of them.
    void executeGradients(VMContext& context, int parameter, const double* concentrations,
                          const double* parameters, const double* gradient, double* out,
                          int count) const;

protected:
    int compileGradient(const std::string& text);

private:
    // Value registers, gradient block 0 and the selector.
    void loadGradientRegisters(VMContext& context, int parameter, const double* concentrations,
                               const double* parameters, const double* gradient) const;
};

// Time derivatives.
class VMCodeOD : public VMCodeOG {
public:
    VMCodeOD(const Experiment& experiment, const System& system, int parameterCount);
    ~VMCodeOD() override;

    int recurseCompile(const std::string& text) override;

    // out[o] = d observable o / dt, given dC/dt for every species. A species read at a fixed
    // time has derivative 0, but its value still enters products and quotients (A[5]*B has
    // derivative A(5)*dB/dt): pass the concentration trace for those values, else they read 0.
    void execute_OD(VMContext& context, const double* concentrations, const double* parameters,
                    const double* rates, double* out,
                    const Trace* concentrationTrace = nullptr) const;

protected:
    int compileTimeDerivative(const std::string& text);
};

// One flag per observable of the experiment: non-zero when its value or its time
// derivative does not compile.
std::vector<int> observableCompileErrorFlags(const Experiment& experiment, const System& system);
// OR of those flags: 0 when every observable compiles.
int observableCompileErrors(const Experiment& experiment, const System& system);

}  // namespace kinetics
