// Cost of one right-hand-side (dC/dt) call of the compiled rate program against the same
// model's right-hand side written directly in C++. Goal: the register program within 2x.

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"
#include "kinetics/vm/vm_code.h"
#include "kinetics/vm/vm_rate_law.h"
#include "support/bench_runner.h"

namespace {

// Times one right-hand-side evaluation of two reaction models, once as a register program and once
// as a hand-written functor. Each model text is parsed into a system, and Setup derives from it
// the context, rate constants, concentrations and output buffer for both sides. The functors find
// species by name, so species numbering may change, but they index rate constants by the reaction
// order noted above their operators. BM_DirectCpp compares both results before its timed loop and
// gives up when they differ.
kinetics::System parse(const std::string& text)
{
    kinetics::System system;
    if (!kinetics::parseReactionsInto(text, system).empty())
        throw std::runtime_error("model text does not parse: " + text);
    return system;
}

// Throws rather than returning a marker value, so the functors never index a concentration array
// with a missing species.
int speciesIndex(const kinetics::System& system, const std::string& name)
{
    for (std::size_t s = 0; s < system.species.size(); ++s)
        if (system.species[s] == name)
            return static_cast<int>(s);
    throw std::runtime_error("no species " + name);
}

// E + S = ES = E + P.
kinetics::System enzymeModel() { return parse("E + S = ES = E + P"); }

struct EnzymeDirect {
    explicit EnzymeDirect(const kinetics::System& system)
        : E(speciesIndex(system, "E")),
          S(speciesIndex(system, "S")),
          ES(speciesIndex(system, "ES")),
          P(speciesIndex(system, "P"))
    {
    }

    // Reactions: 0 E+S->ES, 1 ES->E+S, 2 ES->E+P, 3 E+P->ES.
    void operator()(const double* k, const double* c, double* dc) const
    {
        // Net flux of each reversible step, forward minus backward. With all concentrations 1 and
        // Setup's constants 0.5, 0.6, 0.7 and 0.8, bind and turn are both -0.1, so E and ES stay
        // constant, S grows by 0.1 and P falls by 0.1.
        const double bind = k[0] * c[E] * c[S] - k[1] * c[ES];
        const double turn = k[2] * c[ES] - k[3] * c[E] * c[P];
        dc[E] = -bind + turn;
        dc[S] = -bind;
        dc[ES] = bind - turn;
        dc[P] = turn;
    }

    int E, S, ES, P;
};

// Stepwise binding of a ligand L to a receptor with kSites sites: R0 + L = R1, R1 + L = R2, ...
constexpr int kSites = 15;

kinetics::System bindingModel()
{
    std::string text;
    for (int i = 0; i < kSites; ++i)
        text.append("R").append(std::to_string(i)).append(" + L = R").append(std::to_string(i + 1)).append("\n");
    return parse(text);
}

struct BindingDirect {
    explicit BindingDirect(const kinetics::System& system)
        : species(system.species.size()), L(speciesIndex(system, "L"))
    {
        for (int i = 0; i <= kSites; ++i)
            R[i] = speciesIndex(system, std::string("R").append(std::to_string(i)));
    }

    // Reactions 2i: Ri + L -> Ri+1, 2i+1: Ri+1 -> Ri + L.
    void operator()(const double* k, const double* c, double* dc) const
    {
        // The loop below accumulates: an inner R takes part in two steps and L in every step, so
        // old values in dc would leak into the result.
        for (std::size_t s = 0; s < species; ++s)
            dc[s] = 0.0;
        for (int i = 0; i < kSites; ++i) {
            const double net = k[2 * i] * c[R[i]] * c[L] - k[2 * i + 1] * c[R[i + 1]];
            dc[R[i]] -= net;
            dc[R[i + 1]] += net;
            dc[L] -= net;
        }
    }

    std::size_t species;
    int L;
    // One entry more than there are sites, since R0 without ligand counts too; the loop that fills
    // it runs to kSites inclusive.
    int R[kSites + 1] = {};
};

struct Setup {
    explicit Setup(kinetics::System s) : system(std::move(s))
    {
        N = static_cast<int>(system.species.size());
        // The same P sizes the context here and is passed to VMCodeD in both benchmarks, so the
        // two must stay in step.
        P = static_cast<int>(system.reactions.size()) + 5 + N;
        kinetics::prepareVMContext(context, P, N);
        for (std::size_t r = 0; r < system.reactions.size(); ++r) {
            // Each constant is stored twice: in k for the functor and in its register for the
            // program. If the two differed, the comparison in BM_DirectCpp would fail.
            k.push_back(0.5 + 0.1 * static_cast<double>(r));
            context.registers[static_cast<std::size_t>(kinetics::VMLayout::parameter(static_cast<int>(r)))] =
                k.back();
        }
        // Unequal concentrations (1.00, 1.01, 1.02, ...) let a mixed-up species index show in the
        // comparison.
        for (int s = 0; s < N; ++s)
            c.push_back(1.0 + 0.01 * s);
        out.assign(static_cast<std::size_t>(N), 0.0);
    }

    kinetics::System system;
    int N = 0;
    int P = 0;
    kinetics::VMContext context;
    std::vector<double> k;
    std::vector<double> c;
    std::vector<double> out;
};

template <kinetics::System (*Model)()>
void BM_RegisterProgram(benchmark::State& state)
{
    Setup s(Model());
    const kinetics::VMCodeD code(s.system, s.P, 1);
    for (auto _ : state) {
        // Together with ClobberMemory this makes the compiler assume that the inputs may change
        // and the output is read, so no call is dropped or moved out of the loop.
        benchmark::DoNotOptimize(s.c.data());
        code.execute_D(s.context, s.c.data(), s.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["species"] = s.N;
}

template <kinetics::System (*Model)(), class Direct>
void BM_DirectCpp(benchmark::State& state)
{
    Setup s(Model());
    const Direct direct(s.system);
    // Both sides must compute the same right-hand side.
    const kinetics::VMCodeD code(s.system, s.P, 1);
    std::vector<double> reference(s.out.size());
    code.execute_D(s.context, s.c.data(), reference.data());
    direct(s.k.data(), s.c.data(), s.out.data());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // The tolerance is absolute near zero and relative for large values: 1e-12 for a reference
        // of 0, 1e-11 for one of 9.
        if (std::fabs(reference[i] - s.out[i]) > 1e-12 * (1.0 + std::fabs(reference[i]))) {
            state.SkipWithError("direct and register right-hand sides differ");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.c.data());
        direct(s.k.data(), s.c.data(), s.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["species"] = s.N;
}

BENCHMARK(BM_RegisterProgram<enzymeModel>)->Name("rhs/enzyme/register_program");
BENCHMARK(BM_DirectCpp<enzymeModel, EnzymeDirect>)->Name("rhs/enzyme/direct_cpp");
BENCHMARK(BM_RegisterProgram<bindingModel>)->Name("rhs/binding15/register_program");
BENCHMARK(BM_DirectCpp<bindingModel, BindingDirect>)->Name("rhs/binding15/direct_cpp");

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    return 0;
}
