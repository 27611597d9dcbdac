#include "plug_pellan/_mox/io/trace_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fitting/parameters/fit_parameter.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/export_text_cells.h"
#include "spectra/amplitudes/svd_names.h"

namespace {

using mox::export_internal::ExportConfig;
using mox::export_internal::ExportTraceCache;
using exporttest::cells;
using exporttest::lines;

// ---- Output and reading back ----

struct Written {
    std::string text;
    int columns = 0;
    std::string indices;
};

// Runs one exporter on an in-memory file.
Written run(const std::function<int(std::FILE*, std::string*)>& exporter)
{
    Written written;
    written.text = exporttest::capture([&](std::FILE* file) { written.columns = exporter(file, &written.indices); });
    return written;
}

// Every data cell of the table reads back (strtod, whole cell) as the expected double, bit
// for bit; `expected` lists each data line's numbers, NaN for "NaN".
void expectNumbers(const std::string& text, std::size_t headerLines, bool useTabs,
                   const std::vector<std::vector<double>>& expected)
{
    const std::vector<std::string> all = lines(text);
    ASSERT_EQ(all.size(), headerLines + expected.size()) << text;
    for (std::size_t l = 0; l < expected.size(); ++l) {
        const std::vector<std::string> row = cells(all[headerLines + l], useTabs);
        ASSERT_EQ(row.size(), expected[l].size()) << all[headerLines + l];
        for (std::size_t c = 0; c < row.size(); ++c) {
            char* end = nullptr;
            const double value = std::strtod(row[c].c_str(), &end);
            EXPECT_EQ(*end, '\0') << row[c];
            const double want = expected[l][c];
            if (std::isnan(want)) {
                EXPECT_EQ(row[c], "NaN") << "line " << l << " cell " << c;
                continue;
            }
            EXPECT_EQ(std::memcmp(&value, &want, sizeof value), 0)
                << "line " << l << " cell " << c << ": '" << row[c] << "' is not " << want;
        }
    }
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A golden file that is missing is written beside the test's output for inspection and the
// test fails; it becomes a golden only after every number was checked by hand.
void expectTraceGolden(const std::string& text, const std::string& name)
{
    const std::string path = std::string(PELLAN_TEST_DATA) + "/export/tables/" + name;
    const std::string golden = readText(path);
    if (golden.empty()) {
        std::ofstream(::testing::TempDir() + name, std::ios::binary) << text;
        ADD_FAILURE() << "no golden " << path << "; output left in " << ::testing::TempDir() + name;
        return;
    }
    EXPECT_EQ(text, golden) << name;
}

ExportConfig tableConfig(bool useTabs)
{
    ExportConfig config;
    config.useTabs = useTabs;
    config.cellWidth = 13;
    config.significantDigits = 0;
    return config;
}

// ---- Hand-made projects ----

kinetics::Trace rowTrace(const std::vector<double>& times, const std::vector<double>& values,
                         const std::vector<double>& sigma = {})
{
    kinetics::Trace trace(1);
    for (std::size_t k = 0; k < times.size(); ++k) trace.addColumn(times[k], {values[k]});
    trace.sigma() = sigma;
    return trace;
}

// Observables of a simulated experiment: one column per time, one row per observable.
kinetics::ExperimentState simulated(const std::vector<double>& times, const std::vector<std::vector<double>>& rows)
{
    kinetics::ExperimentState state;
    state.observables = kinetics::Trace(rows.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        std::vector<double> column;
        for (const std::vector<double>& row : rows) column.push_back(row[k]);
        state.observables.addColumn(times[k], column);
    }
    return state;
}

// Experiments 0 (series master, id 10), 1 and 2 (its members, ids 11 and 12) and 3
// (stand-alone, id 13), observables "A" and "B", one mixing step of 8 s. Measured:
// - 0/A at 0, 0.5, 1: 1, 1/3, 0.1 with sigma 0.5, 0.25, 0.125, named "Absorbance_450nm";
// - 0/B at the same times: 2, 1.5, 1.25, normalised by its single sigma 0.75 (type 4);
// - 1/A at the same times: 0.75, 0.5, 0.25; 1/B has data but is not plotted;
// - 2/A at 0, 1, 2, 4: 1e-5, 1234567, -2.5, 6.02214076e23; 2/B has no data;
// - 3/A at 0, 1: 7, 8.
// Simulated (linear between the points: no interpolation coefficients):
// - 0: at 0, 1, 2: A 0.5, 0.25, 0.125 and B 1, 1, 1;
// - 1: at 0, 1, 2: A 0.5 throughout, B 0;
// - 2: at 0, 2, 4: A 0, 1, 2 and B -1, 0, 3;
// - 3: at 0, 1: A 1, 1 and B 1, 1.
struct SeriesProject {
    kinetics::System model;
    kinetics::TraceRepository repository;
    kinetics::SimulationState simulation;

    SeriesProject()
    {
        model.species = {"A", "B"};
        model.repository = &repository;
        for (int i = 0; i < 4; ++i) {
            kinetics::Experiment& e = model.experiments.emplace_back();
            e.id = 10 + i;
            e.masterId = i == 1 || i == 2 ? 10 : -1;
            e.observables = {"A", "B"};
            kinetics::Mixstep& step = e.mixsteps.emplace_back();
            step.duration = 8.0;
            step.dataRefs.resize(2);
        }
        model.nextExperimentId = 14;

        kinetics::Trace a0 = rowTrace({0, 0.5, 1}, {1, 1.0 / 3.0, 0.1}, {0.5, 0.25, 0.125});
        a0.properties().stringProperties["exportName"] = "Absorbance_450nm";
        measure(0, 0, std::move(a0));
        kinetics::Trace b0 = rowTrace({0, 0.5, 1}, {2, 1.5, 1.25});
        b0.properties().doubleProperties["sigmaAvgAFit"] = 0.75;
        b0.properties().intProperties["sigmaNormalizeTypeForFit"] = 4;
        measure(0, 1, std::move(b0));
        measure(1, 0, rowTrace({0, 0.5, 1}, {0.75, 0.5, 0.25}));
        measure(1, 1, rowTrace({0, 0.5, 1}, {9, 9, 9}));
        model.experiments[1].metadata.plottedObservables[1] = false;
        measure(2, 0, rowTrace({0, 1, 2, 4}, {1e-5, 1234567, -2.5, 6.02214076e23}));
        measure(3, 0, rowTrace({0, 1}, {7, 8}));

        simulation.experiments = {
            simulated({0, 1, 2}, {{0.5, 0.25, 0.125}, {1, 1, 1}}),
            simulated({0, 1, 2}, {{0.5, 0.5, 0.5}, {0, 0, 0}}),
            simulated({0, 2, 4}, {{0, 1, 2}, {-1, 0, 3}}),
            simulated({0, 1}, {{1, 1}, {1, 1}}),
        };
    }

    void measure(int experiment, int observable, kinetics::Trace trace)
    {
        const int id = repository.add(std::move(trace));
        kinetics::Mixstep& step = model.experiments[static_cast<std::size_t>(experiment)].mixsteps[0];
        step.dataRefs[static_cast<std::size_t>(observable)].traceId = id;
    }
};

// ---- Column choice ----

TEST(TraceExports, NoExperimentWritesNothing)
{
    SeriesProject p;
    ExportTraceCache cache;
    const fitting::BoundaryTraceResult noTrials;
    const fitting::FitConfig fitConfig;
    const fitting::FitRunState runState;
    const fitting::FitResults results;
    const ExportConfig config = tableConfig(true);
    for (const int experiment : {-1, 4, 1000}) {
        const std::vector<std::function<int(std::FILE*, std::string*)>> exporters = {
            [&](std::FILE* f, std::string* i) {
                return mox::exportMeasuredData(p.model, f, experiment, config, true, i);
            },
            [&](std::FILE* f, std::string* i) {
                return mox::exportResiduals(p.model, p.simulation, cache, f, experiment, config, true, true, i);
            },
            [&](std::FILE* f, std::string* i) {
                return mox::exportSimulation(p.model, p.simulation, cache, f, experiment, config, true, i);
            },
            [&](std::FILE* f, std::string* i) {
                return mox::exportSVDOverlay(p.model, p.repository, cache, f, experiment, config, true, i);
            },
            [&](std::FILE* f, std::string* i) {
                return mox::exportVaridomeBounds(p.model, noTrials, f, experiment, config, true, i);
            },
            [&](std::FILE* f, std::string*) {
                return mox::exportAnalyticFitData(p.model, results, f, experiment, config, true);
            },
            [&](std::FILE* f, std::string* i) {
                return mox::exportAnalyticFit(p.model, fitConfig, runState, false, results, f, experiment, config,
                                              true, i);
            },
        };
        for (std::size_t k = 0; k < exporters.size(); ++k) {
            const Written written = run(exporters[k]);
            EXPECT_EQ(written.columns, 0) << "exporter " << k << " experiment " << experiment;
            EXPECT_EQ(written.text, "") << "exporter " << k << " experiment " << experiment;
        }
    }
    // The getters answer "none" to any index outside the model or the simulation.
    for (const auto& [e, o] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 2}, {65536, 0}}) {
        EXPECT_EQ(mox::export_internal::getMeasuredTraceForExport(p.model, e, o), nullptr);
        EXPECT_EQ(mox::export_internal::getSimulationTraceForExport(cache, p.simulation, e, o), nullptr);
        EXPECT_EQ(mox::export_internal::getResampledSimulationTraceForExport(cache, p.model, p.simulation, 5, false,
                                                                             e, o),
                  nullptr);
        EXPECT_EQ(mox::export_internal::getComputedResidualForExport(cache, p.model, p.simulation,
                                                                     mox::export_internal::Normalized, e, o),
                  nullptr);
    }
}

// Any member of a series exports the master and every member, master first; the series
// line numbers them and, all of one master, the table has no experiment line.
TEST(TraceExports, SeriesMeasuredDataGolden)
{
    for (const bool useTabs : {true, false}) {
        SeriesProject p;
        ExportConfig config = tableConfig(useTabs);
        config.exportSigma = true;
        for (const int experiment : {0, 1, 2}) {
            const Written written = run([&](std::FILE* f, std::string* i) {
                return mox::exportMeasuredData(p.model, f, experiment, config, true, i);
            });
            EXPECT_EQ(written.columns, 4);
            EXPECT_EQ(written.indices, "2,5,8,11");
            expectTraceGolden(written.text, useTabs ? "series.data.txt" : "series_fixed.data.txt");
            const double nan = NAN;
            expectNumbers(written.text, 3, useTabs,
                          {{0, 1, 0.5, 2, 1, 0.75, 1, 0, 1e-5, 1},
                           {0.5, 1.0 / 3.0, 0.25, 1.5, 1, 0.5, 1, 1, 1234567, 1},
                           {1, 0.1, 0.125, 1.25, 1, 0.25, 1, 2, -2.5, 1},
                           {nan, nan, nan, nan, nan, nan, nan, 4, 6.02214076e23, 1}});
        }
        // Without the sigma line and with sigma off, only values and times remain.
        config.exportSigma = false;
        const Written plain = run([&](std::FILE* f, std::string* i) {
            return mox::exportMeasuredData(p.model, f, 1, config, false, i);
        });
        EXPECT_EQ(plain.indices, "2,4,6,8");
        EXPECT_EQ(lines(plain.text).size(), 6u);
    }
}

// "plotCombined" exports every plotted master with its series; the experiment line names
// each master's ordinal among all masters (the unplotted second master still counts).
TEST(TraceExports, PlotCombinedExportsEveryPlottedMaster)
{
    SeriesProject p;
    kinetics::Experiment& hidden = p.model.experiments.emplace_back();
    hidden.id = 14;
    hidden.observables = {"A"};
    hidden.metadata.expPlot = false;
    hidden.mixsteps.emplace_back().duration = 8.0;
    // Move the hidden master between the series and experiment 3.
    std::swap(p.model.experiments[3], p.model.experiments[4]);
    p.model.experiments[1].metadata.plotCombined = true;

    const Written written = run([&](std::FILE* f, std::string* i) {
        return mox::exportMeasuredData(p.model, f, 1, tableConfig(true), false, i);
    });
    EXPECT_EQ(written.columns, 5);
    const std::vector<std::string> all = lines(written.text);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[0], " \tExperiment1\t \t \t \t \t \tExperiment3\t");
    EXPECT_EQ(all[1], " \tSeries1\t \tSeries2\t \tSeries3\t \tSeries1\t");
    EXPECT_EQ(all[2], "Time\tAbsorbance_450nm\tS2\tS1\tTime\tS1\tTime\tS1\t");
    EXPECT_EQ(all[3], "0\t1\t2\t0.75\t0\t1e-05\t0\t7\t");
}

// An observable whose plot flag is off has no column in any table, even with data and a
// simulation.
TEST(TraceExports, UnplottedObservableHasNoColumn)
{
    SeriesProject p;
    p.model.experiments[0].metadata.plottedObservables[1] = false;
    ExportTraceCache cache;
    const ExportConfig config = tableConfig(true);
    const std::vector<std::function<int(std::FILE*, std::string*)>> exporters = {
        [&](std::FILE* f, std::string* i) { return mox::exportMeasuredData(p.model, f, 0, config, false, i); },
        [&](std::FILE* f, std::string* i) {
            return mox::exportResiduals(p.model, p.simulation, cache, f, 0, config, true, false, i);
        },
        [&](std::FILE* f, std::string* i) {
            return mox::exportResiduals(p.model, p.simulation, cache, f, 0, config, false, false, i);
        },
        [&](std::FILE* f, std::string* i) {
            return mox::exportSimulation(p.model, p.simulation, cache, f, 0, config, false, i);
        },
    };
    // Measured and residual tables: 0/A, 1/A, 2/A; the simulation also has 2/B, which is
    // plotted but has no data.
    const int expected[] = {3, 3, 3, 4};
    for (std::size_t k = 0; k < exporters.size(); ++k) {
        const Written written = run(exporters[k]);
        EXPECT_EQ(written.columns, expected[k]) << "exporter " << k;
        const std::vector<std::string> labels = cells(lines(written.text)[1], true);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "S2"), k == 3 ? 1 : 0) << lines(written.text)[1];
    }
}

// Equilibrium experiments from their series mixing step on show concentration or pH.
TEST(TraceExports, DomainLabelOfEquilibriumExperiments)
{
    const struct {
        bool equilibrium;
        const char* reagent;
        int selected;
        const char* label;
    } cases[] = {
        {true, "pH", 1, "pH"},  {true, "pH", 2, "pH"},   {true, "H", 1, "Conc"},
        {true, "pH", 0, "Time"}, {true, "pH", -1, "Time"}, {false, "pH", 1, "Time"},
    };
    for (const auto& c : cases) {
        SeriesProject p;
        p.model.species = {"A", c.reagent};
        kinetics::Experiment& e = p.model.experiments[3];
        e.metadata.isEquilibrium = c.equilibrium;
        e.seriesMixstep = 1;
        e.seriesReagent = 1;
        if (c.selected >= 0) e.metadata.mixstepSelected = c.selected;
        ExportTraceCache cache;
        const Written written = run([&](std::FILE* f, std::string* i) {
            return mox::exportSimulation(p.model, p.simulation, cache, f, 3, tableConfig(true), false, i);
        });
        EXPECT_EQ(lines(written.text)[0], std::string(c.label) + "\tS1\tS2\t") << c.reagent << " " << c.selected;
    }
}

// Traces normalised by one sigma each (type 4) give no per-point sigma columns even when
// asked for; the sigma line shows each trace's sigma. One per-point trace brings them back.
TEST(TraceExports, SigmaColumnsOnlyForPerPointSigma)
{
    SeriesProject p;
    ExportConfig config = tableConfig(true);
    config.exportSigma = true;
    kinetics::Trace& b0 = *p.repository.get(p.model.experiments[0].mixsteps[0].dataRefs[1].traceId);
    b0.sigma() = {0.5, 0.5, 0.5};
    kinetics::Trace a0 = rowTrace({0, 0.5, 1}, {1, 2, 3}, {0.25, 0.25, 0.25});
    a0.properties().doubleProperties["sigmaAvgAFit"] = 0.125;
    a0.properties().intProperties["sigmaNormalizeTypeForFit"] = 4;
    p.model.experiments[0].mixsteps[0].dataRefs[0].traceId = p.repository.add(std::move(a0));
    p.model.experiments[0].masterId = -1;
    p.model.experiments[1].masterId = -1;
    p.model.experiments[2].masterId = -1;

    const Written single = run([&](std::FILE* f, std::string* i) {
        return mox::exportMeasuredData(p.model, f, 0, config, true, i);
    });
    EXPECT_EQ(single.indices, "2,4");
    EXPECT_EQ(lines(single.text)[0], "Sigma\t0.125\t0.75\t");
    EXPECT_EQ(lines(single.text)[1], "Time\tS1\tS2\t");

    b0.properties().intProperties["sigmaNormalizeTypeForFit"] = 1;
    p.model.compositeTraceCache.clear();
    const Written mixed = run([&](std::FILE* f, std::string* i) {
        return mox::exportMeasuredData(p.model, f, 0, config, true, i);
    });
    EXPECT_EQ(mixed.indices, "2,5");
    EXPECT_EQ(lines(mixed.text)[0], "Sigma\t0.125\t*\t*\t*\t");
    EXPECT_EQ(lines(mixed.text)[2], "0\t1\t0.25\t2\t0.5\t");
}

// ---- Residuals ----

TEST(TraceExports, ResidualsGolden)
{
    const double third = 1.0 / 3.0;
    const double nan = NAN;
    for (const bool useTabs : {true, false}) {
        SeriesProject p;
        ExportTraceCache cache;
        const ExportConfig config = tableConfig(useTabs);
        const Written normalized = run([&](std::FILE* f, std::string* i) {
            return mox::exportResiduals(p.model, p.simulation, cache, f, 1, config, true, false, i);
        });
        EXPECT_EQ(normalized.columns, 4);
        expectTraceGolden(normalized.text, useTabs ? "series.res.txt" : "series_fixed.res.txt");
        // 0/A per point: (y - sim) / sigma, sim linear between 0.5 and 0.25 at t 0.5.
        // 0/B by its single sigma 0.75; 1/A and 2/A have no sigma: plain differences.
        expectNumbers(normalized.text, 2, useTabs,
                      {{0, (1 - 0.5) / 0.5, (2 - 1) / 0.75, 0.75 - 0.5, 0, 1e-5 - 0},
                       {0.5, (third - 0.375) / 0.25, (1.5 - 1) / 0.75, 0.5 - 0.5, 1, 1234567 - 0.5},
                       {1, (0.1 - 0.25) / 0.125, (1.25 - 1) / 0.75, 0.25 - 0.5, 2, -2.5 - 1},
                       {nan, nan, nan, nan, 4, 6.02214076e23 - 2}});

        const Written plain = run([&](std::FILE* f, std::string* i) {
            return mox::exportResiduals(p.model, p.simulation, cache, f, 1, config, false, false, i);
        });
        expectTraceGolden(plain.text, useTabs ? "series.resu.txt" : "series_fixed.resu.txt");
        expectNumbers(plain.text, 2, useTabs,
                      {{0, 0.5, 1, 0.25, 0, 1e-5},
                       {0.5, third - 0.375, 0.5, 0, 1, 1234567 - 0.5},
                       {1, 0.1 - 0.25, 0.25, -0.25, 2, -3.5},
                       {nan, nan, nan, nan, 4, 6.02214076e23 - 2}});
    }
}

// Per-point sigma divides point by point; a zero sigma keeps the plain difference, and the
// cache hands out the same trace again.
TEST(TraceExports, PerPointSigmaResiduals)
{
    SeriesProject p;
    kinetics::Trace& a0 = *p.repository.get(p.model.experiments[0].mixsteps[0].dataRefs[0].traceId);
    a0 = rowTrace({0, 0.5, 1, 1.5}, {1, 2, 3, 4}, {0.5, 0, 2, -1});
    p.model.compositeTraceCache.clear();
    ExportTraceCache cache;
    const kinetics::Trace* residuals = mox::export_internal::getComputedResidualForExport(
        cache, p.model, p.simulation, mox::export_internal::Normalized, 0, 0);
    ASSERT_NE(residuals, nullptr);
    // Simulated 0.5, 0.375, 0.25, 0.1875.
    EXPECT_EQ(residuals->data(), (std::vector<double>{1.0, 1.625, 1.375, 3.8125}));
    EXPECT_EQ(residuals->time(), (std::vector<double>{0, 0.5, 1, 1.5}));
    const kinetics::Trace* unnormalized = mox::export_internal::getComputedResidualForExport(
        cache, p.model, p.simulation, mox::export_internal::Unnormalized, 0, 0);
    ASSERT_NE(unnormalized, nullptr);
    EXPECT_EQ(unnormalized->data(), (std::vector<double>{0.5, 1.625, 2.75, 3.8125}));
    for (int e = 0; e < 4; ++e)
        for (int o = 0; o < 2; ++o)
            mox::export_internal::getComputedResidualForExport(cache, p.model, p.simulation,
                                                               mox::export_internal::Normalized, e, o);
    EXPECT_EQ(residuals, mox::export_internal::getComputedResidualForExport(
                             cache, p.model, p.simulation, mox::export_internal::Normalized, 0, 0));
    // No simulation, or no measured data: no residual.
    p.simulation.experiments[3].observables.clear();
    EXPECT_EQ(mox::export_internal::getComputedResidualForExport(cache, p.model, p.simulation,
                                                                 mox::export_internal::Normalized, 3, 0),
              nullptr);
    EXPECT_EQ(mox::export_internal::getComputedResidualForExport(cache, p.model, p.simulation,
                                                                 mox::export_internal::Normalized, 2, 1),
              nullptr);
}

// ---- Simulation ----

// Resampled on 5 points over each simulation (linear between its points here); 0/A has
// no data and is labelled by its number, 2/B has no data but a simulation.
TEST(TraceExports, ResampledSimulationGolden)
{
    for (const bool useTabs : {true, false}) {
        SeriesProject p;
        p.model.experiments[0].mixsteps[0].dataRefs[0].traceId = -1;
        ExportTraceCache cache;
        ExportConfig config = tableConfig(useTabs);
        config.resample = true;
        config.resamplePoints = 5;
        const Written written = run([&](std::FILE* f, std::string* i) {
            return mox::exportSimulation(p.model, p.simulation, cache, f, 2, config, false, i);
        });
        EXPECT_EQ(written.columns, 5);
        EXPECT_EQ(written.indices, "2,4,6,8,10");
        expectTraceGolden(written.text, useTabs ? "series.txt" : "series_fixed.txt");
        expectNumbers(written.text, 2, useTabs,
                      {{0, 0.5, 1, 0.5, 0, 0, -1},
                       {0.5, 0.375, 1, 0.5, 1, 0.5, -0.5},
                       {1, 0.25, 1, 0.5, 2, 1, 0},
                       {1.5, 0.1875, 1, 0.5, 3, 1.5, 1.5},
                       {2, 0.125, 1, 0.5, 4, 2, 3}});
    }
}

TEST(TraceExports, SimulationRowsAsSimulated)
{
    SeriesProject p;
    ExportTraceCache cache;
    const Written written = run([&](std::FILE* f, std::string* i) {
        return mox::exportSimulation(p.model, p.simulation, cache, f, 3, tableConfig(true), false, i);
    });
    EXPECT_EQ(written.text, "Time\tS1\tS2\t\n0\t1\t1\t\n1\t1\t1\t\n");
}

// Eleven points over one second: the time cells read k * 0.1 (0.9, not 0.8999999999999999).
TEST(TraceExports, ResampledTimesAreIndexTimesStep)
{
    SeriesProject p;
    ExportTraceCache cache;
    ExportConfig config = tableConfig(true);
    config.resample = true;
    config.resamplePoints = 11;
    const Written written = run([&](std::FILE* f, std::string* i) {
        return mox::exportSimulation(p.model, p.simulation, cache, f, 3, config, false, i);
    });
    std::vector<std::vector<double>> expected;
    for (int k = 0; k <= 10; ++k) expected.push_back({k * 0.1, 1, 1});
    expectNumbers(written.text, 1, true, expected);
}

// ---- Varidome boundary traces ----

// A = B with both rates 0, B starting at 0.5: two boundary trials at A0 = 1 and A0 = 2
// give constant observables A and A + B, sampled at 0, 2 and 4 s.
TEST(TraceExports, VaridomeBoundsGolden)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{4.0}}, {"A", "A+B"});
    kinetics::simtest::setRate(model, 0, 0.0);
    kinetics::simtest::setRate(model, 1, 0.0);
    kinetics::simtest::setInitial(model, 0, 0, {{"A", 1.0}, {"B", 0.5}});
    std::string initialA;
    for (const kinetics::ParameterInfo& parameter : model.experiments[0].parameters)
        if (parameter.kind == kinetics::ParameterKind::InitialConcentration &&
            model.species[static_cast<std::size_t>(parameter.reagent)] == "A")
            initialA = fitting::fitDataParamName(model, parameter);
    ASSERT_FALSE(initialA.empty());
    fitting::BoundaryTraceResult result;
    result.trialValues = {{{initialA, 1.0}}, {{initialA, 2.0}}};

    for (const bool useTabs : {true, false}) {
        ExportConfig config = tableConfig(useTabs);
        config.resamplePoints = 3;
        const Written written = run([&](std::FILE* f, std::string* i) {
            return mox::exportVaridomeBounds(model, result, f, 0, config, false, i);
        });
        EXPECT_EQ(written.columns, 4);
        const std::vector<std::string> labels = {"Time", "S1a", "S2a", "S1a", "S2a"};
        EXPECT_EQ(cells(lines(written.text)[0], useTabs), labels);
        expectTraceGolden(written.text, useTabs ? "bounds.vdbounds.txt" : "bounds_fixed.vdbounds.txt");
        expectNumbers(written.text, 1, useTabs, {{0, 1, 1.5, 2, 2.5}, {2, 1, 1.5, 2, 2.5}, {4, 1, 1.5, 2, 2.5}});
    }

    // An unplotted observable is left out; no trials, no table.
    model.experiments[0].metadata.plottedObservables[0] = false;
    const std::vector<kinetics::Trace> traces =
        mox::export_internal::generateVaridomeBoundaryTraces(model, result, {{0}}, 3, false);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1].properties().stringProperties.at("exportName"), "S2a");
    const Written none = run([&](std::FILE* f, std::string* i) {
        return mox::exportVaridomeBounds(model, fitting::BoundaryTraceResult{}, f, 0, tableConfig(true), false, i);
    });
    EXPECT_EQ(none.columns, 0);
    EXPECT_EQ(none.text, "");
}

// Members of a series get the letter of their position: S1a for the master, S1b next.
TEST(TraceExports, VaridomeBoundsLetterPerSeriesMember)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{4.0}, {4.0}}, {"A"});
    model.experiments[1].masterId = model.experiments[0].id;
    kinetics::simtest::setRate(model, 0, 0.0);
    kinetics::simtest::setRate(model, 1, 0.0);
    fitting::BoundaryTraceResult result;
    result.trialValues = {{}};
    const Written written = run([&](std::FILE* f, std::string* i) {
        return mox::exportVaridomeBounds(model, result, f, 1, tableConfig(true), false, i);
    });
    EXPECT_EQ(written.columns, 2);
    EXPECT_EQ(lines(written.text)[0], "Time\tS1a\tS1b\t");
}

// ---- SVD overlay ----

// Experiment with observables A, B and two transformed ones; amplitude coefficients
// diag(2, 4), so the overlay rows are the amplitudes halved and quartered.
TEST(TraceExports, SVDOverlayGolden)
{
    SeriesProject p;
    kinetics::Experiment& e = p.model.experiments[3];
    e.observables = {"A", "B", "A*svd_1311", "B*svd_1322"};
    e.mixsteps[0].dataRefs.resize(4);
    e.metadata.transformedObservableTraces =
        std::vector<kinetics::Trace>{rowTrace({0, 1, 3}, {1, 3, -5}), rowTrace({0, 1, 3}, {1, 2, 6})};
    for (const auto& [component, observable, value] :
         std::vector<std::tuple<int, int, double>>{{1, 1, 2.0}, {1, 2, 0.0}, {2, 1, 0.0}, {2, 2, 4.0}}) {
        kinetics::ParameterInfo parameter;
        parameter.name = spectra::svdAmplitudeName({13, component, observable});
        parameter.value = value;
        p.model.parameters.push_back(parameter);
    }
    for (const bool useTabs : {true, false}) {
        ExportTraceCache cache;
        EXPECT_EQ(mox::export_internal::getSVDOverlayObservableCount(cache, p.model, p.repository, 3), 2);
        const Written written = run([&](std::FILE* f, std::string* i) {
            return mox::exportSVDOverlay(p.model, p.repository, cache, f, 3, tableConfig(useTabs), false, i);
        });
        EXPECT_EQ(written.columns, 2);
        expectTraceGolden(written.text, useTabs ? "overlay.svd.txt" : "overlay_fixed.svd.txt");
        expectNumbers(written.text, 1, useTabs, {{0, 0.5, 0.25}, {1, 1.5, 0.5}, {3, -2.5, 1.5}});
    }

    // Without SVD data there is no overlay and no table.
    ExportTraceCache cache;
    EXPECT_EQ(mox::export_internal::getSVDOverlayObservableCount(cache, p.model, p.repository, 0), 0);
    const Written none = run([&](std::FILE* f, std::string* i) {
        return mox::exportSVDOverlay(p.model, p.repository, cache, f, 0, tableConfig(true), false, i);
    });
    EXPECT_EQ(none.columns, 0);
    EXPECT_EQ(none.text, "");
}

// ---- Analytic fits ----

// The analytic fit of observable B of experiment 3 (id 13).
struct AnalyticFit {
    fitting::FitConfig config;
    fitting::FitRunState run;
    fitting::FitResults results;

    AnalyticFit()
    {
        config.function = 1;
        run.started = true;
        results.analyticObservable = 1;
        results.experimentIds = {13};
        results.fitTraces[13] = rowTrace({0, 0.5, 1}, {0.25, 0.5, 0.75});
    }
};

TEST(TraceExports, AnalyticFitCurveOnlyWhenNoFitRuns)
{
    SeriesProject p;
    const AnalyticFit fit;
    const auto exportFit = [&](bool running, int id) {
        return run([&](std::FILE* f, std::string* i) {
            return mox::exportAnalyticFit(p.model, fit.config, fit.run, running, fit.results, f, id,
                                          tableConfig(true), false, i);
        });
    };
    // Named by id; observable B only, labelled by its number.
    EXPECT_EQ(exportFit(false, 13).text, "Time\tS2\t\n0\t0.25\t\n0.5\t0.5\t\n1\t0.75\t\n");
    const Written running = exportFit(true, 13);
    EXPECT_EQ(running.columns, 0);
    EXPECT_EQ(running.text, "");
    EXPECT_EQ(exportFit(false, 3).columns, 0);  // an index is not an id
}

TEST(TraceExports, AnalyticFitDataKeepsTheFittedObservable)
{
    SeriesProject p;
    p.model.experiments[3].mixsteps[0].dataRefs[1].traceId = p.repository.add(rowTrace({0, 1}, {5, 6}));
    AnalyticFit fit;
    const auto exportData = [&](int experiment) {
        return run([&](std::FILE* f, std::string*) {
            return mox::exportAnalyticFitData(p.model, fit.results, f, experiment, tableConfig(true), false);
        });
    };
    EXPECT_EQ(exportData(3).text, "Time\tS2\t\n0\t5\t\n1\t6\t\n");
    fit.results.analyticObservable = -1;
    EXPECT_EQ(exportData(3).text, "Time\tS1\tS2\t\n0\t7\t5\t\n1\t8\t6\t\n");
}

}  // namespace
