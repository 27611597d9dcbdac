// Data generation through the program: a concentration series of A -> B is
// opened, data is generated and added to the combined collection, a spectra
// folder with a quote in its path is chosen, and the three sub-panels are
// opened and closed by their toggles' messages. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/decay_residuals.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

constexpr double kRate = 1.5;
constexpr double kDuration = 2.0;
const std::vector<double> kA0 = {0.5, 1.0, 2.0};
const char* const kSubPanels[] = {"Mox_ExportSimPanel0", "Mox_GenDataPanel0", "Mox_EndpointPanel0"};
const char* const kToggles[] = {"Mox_ExportSimPanel", "Mox_GenerateDataPanel", "Mox_EndpointPanel"};

class DataGenerationProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B without reverse rate (A -> B at kRate) observing A; experiment 0 the master of a series over kA0.
    fs::path saveSeries()
    {
        const fs::path path = dir_ / "series.mec";
        Document d;
        d.model = kinetics::simtest::makeModel("A = B", {{kDuration}}, {"A"});
        d.model.repository = &d.repository;
        kinetics::simtest::setRate(d.model, 0, kRate);
        kinetics::simtest::setRate(d.model, 1, 0.0);
        mox::createSeries(d.model, 0, static_cast<int>(kA0.size()), 0, 0, 0);
        const std::vector<int> members = kinetics::getSeriesExperimentIndices(d.model, 0, true);
        EXPECT_EQ(members.size(), kA0.size());
        for (std::size_t i = 0; i < members.size(); ++i)
            EXPECT_TRUE(mox::setInitialCondition(d.model, members[i], 0, 0, kA0[i]));
        EXPECT_TRUE(moxtest::writeProjectFile(path, d));
        return path;
    }

    std::string dumpLine(const std::string& name) const { return "@dump " + (dir_ / name).string() + "\n"; }
    Dump dumpOf(const std::string& name) const { return moxtest::readDump(dir_ / name); }
};

TEST_F(DataGenerationProgram, GeneratesSeriesDataChoosesAFolderAndTogglesTheSubPanels)
{
    const fs::path folder = dir_ / "spectra" / "it's";
    fs::create_directories(folder);

    std::string lines = "type=Mox_GenerateData\n@idle\n"
                        "type=Mox_AddSimulationDataForExperiment\n@idle\n"
                        "type=Mox_AddSimulationDataForExperiment\n@idle\n"
                        "type=Mox_SetSpectraFolder filespec=" + zMsgQuoteValue(folder.string()) + "\n@idle\n" +
                        dumpLine("hidden.txt");
    for (const char* type : kToggles) lines += std::string("type=") + type + " show=1\n";
    lines += "@idle\n" + dumpLine("shown.txt");
    for (const char* type : kToggles) lines += std::string("type=") + type + "\n";
    lines += "@idle\n";

    Dump dump;
    const Document saved = runDumpAndSave(saveSeries(), lines, dump);

    // The first generation: one trace per member, named by its concentration.
    const kinetics::TraceRepository& repository = saved.repository;
    const std::vector<int> ids = repository.collectionIdsInCreationOrder(true);
    ASSERT_EQ(ids.size(), 4u);
    const kinetics::TraceCollectionInfo& first = *repository.getCollection(ids[0]);
    EXPECT_EQ(first.name, " (generated)");
    EXPECT_EQ(first.intMetadata.at("concSeries"), 1);
    EXPECT_EQ(first.stringMetadata.at("source"), "N 100, Sigma 0.001, Deadtime 0");
    ASSERT_EQ(first.traceIds.size(), 3u);
    const char* names[] = {"0.5 ", "1   ", "2   "};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const kinetics::Trace* trace = repository.get(first.traceIds[i]);
        ASSERT_NE(trace, nullptr);
        const kinetics::TraceProperties& p = trace->properties();
        EXPECT_EQ(p.stringProperties.at("name"), names[i]);
        EXPECT_EQ(p.doubleProperties.at("concentration"), kA0[i]);
        EXPECT_EQ(p.stringProperties.at("source"), "N 100, Sigma 0.001, Deadtime 0");
        EXPECT_EQ(p.stringProperties.at("optime").rfind("Generated: ", 0), 0u);
        EXPECT_EQ(trace->columnCount(), 100u);
        moxtest::expectDecayWithNoise(*trace, kA0[i], kRate, 0.001);
    }

    // Two more generations, both gathered in collection 10000; the members
    // hold the last one's traces.
    const kinetics::TraceCollectionInfo* combined = repository.getCollection(10000);
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->name, "Combined Data Generation");
    std::vector<int> added;
    for (const int id : ids) {
        if (id == 10000 || id == ids[0]) continue;
        const auto& members = repository.getCollection(id)->traceIds;
        added.insert(added.end(), members.begin(), members.end());
    }
    EXPECT_EQ(added.size(), 6u);
    EXPECT_EQ(combined->traceIds, added);
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(saved.model, 0, true);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const kinetics::Experiment& e = saved.model.experiments[static_cast<std::size_t>(members[i])];
        ASSERT_EQ(e.mixsteps[0].dataRefs.size(), 1u) << i;
        EXPECT_EQ(e.mixsteps[0].dataRefs[0].traceId, added[3 + i]) << i;
    }
    EXPECT_EQ(moxtest::text(dump, "Mox_ExperimentObservablesCheck00"), "S1_c");
    // The plot label names where the data came from.
    EXPECT_EQ(moxtest::text(dump, "Mox_ExperimentPlotLabel0"),
              "Exp 1. (TIME) (no description) / N 100, Sigma 0.001, Deadtime 0");

    // The folder is stored and shown as chosen, quote and all.
    EXPECT_EQ(saved.project.spectraFolder, folder.string());
    EXPECT_EQ(moxtest::text(dump, "SpectraFolder0"), getTail(folder.string().c_str(), 40, true));
    EXPECT_EQ(moxtest::text(dump, "SpectraFolder0").substr(moxtest::text(dump, "SpectraFolder0").size() - 4), "it's");

    // Built hidden after every rebuild, shown and hidden by the toggles.
    const Dump hidden = dumpOf("hidden.txt");
    const Dump shown = dumpOf("shown.txt");
    for (const char* name : kSubPanels) {
        ASSERT_TRUE(moxtest::has(hidden, name)) << name;
        EXPECT_FALSE(moxtest::visible(hidden, name)) << name;
        EXPECT_TRUE(moxtest::visible(shown, name)) << name;
        EXPECT_FALSE(moxtest::visible(dump, name)) << name;
    }
}

}  // namespace
