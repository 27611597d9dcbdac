// The model fit of bench_model_fit against a compiled peer: the same problems
// and data fitted by MINPACK's lmder, its residuals from CVODES (BDF, dense,
// analytic Jacobian) and its Jacobian from CVODES's forward sensitivities, the
// rate constants fitted as log k (lmder has no bounds), at ftol = xtol 1e-10
// ("peer") and 1e-8 ("peer-8", near MINPACK's own default). Two problems, each
// with its own table: the first of the fit benchmarks and a second one with a
// small k-2 and slower traces (enzyme_fit_problem.h). Modern and Fast at the
// shipped settings (rate constants bounded below by 0), from the usual start
// and from one ten times off, at 3 x 200 points; from the usual start also at
// 3 x 2 000 and 3 x 20 000 points for the growth with the point count. All on
// one thread, in rounds: each round runs Modern, Fast, peer and peer-8 one
// after the other, so that a change of the machine's load reaches them alike;
// times are medians over the rounds and the ratios medians of the ratios per
// round. Every fit's constants are evaluated again with the integration at
// 1e-12; the lowest of these SSEs is the minimum each fit is held to. The floor
// is the peer's sensitivity solve of all three experiments at rtol 1e-5 (the
// accuracy the fit needs, timed in each round at 200 points from the usual
// start) times the fewest Jacobians any fit from there took.
// Goals, on each problem: Modern at least 2.5x the peer from the usual start
// and within 1.3x of the floor, at the minimum (SSE within 1e-10 relative); at
// 3 x 20 000 points Fast at least 3x Modern, its cost per point and evaluation
// no more than the peer's, and its growth exponent from 2 000 to 20 000 points
// at most 0.4; Fast's closing check with the standard simulator under 20 % of
// the Fast fit. Without libcminpack-dev the peer's fits are reported missing.
// PELLAN_FIT_ONLY=Fast (labels, comma-separated) runs only those fitters.
// PELLAN_FIT_ROUNDS=<n> runs n rounds at every size (a profile of the fits).
// PELLAN_FIT_TRACE=1 prints, after the tables, Modern's and lmder's iteration
// from the usual start at 200 points on each problem side by side: Modern's
// LM_STEP and LM_TRIAL lines, and lmder's trials read back from its calls.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <Eigen/Dense>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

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
using enzymefit::kTolerance;

constexpr int kSpecies = 4;  // E, S, ES, P
constexpr int kRates = 4;
// Species by reaction: E + S -> ES, ES -> E + S, ES -> E + P, E + P -> ES.
constexpr double kStoichiometry[kSpecies][kRates] = {
    {-1, 1, 1, -1}, {-1, 1, 0, 0}, {1, -1, -1, 1}, {0, 0, 1, -1}};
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
    bool run(const double* k, double e0, double s0, double rtol, const std::vector<double>& times, double* p,
             std::vector<std::vector<double>>* sens)
    {
        for (int i = 0; i < kRates; ++i) k_[i] = k[i];
        double* y = N_VGetArrayPointer(y_);
        y[0] = e0;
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
    // One call of the peer's problem, as the iteration trace shows it.
    struct Call {
        bool jacobian = false;
        std::vector<double> x;
        std::vector<double> values;  // residuals, or the column-major Jacobian
        bool ok = true;
    };

    PeerProblem(const std::string& folder, int points, const enzymefit::Setup& setup) : setup_(setup)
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
        const bool ok = integrate(x, rtol, residuals, jacobian);
        if (calls_ != nullptr) {
            Call call{jacobian != nullptr, std::vector<double>(x, x + kRates), {}, ok};
            const double* values = jacobian != nullptr ? jacobian : residuals;
            const std::size_t count = static_cast<std::size_t>(residualCount()) * (jacobian != nullptr ? kRates : 1);
            if (ok) call.values.assign(values, values + count);
            calls_->push_back(std::move(call));
        }
        return ok;
    }

    // Every evaluation from now on is recorded into `calls` (none when null).
    void record(std::vector<Call>* calls) { calls_ = calls; }

private:
    bool integrate(const double* x, double rtol, double* residuals, double* jacobian)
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
            if (!integrator.run(k, setup_.e0, setup_.s0[e], rtol, trace.times, p.data(),
                                jacobian != nullptr ? &sens : nullptr))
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

    struct Trace {
        std::vector<double> times;
        std::vector<double> measured;
    };
    const enzymefit::Setup& setup_;
    std::vector<Call>* calls_ = nullptr;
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

// lmder from `start` with ftol = xtol = `tolerance` (MINPACK's own default is 1.49e-8).
PeerFit peerFit(PeerProblem& problem, const std::vector<double>& start, double tolerance)
{
    const int m = problem.residualCount();
    std::vector<double> x(kRates), fvec(static_cast<std::size_t>(m)), fjac(static_cast<std::size_t>(m) * kRates);
    for (int i = 0; i < kRates; ++i) x[static_cast<std::size_t>(i)] = std::log(start[static_cast<std::size_t>(i)]);
    std::vector<double> diag(kRates), qtf(kRates), wa1(kRates), wa2(kRates), wa3(kRates), wa4(static_cast<std::size_t>(m));
    std::vector<int> ipvt(kRates);
    PeerFit fit;
    fit.info = lmder(lmderCallback, &problem, m, kRates, x.data(), fvec.data(), fjac.data(), m, tolerance, tolerance, 0.0,
                     1000, diag.data(), 1, 100.0, 0, &fit.nfev, &fit.njev, ipvt.data(), qtf.data(), wa1.data(),
                     wa2.data(), wa3.data(), wa4.data());
    for (double v : x) fit.k.push_back(std::exp(v));
    return fit;
}
constexpr const char* kPeerMissing = "";
#else
PeerFit peerFit(PeerProblem&, const std::vector<double>&, double) { return {}; }
constexpr const char* kPeerMissing = "missing (libcminpack-dev not installed)";
#endif

// ---- The runs ----

struct Size {
    int points;
    int rounds;
    bool farStart;  // also fitted from the start ten times off
};
const Size kSizes[] = {{200, 5, true}, {2000, 3, false}, {20000, 3, false}};
const enzymefit::Setup* const kSetups[] = {&enzymefit::kFirst, &enzymefit::kSecond};
constexpr int kProblems = 2;

// The fitters of one round, in the order they run: the program's two, then
// the peer at the LM tolerance it has always had here and at MINPACK's default.
struct Fitter {
    const char* label;
    int solver;  // 0 for the peer
    double peerTolerance;
};
const Fitter kFitters[] = {{"Modern", 1, 0.0}, {"Fast", 2, 0.0}, {"peer", 0, 1e-10}, {"peer-8", 0, 1e-8}};
// The outcome that holds the floor's solve per round (200 points, usual start).
constexpr const char* kFloor = "floor solve";

struct Case {
    std::unique_ptr<benchpeer::PeerFolder> folder;
    std::unique_ptr<enzymefit::Problem> problem;
    std::unique_ptr<PeerProblem> peer;
};

struct Outcome {
    std::vector<double> ms;  // one per round
    int fev = 0;
    int jev = 0;
    std::vector<double> k;
    double checkMs = NAN;
    std::string stop;
    std::optional<fitting::FitResults::FastReport> fast;
};

// Problem, point count, far start.
using Key = std::tuple<int, int, bool>;
std::map<std::pair<int, int>, Case> gCases;
std::map<Key, std::map<std::string, Outcome>> gOutcomes;

bool peerAvailable() { return *kPeerMissing == '\0'; }

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const std::vector<double>& startOf(int problem, bool far)
{
    return far ? kSetups[problem]->farStart : kSetups[problem]->start;
}

fitting::FitResults fitOurs(enzymefit::Problem& problem, const std::vector<double>& start, int solver)
{
    problem.setRates(start);
    fitting::FitResults r = fitting::runFit(enzymefit::configFor(solver), problem.system, std::nullopt,
                                            fitting::FitRunContext{});
    problem.setRates(problem.setup.start);
    return r;
}

// The floor's sensitivity solve of all three experiments at the truth, in ms.
double floorSolveMs(int problemIndex)
{
    PeerProblem& peer = *gCases.at({problemIndex, 200}).peer;
    std::vector<double> x(kRates), jacobian(static_cast<std::size_t>(peer.residualCount()) * kRates);
    for (int i = 0; i < kRates; ++i)
        x[static_cast<std::size_t>(i)] = std::log(kSetups[problemIndex]->truth[static_cast<std::size_t>(i)]);
    constexpr int kRepeats = 5;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRepeats; ++r)
        if (!peer.evaluate(x.data(), kFloorTolerance, nullptr, jacobian.data())) return NAN;
    benchmark::DoNotOptimize(jacobian.data());
    return millisecondsSince(t0) / kRepeats;
}

// PELLAN_FIT_ONLY=<label>[,<label>...] runs only the fitters named (a profile
// of one of them); the tables then lack the others.
bool fitterSelected(const Fitter& fitter)
{
    const char* only = std::getenv("PELLAN_FIT_ONLY");
    if (only == nullptr || *only == '\0') return true;
    std::stringstream list(only);
    for (std::string label; std::getline(list, label, ',');)
        if (label == fitter.label) return true;
    return false;
}

// One round per iteration: every fitter once, one after the other, so that a
// change of the machine's load reaches them all alike.
void BM_Round(benchmark::State& state, int problemIndex, int points, bool far)
{
    Case& c = gCases.at({problemIndex, points});
    std::map<std::string, Outcome>& outcomes = gOutcomes[{problemIndex, points, far}];
    const std::vector<double>& start = startOf(problemIndex, far);
    for (auto _ : state) {
        for (const Fitter& fitter : kFitters) {
            if (fitter.solver == 0 && !peerAvailable()) continue;
            if (!fitterSelected(fitter)) continue;
            Outcome& o = outcomes[fitter.label];
            const auto t0 = std::chrono::steady_clock::now();
            if (fitter.solver != 0) {
                const fitting::FitResults last = fitOurs(*c.problem, start, fitter.solver);
                o.ms.push_back(millisecondsSince(t0));
                o.fev = last.funcEvals;
                o.jev = last.jacEvals;
                o.k.clear();
                for (const char* name : kRateNames)
                    if (const auto* p = last.parameterByName(name)) o.k.push_back(p->value);
                o.checkMs = last.fastReport ? last.fastReport->checkSeconds * 1000.0 : NAN;
                o.stop = fitting::FitResults::stopReasonString(last.stopReason);
                o.fast = last.fastReport;
            } else {
                const PeerFit last = peerFit(*c.peer, start, fitter.peerTolerance);
                o.ms.push_back(millisecondsSince(t0));
                o.fev = last.nfev;
                o.jev = last.njev;
                o.k = last.k;
                o.stop = "info " + std::to_string(last.info);
            }
            benchmark::ClobberMemory();
        }
        if (points == 200 && !far) outcomes[kFloor].ms.push_back(floorSolveMs(problemIndex));
    }
}

// PELLAN_FIT_ROUNDS=<n> runs n rounds at every size instead of the usual
// few (a profile that the fits, not the set-up, fill).
int roundsAt(const Size& size)
{
    const char* rounds = std::getenv("PELLAN_FIT_ROUNDS");
    const int n = rounds != nullptr ? std::atoi(rounds) : 0;
    return n > 0 ? n : size.rounds;
}

std::string roundName(int problem, int points, bool far)
{
    return std::string("BM_Round/") + kSetups[problem]->label + "/" + std::to_string(points) +
           (far ? "/far" : "/usual");
}

double growth(double small, double large) { return std::log10(large / small); }

// The median over the rounds of `numerator`'s time over `denominator`'s.
double roundRatio(const Outcome* numerator, const Outcome* denominator)
{
    if (numerator == nullptr || denominator == nullptr) return NAN;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(numerator->ms.size(), denominator->ms.size()); ++i)
        ratios.push_back(numerator->ms[i] / denominator->ms[i]);
    return benchtable::median(ratios);
}

// ---- The iteration trace (PELLAN_FIT_TRACE=1) ----

// The LM_TRIAL lines of a Modern fit, as the minimiser logs them.
class TrialSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        if (text.starts_with("LM_TRIAL") || text.starts_with("LM_STEP")) lines.emplace_back(text);
    }
    void flush_() override {}
};

void traceModern(int problemIndex)
{
    enzymefit::Problem& problem = *gCases.at({problemIndex, 200}).problem;
    auto sink = std::make_shared<TrialSink>();
    const std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("trace", sink);
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
    const fitting::FitResults r = fitOurs(problem, startOf(problemIndex, false), 1);
    spdlog::set_default_logger(previous);
    std::printf("\nModern, %s problem, usual start, 200 points: %d residuals, %d Jacobians, %d iterations, %s\n",
                kSetups[problemIndex]->label, r.funcEvals, r.jacEvals, r.iterations,
                fitting::FitResults::stopReasonString(r.stopReason).c_str());
    for (const std::string& line : sink->lines) std::printf("  %s\n", line.c_str());
}

// lmder's iteration read back from its calls: each residual call after the
// first is a trial from the last Jacobian's point; it was accepted when the
// next Jacobian is taken at it. The damping is the par that makes the step
// solve (J'J + par D^2) p = -J'r in least squares, D the largest column norms
// so far (lmder's mode 1); rho is the actual over the predicted decrease.
void tracePeer(int problemIndex)
{
    PeerProblem& peer = *gCases.at({problemIndex, 200}).peer;
    std::vector<PeerProblem::Call> calls;
    peer.record(&calls);
    const PeerFit fit = peerFit(peer, startOf(problemIndex, false), 1e-10);
    peer.record(nullptr);
    std::printf("\npeer (lmder, tolerance 1e-10), %s problem, usual start, 200 points: %d residuals, %d Jacobians, "
                "info %d\n",
                kSetups[problemIndex]->label, fit.nfev, fit.njev, fit.info);
    const std::size_t m = static_cast<std::size_t>(peer.residualCount());
    auto sse = [](const std::vector<double>& r) {
        double s = 0.0;
        for (double v : r) s += v * v;
        return s;
    };
    std::vector<double> r, x, J, D(kRates, 0.0);
    double chi2 = NAN;
    int jacobians = 0;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const PeerProblem::Call& call = calls[c];
        if (call.jacobian) {
            J = call.values;
            x = call.x;
            ++jacobians;
            for (std::size_t s = 0; s < kRates; ++s) {
                double norm = 0.0;
                for (std::size_t i = 0; i < m; ++i) norm += J[s * m + i] * J[s * m + i];
                D[s] = std::max(D[s], std::sqrt(norm));
            }
            // The spectrum of J'J with every column at unit norm: its smallest
            // value against a damping mu (on D near the column norms) says how
            // much of a Gauss-Newton step along the weakest direction is left.
            const Eigen::Map<const Eigen::MatrixXd> full(J.data(), static_cast<Eigen::Index>(m), kRates);
            const Eigen::MatrixXd unit = full * full.colwise().norm().cwiseInverse().asDiagonal();
            const Eigen::VectorXd spectrum =
                Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(unit.transpose() * unit).eigenvalues();
            std::printf("  LMDER_JACOBIAN: %d unit-column J'J eigenvalues %.3g %.3g %.3g %.3g\n", jacobians,
                        spectrum(0), spectrum(1), spectrum(2), spectrum(3));
            continue;
        }
        if (x.empty() || J.empty()) {
            r = call.values;
            chi2 = sse(r);
            std::printf("  start chi2=%.9g\n", chi2);
            continue;
        }
        double p[kRates];
        for (std::size_t s = 0; s < kRates; ++s) p[s] = call.x[s] - x[s];
        // J p, J'r, J'J p.
        std::vector<double> jp(m, 0.0);
        for (std::size_t s = 0; s < kRates; ++s)
            for (std::size_t i = 0; i < m; ++i) jp[i] += J[s * m + i] * p[s];
        double numerator = 0.0, denominator = 0.0, predicted = chi2, steplength = 0.0;
        std::vector<double> rjp(m);
        for (std::size_t i = 0; i < m; ++i) rjp[i] = r[i] + jp[i];
        predicted -= sse(rjp);
        for (std::size_t s = 0; s < kRates; ++s) {
            double g = 0.0;
            for (std::size_t i = 0; i < m; ++i) g += J[s * m + i] * rjp[i];
            numerator -= p[s] * g;
            denominator += p[s] * p[s] * D[s] * D[s];
            steplength = std::max(steplength, std::fabs(p[s]));
        }
        const double trial = call.ok ? sse(call.values) : INFINITY;
        const bool last = c + 1 == calls.size();
        const bool accepted = !last && calls[c + 1].jacobian && calls[c + 1].x == call.x;
        std::printf("  LMDER_TRIAL: jacobian=%d chi2=%.9g trial_chi2=%.9g rho=%.9g par=%.9g max_dlnk=%.4g |Dp|=%.4g %s\n",
                    jacobians, chi2, trial, (chi2 - trial) / predicted, numerator / denominator, steplength,
                    std::sqrt(denominator), accepted ? "accepted" : last ? "last (the run ends)" : "rejected");
        if (accepted) {
            r = call.values;
            chi2 = trial;
        }
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    for (int problem = 0; problem < kProblems; ++problem)
        for (const Size& size : kSizes) {
            Case c;
            c.folder = std::make_unique<benchpeer::PeerFolder>("model-fit-cvodes");
            c.problem = std::make_unique<enzymefit::Problem>(size.points, *kSetups[problem]);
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
            c.peer = std::make_unique<PeerProblem>(c.folder->path(), size.points, *kSetups[problem]);
            if (!c.peer->ok()) {
                std::printf("peer data: wrong point count\n");
                return 1;
            }
            gCases.emplace(std::pair{problem, size.points}, std::move(c));
        }

    for (int problem = 0; problem < kProblems; ++problem) {
        for (const Size& size : kSizes)
            for (const bool far : {false, true}) {
                if (far && !size.farStart) continue;
                benchmark::RegisterBenchmark(roundName(problem, size.points, far).c_str(),
                                             [=](benchmark::State& s) { BM_Round(s, problem, size.points, far); })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(roundsAt(size));
            }
    }
    runner.run();
    double load[3] = {NAN, NAN, NAN};
    getloadavg(load, 3);

    std::printf("\nModel fit, E + S = ES = E + P, %d experiments, rtol %g, one thread; peer: CVODES (BDF, dense, "
                "analytic Jacobian, forward sensitivities) + MINPACK lmder on log k, ftol = xtol 1e-10 (peer) and "
                "1e-8 (peer-8)\n",
                kExperiments, kTolerance);
    std::printf("Times are medians over interleaved rounds (Modern, Fast, peer, peer-8 one after the other), and so "
                "are the ratios, taken per round; load average after the runs %.2f %.2f %.2f\n",
                load[0], load[1], load[2]);
    if (!peerAvailable()) std::printf("peer fits: %s\n", kPeerMissing);

    for (int problem = 0; problem < kProblems; ++problem) {
        const enzymefit::Setup& setup = *kSetups[problem];
        auto outcome = [&](int points, bool far, const char* fitter) -> const Outcome* {
            const auto cell = gOutcomes.find({problem, points, far});
            if (cell == gOutcomes.end()) return nullptr;
            const auto it = cell->second.find(fitter);
            return it == cell->second.end() || it->second.ms.empty() ? nullptr : &it->second;
        };
        auto ms = [&](int points, bool far, const char* fitter) {
            const Outcome* o = outcome(points, far, fitter);
            return o == nullptr ? NAN : benchtable::median(o->ms);
        };

        // Each fit's constants at an accurate integration; per point count
        // the lowest is the minimum.
        std::map<int, double> minimum;
        std::map<std::pair<int, std::string>, double> accurate;
        for (const Size& size : kSizes)
            for (const bool far : {false, true})
                for (const Fitter& fitter : kFitters) {
                    const Outcome* o = outcome(size.points, far, fitter.label);
                    if (o == nullptr || o->k.size() != kRates) continue;
                    const double sse = gCases.at({problem, size.points}).problem->accurateSse(o->k);
                    accurate[{size.points, std::string(far ? "far/" : "usual/") + fitter.label}] = sse;
                    if (const auto it = minimum.find(size.points); it == minimum.end() || sse < it->second)
                        minimum[size.points] = sse;
                }
        auto excessOf = [&](int points, bool far, const char* fitter) {
            const auto it = accurate.find({points, std::string(far ? "far/" : "usual/") + fitter});
            return it == accurate.end() ? NAN : (it->second - minimum[points]) / minimum[points];
        };
        const Outcome* floorSolve = outcome(200, false, kFloor);
        const double floorMs = floorSolve != nullptr ? benchtable::median(floorSolve->ms) : NAN;
        int fewestJacobians = 0;
        for (const Fitter& fitter : kFitters)
            if (const Outcome* o = outcome(200, false, fitter.label); o != nullptr && o->jev > 0)
                if (fewestJacobians == 0 || o->jev < fewestJacobians) fewestJacobians = o->jev;

        std::printf("\n%s problem: E0 = %g, S0 = %g, %g, %g, %g s; truth (%g, %g, %g, %g), usual start (%g, %g, %g, "
                    "%g), far start (%g, %g, %g, %g)\n",
                    setup.label, setup.e0, setup.s0[0], setup.s0[1], setup.s0[2], setup.duration, setup.truth[0],
                    setup.truth[1], setup.truth[2], setup.truth[3], setup.start[0], setup.start[1], setup.start[2],
                    setup.start[3], setup.farStart[0], setup.farStart[1], setup.farStart[2], setup.farStart[3]);
        const benchtable::Table table({7, -6, -7, 9, 5, 5, 10, 10, 10, 10, -12});
        table.row({"points", "start", "fitter", "ms/fit", "fev", "jev", "excess", "peer/this", "peer-8/this",
                   "us/pt.ev", "stop"});
        for (const Size& size : kSizes)
            for (const bool far : {false, true}) {
                if (far && !size.farStart) continue;
                for (const Fitter& fitter : kFitters) {
                    const Outcome* o = outcome(size.points, far, fitter.label);
                    if (o == nullptr) continue;
                    const double median = benchtable::median(o->ms);
                    const double perPoint =
                        median * 1000.0 / (static_cast<double>(kExperiments) * size.points * (o->fev + o->jev));
                    table.row({size.points, far ? "far" : "usual", fitter.label, {median, "%.2f"}, o->fev, o->jev,
                               {excessOf(size.points, far, fitter.label), "%.2e"},
                               {roundRatio(outcome(size.points, far, "peer"), o), "%.2f"},
                               {roundRatio(outcome(size.points, far, "peer-8"), o), "%.2f"}, {perPoint, "%.3f"},
                               o->stop});
                }
            }
        std::printf("\nFast's accuracy control: native accuracy per experiment, native against standard SSE, "
                    "parameter shift (SE^2) at the check, the check's time, refined with Modern\n");
        const benchtable::Table report({7, -6, 28, 10, 10, 9, -7});
        report.row({"points", "start", "accuracies", "SSE diff", "shift", "check ms", "refined"});
        for (const Size& size : kSizes)
            for (const bool far : {false, true}) {
                const Outcome* o = outcome(size.points, far, "Fast");
                if (o == nullptr || !o->fast) continue;
                std::string accuracies;
                for (double a : o->fast->accuracies) accuracies += benchtable::format(" %.2g", a);
                report.row({size.points, far ? "far" : "usual", accuracies, {o->fast->chi2RelativeDifference, "%.2e"},
                            {o->fast->parameterOffset, "%.2e"}, {o->checkMs, "%.2f"}, o->fast->refined ? "yes" : "no"});
            }
        std::printf("\nfloor: sensitivity solve at rtol %g %.3f ms x %d Jacobians = %.2f ms\n", kFloorTolerance,
                    floorMs, fewestJacobians, floorMs * fewestJacobians);

        const double modernRatio = roundRatio(outcome(200, false, "peer"), outcome(200, false, "Modern"));
        const double modernRatio8 = roundRatio(outcome(200, false, "peer-8"), outcome(200, false, "Modern"));
        // Modern over the floor, per round as the peer's ratios.
        const double floorRatio = roundRatio(outcome(200, false, "Modern"), floorSolve) / fewestJacobians;
        const double fastOverModern = roundRatio(outcome(20000, false, "Modern"), outcome(20000, false, "Fast"));
        auto perPoint = [&](const char* fitter) {
            const Outcome* o = outcome(20000, false, fitter);
            return o == nullptr ? NAN : ms(20000, false, fitter) * 1000.0 / (kExperiments * 20000.0 * (o->fev + o->jev));
        };
        const double fastGrowth = growth(ms(2000, false, "Fast"), ms(20000, false, "Fast"));
        const Outcome* fast = outcome(200, false, "Fast");
        const double checkShare = fast != nullptr ? fast->checkMs / benchtable::median(fast->ms) : NAN;
        std::printf("growth exponent 2 000 -> 20 000 points: Modern %.2f, Fast %.2f, peer %.2f\n",
                    growth(ms(2000, false, "Modern"), ms(20000, false, "Modern")), fastGrowth,
                    growth(ms(2000, false, "peer"), ms(20000, false, "peer")));
        std::printf("Fast's closing check at 200 points: %.2f ms, %.0f %% of the Fast fit\n",
                    fast != nullptr ? fast->checkMs : NAN, checkShare * 100.0);

        const double modernExcess = excessOf(200, false, "Modern");
        std::printf("\nGoals, %s problem\n", setup.label);
        std::printf("Modern >= 2.5x the peer, usual start, 200 points: %.2fx: %s\n", modernRatio,
                    benchtable::verdict(modernRatio, modernRatio >= 2.5, "peer missing"));
        std::printf("Modern >= 2.5x the peer at tolerance 1e-8, usual start, 200 points: %.2fx: %s\n", modernRatio8,
                    benchtable::verdict(modernRatio8, modernRatio8 >= 2.5, "peer missing"));
        std::printf("Modern within 1.3x of the floor: %.2fx: %s\n", floorRatio,
                    benchtable::verdict(floorRatio, floorRatio <= 1.3));
        std::printf("Modern at the minimum (1e-10 relative): %.2e: %s\n", modernExcess,
                    benchtable::verdict(modernExcess, modernExcess <= 1e-10));
        std::printf("Fast >= 3x Modern at 20 000 points: %.2fx: %s\n", fastOverModern,
                    benchtable::verdict(fastOverModern, fastOverModern >= 3.0));
        std::printf("Fast's cost per point and evaluation <= the peer's at 20 000 points: %.3f us vs %.3f us: %s\n",
                    perPoint("Fast"), perPoint("peer"),
                    benchtable::verdict(perPoint("peer"), perPoint("Fast") <= perPoint("peer"), "peer missing"));
        std::printf("Fast's growth exponent <= 0.4: %.2f: %s\n", fastGrowth,
                    benchtable::verdict(fastGrowth, fastGrowth <= 0.4));
        std::printf("Fast's closing check < 20 %% of the Fast fit: %.0f %%: %s\n", checkShare * 100.0,
                    benchtable::verdict(checkShare, checkShare < 0.2));
    }

    if (const char* trace = std::getenv("PELLAN_FIT_TRACE"); trace != nullptr && *trace == '1')
        for (int problem = 0; problem < kProblems; ++problem) {
            traceModern(problem);
            if (peerAvailable()) tracePeer(problem);
        }
    return 0;
}
