// What a series member takes from its master when the series is made follows
// the master's later edits: a concentration series "5, 20" of A over two steps
// of 1 s, then one setting of the master changed through the panel's
// messages; in the saved project the member holds what the master holds.
// Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

// A is varied; B = 2 in the first step is shared by the series.
const char* const kMakeSeries = "type=Mox_InitialConcEdit ex=0 ic=1 ms=0 val=2 fitUI=1\n@idle\n"
                                "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=2 val0=5 val1=20\n@idle\n";

struct MemberEdit {
    const char* name;
    std::string lines;
    // The setting as one experiment of the saved project holds it.
    std::function<std::string(const Document&, int)> setting;
    std::string expected;
};

std::string memberSetting(double v) { return fmt::format("{:g}", v); }

const kinetics::Experiment& experimentOf(const Document& d, int e) { return d.model.experiments[static_cast<std::size_t>(e)]; }

class SeriesMemberEdits : public moxtest::ExperimentsProgramTest {
protected:
    // The dilution editor of the second step and its text editor: the same lines build
    // the same widgets, so a first run names them.
    std::pair<std::string, std::string> dilutionEditor(const fs::path& project)
    {
        Dump dump;
        runDumpAndSave(project, kMakeSeries, dump);
        const std::vector<moxtest::DumpRow> page = moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile()), "Mox_MixstepPanel01");
        for (std::size_t i = 0; i + 2 < page.size(); ++i)
            if (page[i].text == "Dilution") return {page[i + 1].name, page[i + 2].name};
        return {};
    }
};

TEST_F(SeriesMemberEdits, EveryMemberFollowsTheMastersLaterEdit)
{
    const fs::path project = save("series.mec", {1.0, 1.0});
    const auto [dilution, dilutionText] = dilutionEditor(project);
    ASSERT_FALSE(dilution.empty());

    const auto metadata = [](auto field) {
        return [field](const Document& d, int e) {
            const auto& v = experimentOf(d, e).metadata.*field;
            return v ? memberSetting(*v) : std::string("unset");
        };
    };
    const std::vector<MemberEdit> edits = {
        {"step time", "type=ZUIVar_EditCallback toZUI=Mox_MixstepDuration00 text=5\n",
         [](const Document& d, int e) { return memberSetting(experimentOf(d, e).mixsteps[0].duration); }, "5"},
        {"dilution", "type=ZUIVar_EditCallback text=0.5 fromZUI=" + dilutionText + " toZUI=" + dilution + "\n",
         [](const Document& d, int e) { return memberSetting(experimentOf(d, e).mixsteps[1].dilution); }, "0.5"},
        {"reagent held at fixed concentration",
         "type=Mox_InitialConcSeriesEdit exp=0 which=1 seriesCount=1 isFixedConcentration=1 val0=2\n",
         [](const Document& d, int e) {
             return memberSetting(kinetics::getI(experimentOf(d, e).metadata, "fixedReagentMix0B", 0));
         },
         "1"},
        {"solver tolerance", "type=Mox_IntegratorErrorTolerance val=1e-07\n",
         metadata(&kinetics::ExperimentMetadata::integratorErrorTolerance), "1e-07"},
        {"fit weight", "type=Mox_FitWeight val=3\n", metadata(&kinetics::ExperimentMetadata::fitWeight), "3"},
        // B was held when the series was made; the master lets it be fitted.
        {"shared concentration fitted", "type=Mox_HoldInitialConcFixedChanged fixed=0 exp=0 ms=0 r=1\n",
         [](const Document& d, int e) { return memberSetting(mox::getInitialCondition(d.model, e, 0, 1)->fit); }, "1"},
        {"observable left out", "type=Mox_ObservablePlotCheckChanged which=0 selected=0\n",
         [](const Document& d, int e) {
             const auto& flags = experimentOf(d, e).metadata.plottedObservables;
             return flags.count(0) ? memberSetting(flags.at(0)) : std::string("unset");
         },
         "0"},
        {"simulated step", "type=Mox_MixstepDomain val=1\n",
         [](const Document& d, int e) { return memberSetting(experimentOf(d, e).mixstepDomain); }, "0"},
    };
    for (const MemberEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        Dump dump;
        const Document saved = runDumpAndSave(project, std::string(kMakeSeries) + edit.lines + "@idle\n", dump);
        ASSERT_EQ(saved.model.experiments.size(), 2u);
        ASSERT_EQ(saved.model.experiments[1].masterId, saved.model.experiments[0].id);
        EXPECT_EQ(edit.setting(saved, 0), edit.expected);
        EXPECT_EQ(edit.setting(saved, 1), edit.expected);
    }
}

}  // namespace
