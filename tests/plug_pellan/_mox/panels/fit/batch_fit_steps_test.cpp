// The batch fit's decisions on disk: earlier trial projects to delete, the
// data file of a trial, the results path, and the next step.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/panels/fit/batch_fit_steps.h"

namespace {

namespace fs = std::filesystem;
using namespace mox::panels;

// Checks the decisions a batch fit takes between trials, using real files in a temporary folder
// where the disk matters. The fixture gives each test an empty root and removes it afterwards, so
// the tests can create files freely and compare exact paths. The path and next-step tests work on
// plain values and expect a result or an enum. A separate test without the fixture decides whether
// a trial's fit still belongs to the model the batch started with.
class BatchFitSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        // Clearing the folder first removes what an aborted run with the same id may have left.
        root_ = fs::temp_directory_path() / ("batch_steps_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // Removal deletes symbolic links themselves and does not follow them, so the links made by a
    // test cannot lead it outside the root.
    void TearDown() override { fs::remove_all(root_); }
    void touch(const fs::path& p)
    {
        // Opening an output file does not create missing folders, so the parents must exist first.
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    fs::path root_;
};

TEST_F(BatchFitSteps, EarlierProjectsAreTheMecEntriesOfTheTwoFoldersOnly)
{
    touch(root_ / "user_accepted" / "0001.01.mec");
    touch(root_ / "user_discarded" / "0002.01.mec");
    touch(root_ / "user_accepted" / "notes.txt");
    touch(root_ / "user_accepted" / "deeper" / "0003.01.mec");
    touch(root_ / "0004.01.mec");
    touch(root_ / "other" / "0005.01.mec");
    // A real folder with the right extension must not be listed, although a link to a folder is.
    fs::create_directories(root_ / "user_accepted" / "folder.mec");
    // Links are listed themselves, whatever they point at (even nothing).
    fs::create_symlink(root_ / "other" / "0005.01.mec", root_ / "user_discarded" / "link.mec");
    fs::create_symlink(root_ / "gone", root_ / "user_discarded" / "dangling.mec");
    fs::create_directory_symlink(root_ / "other", root_ / "user_accepted" / "dirlink.mec");

    // The order is part of the check: accepted before discarded, and by name within each folder,
    // so "dangling.mec" comes before "link.mec" although it was created later.
    const std::vector<fs::path> expected = {
        root_ / "user_accepted" / "0001.01.mec", root_ / "user_accepted" / "dirlink.mec",
        root_ / "user_discarded" / "0002.01.mec", root_ / "user_discarded" / "dangling.mec",
        root_ / "user_discarded" / "link.mec"};
    EXPECT_EQ(earlierBatchProjects(root_), expected);
    EXPECT_TRUE(earlierBatchProjects(root_ / "missing").empty());
}

TEST_F(BatchFitSteps, DataFileOfATrialIsTheFirstMatchingRegularFile)
{
    // Created before "0001.02.a.txt" on purpose: the first match is decided by name, not by
    // creation.
    touch(root_ / "0001.02.b.txt");
    touch(root_ / "0001.02.a.txt");
    touch(root_ / "0001.01.x");
    touch(root_ / "0010.02.x");
    // The name fits trial 2, experiment 1, but a directory is not a data file, so that lookup
    // finds nothing.
    fs::create_directories(root_ / "0002.01.dir");
    EXPECT_EQ(findBatchDataFile(root_, 1, 2), root_ / "0001.02.a.txt");
    EXPECT_EQ(findBatchDataFile(root_, 1, 1), root_ / "0001.01.x");
    // The numbers are padded to four and two digits, so trial 10 looks for "0010.02" and cannot
    // match a file of trial 1.
    EXPECT_EQ(findBatchDataFile(root_, 10, 2), root_ / "0010.02.x");
    EXPECT_EQ(findBatchDataFile(root_, 2, 1), std::nullopt);
    EXPECT_EQ(findBatchDataFile(root_, 1, 3), std::nullopt);
    EXPECT_EQ(findBatchDataFile(root_ / "missing", 1, 1), std::nullopt);
}

TEST_F(BatchFitSteps, PathsAreKeptWhole)
{
    const std::string longFolder = "/data/" + std::string(300, 'd') + "/it's here";
    // The results go to the data folder under the project's name; the project's own folder is
    // dropped. Just the last extension is cut, so "my model.v2.mec" keeps its ".v2".
    EXPECT_EQ(batchResultsPath(longFolder, "/p/my model.v2.mec"), longFolder + "/my model.v2.batchout.txt");
    EXPECT_EQ(batchDataFolder(longFolder + "/0001.01.x"), longFolder);
    // A bare file name has no folder part, and the current folder stands in for it.
    EXPECT_EQ(batchDataFolder("0001.01.x"), ".");
}

TEST_F(BatchFitSteps, NextStepAfterImportAndFit)
{
    // Importing goes on until the first number reaches the second: after 1 of 2 another experiment
    // follows, after 2 of 2 the fit.
    EXPECT_EQ(batchAfterImport(1, 2), BatchAfterImport::ImportNextExperiment);
    EXPECT_EQ(batchAfterImport(2, 2), BatchAfterImport::Fit);
    EXPECT_EQ(batchAfterImport(1, 1), BatchAfterImport::Fit);
    EXPECT_EQ(batchAfterFit(false, false), BatchAfterFit::Abort);
    // A failed fit aborts whatever the second flag says; the flag matters just after a successful
    // fit, where it replaces asking the user.
    EXPECT_EQ(batchAfterFit(false, true), BatchAfterFit::Abort);
    EXPECT_EQ(batchAfterFit(true, false), BatchAfterFit::AskUser);
    EXPECT_EQ(batchAfterFit(true, true), BatchAfterFit::WriteAndContinue);
}

// A trial's fit belongs to the batch only when it was made with the mechanism the batch started with
// and fitted the parameters of the batch's first line.
TEST(BatchStartedModelCheck, AFitOfAnotherMechanismOrOtherParametersIsNotTheStartedModel)
{
    auto fitOf = [](std::vector<std::pair<std::string, bool>> parameters) {
        fitting::FitResults results;
        for (const auto& [name, fitted] : parameters) {
            fitting::FitResults::ParameterResult p;
            p.name = name;
            p.wasFit = fitted;
            results.parameters.push_back(p);
        }
        return results;
    };
    const kinetics::System started = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    const kinetics::System longer = kinetics::simtest::makeModel("A = B = C", {{1.0}}, {"B"});
    const kinetics::System renamed = kinetics::simtest::makeModel("A = C", {{1.0}}, {"C"});
    BatchStartedModel first = batchStartedModel(started);
    BatchStartedModel later = first;
    // The first trial has no list to compare with yet, while later trials must match this one.
    later.fittedParameters = {"k+1", "k-1"};
    // "A0" is present but not fitted, so it does not count when compared with the two names of a
    // later trial.
    const fitting::FitResults twoRates = fitOf({{"k+1", true}, {"k-1", true}, {"A0", false}});

    struct Case {
        const char* what;
        // Batch and model refer to the locals above, which outlive the table; the results are held
        // by value because several are built in place.
        const BatchStartedModel& batch;
        const kinetics::System& model;
        fitting::FitResults results;
        bool ofStartedModel;
    };
    // The mechanism and the list of fitted names must both match. The renamed model yields the
    // same rate names and still fails because of its species, and swapping the two rates fails
    // because order counts. Empty results fail even for the first trial.
    const Case cases[] = {
        {"first trial", first, started, twoRates, true},
        {"first trial, the fit dropped", first, started, fitting::FitResults{}, false},
        {"first trial, another mechanism", first, longer,
         fitOf({{"k+1", true}, {"k-1", true}, {"k+2", true}, {"k-2", true}}), false},
        {"later trial, same parameters", later, started, twoRates, true},
        {"later trial, same reactions between other species", later, renamed, twoRates, false},
        {"later trial, one rate no longer fitted", later, started, fitOf({{"k+1", true}, {"k-1", false}}), false},
        {"later trial, one more parameter fitted", later, started,
         fitOf({{"k+1", true}, {"k-1", true}, {"A0", true}}), false},
        {"later trial, parameters in another order", later, started, fitOf({{"k-1", true}, {"k+1", true}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(batchFitIsOfStartedModel(c.batch, c.model, c.results), c.ofStartedModel);
    }
}

}  // namespace
