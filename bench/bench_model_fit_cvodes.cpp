// The model fit of bench_model_fit against a compiled peer: the same problem
// and data fitted by MINPACK's lmder, its residuals from CVODES (BDF, dense,
// analytic Jacobian) and its Jacobian from CVODES's forward sensitivities, the
// rate constants fitted as log k (lmder has no bounds). Modern and Fast at the
// shipped settings, from the usual start (a factor of two off) and from one ten
// times off, at 3 x 200 points; from the usual start also at 3 x 2 000 and
// 3 x 20 000 points for the growth with the point count. All on one thread,
// side by side in one run. Every fit's constants are evaluated again with the
// integration at 1e-12; the lowest of these SSEs is the minimum each fit is
// held to. The floor is the peer's sensitivity solve of all three experiments
// at rtol 1e-5 (the accuracy the fit needs) times the fewest Jacobians any fit
// from the usual start took.
// Goals: Modern at least 2.5x the peer from the usual start and within 1.3x of
// the floor, at the minimum (SSE within 1e-10 relative); at 3 x 20 000 points
// Fast at least 3x Modern, its cost per point and evaluation no more than the
// peer's, and its growth exponent from 2 000 to 20 000 points at most 0.6;
// Fast's closing check with the standard simulator under 20 % of the Fast fit. Without libcminpack-dev the peer's fits are reported missing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#if PELLAN_HAVE_CMINPACK
#include <cminpack.h>
#endif

#include "enzyme_fit_problem.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/driver/run_fit.h"
#include "support/bench_runner.h"
#include "support/bench_table.h"
#include "support/python_peer.h"

namespace {

using enzymefit::kExperiments;
using enzymefit::kRateNames;
using enzymefit::kS0;
using enzymefit::kTolerance;

constexpr int kSpecies = 4;  // E, S, ES, P
constexpr int kRates = 4;
// Species by reaction: E + S -> ES, ES -> E + S, ES -> E + P, E + P -> ES.
constexpr double kStoichiometry[kSpecies][kRates] = {
    {-1, 1, 1, -1}, {-1, 1, 0, 0}, {1, -1, -1, 1}, {0, 0, 1, -1}};
const std::vector<double> kFarStart = {20.0, 0.1, 15.0, 0.03};
constexpr double kFloorTolerance = 1e-5;

// ---- The peer's model: rates, Jacobian and sensitivity right-hand side ----

struct Rates {
    double v[kRates];
    double dv[kRates][kSpecies] = {};
};

Rates rates(const double* k, const double* y)
{
    Rates r;
    r.v[0] = k[0] * y[0] * y[1];
    r.v[1] = k[1] * y[2];
    r.v[2] = k[2] * y[2];
    r.v[3] = k[3] * y[0] * y[3];
    r.dv[0][0] = k[0] * y[1];
    r.dv[0][1] = k[0] * y[0];
    r.dv[1][2] = k[1];
    r.dv[2][2] = k[2];
    r.dv[3][0] = k[3] * y[3];
    r.dv[3][3] = k[3] * y[0];
    return r;
}

int peerRhs(sunrealtype, N_Vector y, N_Vector ydot, void* user)
{
    const Rates r = rates(static_cast<const double*>(user), N_VGetArrayPointer(y));
    double* f = N_VGetArrayPointer(ydot);
    for (int i = 0; i < kSpecies; ++i) {
        f[i] = 0.0;
        for (int j = 0; j < kRates; ++j) f[i] += kStoichiometry[i][j] * r.v[j];
    }
    return 0;
}

int peerJacobian(sunrealtype, N_Vector y, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector, N_Vector)
{
    const Rates r = rates(static_cast<const double*>(user), N_VGetArrayPointer(y));
    for (int i = 0; i < kSpecies; ++i)
        for (int c = 0; c < kSpecies; ++c) {
            double d = 0.0;
            for (int j = 0; j < kRates; ++j) d += kStoichiometry[i][j] * r.dv[j][c];
            SM_ELEMENT_D(J, i, c) = d;
        }
    return 0;
}

// d/dt (dy/d ln k_s) = J dy/d ln k_s + N[:, s] v_s.
int peerSensitivity(int, sunrealtype, N_Vector y, N_Vector, int s, N_Vector yS, N_Vector ySdot, void* user, N_Vector,
                    N_Vector)
{
    const Rates r = rates(static_cast<const double*>(user), N_VGetArrayPointer(y));
    const double* sy = N_VGetArrayPointer(yS);
    double* out = N_VGetArrayPointer(ySdot);
    double dv[kRates];
    for (int j = 0; j < kRates; ++j) {
        dv[j] = 0.0;
        for (int c = 0; c < kSpecies; ++c) dv[j] += r.dv[j][c] * sy[c];
    }
    for (int i = 0; i < kSpecies; ++i) {
        out[i] = kStoichiometry[i][s] * r.v[s];
        for (int j = 0; j < kRates; ++j) out[i] += kStoichiometry[i][j] * dv[j];
    }
    return 0;
}

// A failed trial integration is an expected outcome of a far step.
void silent(int, const char*, const char*, char*, void*) {}

// One experiment's CVODES integrator, with or without the four sensitivities.
class PeerIntegrator {
public:
    PeerIntegrator(SUNContext ctx, bool sensitivities) : sensitivities_(sensitivities)
    {
        y_ = N_VNew_Serial(kSpecies, ctx);
        N_VConst(0.0, y_);
        A_ = SUNDenseMatrix(kSpecies, kSpecies, ctx);
        solver_ = SUNLinSol_Dense(y_, A_, ctx);
        mem_ = CVodeCreate(CV_BDF, ctx);
        CVodeInit(mem_, peerRhs, 0.0, y_);
        CVodeSetUserData(mem_, k_);
        CVodeSetLinearSolver(mem_, solver_, A_);
        CVodeSetJacFn(mem_, peerJacobian);
        CVodeSetMaxNumSteps(mem_, 100000);
        CVodeSetErrHandlerFn(mem_, silent, nullptr);
        if (sensitivities_) {
            yS_ = N_VCloneVectorArray(kRates, y_);
            for (int s = 0; s < kRates; ++s) N_VConst(0.0, yS_[s]);
            CVodeSensInit1(mem_, kRates, CV_STAGGERED, peerSensitivity, yS_);
        }
    }
    ~PeerIntegrator()
    {
        CVodeFree(&mem_);
        if (yS_) N_VDestroyVectorArray(yS_, kRates);
        SUNLinSolFree(solver_);
        SUNMatDestroy(A_);
        N_VDestroy(y_);
    }
    PeerIntegrator(const PeerIntegrator&) = delete;
    PeerIntegrator& operator=(const PeerIntegrator&) = delete;

    // P at each time (and dP/d ln k in sens[s][j]); false when CVODES fails.
    bool run(const double* k, double s0, double rtol, const std::vector<double>& times, double* p,
             std::vector<std::vector<double>>* sens)
    {
        for (int i = 0; i < kRates; ++i) k_[i] = k[i];
        double* y = N_VGetArrayPointer(y_);
        y[0] = 1.0;
        y[1] = s0;
        y[2] = y[3] = 0.0;
        if (CVodeReInit(mem_, 0.0, y_) != CV_SUCCESS) return false;
        CVodeSStolerances(mem_, rtol, rtol * 1e-2);
        if (sensitivities_) {
            for (int s = 0; s < kRates; ++s) N_VConst(0.0, yS_[s]);
            if (CVodeSensReInit(mem_, CV_STAGGERED, yS_) != CV_SUCCESS) return false;
            CVodeSensEEtolerances(mem_);
            CVodeSetSensErrCon(mem_, SUNFALSE);
        }
        CVodeSetStopTime(mem_, times.back());
        for (std::size_t j = 0; j < times.size(); ++j) {
            sunrealtype t = 0.0;
            if (times[j] > 0.0 && CVode(mem_, times[j], y_, &t, CV_NORMAL) < 0) return false;
            p[j] = y[3];
            if (!sensitivities_) continue;
            if (times[j] > 0.0 && CVodeGetSens(mem_, &t, yS_) < 0) return false;
            for (int s = 0; s < kRates; ++s) (*sens)[static_cast<std::size_t>(s)][j] = N_VGetArrayPointer(yS_[s])[3];
        }
        return true;
    }

private:
    bool sensitivities_;
    double k_[kRates] = {};
    N_Vector y_ = nullptr;
    N_Vector* yS_ = nullptr;
    SUNMatrix A_ = nullptr;
    SUNLinearSolver solver_ = nullptr;
    void* mem_ = nullptr;
};

// The peer's least-squares problem: the measured P of the three experiments
// (read from the same CSV files) against the integrations at k = exp(x).
class PeerProblem {
public:
    PeerProblem(const std::string& folder, int points)
    {
        SUNContext_Create(nullptr, &ctx_);
        for (int e = 0; e < kExperiments; ++e) {
            std::ifstream in(enzymefit::Problem::fileName(folder, e));
            std::string line;
            std::getline(in, line);
            Trace trace;
            while (std::getline(in, line)) {
                std::istringstream s(line);
                double t = 0.0, p = 0.0;
                char comma = 0;
                if (s >> t >> comma >> p) {
                    trace.times.push_back(t);
                    trace.measured.push_back(p);
                }
            }
            ok_ = ok_ && static_cast<int>(trace.times.size()) == points;
            traces_.push_back(std::move(trace));
            plain_.push_back(std::make_unique<PeerIntegrator>(ctx_, false));
            sensitive_.push_back(std::make_unique<PeerIntegrator>(ctx_, true));
        }
        points_ = points;
    }
    ~PeerProblem()
    {
        plain_.clear();
        sensitive_.clear();
        SUNContext_Free(&ctx_);
    }

    bool ok() const { return ok_; }
    int residualCount() const { return kExperiments * points_; }

    // Residuals (simulated minus measured) at ln k = x; with `jacobian`, the
    // column-major m x 4 Jacobian instead (from the sensitivity solve).
    bool evaluate(const double* x, double rtol, double* residuals, double* jacobian)
    {
        double k[kRates];
        for (int i = 0; i < kRates; ++i) k[i] = std::exp(x[i]);
        std::vector<double> p(static_cast<std::size_t>(points_));
        std::vector<std::vector<double>> sens(kRates, std::vector<double>(static_cast<std::size_t>(points_)));
        for (int e = 0; e < kExperiments; ++e) {
            const Trace& trace = traces_[static_cast<std::size_t>(e)];
            const std::size_t base = static_cast<std::size_t>(e) * static_cast<std::size_t>(points_);
            PeerIntegrator& integrator =
                jacobian != nullptr ? *sensitive_[static_cast<std::size_t>(e)] : *plain_[static_cast<std::size_t>(e)];
            if (!integrator.run(k, kS0[e], rtol, trace.times, p.data(), jacobian != nullptr ? &sens : nullptr))
                return false;
            for (std::size_t j = 0; j < p.size(); ++j) {
                if (jacobian == nullptr) {
                    residuals[base + j] = p[j] - trace.measured[j];
                    continue;
                }
                for (int s = 0; s < kRates; ++s)
                    jacobian[static_cast<std::size_t>(s) * static_cast<std::size_t>(residualCount()) + base + j] =
                        sens[static_cast<std::size_t>(s)][j];
            }
        }
        return true;
    }

private:
    struct Trace {
        std::vector<double> times;
        std::vector<double> measured;
    };
    SUNContext ctx_ = nullptr;
    std::vector<Trace> traces_;
    std::vector<std::unique_ptr<PeerIntegrator>> plain_;
    std::vector<std::unique_ptr<PeerIntegrator>> sensitive_;
    int points_ = 0;
    bool ok_ = true;
};

struct PeerFit {
    int info = 0;
    int nfev = 0;
    int njev = 0;
    std::vector<double> k;
};

#if PELLAN_HAVE_CMINPACK
int lmderCallback(void* user, int, int, const double* x, double* fvec, double* fjac, int, int iflag)
{
    PeerProblem& problem = *static_cast<PeerProblem*>(user);
    if (iflag == 2) return problem.evaluate(x, kTolerance, nullptr, fjac) ? 0 : -1;
    // A trial point CVODES cannot integrate (rates far too stiff) counts as a
    // step that made things worse, so lmder shortens its step instead of stopping.
    if (!problem.evaluate(x, kTolerance, fvec, nullptr)) std::fill(fvec, fvec + problem.residualCount(), 1e10);
    return 0;
}

PeerFit peerFit(PeerProblem& problem, const std::vector<double>& start)
{
    const int m = problem.residualCount();
    std::vector<double> x(kRates), fvec(static_cast<std::size_t>(m)), fjac(static_cast<std::size_t>(m) * kRates);
    for (int i = 0; i < kRates; ++i) x[static_cast<std::size_t>(i)] = std::log(start[static_cast<std::size_t>(i)]);
    std::vector<double> diag(kRates), qtf(kRates), wa1(kRates), wa2(kRates), wa3(kRates), wa4(static_cast<std::size_t>(m));
    std::vector<int> ipvt(kRates);
    PeerFit fit;
    fit.info = lmder(lmderCallback, &problem, m, kRates, x.data(), fvec.data(), fjac.data(), m, 1e-10, 1e-10, 0.0,
                     1000, diag.data(), 1, 100.0, 0, &fit.nfev, &fit.njev, ipvt.data(), qtf.data(), wa1.data(),
                     wa2.data(), wa3.data(), wa4.data());
    for (double v : x) fit.k.push_back(std::exp(v));
    return fit;
}
constexpr const char* kPeerMissing = "";
#else
PeerFit peerFit(PeerProblem&, const std::vector<double>&) { return {}; }
constexpr const char* kPeerMissing = "missing (libcminpack-dev not installed)";
#endif

// ---- The runs ----

struct Size {
    int points;
    int iterations;
    bool farStart;  // also fitted from the start ten times off
};
const Size kSizes[] = {{200, 5, true}, {2000, 3, false}, {20000, 2, false}};

struct Case {
    std::unique_ptr<benchpeer::PeerFolder> folder;
    std::unique_ptr<enzymefit::Problem> problem;
    std::unique_ptr<PeerProblem> peer;
};

struct Outcome {
    int iterations = 0;
    double ms = NAN;
    int fev = 0;
    int jev = 0;
    std::vector<double> k;
    double checkMs = NAN;
    std::string stop;
    std::optional<fitting::FitResults::FastReport> fast;
};

std::map<int, Case> gCases;
std::map<std::string, Outcome> gOutcomes;

std::string runName(int points, bool far, const char* fitter)
{
    return "BM_Fit/" + std::to_string(points) + (far ? "/far/" : "/usual/") + fitter;
}

void BM_Ours(benchmark::State& state, int points, bool far, int solver)
{
    enzymefit::Problem& problem = *gCases.at(points).problem;
    problem.setRates(far ? kFarStart : enzymefit::kStart);
    const fitting::FitConfig config = enzymefit::configFor(solver);
    fitting::FitResults last;
    for (auto _ : state) {
        last = fitting::runFit(config, problem.system, std::nullopt, fitting::FitRunContext{});
        benchmark::DoNotOptimize(&last);
        benchmark::ClobberMemory();
    }
    problem.setRates(enzymefit::kStart);
    Outcome& o = gOutcomes[runName(points, far, solver == 1 ? "Modern" : "Fast")];
    o.fev = last.funcEvals;
    o.jev = last.jacEvals;
    for (const char* name : kRateNames)
        if (const auto* p = last.parameterByName(name)) o.k.push_back(p->value);
    if (last.fastReport) o.checkMs = last.fastReport->checkSeconds * 1000.0;
    o.stop = fitting::FitResults::stopReasonString(last.stopReason);
    o.fast = last.fastReport;
}

void BM_Peer(benchmark::State& state, int points, bool far)
{
    PeerFit last;
    for (auto _ : state) {
        last = peerFit(*gCases.at(points).peer, far ? kFarStart : enzymefit::kStart);
        benchmark::DoNotOptimize(&last);
    }
    Outcome& o = gOutcomes[runName(points, far, "peer")];
    o.fev = last.nfev;
    o.jev = last.njev;
    o.k = last.k;
    o.stop = "info " + std::to_string(last.info);
}

void BM_FloorSolve(benchmark::State& state)
{
    PeerProblem& peer = *gCases.at(200).peer;
    std::vector<double> x(kRates), jacobian(static_cast<std::size_t>(peer.residualCount()) * kRates);
    for (int i = 0; i < kRates; ++i) x[static_cast<std::size_t>(i)] = std::log(enzymefit::kTruth[static_cast<std::size_t>(i)]);
    for (auto _ : state) {
        if (!peer.evaluate(x.data(), kFloorTolerance, nullptr, jacobian.data())) state.SkipWithError("CVODES failed");
        benchmark::DoNotOptimize(jacobian.data());
    }
}

double growth(double small, double large) { return std::log10(large / small); }

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    for (const Size& size : kSizes) {
        Case c;
        c.folder = std::make_unique<benchpeer::PeerFolder>("model-fit-cvodes");
        c.problem = std::make_unique<enzymefit::Problem>(size.points);
        if (!c.folder->ok()) {
            std::printf("data: no temporary folder\n");
            return 1;
        }
        for (int e = 0; e < kExperiments; ++e) c.folder->file("exp" + std::to_string(e) + ".csv");
        c.problem->writeData(c.folder->path());
        if (!c.problem->readData(c.folder->path())) {
            std::printf("data: %s\n", c.problem->error.c_str());
            return 1;
        }
        c.peer = std::make_unique<PeerProblem>(c.folder->path(), size.points);
        if (!c.peer->ok()) {
            std::printf("peer data: wrong point count\n");
            return 1;
        }
        gCases.emplace(size.points, std::move(c));
    }

    for (const Size& size : kSizes)
        for (const bool far : {false, true}) {
            if (far && !size.farStart) continue;
            auto add = [&](const char* fitter, auto&& fn) {
                gOutcomes[runName(size.points, far, fitter)].iterations = size.iterations;
                benchmark::RegisterBenchmark(runName(size.points, far, fitter).c_str(), fn)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(size.iterations);
            };
            add("Modern", [=](benchmark::State& s) { BM_Ours(s, size.points, far, 1); });
            add("Fast", [=](benchmark::State& s) { BM_Ours(s, size.points, far, 2); });
            if (*kPeerMissing == '\0') add("peer", [=](benchmark::State& s) { BM_Peer(s, size.points, far); });
        }
    benchmark::RegisterBenchmark("BM_FloorSolve/200", BM_FloorSolve)->Unit(benchmark::kMillisecond)->Iterations(20);
    const RecordingReporter& reporter = runner.run();

    // Each fit's constants at an accurate integration; per point count the
    // lowest is the minimum.
    std::map<int, double> minimum;
    std::map<std::string, double> accurate;
    for (auto& [name, o] : gOutcomes) {
        o.ms = reporter.micros(name + "/iterations:" + std::to_string(o.iterations)) / 1000.0;
        const int points = std::stoi(name.substr(name.find('/') + 1));
        if (o.k.size() != kRates) continue;
        const double sse = gCases.at(points).problem->accurateSse(o.k);
        accurate[name] = sse;
        if (const auto it = minimum.find(points); it == minimum.end() || sse < it->second) minimum[points] = sse;
    }
    const double floorSolveMs = reporter.micros("BM_FloorSolve/200/iterations:20") / 1000.0;
    int fewestJacobians = 0;
    for (const char* fitter : {"Modern", "Fast", "peer"})
        if (const auto it = gOutcomes.find(runName(200, false, fitter)); it != gOutcomes.end() && it->second.jev > 0)
            if (fewestJacobians == 0 || it->second.jev < fewestJacobians) fewestJacobians = it->second.jev;
    const double floorMs = floorSolveMs * fewestJacobians;

    std::printf("\nModel fit, E + S = ES = E + P, %d experiments, rtol %g, one thread; peer: CVODES (BDF, dense, "
                "analytic Jacobian, forward sensitivities) + MINPACK lmder on log k\n",
                kExperiments, kTolerance);
    if (*kPeerMissing != '\0') std::printf("peer fits: %s\n", kPeerMissing);
    const benchtable::Table table({7, -6, -7, 9, 5, 5, 10, 10, 10, -12});
    table.row({"points", "start", "fitter", "ms/fit", "fev", "jev", "excess", "peer/this", "us/pt.ev", "stop"});
    auto outcome = [&](int points, bool far, const char* fitter) -> const Outcome* {
        const auto it = gOutcomes.find(runName(points, far, fitter));
        return it == gOutcomes.end() ? nullptr : &it->second;
    };
    for (const Size& size : kSizes)
        for (const bool far : {false, true}) {
            if (far && !size.farStart) continue;
            const Outcome* peer = outcome(size.points, far, "peer");
            for (const char* fitter : {"Modern", "Fast", "peer"}) {
                const Outcome* o = outcome(size.points, far, fitter);
                if (o == nullptr) continue;
                const std::string name = runName(size.points, far, fitter);
                const double excess = accurate.count(name) != 0U
                                          ? (accurate[name] - minimum[size.points]) / minimum[size.points]
                                          : NAN;
                const double perPoint =
                    o->ms * 1000.0 / (static_cast<double>(kExperiments) * size.points * (o->fev + o->jev));
                table.row({size.points, far ? "far" : "usual", fitter, {o->ms, "%.2f"}, o->fev, o->jev,
                           {excess, "%.2e"}, {peer != nullptr ? peer->ms / o->ms : NAN, "%.2f"}, {perPoint, "%.3f"},
                           o->stop});
            }
        }
    std::printf("\nFast's accuracy control: native accuracy per experiment, native against standard SSE, "
                "parameter shift (SE^2) at the check, the check's time, refined with Modern\n");
    const benchtable::Table report({7, -6, 28, 10, 10, 9, -7});
    report.row({"points", "start", "accuracies", "SSE diff", "shift", "check ms", "refined"});
    for (const auto& [name, o] : gOutcomes) {
        if (!o.fast) continue;
        std::string accuracies;
        for (double a : o.fast->accuracies) accuracies += benchtable::format(" %.2g", a);
        report.row({name.substr(name.find('/') + 1, name.find('/', name.find('/') + 1) - name.find('/') - 1),
                    name.find("/far/") != std::string::npos ? "far" : "usual", accuracies,
                    {o.fast->chi2RelativeDifference, "%.2e"}, {o.fast->parameterOffset, "%.2e"},
                    {o.checkMs, "%.2f"}, o.fast->refined ? "yes" : "no"});
    }
    std::printf("\nfloor: sensitivity solve at rtol %g %.3f ms x %d Jacobians = %.2f ms\n", kFloorTolerance,
                floorSolveMs, fewestJacobians, floorMs);

    auto ms = [&](int points, bool far, const char* fitter) {
        const Outcome* o = outcome(points, far, fitter);
        return o == nullptr ? NAN : o->ms;
    };
    auto excessOf = [&](int points, const char* fitter) {
        const std::string name = runName(points, false, fitter);
        return accurate.count(name) != 0U ? (accurate[name] - minimum[points]) / minimum[points] : NAN;
    };
    const double modernRatio = ms(200, false, "peer") / ms(200, false, "Modern");
    const double floorRatio = ms(200, false, "Modern") / floorMs;
    const double fastOverModern = ms(20000, false, "Modern") / ms(20000, false, "Fast");
    auto perPoint = [&](const char* fitter) {
        const Outcome* o = outcome(20000, false, fitter);
        return o == nullptr ? NAN : o->ms * 1000.0 / (kExperiments * 20000.0 * (o->fev + o->jev));
    };
    const double fastGrowth = growth(ms(2000, false, "Fast"), ms(20000, false, "Fast"));
    const Outcome* fast = outcome(200, false, "Fast");
    const double checkShare = fast != nullptr ? fast->checkMs / fast->ms : NAN;
    std::printf("growth exponent 2 000 -> 20 000 points: Modern %.2f, Fast %.2f, peer %.2f\n",
                growth(ms(2000, false, "Modern"), ms(20000, false, "Modern")), fastGrowth,
                growth(ms(2000, false, "peer"), ms(20000, false, "peer")));
    std::printf("Fast's closing check at 200 points: %.2f ms, %.0f %% of the Fast fit\n",
                fast != nullptr ? fast->checkMs : NAN, checkShare * 100.0);

    std::printf("\nGoals\n");
    std::printf("Modern >= 2.5x the peer, usual start, 200 points: %.2fx: %s\n", modernRatio,
                benchtable::verdict(modernRatio, modernRatio >= 2.5, "peer missing"));
    std::printf("Modern within 1.3x of the floor: %.2fx: %s\n", floorRatio,
                benchtable::verdict(floorRatio, floorRatio <= 1.3));
    std::printf("Modern at the minimum (1e-10 relative): %.2e: %s\n", excessOf(200, "Modern"),
                benchtable::verdict(excessOf(200, "Modern"), excessOf(200, "Modern") <= 1e-10));
    std::printf("Fast >= 3x Modern at 20 000 points: %.2fx: %s\n", fastOverModern,
                benchtable::verdict(fastOverModern, fastOverModern >= 3.0));
    std::printf("Fast's cost per point and evaluation <= the peer's at 20 000 points: %.3f us vs %.3f us: %s\n",
                perPoint("Fast"), perPoint("peer"),
                benchtable::verdict(perPoint("peer"), perPoint("Fast") <= perPoint("peer"), "peer missing"));
    std::printf("Fast's growth exponent <= 0.6: %.2f: %s\n", fastGrowth,
                benchtable::verdict(fastGrowth, fastGrowth <= 0.6));
    std::printf("Fast's closing check < 20 %% of the Fast fit: %.0f %%: %s\n", checkShare * 100.0,
                benchtable::verdict(checkShare, checkShare < 0.2));
    return 0;
}
