// Every command that grows a project, at the limits a project file may hold
// and just below them: at the limit the command is refused with the box of
// the limit it would cross and the project stays as it was; below it the
// command applies, the project ends exactly at the limit, and its saved file
// opens again.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/project_growth.h"
#include "project/document/project_limits.h"
#include "support/session_host.h"

namespace mox::session {
namespace {

namespace fs = std::filesystem;
using xcore::document::initialConcentrationCount;
using xcore::document::kMaxExperiments;
using xcore::document::kMaxInitialConcentrations;
using xcore::document::kMaxMixsteps;

constexpr int kExperimentsLimit = static_cast<int>(kMaxExperiments);
constexpr int kStepsLimit = static_cast<int>(kMaxMixsteps);

// "S0 = S1", "S1 = S2", ... : a mechanism of `species` species.
std::string chainOf(int species)
{
    std::string text;
    for (int s = 0; s + 1 < species; ++s) text += "S" + std::to_string(s) + " = S" + std::to_string(s + 1) + "\n";
    return text;
}

kinetics::ParseResult chainParse(int species) { return kinetics::parseReactions(chainOf(species)); }

// The species, and per experiment its mixing steps.
struct Shape {
    int species = 2;
    std::vector<int> steps;
    // Experiment 0 is made the master of a series of this many.
    int series = 1;
};

// `count` experiments of one mixing step after the `first` ones.
Shape experimentsOf(int count, std::vector<int> first = {})
{
    Shape shape;
    shape.steps = std::move(first);
    shape.steps.resize(shape.steps.size() + static_cast<std::size_t>(count), 1);
    return shape;
}

using MakeCommand = std::function<Command(const kinetics::System&)>;

MakeCommand just(const Command& command)
{
    return [command](const kinetics::System&) { return Command(command); };
}

struct GrowthCase {
    const char* name;
    // The project at the limit (the command would cross it) and just below it.
    Shape atLimit;
    Shape below;
    MakeCommand make;
    // The reader's message the refusal names.
    std::string limit;
    // What stands exactly at the limit once the command applied below it.
    std::function<bool(const kinetics::System&)> reached;
};

bool fullOfExperiments(const kinetics::System& m) { return m.experiments.size() == kMaxExperiments; }
bool fullOfConcentrations(const kinetics::System& m)
{
    return initialConcentrationCount(m) == kMaxInitialConcentrations;
}

std::vector<GrowthCase> growthCases()
{
    // 2049 species in 15 mixing steps: one more step makes 32784 initial
    // concentrations; 2048 species make 32768, the limit.
    const Shape wide{2049, {15}};
    const Shape wideBelow{2048, {15}};
    return {
        {"AddExperiment", experimentsOf(kExperimentsLimit), experimentsOf(kExperimentsLimit - 1),
         just(AddExperiment{}), "too many experiments", fullOfExperiments},
        {"CopyExperiment of a series of two", {2, std::vector<int>(kExperimentsLimit - 1, 1), 2},
         {2, std::vector<int>(kExperimentsLimit - 2, 1), 2}, just(CopyExperiment{0}),
         "too many experiments", fullOfExperiments},
        {"CreateSeries of three", experimentsOf(kExperimentsLimit - 1), experimentsOf(kExperimentsLimit - 2),
         just(CreateSeries{0, 3, 1, 0, 0}), "too many experiments", fullOfExperiments},
        {"AddSeriesExperiments", experimentsOf(kExperimentsLimit - 1), experimentsOf(kExperimentsLimit - 2),
         just(AddSeriesExperiments{0, 0, 1, 2}), "too many experiments", fullOfExperiments},
        {"CreateEquilibrium", experimentsOf(kExperimentsLimit), experimentsOf(kExperimentsLimit - 1),
         just(CreateEquilibrium{0, 0.0, 1.0, 4, 1, 0}), "too many experiments", fullOfExperiments},
        {"SetExperimentPulseChase", experimentsOf(kExperimentsLimit), experimentsOf(kExperimentsLimit - 1),
         just(SetExperimentPulseChase{0, true}), "too many experiments", fullOfExperiments},
        {"AddMixingStep to an experiment of 16", {2, {kStepsLimit}}, {2, {kStepsLimit - 1}},
         just(AddMixingStep{0, 1.0, 1.0, 0}), "too many mixing steps",
         [](const kinetics::System& m) { return m.experiments[0].mixsteps.size() == kMaxMixsteps; }},
        // Both members take the step: 1025 species in 30 steps and 2 more make 32800.
        {"AddMixingStep to a series member", {1025, {15, 15}, 2}, {1024, {15, 15}, 2},
         just(AddMixingStep{1, 1.0, 1.0, 0}), "too many initial concentrations", fullOfConcentrations},
        {"AddMixingStep of many species", wide, wideBelow, just(AddMixingStep{0, 1.0, 1.0, 0}),
         "too many initial concentrations", fullOfConcentrations},
        {"CreateSeries of many species", {2048, {8}}, {2048, {4}}, just(CreateSeries{0, 4, 1, 0, 0}),
         "too many initial concentrations", fullOfConcentrations},
        {"UpdateReactions with one species more", {2048, {kStepsLimit}}, {2047, {kStepsLimit}},
         [](const kinetics::System& model) {
             UpdateReactions update;
             update.parse = chainParse(static_cast<int>(model.species.size()) + 1);
             return update;
         },
         "too many initial concentrations", fullOfConcentrations},
    };
}

class ProjectGrowth : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.session->setLimitRefusalNotify(
            [this](const std::string& title, const std::string& text) { boxes.push_back({title, text}); });
    }

    void load(const Shape& shape)
    {
        std::vector<std::vector<double>> durations;
        for (int steps : shape.steps) durations.emplace_back(static_cast<std::size_t>(steps), 1.0);
        kinetics::System& model = host.document.model;
        model = kinetics::simtest::makeModel(chainOf(shape.species), durations, {"S0"});
        model.repository = &host.document.repository;
        for (int k = 0; k < shape.series; ++k) {
            kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(k)];
            if (k > 0) e.masterId = model.experiments[0].id;
            e.seriesMixstep = 0;
            e.seriesReagent = 0;
        }
        if (shape.series > 1) {
            model.experiments[0].metadata.seriesType = 0;
            mox::reparameterizeAndCompile(model);
        }
        host.session->markChangesSaved();
    }

    testsupport::SessionHost host;
    struct Box {
        std::string title, text;
    };
    std::vector<Box> boxes;
};

TEST_F(ProjectGrowth, ACommandThatWouldCrossALimitIsRefusedAndOneThatReachesItApplies)
{
    const fs::path dir = fs::temp_directory_path() / ("pellan_growth_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const GrowthCase& c : growthCases()) {
        SCOPED_TRACE(c.name);
        load(c.atLimit);
        const std::vector<char> before = kinetics::simtest::modelBytes(host.document.model);
        const std::uint64_t revision = stateOf(*host.session).modelRevision;
        boxes.clear();

        const Result refused = host.session->apply(c.make(host.document.model));

        const auto* limit = std::get_if<LimitRefusedResult>(&refused);
        ASSERT_NE(limit, nullptr);
        EXPECT_TRUE(limit->limit.starts_with(c.limit)) << limit->limit;
        EXPECT_TRUE(kinetics::simtest::modelBytes(host.document.model) == before) << "the project is left as it was";
        EXPECT_EQ(stateOf(*host.session).modelRevision, revision);
        EXPECT_FALSE(host.session->hasUnsavedChanges());
        ASSERT_EQ(boxes.size(), 1u);
        // The limit in the words of the box of a refused open.
        EXPECT_NE(boxes[0].text.find(xcore::document::limitText(c.limit)), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].title, "");

        load(c.below);
        boxes.clear();
        const Result applied = host.session->apply(c.make(host.document.model));
        EXPECT_FALSE(std::holds_alternative<LimitRefusedResult>(applied));
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(c.reached(host.document.model)) << "the project ends at the limit";
        EXPECT_EQ(xcore::document::modelOverLimits(host.document.model), "");

        // Saved at the limit, it opens again.
        const fs::path file = dir / "at_limit.mec";
        xcore::ViewOptions view;
        xcore::Settings settings;
        ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(file.string(), host.document, view, settings));
        const xcore::document::MecReadResult read = mox::readProject(file.string());
        ASSERT_TRUE(read.document.has_value());
        EXPECT_EQ(read.document->model.experiments.size(), host.document.model.experiments.size());
        EXPECT_EQ(initialConcentrationCount(read.document->model), initialConcentrationCount(host.document.model));
    }
    fs::remove_all(dir);
}

// A mechanism edit that drops a series' reagent drops its members, and the
// steps they held no longer count.
TEST_F(ProjectGrowth, AMechanismEditCountsTheSeriesMembersItDrops)
{
    // Two of 8 steps in 2048 species: at the limit. 2049 species without S0,
    // the series' reagent, leave the master's 8 steps alone.
    load({2048, {8, 8}, 2});
    UpdateReactions update;
    update.parse = kinetics::parseReactions(chainOf(2050).substr(std::string("S0 = S1\n").size()));
    ASSERT_EQ(update.parse.species.size(), 2049u);
    EXPECT_FALSE(std::holds_alternative<LimitRefusedResult>(host.session->apply(update)));
    EXPECT_EQ(host.document.model.experiments.size(), 1u);
    EXPECT_EQ(initialConcentrationCount(host.document.model), 8u * 2049u);
}

// A series edit made of several commands asks for the series it ends with.
TEST_F(ProjectGrowth, ASeriesRemadeIsJudgedByTheSizeItEndsWith)
{
    // A series of three among 256 experiments.
    Shape shape = experimentsOf(kExperimentsLimit);
    shape.series = 3;
    load(shape);
    EXPECT_EQ(limitCrossedBySeriesOf(host.document.model, 0, 3), "");
    EXPECT_EQ(limitCrossedBySeriesOf(host.document.model, 1, 1), "") << "a member names its series";
    EXPECT_TRUE(limitCrossedBySeriesOf(host.document.model, 0, 4).starts_with("too many experiments"));
    // 2048 species in 4 steps: a series of four holds the limit, one of five does not.
    load({2048, {4}});
    EXPECT_EQ(limitCrossedBySeriesOf(host.document.model, 0, 4), "");
    EXPECT_TRUE(limitCrossedBySeriesOf(host.document.model, 0, 5).starts_with("too many initial concentrations"));
    EXPECT_TRUE(boxes.empty()) << "asking announces nothing";
}

}  // namespace
}  // namespace mox::session
