// A Varidome run through the panel while its views show: the program of this
// tree opens a project of A = B with three fitted parameters (both rates and
// an initial concentration) and grids of 30, shows the Varidome views
// and starts a 2D run with the panel's start message; the shell writes every
// frame's time (PELLAN_FRAME_TIMES). Reported: frames during the run, the
// median, 99th percentile and longest frame (goals: p99 under 100 ms, none
// over 250 ms) and the pool's thread count (goal: the default pool size).
// Then the same run by the session alone, without a window: the run times
// the two report should lie within 10 %. Needs a display: without one the
// program runs itself again under xvfb-run, and when that is missing it says
// it was skipped.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fitting/config/solver_settings.h"
#include "fitting/driver/fit_observables.h"
#include "fitting/driver/run_fit.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/jobs/varidome_job.h"
#include "support/session_host.h"
#include "project/document/settings_codec.h"
#include "plug_pellan/_mox/operations/varidome.h"

#include "bench_display.h"
#include "bench_models.h"
#include "bench_plugin_layout.h"
#include "bench_program.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGridSteps = 30;
constexpr double kRunTimeoutSeconds = 900.0;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

xcore::Settings runSettings()
{
    xcore::Settings settings;
    xcore::applyPreset(settings);
    settings.varidome.varidomeGridSteps = kGridSteps;
    settings.varidome.threadPool = 1;
    return settings;
}

// A = B over kExperiments experiments of kPoints measured points each
// (initial A of 0.5, 1, 1.5, ...), fitted with k+1, k-1 and the first
// experiment's initial A free: every trial fit simulates all of them, so the
// run lasts long enough for its frames to count.
constexpr int kExperiments = 6;
constexpr int kPoints = 201;

bool writeProject(const fs::path& path)
{
    xcore::document::ProjectDocument document;
    kinetics::System& model = document.model;
    model.repository = &document.repository;
    benchmodels::buildExperimentsModel(model, "A = B", "A", 2.0, kExperiments);
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant) p.value = p.reaction == 0 ? 1.5 : 0.8;
    for (int e = 0; e < kExperiments; ++e) {
        kinetics::Experiment& experiment = model.experiments[static_cast<std::size_t>(e)];
        experiment.metadata.integratorErrorTolerance = 1e-7;
        const double a0 = 0.5 * (e + 1);
        for (kinetics::ParameterInfo& p : experiment.parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) {
                const bool a = model.species[static_cast<std::size_t>(p.reagent)] == "A";
                p.value = a ? a0 : 0.0;
                p.fit = a && e == 0;
            }
        // k+1 = 2, k-1 = 1: A relaxes to a0/3 at rate 3.
        kinetics::Trace measured(1, kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const double t = 2.0 * i / (kPoints - 1);
            measured.addColumn(t, {a0 * (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0 + 0.01 * std::sin(7.0 * t)});
        }
        const int id = document.repository.add(std::move(measured));
        for (kinetics::Mixstep& step : experiment.mixsteps) {
            step.dataRefs.resize(1);
            step.dataRefs[0].traceId = id;
        }
    }
    document.fitSetup.config.function = 18;
    document.fitSetup.config.data = 2;
    document.fitSetup.config.solver = 1;
    document.fitSetup.config.maxIterations = 200;
    const xcore::Settings settings = runSettings();
    const fitting::FitConfig config =
        fitting::withSolverSettings(document.fitSetup.config, settings.solver, fitting::FitConfig::Global, -1);
    fitting::computeFitObservables(document.model, config);
    document.results.lastFit = fitting::runFit(config, document.model, std::nullopt, {});
    document.results.hasLastFit = true;
    int fitted = 0;
    for (const auto& p : document.results.lastFit.parameters) fitted += p.wasFit ? 1 : 0;
    std::printf("project: A = B, %d experiments of %d points, %d fitted parameters, grids of %d\n", kExperiments,
                kPoints, fitted, kGridSteps);
    document.model.metadata.stringValues["filename"] = path.string();
    xcore::ViewOptions view;
    return mox::saveProjectDocumentWithPackedVars(path.string(), document, view, settings);
}

struct FrameStats {
    int frames = 0;
    std::string slow;  // "index: ms" of the frames over 100 ms
    double median = 0.0;
    double p99 = 0.0;
    double longest = 0.0;
};

// The frames the plug-in was busy in.
FrameStats busyFrames(const fs::path& file)
{
    std::vector<double> ms;
    std::istringstream in(readFile(file));
    FrameStats s;
    // "ms busy drawn end" per line; only the first two matter here.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double t = 0.0;
        int busy = 0;
        if (!(fields >> t >> busy) || !busy) continue;
        if (t > 100.0) s.slow += " " + std::to_string(ms.size()) + ": " + std::to_string(static_cast<int>(t)) + " ms";
        ms.push_back(t);
    }
    if (ms.empty()) return s;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    s.frames = static_cast<int>(ms.size());
    s.median = at(0.5);
    s.p99 = at(0.99);
    s.longest = ms.back();
    return s;
}

// The number after "label: " in the trace, -1 when absent.
double tracedValue(const std::string& trace, const std::string& label)
{
    const std::size_t at = trace.find(label + ": ");
    return at == std::string::npos ? -1.0 : std::atof(trace.c_str() + at + label.size() + 2);
}

// Waits for the program; false when it had to be stopped or failed.
bool waitFor(pid_t pid)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (std::chrono::duration<double>(Clock::now() - start).count() > kRunTimeoutSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The same run by a session alone: its own measured run time in seconds.
double sessionAlone(const fs::path& project, int threads, double& wallSeconds)
{
    testsupport::SessionHost host;
    mox::session::ProjectSession& s = *host.session;
    xcore::ViewOptions view;
    xcore::Settings settings = s.settings();
    if (!mox::loadProject(project.string(), host.document, view, settings).ok) return -1.0;
    s.replaceSettings(settings);
    s.documentReplaced();
    const Clock::time_point start = Clock::now();
    s.apply(mox::session::PrepareVaridomeConfig{});
    xcore::operations::VaridomeRun run = xcore::operations::buildVaridomeRun(host.document, s.settings(), threads);
    run.varidomeConfig.computeGrids = true;
    s.resizeFitPool(threads);
    mox::session::StartVaridome command;
    command.fitConfig = std::move(run.fitConfig);
    command.varidomeConfig = std::move(run.varidomeConfig);
    command.observableCount = run.observableCount;
    command.useThreadPool = true;
    command.restart = true;
    const auto started = std::get<mox::session::StartVaridomeResult>(s.apply(std::move(command)));
    if (started.jobId == 0) return -1.0;
    for (;;) {
        const std::optional<testsupport::HostMessage> m = host.next(std::chrono::seconds(600));
        if (!m) return -1.0;
        if (m->kind == "varidomeProgress") s.apply(mox::session::ApplyVaridomeProgress{m->job});
        if (m->kind == "varidome" && m->job == started.jobId) {
            s.apply(mox::session::ApplyVaridome{m->job});
            break;
        }
    }
    wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return host.document.varidomeResults.elapsedSeconds;
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    if (!benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_VARIDOME_RUN_XVFB", "bench_varidome_run")) return 0;
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_varidome_run_");
    if (folder.empty()) return 1;
    const fs::path project = folder / "vd3.mec";
    const fs::path saved = folder / "vd3-run.mec";
    const fs::path times = folder / "frames.txt";
    const fs::path home = folder / "home";
    fs::create_directories(home);
    if (!writeProject(project)) {
        std::printf("bench_varidome_run: the project could not be written\n");
        return 1;
    }
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "@idle\ntype=Mox_Open filespec='" << project.string() << "'\n@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n"
                             "type=Mox_viewVaridome display=1\n@idle\n@frames 10\n"
                             "type=Mox_computeVaridomeBegin restart=1 gridsample=1\n@idle\n@frames 5\n"
                             "type=Mox_Save filespec='"
                          << saved.string() << "'\n@idle\n@quit\n";
    const pid_t pid = benchprogram::start(
        home, script, {"PELLAN_FRAME_TIMES=" + times.string(), "PELLAN_VARIDOME_PERF=1", "LIBGL_ALWAYS_SOFTWARE=1"});
    const bool ended = waitFor(pid);
    const std::string trace = readFile(home / ".local" / "state" / "pellan" / "trace.log");
    const FrameStats f = busyFrames(times);
    const int threads = static_cast<int>(tracedValue(trace, "Varidome[PERF][modern-ui] varidomeThreadCount"));
    const int expected = fitting::defaultPoolSize();

    std::printf("\nVaridome run through the panel, five views shown, Xvfb screen 1280x1024 (%s)\n",
                ended ? "program ended with status 0" : "program FAILED or timed out");
    const benchtable::Table frames({-28, 10, -1});
    frames.row({"measure", "value", "goal"});
    frames.row({"frames during the run", f.frames});
    frames.row({"median frame", {f.median, "%.2f ms"}});
    frames.row({"99th percentile frame", {f.p99, "%.2f ms"},
                benchtable::format("< 100 ms (%s)", f.p99 < 100.0 ? "met" : "missed")});
    frames.row({"longest frame", {f.longest, "%.2f ms"},
                benchtable::format("<= 250 ms (%s)", f.longest <= 250.0 ? "met" : "missed")});
    if (!f.slow.empty()) std::printf("frames over 100 ms (index: time):%s\n", f.slow.c_str());
    frames.row({"pool threads", threads,
                benchtable::format("= %d (%s)", expected, threads == expected ? "met" : "missed")});

    double panelSeconds = -1.0;
    if (auto read = mox::readProject(saved.string()); read.document)
        panelSeconds = read.document->varidomeResults.elapsedSeconds;
    double wall = 0.0;
    const double aloneSeconds = sessionAlone(project, expected, wall);
    const double ratio = aloneSeconds > 0.0 ? panelSeconds / aloneSeconds : 0.0;
    std::printf("\nVaridome run time, %d threads\n", expected);
    const benchtable::Table runTimes({-28, 10, -1});
    runTimes.row({"run", "seconds", "goal"});
    runTimes.row({"session alone", {aloneSeconds, "%.2f"}});
    runTimes.row({"through the panel", {panelSeconds, "%.2f"}});
    runTimes.row({"panel / session", {ratio, "%.3f"},
                  benchtable::format("within 10 %% (%s)", ratio > 0.0 && ratio <= 1.10 ? "met" : "missed")});
    std::printf("(session alone: %.2f s wall from start to applied end)\n", wall);

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
