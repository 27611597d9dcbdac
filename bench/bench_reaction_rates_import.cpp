// Importing a reaction-rate table of 500 pairs: the file read, every row
// checked against the model, and the rates applied in one session command.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "plug_pellan/_mox/model/reaction_rates_file.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "project/io/csv_table.h"
#include "support/bench_runner.h"

namespace {

void BM_ImportReactionRates500Pairs(benchmark::State& state)
{
    auto session = std::make_unique<mox::session::ProjectSession>([](const mox::session::FitCompletion&) {});
    // The session's own document, arranged in place before the first command.
    xcore::document::ProjectDocument& document = mox::session::documentForCommands(*session);
    std::string text = "A0";
    for (int i = 1; i <= 500; ++i) text += " = A" + std::to_string(i);
    kinetics::parseReactionsInto(text, document.model);
    kinetics::distributeParameters(document.model, kinetics::buildParameters(document.model));
    document.model.repository = &document.repository;
    session->documentReplaced();

    // The file as an export writes it, every rate different.
    pellan::io::CsvTable rows = mox::reactionRatesTsvRows(document.model);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        rows[r][1] = mox::rateCellText(1.0 / static_cast<double>(r));
        rows[r][2] = mox::rateCellText(3.0e-7 * static_cast<double>(r));
    }
    const std::string path = (std::filesystem::temp_directory_path() / "bench_reaction_rates_500.tsv").string();
    if (!pellan::io::write_to_csv(path, rows, '\t')) {
        state.SkipWithError("cannot write the rate file");
        return;
    }
    for (auto _ : state) {
        const pellan::io::CsvTable table = pellan::io::read_from_csv(path, '\t');
        mox::ReactionRatesImport read = mox::readReactionRatesTsv(*session->model(), table);
        if (!read.ok) {
            state.SkipWithError(read.status.c_str());
            break;
        }
        session->apply(mox::session::SetParameterValues{std::move(read.values)});
    }
    std::remove(path.c_str());
    session.reset();
}
BENCHMARK(BM_ImportReactionRates500Pairs)->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    return 0;
}
