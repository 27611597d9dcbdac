// The guess curve of an analytic fit panel, redrawn on every drag step of a
// start-value editor: the 256 times, the table's function at each and the
// session command that keeps the curve. Goal: under 1 ms for every function.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fitting/analytic/analytic_fit_params.h"
#include "fitting/config/analytic_types.h"
#include "fitting/results/result_texts.h"
#include "plug_pellan/_mox/model/analytic_fit_values.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "support/bench_runner.h"

namespace {

using mox::session::ProjectSession;

// Every function code with start values that keep its curve finite on [0, 10].
fitting::AnalyticFitParams tableFor(int code)
{
    fitting::AnalyticFitParams table;
    table.initForType(fitting::toAnalyticType(code), 3);
    double value = 0.5;
    for (fitting::AnalyticParam& p : table.params) {
        p.value = value;
        value += 0.25;
    }
    return table;
}

void BM_GuessCurve(benchmark::State& state)
{
    const int code = static_cast<int>(state.range(0));
    auto session = std::make_unique<ProjectSession>([](const mox::session::FitCompletion&) {});
    // The table whose start value is dragged.
    const fitting::AnalyticFitParams table = tableFor(code);
    for (auto _ : state) {
        mox::session::StoreAnalyticEvaluation command;
        command.x = mox::analyticGuessTimes(0.0, 10.0);
        fitting::evaluateAnalyticParams(table, command.x, command.y);
        session->apply(std::move(command));
        benchmark::DoNotOptimize(session->analyticEvaluation()[0].data().data());
    }
    state.SetLabel(fitting::analyticFunctionLabel(code));
    session.reset();
}
BENCHMARK(BM_GuessCurve)->DenseRange(1, 17)->Unit(benchmark::kMicrosecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    return 0;
}
