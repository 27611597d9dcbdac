// Our simulator against CVODE (BDF, dense direct solver, analytic Jacobian) on the same
// mass-action problems and tolerances: time per simulation, solver work, and the error
// reached against a CVODE reference at 1e-12. The summary at the end compares the two at
// equal achieved error (CVODE's time interpolated in log-log between its tolerances).

#include <benchmark/benchmark.h>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/simulation/integrator.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/model/system.h"
#include "kinetics/vm/vm_gradient.h"
#include "kinetics/vm/vm_rate_law.h"
#include "support/bench_runner.h"

namespace {

// ---------------------------------------------------------------- problem description

// One reversible pair lhs = rhs (kr 0: irreversible), species by name.
struct Pair {
    // A name listed twice counts twice, so {"B", "B"} is second order in B.
    std::vector<std::string> lhs;
    std::vector<std::string> rhs;
    double kf = 0.0;
    double kr = 0.0;
};

// One mixing step: duration, dilution of what was there before, and added amounts.
struct Step {
    double duration = 0.0;
    // Applied to the whole mixture before the additions; 1.0 leaves the concentrations as they
    // are.
    double dilution = 1.0;
    std::vector<std::pair<std::string, double>> added;
};

// Each experiment is a list of steps run one after the other, with the end state of one carried
// into the next.
struct Problem {
    std::string name;
    std::vector<Pair> pairs;
    std::vector<std::vector<Step>> experiments;
    // Absolute tolerance = tolerance x this x the largest starting concentration of a step:
    // small enough to resolve the species that live far below the largest.
    double atolFactor = 1.0;
};

// The classic stiff Robertson problem as three irreversible pairs. B stands on both sides of the
// second and C on both sides of the third, so they act partly as catalysts.
Problem robertson()
{
    Problem p;
    p.name = "robertson";
    p.pairs = {{{"A"}, {"B"}, 0.04, 0.0},
               {{"B", "B"}, {"C", "B"}, 3e7, 0.0},
               {{"B", "C"}, {"A", "C"}, 1e4, 0.0}};
    p.experiments = {{{4e5, 1.0, {{"A", 1.0}}}}};
    // At a tolerance of 1e-4 and a starting concentration of 1.0 the absolute tolerance becomes
    // 1e-10, which is needed because B stays far below A and C.
    p.atolFactor = 1e-6;
    return p;
}

Problem enzyme()
{
    Problem p;
    p.name = "enzyme_mixing";
    p.pairs = {{{"E", "S"}, {"ES"}, 1e7, 50.0}, {{"ES"}, {"E", "P"}, 200.0, 1e4}};
    // Three experiments of 3, 2 and 4 steps. The second step of the first halves the whole mixture
    // and then adds 5e-5 of S; the last step of the third only dilutes.
    p.experiments = {
        {{0.05, 1.0, {{"E", 1e-6}, {"S", 1e-4}}},
         {0.5, 0.5, {{"S", 5e-5}}},
         {5.0, 0.8, {{"E", 2e-6}}}},
        {{0.02, 1.0, {{"E", 5e-6}, {"S", 2e-5}}}, {1.0, 0.5, {{"S", 1e-4}, {"P", 1e-5}}}},
        {{0.01, 1.0, {{"E", 2e-6}, {"S", 1e-5}}},
         {0.2, 0.5, {{"E", 1e-6}}},
         {2.0, 0.5, {{"S", 4e-5}}},
         {10.0, 0.9, {}}},
    };
    // With S at 1e-4 and a tolerance of 1e-6 the absolute tolerance is 1e-12.
    p.atolFactor = 1e-2;
    return p;
}

Problem chain32()
{
    Problem p;
    p.name = "chain32";
    auto a = [](int i) { return "A" + std::to_string(i); };
    // The 31 pairs link A1 to A32 and so name all 32 species; the extra reactions below reuse them
    // and add no new ones.
    for (int i = 1; i < 32; ++i) {
        // Rates spread over six decades so that the network is stiff.
        const double kf = std::pow(10.0, (i * 7) % 6) * (1.0 + 0.1 * i);
        // For i = 1 the forward constant is 10 * 1.1 = 11 and the reverse one is 100 * 0.55 = 55.
        const double kr = std::pow(10.0, (i * 5 + 2) % 5) * (0.5 + 0.05 * i);
        p.pairs.push_back({{a(i)}, {a(i + 1)}, kf, kr});
    }
    // These four pairs connect distant parts of the chain and bring in second-order terms; the
    // chain alone would be a linear system.
    p.pairs.push_back({{a(2), a(9)}, {a(15), a(20)}, 1e3, 10.0});
    p.pairs.push_back({{a(5), a(5)}, {a(6), a(30)}, 5e2, 0.0});
    p.pairs.push_back({{a(12), a(25)}, {a(3)}, 2e3, 1.0});
    p.pairs.push_back({{a(31), a(18)}, {a(7), a(27)}, 1e4, 1e2});
    p.experiments = {{{10.0, 1.0, {{a(1), 1.0}, {a(16), 0.5}, {a(25), 0.2}}}}};
    p.atolFactor = 1e-2;
    return p;
}

// ---------------------------------------------------------------- our engine

struct OurModel {
    // Species order here is the parser's and may differ from the problem's, which is why the index
    // list is kept beside it.
    kinetics::System system;
    std::vector<int> species;  // our index of the problem's species (in problem order)
};

// The problem's species in order of first appearance.
std::vector<std::string> speciesOf(const Problem& problem)
{
    // Both engines report their end states in this order, so achievedError can compare them entry
    // by entry. Names that appear only in a step's additions are not collected; an added species
    // must therefore occur in some pair.
    std::vector<std::string> names;
    auto add = [&](const std::string& s) {
        if (std::find(names.begin(), names.end(), s) == names.end())
            names.push_back(s);
    };
    for (const Pair& pair : problem.pairs) {
        for (const std::string& s : pair.lhs)
            add(s);
        for (const std::string& s : pair.rhs)
            add(s);
    }
    return names;
}

std::string joined(const std::vector<std::string>& side)
{
    // {"B", "B"} becomes "B + B", so repeated names keep their stoichiometry in the model text.
    std::string out;
    for (const std::string& s : side)
        out += (out.empty() ? "" : " + ") + s;
    return out;
}

// Turns the problem into text for the parser, adds the experiments, and only then creates and
// fills the parameters, since these depend on both.
OurModel buildOurs(const Problem& problem)
{
    using namespace kinetics;
    OurModel m;
    // Irreversible pairs are also written with "=", so each pair yields two reactions and the
    // numbering used for the rates below holds. Their reverse rate is simply 0.
    std::string text;
    for (const Pair& pair : problem.pairs)
        text += joined(pair.lhs) + " = " + joined(pair.rhs) + "\n";
    if (!parseReactionsInto(text, m.system).empty())
        throw std::runtime_error("model text does not parse: " + text);
    for (const std::vector<Step>& steps : problem.experiments) {
        // Experiments and steps are added in the problem's order, because the code below finds the
        // amounts by the same indices.
        Experiment e;
        e.id = m.system.nextExperimentId++;
        for (const Step& s : steps) {
            Mixstep step;
            step.index = e.nextMixstepIndex++;
            step.duration = s.duration;
            step.dilution = s.dilution;
            e.mixsteps.push_back(step);
        }
        // The experiment gets one observable, but the benchmark itself compares concentrations.
        e.observables = {m.system.species.front()};
        m.system.experiments.push_back(std::move(e));
    }
    distributeParameters(m.system, buildParameters(m.system));
    // Pair r is reactions 2r (forward) and 2r + 1 (reverse).
    for (ParameterInfo& p : m.system.parameters)
        if (p.kind == ParameterKind::RateConstant) {
            // Reaction 5 belongs to pair 2 and is odd, so it takes that pair's kr. A reaction
            // beyond the last pair makes at() throw.
            const Pair& pair = problem.pairs.at(static_cast<std::size_t>(p.reaction / 2));
            p.value = p.reaction % 2 == 0 ? pair.kf : pair.kr;
        }
    for (std::size_t e = 0; e < problem.experiments.size(); ++e)
        for (ParameterInfo& p : m.system.experiments[e].parameters) {
            if (p.kind != ParameterKind::InitialConcentration)
                continue;
            // A species that the step does not add keeps this zero, so no earlier value of the
            // parameter survives.
            p.value = 0.0;
            for (const auto& [name, value] :
                 problem.experiments[e][static_cast<std::size_t>(p.mixstep)].added)
                if (m.system.species[static_cast<std::size_t>(p.reagent)] == name)
                    p.value = value;
        }
    // Records where each problem species sits in the parsed system. A missing name throws here
    // instead of giving a wrong index later.
    for (const std::string& name : speciesOf(problem)) {
        const auto it = std::find(m.system.species.begin(), m.system.species.end(), name);
        if (it == m.system.species.end())
            throw std::runtime_error("no species " + name);
        m.species.push_back(static_cast<int>(it - m.system.species.begin()));
    }
    return m;
}

// ---------------------------------------------------------------- CVODE peer

struct Reaction {
    // Indices into the speciesOf order, repeated when a species takes part more than once.
    std::vector<int> reactants;
    std::vector<int> products;
    double k = 0.0;
};

// The same kinetics written as plain loops for CVODE, with one entry per direction of each pair.
struct MassAction {
    int n = 0;
    std::vector<Reaction> reactions;

    explicit MassAction(const Problem& problem)
    {
        const std::vector<std::string> names = speciesOf(problem);
        n = static_cast<int>(names.size());
        // The names were collected from these same pairs, so the search finds each one.
        auto idx = [&](const std::vector<std::string>& side) {
            std::vector<int> out;
            for (const std::string& s : side)
                out.push_back(
                    static_cast<int>(std::find(names.begin(), names.end(), s) - names.begin()));
            return out;
        };
        for (const Pair& pair : problem.pairs) {
            reactions.push_back({idx(pair.lhs), idx(pair.rhs), pair.kf});
            // A zero reverse rate adds no reaction, which saves CVODE from evaluating terms that
            // are always zero.
            if (pair.kr != 0.0)
                reactions.push_back({idx(pair.rhs), idx(pair.lhs), pair.kr});
        }
    }

    void rhs(const double* c, double* dc) const
    {
        // Each reaction adds its share to the derivatives, so they must start from zero on each
        // call.
        std::fill(dc, dc + n, 0.0);
        for (const Reaction& r : reactions) {
            // For B + B = C + B the rate is k*b*b. B loses it twice and gains it once, a net loss
            // of one rate, while C gains one.
            double rate = r.k;
            for (int s : r.reactants)
                rate *= c[s];
            for (int s : r.reactants)
                dc[s] -= rate;
            for (int s : r.products)
                dc[s] += rate;
        }
    }

    // Column-major dense Jacobian, J(i, j) at j * n + i.
    void jacobian(const double* c, double* J) const
    {
        // Entries are summed over the reactions, so values left from an earlier call have to be
        // cleared first.
        std::fill(J, J + n * n, 0.0);
        for (const Reaction& r : reactions)
            for (std::size_t j = 0; j < r.reactants.size(); ++j) {
                // Product rule over the occurrences of the reactants: B + B passes twice with k*b
                // each time and gives 2*k*b. Multiplying the other factors, rather than dividing
                // the rate by c, also works at zero concentration.
                double d = r.k;
                for (std::size_t i = 0; i < r.reactants.size(); ++i)
                    if (i != j)
                        d *= c[r.reactants[i]];
                double* col = J + r.reactants[j] * n;
                for (int s : r.reactants)
                    col[s] -= d;
                for (int s : r.products)
                    col[s] += d;
            }
    }
};

int cvRhs(sunrealtype, N_Vector y, N_Vector ydot, void* user)
{
    // The time argument is ignored because the rates depend only on the concentrations. Returning
    // 0 tells CVODE that the evaluation succeeded.
    static_cast<const MassAction*>(user)->rhs(N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
    return 0;
}

int cvJac(sunrealtype, N_Vector y, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector, N_Vector)
{
    // SUNDIALS stores its dense matrix by columns in one block, which is the layout that
    // jacobian() writes.
    static_cast<const MassAction*>(user)->jacobian(N_VGetArrayPointer(y), SM_DATA_D(J));
    return 0;
}

struct SolverWork {
    // Runs add to these totals, so a caller who wants the work of one run passes a fresh object.
    // OurRunner fills only the steps.
    long steps = 0;
    long rejected = 0;  // error-test and nonlinear-convergence failures
    long rhs = 0;
    long jacobians = 0;
};

// One solver object serves a whole problem and is restarted for each mixing step. It keeps a
// reference to the problem, which must outlive it.
class CvodePeer {
public:
    CvodePeer(const Problem& problem, double tol)
        : problem_(problem), model_(problem), tol_(tol), names_(speciesOf(problem))
    {
        // The context comes first, because the vector, the matrix and the solvers are all created
        // in it.
        if (SUNContext_Create(nullptr, &ctx_) != 0)
            throw std::runtime_error("SUNContext_Create");
        y_ = N_VNew_Serial(model_.n, ctx_);
        A_ = SUNDenseMatrix(model_.n, model_.n, ctx_);
        LS_ = SUNLinSol_Dense(y_, A_, ctx_);
        mem_ = CVodeCreate(CV_BDF, ctx_);
        // The zero state only gives CVodeInit something to start from; run() puts in the real
        // state and sets the tolerances before it integrates.
        N_VConst(0.0, y_);
        CVodeInit(mem_, cvRhs, 0.0, y_);
        // CVODE keeps this pointer to a member, so the object must not change its address; copying
        // is deleted below.
        CVodeSetUserData(mem_, &model_);
        CVodeSetLinearSolver(mem_, LS_, A_);
        CVodeSetJacFn(mem_, cvJac);
        // Raises CVODE's default limit of 500 internal steps per call, which long stiff steps at
        // tight tolerances could exceed.
        CVodeSetMaxNumSteps(mem_, 1000000);
    }
    ~CvodePeer()
    {
        // The context is freed last, since the other objects were created in it.
        CVodeFree(&mem_);
        SUNLinSolFree(LS_);
        SUNMatDestroy(A_);
        N_VDestroy(y_);
        SUNContext_Free(&ctx_);
    }
    CvodePeer(const CvodePeer&) = delete;
    CvodePeer& operator=(const CvodePeer&) = delete;

    // All experiments; the end state of each, concatenated.
    std::vector<double> run(SolverWork& work)
    {
        std::vector<double> out;
        const int n = model_.n;
        for (const std::vector<Step>& steps : problem_.experiments) {
            // Each experiment starts empty at time zero, independent of the one before.
            std::vector<double> c(static_cast<std::size_t>(n), 0.0);
            double t0 = 0.0;
            for (const Step& step : steps) {
                // Dilution must come before the additions, as the amounts added are already final
                // concentrations: S at 8e-5 with dilution 0.5 and 5e-5 added gives 9e-5.
                for (double& v : c)
                    v *= step.dilution;
                for (const auto& [name, value] : step.added)
                    c[static_cast<std::size_t>(std::find(names_.begin(), names_.end(), name) -
                                               names_.begin())] += value;
                double* y = N_VGetArrayPointer(y_);
                std::copy(c.begin(), c.end(), y);
                // Absolute tolerance scaled by the largest concentration, as ours does.
                const double biggest = *std::max_element(c.begin(), c.end());
                // Mixing makes the concentrations jump, so the earlier BDF history no longer
                // applies and the solver restarts from the new state.
                CVodeReInit(mem_, t0, y_);
                const double atol = tol_ * problem_.atolFactor * biggest;
                // The floor keeps the absolute tolerance positive for an empty mixture. It also
                // takes effect in the Robertson reference run, where 1e-12 * 1e-6 * 1.0 = 1e-18
                // lies below it.
                CVodeSStolerances(mem_, tol_, std::max(atol, 2.220446049250313e-15));
                // In normal mode CVODE may step past the requested time and interpolate back. The
                // stop time makes it end at the mixing point itself.
                CVodeSetStopTime(mem_, t0 + step.duration);
                double t = t0;
                const int flag = CVode(mem_, t0 + step.duration, y_, &t, CV_NORMAL);
                // Negative flags are failures. Positive ones, such as the report that the stop
                // time was reached, count as success.
                if (flag < 0)
                    throw std::runtime_error("CVode failed: " + std::to_string(flag));
                // The end state becomes the mixture that the next step dilutes.
                std::copy(y, y + n, c.begin());
                // ReInit clears the counters: add this step's.
                using Getter = int (*)(void*, long*);
                // Both kinds of failure go into one total, and so do the right-hand sides
                // evaluated for the integrator and for the linear solver.
                const std::pair<Getter, long*> counters[] = {
                    {CVodeGetNumSteps, &work.steps},
                    {CVodeGetNumErrTestFails, &work.rejected},
                    {CVodeGetNumNonlinSolvConvFails, &work.rejected},
                    {CVodeGetNumRhsEvals, &work.rhs},
                    {CVodeGetNumLinRhsEvals, &work.rhs},
                    {CVodeGetNumJacEvals, &work.jacobians},
                };
                for (const auto& [get, total] : counters) {
                    long v = 0;
                    get(mem_, &v);
                    *total += v;
                }
                t0 += step.duration;
            }
            // Gives the layout that achievedError reads: species s of experiment e is at e * n +
            // s.
            out.insert(out.end(), c.begin(), c.end());
        }
        return out;
    }

private:
    const Problem& problem_;
    MassAction model_;
    double tol_;
    std::vector<std::string> names_;
    SUNContext ctx_ = nullptr;
    N_Vector y_ = nullptr;
    SUNMatrix A_ = nullptr;
    SUNLinearSolver LS_ = nullptr;
    void* mem_ = nullptr;
};

// ---------------------------------------------------------------- our runner

class OurRunner {
public:
    // The simulator and the state are created from the system in model_, so model_ has to stay
    // declared before them.
    OurRunner(const Problem& problem, double tol)
        : model_(buildOurs(problem)), sim_(model_.system, tol * problem.atolFactor, tol, -1),
          state_(kinetics::SimulationState::create(model_.system))
    {
        // The parameter vectors are built once per experiment, which keeps this preparation out of
        // the timed runs.
        for (std::size_t e = 0; e < problem.experiments.size(); ++e)
            p_.push_back(kinetics::buildPVector(model_.system, static_cast<int>(e)));
        mixsteps_ = 0;
        // Enzyme mixing, for example, has 3 + 2 + 4 = 9 steps.
        for (const auto& steps : problem.experiments)
            mixsteps_ += static_cast<long>(steps.size());
    }

    std::vector<double> run(SolverWork& work)
    {
        std::vector<double> out;
        for (std::size_t e = 0; e < p_.size(); ++e) {
            sim_.runExperiment(static_cast<int>(e), p_[e].data(), state_, false, nullptr, nullptr,
                               nullptr, nullptr);
            const kinetics::Trace& c = state_.experiments[e].concentrations;
            // A failed integration throws, so a partial trace is never taken for an end state.
            if (state_.experiments[e].integrationFailed)
                throw std::runtime_error("our integration failed");
            const std::size_t last = c.columnCount() - 1;
            // Going through the index list puts the values in the problem's order, the same layout
            // that CvodePeer returns.
            for (int s : model_.species)
                out.push_back(c.getData(last, static_cast<std::size_t>(s)));
            // Every accepted step is one column; each mixing step adds its start column.
            work.steps += static_cast<long>(c.columnCount());
        }
        // An experiment of 2 mixing steps with 50 columns thus counts as 48 accepted steps.
        work.steps -= mixsteps_;
        return out;
    }

private:
    OurModel model_;
    kinetics::Simulator sim_;
    kinetics::SimulationState state_;
    std::vector<std::vector<double>> p_;
    long mixsteps_ = 0;
};

// ---------------------------------------------------------------- measurements

const std::vector<Problem>& problems()
{
    // A static list keeps the problems alive for the runners that refer to them. The positions 0,
    // 1 and 2 serve as problem numbers in the benchmark arguments and the result keys.
    static const std::vector<Problem> all = {robertson(), enzyme(), chain32()};
    return all;
}

// Ours runs the first three; CVODE all, so that its error range brackets ours.
const std::vector<double> kTolerances = {1e-4, 1e-6, 1e-8, 1e-9, 1e-10};

// Reference end states from CVODE at 1e-12.
const std::vector<double>& reference(int problem)
{
    // The reference run is costly and the same for both engines and all tolerances, so it is done
    // once per problem, on first request.
    static std::map<int, std::vector<double>> cache;
    auto it = cache.find(problem);
    if (it == cache.end()) {
        CvodePeer peer(problems()[static_cast<std::size_t>(problem)], 1e-12);
        SolverWork work;
        it = cache.emplace(problem, peer.run(work)).first;
    }
    return it->second;
}

// Largest error over species of every experiment's end state, relative to the reference
// with a floor of 1e-8 times that experiment's largest value.
double achievedError(int problem, const std::vector<double>& y)
{
    const std::vector<double>& ref = reference(problem);
    const std::size_t experiments =
        problems()[static_cast<std::size_t>(problem)].experiments.size();
    // Enzyme mixing has 12 reference values from 3 experiments, which makes 4 species.
    const std::size_t n = ref.size() / experiments;
    double worst = 0.0;
    for (std::size_t e = 0; e < experiments; ++e) {
        double biggest = 0.0;
        for (std::size_t s = 0; s < n; ++s)
            biggest = std::max(biggest, std::fabs(ref[e * n + s]));
        for (std::size_t s = 0; s < n; ++s) {
            const double r = ref[e * n + s];
            // The floor keeps species that have nearly vanished from dominating: with a reference
            // of 0 and a largest value of 1, an error of 1e-12 counts as 1e-4.
            worst = std::max(worst, std::fabs(y[e * n + s] - r) / (std::fabs(r) + 1e-8 * biggest));
        }
    }
    return worst;
}

struct Measured {
    double seconds = 0.0;  // per simulation
    double error = 0.0;
};
// (problem, engine 0 ours / 1 CVODE, tolerance index)
std::map<std::tuple<int, int, int>, Measured> results;

template <class Runner>
void measure(benchmark::State& state, int engine)
{
    // Shared by both engines: the runner type does the work, while the engine number only selects
    // the counters and the key of the stored result.
    const int problem = static_cast<int>(state.range(0));
    const int tolIndex = static_cast<int>(state.range(1));
    const double tol = kTolerances[static_cast<std::size_t>(tolIndex)];
    // Fills the cache before anything is timed; the returned value is not needed here.
    reference(problem);
    Runner runner(problems()[static_cast<std::size_t>(problem)], tol);
    SolverWork work;
    std::vector<double> y = runner.run(work);  // warm-up (our first run compiles)
    const double error = achievedError(problem, y);
    // A second run with fresh counters gives the work of a single simulation, without the warm-up.
    SolverWork perRun;
    runner.run(perRun);
    // The loop is timed here as well, because the summary needs the seconds as a number after the
    // benchmarks have finished.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SolverWork w;
        benchmark::DoNotOptimize(runner.run(w));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["steps"] = static_cast<double>(perRun.steps);
    // Our runner does not fill these fields, so showing them for it would print misleading zeros.
    if (engine == 1) {
        state.counters["rejected"] = static_cast<double>(perRun.rejected);
        state.counters["rhs"] = static_cast<double>(perRun.rhs);
        state.counters["jac"] = static_cast<double>(perRun.jacobians);
    }
    state.counters["error"] = error;
    char label[64];
    std::snprintf(label, sizeof label, "%s tol %g",
                  problems()[static_cast<std::size_t>(problem)].name.c_str(), tol);
    state.SetLabel(label);
    // Guards the division. The benchmark library may call this function several times while it
    // looks for an iteration count; the last call overwrites the earlier entries.
    if (state.iterations() > 0)
        results[{problem, engine, tolIndex}] = {seconds / static_cast<double>(state.iterations()),
                                                error};
}

// ---------------------------------------------------------------- sensitivities

// One-step problems at one level down: the integrator with forward sensitivities for every
// non-zero rate constant, against central finite differences (two extra runs per constant).
class SensitivityRunner {
public:
    // Compiles the system once and keeps the start concentrations and rates, so the timed calls
    // consist of integrations.
    SensitivityRunner(const Problem& problem, double tol)
        : model_(buildOurs(problem)), tol_(tol * problem.atolFactor), rtol_(tol)
    {
        const kinetics::System& system = model_.system;
        const int R = static_cast<int>(system.reactions.size());
        const int N = static_cast<int>(system.species.size());
        const int P = R + 5 + N;
        codeD_ = std::make_unique<kinetics::VMCodeD>(system, P, 1);
        codeH_ = std::make_unique<kinetics::VMCodeH>(system, P);
        // The rate constants take the first R places, by reaction number; the remaining ones stay
        // zero here.
        parameters_.assign(static_cast<std::size_t>(P), 0.0);
        for (int r = 0; r < R; ++r) {
            const Pair& pair = problem.pairs[static_cast<std::size_t>(r / 2)];
            parameters_[static_cast<std::size_t>(r)] = r % 2 == 0 ? pair.kf : pair.kr;
            // Zero constants are left out, since the scale of a sensitivity and the width of a
            // difference are both proportional to k. Robertson keeps 3 of its 6 reactions, chain32
            // 69 of 70.
            if (parameters_[static_cast<std::size_t>(r)] != 0.0)
                rates_.push_back(r);
        }
        // Only the first step of the first experiment is used, which is the whole problem for
        // Robertson and chain32.
        const Step& step = problem.experiments.at(0).at(0);
        endTime_ = step.duration;
        // Stored in the system's own species order, which the integrator works with. No
        // translation is needed, as the results are only compared with each other.
        c0_.assign(static_cast<std::size_t>(N), 0.0);
        for (const auto& [name, value] : step.added)
            c0_[static_cast<std::size_t>(
                std::find(system.species.begin(), system.species.end(), name) -
                system.species.begin())] = value;
    }

    std::size_t parameterCount() const { return rates_.size(); }

    // Concentrations and all their sensitivities in one integration; returns the columns.
    std::size_t withSensitivities(std::vector<double>* end = nullptr)
    {
        kinetics::SensitivityRun run;
        run.parameters.assign(rates_.begin(), rates_.end());
        // Starts at zero because the initial concentrations do not depend on the rate constants;
        // there is one value per constant and species.
        run.initial.assign(rates_.size() * c0_.size(), 0.0);
        // Sensitivity to k scales as 1/k.
        for (int r : rates_)
            run.scales.push_back(parameters_[static_cast<std::size_t>(r)]);
        kinetics::Integrator integrator(codeD_.get(), tol_, rtol_, codeH_.get());
        kinetics::Trace out;
        check(integrator.integrateD(c0_.data(), parameters_.data(), endTime_, out, 0.0, 0.0,
                                    nullptr, &run));
        // The last column holds the end values, grouped by constant: species s of constant i is at
        // i * n + s.
        if (end) {
            const kinetics::Trace& st = run.sensitivityTrace;
            for (std::size_t r = 0; r < st.rowCount(); ++r)
                end->push_back(st.getData(st.columnCount() - 1, r));
        }
        return out.columnCount();
    }

    // Largest difference between the forward sensitivities at the end and central
    // differences, relative to the largest |k dC/dk| of the same parameter.
    double agreement()
    {
        std::vector<double> forward;
        withSensitivities(&forward);
        const std::size_t n = c0_.size();
        double worst = 0.0;
        // A working copy in which one constant at a time is moved and then put back, so the others
        // keep their nominal values.
        std::vector<double> q = parameters_;
        for (std::size_t i = 0; i < rates_.size(); ++i) {
            const double k = parameters_[static_cast<std::size_t>(rates_[i])];
            std::vector<double> ends[2];
            for (int side = 0; side < 2; ++side) {
                // Side 0 lowers the constant and side 1 raises it: k = 0.04 becomes 0.039996 and
                // 0.040004.
                q[static_cast<std::size_t>(rates_[i])] = k * (1.0 + (side ? 1e-4 : -1e-4));
                ends[side] = endOf(q);
            }
            q[static_cast<std::size_t>(rates_[i])] = k;
            double biggest = 0.0;
            for (std::size_t s = 0; s < n; ++s)
                biggest = std::max(biggest, std::fabs(k * forward[i * n + s]));
            for (std::size_t s = 0; s < n; ++s) {
                // The denominator is the distance between the two runs, 8e-6 for k = 0.04.
                const double fd = (ends[1][s] - ends[0][s]) / (2e-4 * k);
                // Multiplying by k turns both values into changes per relative change of the
                // constant, the same scaling as in biggest.
                worst = std::max(worst, std::fabs(k * (forward[i * n + s] - fd)) / biggest);
            }
        }
        return worst;
    }

    // The same sensitivities by central differences.
    std::size_t byDifferences()
    {
        // The plain run supplies the concentrations that the forward method delivers too.
        // Robertson needs 1 + 2 * 3 = 7 integrations and chain32 139. Only columns are counted;
        // the quotients themselves are not formed here.
        std::size_t columns = once(parameters_);
        std::vector<double> q = parameters_;
        for (int r : rates_) {
            const double k = parameters_[static_cast<std::size_t>(r)];
            for (double sign : {-1.0, 1.0}) {
                q[static_cast<std::size_t>(r)] = k * (1.0 + sign * 1e-4);
                columns += once(q);
            }
            q[static_cast<std::size_t>(r)] = k;
        }
        return columns;
    }

private:
    static void check(kinetics::IntegrateResult result)
    {
        // Any result but Done throws, so an unfinished run enters neither a timing nor a
        // comparison.
        if (result != kinetics::IntegrateResult::Done)
            throw std::runtime_error("our integration did not finish");
    }

    std::size_t once(const std::vector<double>& parameters, std::vector<double>* end = nullptr)
    {
        // Uses the same compiled code and tolerances as the forward method, but passes no
        // sensitivity run, so only the concentrations are integrated.
        kinetics::Integrator integrator(codeD_.get(), tol_, rtol_, codeH_.get());
        kinetics::Trace out;
        check(integrator.integrateD(c0_.data(), parameters.data(), endTime_, out, 0.0, 0.0,
                                    nullptr, nullptr));
        if (end)
            for (std::size_t r = 0; r < out.rowCount(); ++r)
                end->push_back(out.getData(out.columnCount() - 1, r));
        return out.columnCount();
    }

    std::vector<double> endOf(const std::vector<double>& parameters)
    {
        std::vector<double> end;
        once(parameters, &end);
        return end;
    }

    OurModel model_;
    double tol_;
    double rtol_;
    // The integrators receive plain pointers to these two objects, which therefore have to live as
    // long as the runner.
    std::unique_ptr<kinetics::VMCodeD> codeD_;
    std::unique_ptr<kinetics::VMCodeH> codeH_;
    std::vector<double> parameters_;
    std::vector<std::int32_t> rates_;
    std::vector<double> c0_;
    double endTime_ = 0.0;
};

constexpr double kSensitivityTolerance = 1e-6;
// (problem, 0 forward sensitivities / 1 finite differences) -> seconds per evaluation
std::map<std::pair<int, int>, double> sensitivityResults;

void BM_Sensitivities(benchmark::State& state)
{
    const int problem = static_cast<int>(state.range(0));
    const int method = static_cast<int>(state.range(1));
    SensitivityRunner runner(problems()[static_cast<std::size_t>(problem)], kSensitivityTolerance);
    auto evaluate = [&] {
        return method == 0 ? runner.withSensitivities() : runner.byDifferences();
    };
    // The first call is untimed: it warms the code up and supplies the column count.
    const std::size_t columns = evaluate();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluate());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["parameters"] = static_cast<double>(runner.parameterCount());
    state.counters["columns"] = static_cast<double>(columns);
    // Done after the timed loop, because the check runs two further integrations per constant.
    if (method == 0)
        state.counters["vs_differences"] = runner.agreement();
    state.SetLabel(problems()[static_cast<std::size_t>(problem)].name +
                   (method == 0 ? " forward sensitivities" : " central differences"));
    if (state.iterations() > 0)
        sensitivityResults[{problem, method}] = seconds / static_cast<double>(state.iterations());
}

// The arguments are problem and method. Problems 0 and 2 have a single step each, as
// SensitivityRunner requires; enzyme mixing does not.
BENCHMARK(BM_Sensitivities)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

// The engine numbers must match the keys that cvodeTimeAt and printSummary look up: 0 for ours, 1
// for CVODE.
void BM_Ours(benchmark::State& state) { measure<OurRunner>(state, 0); }
void BM_Cvode(benchmark::State& state) { measure<CvodePeer>(state, 1); }

void ourArgs(benchmark::internal::Benchmark* b)
{
    // The indices select the first three tolerances, 1e-4, 1e-6 and 1e-8, which are also the rows
    // of the summary.
    for (int p = 0; p < 3; ++p)
        for (int t = 0; t < 3; ++t)
            b->Args({p, t});
}

void cvodeArgs(benchmark::internal::Benchmark* b)
{
    for (int p = 0; p < 3; ++p)
        for (int t = 0; t < static_cast<int>(kTolerances.size()); ++t)
            b->Args({p, t});
}

BENCHMARK(BM_Ours)->Apply(ourArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cvode)->Apply(cvodeArgs)->Unit(benchmark::kMicrosecond);

// CVODE's time at the given error, interpolated (or extrapolated) in log-log between the
// two of its measurements whose errors bracket it most closely.
double cvodeTimeAt(int problem, double error, bool& extrapolated)
{
    // Points with an error of zero are left out because their logarithm does not exist; tolerances
    // that were not run are simply missing.
    std::vector<Measured> points;
    for (int t = 0; t < static_cast<int>(kTolerances.size()); ++t) {
        const auto it = results.find({problem, 1, t});
        if (it != results.end() && it->second.error > 0.0)
            points.push_back(it->second);
    }
    if (points.empty())
        return NAN;
    // A single point gives no slope, so its time is returned unchanged and the flag keeps the
    // caller's value.
    if (points.size() == 1)
        return points[0].seconds;
    // Sorted by achieved error, not by tolerance, since a tighter tolerance need not give a
    // smaller error.
    std::sort(points.begin(), points.end(),
              [](const Measured& a, const Measured& b) { return a.error < b.error; });
    extrapolated = error < points.front().error || error > points.back().error;
    std::size_t i = 0;
    // Stops at the last pair at the latest, so i + 1 stays valid. With errors 1e-9, 1e-7 and 1e-5
    // and a target of 1e-6, it ends on the last two.
    while (i + 2 < points.size() && error > points[i + 1].error)
        ++i;
    const Measured& a = points[i];
    const Measured& b = points[i + 1];
    // Equal errors would make the denominator below zero.
    if (a.error == b.error)
        return std::min(a.seconds, b.seconds);
    // A target of 1e-6 between 1e-7 and 1e-5 gives f = 0.5; times of 400 and 100 us then give
    // their geometric mean, 200 us.
    const double f =
        (std::log(error) - std::log(a.error)) / (std::log(b.error) - std::log(a.error));
    return std::exp(std::log(a.seconds) + f * (std::log(b.seconds) - std::log(a.seconds)));
}

void printSummary()
{
    std::printf("\nSummary: ours vs CVODE at comparable achieved error\n");
    std::printf("(cvode us @err: CVODE's time at our achieved error, log-log interpolated over its "
                "tolerances 1e-4..1e-10; * = extrapolated)\n");
    const benchtable::Table table({-14, -6, 12, 12, 12, 12, 14, 10});
    table.row({"problem", "tol", "our us", "our error", "cvode us", "cvode error", "cvode us @err", "ours/cvode"});
    for (int p = 0; p < 3; ++p)
        for (int t = 0; t < 3; ++t) {
            const auto ours = results.find({p, 0, t});
            const auto cv = results.find({p, 1, t});
            // A filter can leave out one of the two engines, and a row needs both.
            if (ours == results.end() || cv == results.end())
                continue;
            // Reset for each row, because cvodeTimeAt does not set it on its early returns.
            bool extrapolated = false;
            const double atErr = cvodeTimeAt(p, ours->second.error, extrapolated);
            // A last column below 1 means that ours is faster at the same achieved error.
            table.row({problems()[static_cast<std::size_t>(p)].name, {kTolerances[static_cast<std::size_t>(t)], "%.0e"},
                       {ours->second.seconds * 1e6, "%.2f"}, {ours->second.error, "%.2e"},
                       {cv->second.seconds * 1e6, "%.2f"}, {cv->second.error, "%.2e"},
                       benchtable::format("%.2f%s", atErr * 1e6, extrapolated ? "*" : " "),
                       {ours->second.seconds / atErr, "%.2f"}});
        }
    std::printf("\nForward sensitivities for every non-zero rate constant vs central differences "
                "(tol %g, integrator level)\n", kSensitivityTolerance);
    const benchtable::Table sensitivities({-14, 16, 16, 10});
    sensitivities.row({"problem", "sensitivities us", "differences us", "ratio"});
    // The same two problems that BM_Sensitivities is registered for.
    for (int p : {0, 2}) {
        const auto a = sensitivityResults.find({p, 0});
        const auto b = sensitivityResults.find({p, 1});
        if (a == sensitivityResults.end() || b == sensitivityResults.end())
            continue;
        // A ratio below 1 means that the forward method costs less than the differences.
        sensitivities.row({problems()[static_cast<std::size_t>(p)].name, {a->second * 1e6, "%.2f"},
                           {b->second * 1e6, "%.2f"}, {a->second / b->second, "%.2f"}});
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The summary reads the result maps that the benchmarks fill, so it can only follow the run.
    runner.run();
    printSummary();
    return 0;
}
