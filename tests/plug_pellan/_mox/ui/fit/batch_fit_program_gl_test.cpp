// Batch fitting through the program: a saved project of A = B and a data folder of two
// trials made from the closed form with different rate constants. Each trial is imported,
// assigned to the master experiment and fitted; the results file must hold each trial's
// own constants, which it can only do when the assignment reached the experiment.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/project_file.h"

namespace {

namespace fs = std::filesystem;

struct Rates {
    double forward;
    double reverse;
};

constexpr int kPoints = 41;

// B(t) of A = B from A0 = 1, B0 = 0, 41 points over 4 s, each point off by `wiggle` with
// alternating sign.
std::string trialData(Rates k, double wiggle = 0.0)
{
    std::ostringstream out;
    out.precision(17);
    out << "time\tB\n";
    const double sum = k.forward + k.reverse;
    for (int i = 0; i < kPoints; ++i) {
        const double t = 0.1 * i;
        out << t << '\t' << k.forward / sum * (1.0 - std::exp(-sum * t)) + (i % 2 ? -wiggle : wiggle) << '\n';
    }
    return out.str();
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) out.push_back(part);
    return out;
}

// The batch's steps wait frames for one another, which @idle does not count as work:
// enough frames for a trial's import and assignment, then idle until its fit is done.
const std::string kSettle = "@frames 60\n@idle\n";

class BatchFitProgramTest : public moxtest::ExperimentsProgramTest {
protected:
    // A = B from k+1 = 1.2, k-1 = 0.6 with the initial concentrations held, saved.
    fs::path batchProject()
    {
        return save("batch model.mec", {4.0}, [](moxtest::Document& d) {
            kinetics::simtest::setRate(d.model, 0, 1.2);
            kinetics::simtest::setRate(d.model, 1, 0.6);
            kinetics::Experiment& e = d.model.experiments[0];
            for (kinetics::ParameterInfo& p : e.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            e.metadata.integratorErrorTolerance = 1e-12;
        });
    }
};

TEST_F(BatchFitProgramTest, EachTrialIsImportedAssignedAndFittedToItsOwnData)
{
    const fs::path project = batchProject();
    const fs::path data = dir_ / "it's the data";
    fs::create_directories(data);
    struct Trial {
        Rates truth;
        double wiggle;
    };
    // Decided by the user, accepted by the click that stops the asking, accepted without asking.
    const std::vector<Trial> trials{{{2.0, 1.0}, 0.0}, {{3.0, 0.5}, 0.0}, {{1.5, 1.5}, 1e-3}};
    for (std::size_t i = 0; i < trials.size(); ++i)
        testsupport::writeFile(data / ("000" + std::to_string(i + 1) + ".01.trace.txt"),
                               trialData(trials[i].truth, trials[i].wiggle));

    moxtest::Dump dump;
    runDumpAndSave(project,
                   "type=Mox_BatchFitBegin filespec=" + zMsgQuoteValue((data / "0001.01.trace.txt").string()) +
                       "\n" + kSettle +
                       "type=Mox_BatchProcess phase=fitAccepted\n" + kSettle +
                       "type=Mox_BatchFitUnassisted\n" + kSettle + kSettle,
                   dump);

    const fs::path results = data / "batch model.batchout.txt";
    const std::vector<std::string> lines = split(testsupport::readFile(results), '\n');
    ASSERT_EQ(lines.size(), 4u) << testsupport::readFile(results) << trace();
    const std::vector<std::string> header = split(lines[0], '\t');
    ASSERT_GE(header.size(), 7u) << lines[0];
    EXPECT_EQ(header[0], "trial");
    for (std::size_t trial = 0; trial < trials.size(); ++trial) {
        const std::string& line = lines[trial + 1];
        const std::vector<std::string> fields = split(line, '\t');
        ASSERT_EQ(fields.size(), header.size()) << line;
        EXPECT_EQ(fields[0], "000" + std::to_string(trial + 1));
        // The total sum of squares at the fit: at most the wiggle's own, which the true constants
        // leave, and hardly less, as a smooth curve follows no alternating offset. At the saved 1.2
        // and 0.6 it would be of order 0.1 and more.
        const double wiggleSse = kPoints * trials[trial].wiggle * trials[trial].wiggle;
        const double chi2 = std::stod(fields[1]);
        EXPECT_LE(chi2, wiggleSse * (1.0 + 1e-5) + 1e-8) << line;
        EXPECT_GE(chi2, 0.99 * wiggleSse) << line;
        // The two fitted rate constants, in the order of the model's reactions.
        const Rates truth = trials[trial].truth;
        const double tolerance = trials[trial].wiggle > 0.0 ? 1e-3 : 1e-4;
        EXPECT_NEAR(std::stod(fields[3]), truth.forward, tolerance * truth.forward) << line;
        EXPECT_NEAR(std::stod(fields[5]), truth.reverse, tolerance * truth.reverse) << line;
    }
    EXPECT_TRUE(fs::is_regular_file(data / "user_accepted" / "0001.01.trace.mec"));
    // Unassisted from the second trial on: accepted without a saved project.
    EXPECT_FALSE(fs::exists(data / "user_accepted" / "0002.01.trace.mec"));
    EXPECT_FALSE(fs::exists(data / "user_accepted" / "0003.01.trace.mec"));
    EXPECT_NE(trace().find("MessageBox title='Batch Fit Complete' text='The fitting of 3 trials has completed."),
              std::string::npos)
        << trace();
}

// The mechanism changes in the saved project while the batch waits for the first trial's decision.
// Replaced by another program, the file does not reach the later trials: they fit the A = B the batch
// started with, each line with the header's columns and its trial's own rate constants, and the box
// counts the trials fitted. Changed and saved in the program itself, the open model is no longer the
// one the trial fitted: the batch stops at that trial and says why, writing no line of it.
TEST_F(BatchFitProgramTest, AMechanismSavedDuringTheBatchNeverMixesModelsInItsResults)
{
    struct Road {
        const char* what;
        bool byTheProgram;
    };
    for (const Road road : {Road{"saved by the program", true}, Road{"replaced on disk", false}}) {
        SCOPED_TRACE(road.what);
        const fs::path project = batchProject();
        const fs::path data = dir_ / (std::string("data ") + (road.byTheProgram ? "a" : "b"));
        fs::create_directories(data);
        const std::vector<Rates> truth{{2.0, 1.0}, {3.0, 0.5}, {1.5, 1.5}};
        for (std::size_t i = 0; i < truth.size(); ++i)
            testsupport::writeFile(data / ("000" + std::to_string(i + 1) + ".01.trace.txt"), trialData(truth[i]));
        const fs::path ready = dir_ / "first trial fitted";
        const fs::path go = dir_ / "project replaced";
        fs::remove(ready);
        fs::remove(go);
        // The box is looked for in this run's log only.
        fs::remove(stateFolder() / "trace.log");

        const std::string edit =
            road.byTheProgram
                ? "type=Mox_EditReaction\n@idle\ntype=ZUISet key=text val='A = B = C' toZUI=reactionText\n"
                  "type=Mox_ReactionsUpdate\n@idle\ntype=Mox_Save filespec=" +
                      zMsgQuoteValue(project.string()) + "\n@idle\n"
                : "@dump " + ready.string() + "\n@wait " + go.string() + "\n";
        const testsupport::Child child =
            start("@idle\ntype=Mox_BatchFitBegin filespec=" + zMsgQuoteValue((data / "0001.01.trace.txt").string()) +
                      "\n" + kSettle + edit + "type=Mox_BatchFitUnassisted\n" + kSettle + kSettle + "@quit\n",
                  PELLAN_PROGRAM, {}, {"-f=" + project.string()});
        if (!road.byTheProgram) {
            while (!fs::exists(ready) && ::kill(child.pid, 0) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            moxtest::Document other;
            other.model = kinetics::simtest::makeModel("A = B = C", {{4.0}}, {"B"});
            other.model.repository = &other.repository;
            kinetics::simtest::setInitial(other.model, 0, 0, {{"A", 1.0}});
            EXPECT_TRUE(moxtest::writeProjectFile(project, other));
            testsupport::writeFile(go, "");
        }
        const testsupport::Result r = wait(child);
        EXPECT_EQ(r.status, 0) << r.err;

        auto saved = mox::readProject(project.string());
        ASSERT_TRUE(saved.document);
        EXPECT_EQ(saved.document->model.reactions.size(), 4u) << "the project's mechanism did not change";
        const std::string results = (data / "batch model.batchout.txt").string();
        const std::vector<std::string> lines = split(testsupport::readFile(results), '\n');
        if (road.byTheProgram) {
            EXPECT_FALSE(fs::exists(results)) << testsupport::readFile(results);
            EXPECT_NE(trace().find("MessageBox title='Batch Error' text='The project changed during the batch fit, "
                                   "at trial 1: its results are no longer those of the model the batch started "
                                   "with."),
                      std::string::npos)
                << trace();
            EXPECT_EQ(trace().find("Batch Fit Complete"), std::string::npos);
            continue;
        }
        ASSERT_EQ(lines.size(), 4u) << testsupport::readFile(results) << trace();
        const std::vector<std::string> header = split(lines[0], '\t');
        // trial, chi2, chi2fit, then k+1 and k-1 with their errors.
        ASSERT_EQ(header.size(), 7u) << lines[0];
        for (std::size_t trial = 0; trial < truth.size(); ++trial) {
            const std::vector<std::string> fields = split(lines[trial + 1], '\t');
            ASSERT_EQ(fields.size(), header.size()) << lines[trial + 1];
            EXPECT_EQ(fields[0], "000" + std::to_string(trial + 1));
            EXPECT_NEAR(std::stod(fields[3]), truth[trial].forward, 1e-4 * truth[trial].forward) << lines[trial + 1];
            EXPECT_NEAR(std::stod(fields[5]), truth[trial].reverse, 1e-4 * truth[trial].reverse) << lines[trial + 1];
        }
        EXPECT_NE(trace().find("MessageBox title='Batch Fit Complete' text='The fitting of 3 trials has completed."),
                  std::string::npos)
            << trace();
    }
}

// The same data as a file of 4 MiB or more, so it is read and stored on the task pool: each
// line padded with blanks, which a line loses when it is read.
std::string largeTrialData(Rates k)
{
    const std::string small = trialData(k);
    const std::size_t lines = static_cast<std::size_t>(std::count(small.begin(), small.end(), '\n'));
    const std::string pad((std::size_t{4} << 20) / lines + 1, ' ');
    std::string out;
    std::istringstream in(small);
    for (std::string line; std::getline(in, line);) out += line + pad + '\n';
    return out;
}

// Trials of 4 MiB are fitted as small ones are: the finish waits for the reading, and the
// assignment and the fit for the stored data. A trial whose file cannot be imported ends the
// batch with a box that names the file and the reason.
TEST_F(BatchFitProgramTest, LargeTrialFilesAreFittedAndAFileThatCannotBeImportedStopsTheBatch)
{
    const fs::path project = batchProject();
    const fs::path data = dir_ / "large data";
    fs::create_directories(data);
    const std::vector<Rates> truth{{2.0, 1.0}, {3.0, 0.5}};
    for (std::size_t i = 0; i < truth.size(); ++i)
        testsupport::writeFile(data / ("000" + std::to_string(i + 1) + ".01.trace.txt"), largeTrialData(truth[i]));
    // Trial 3: an infinity among the numbers refuses the file.
    std::string broken = largeTrialData({1.0, 1.0});
    const std::size_t value = broken.find("\n0.5\t") + 5;
    broken.replace(value, broken.find(' ', value) - value, "inf");
    testsupport::writeFile(data / "0003.01.trace.txt", broken);
    ASSERT_GE(fs::file_size(data / "0001.01.trace.txt"), std::uintmax_t{4} << 20);

    moxtest::Dump dump;
    runDumpAndSave(project,
                   "type=Mox_BatchFitBegin filespec=" + zMsgQuoteValue((data / "0001.01.trace.txt").string()) +
                       "\n" + kSettle + "type=Mox_BatchFitUnassisted\n" + kSettle + kSettle,
                   dump);

    const std::vector<std::string> lines = split(testsupport::readFile(data / "batch model.batchout.txt"), '\n');
    ASSERT_EQ(lines.size(), 3u) << trace();
    for (std::size_t trial = 0; trial < 2; ++trial) {
        const std::vector<std::string> fields = split(lines[trial + 1], '\t');
        ASSERT_GE(fields.size(), 6u) << lines[trial + 1];
        EXPECT_NEAR(std::stod(fields[3]), truth[trial].forward, 1e-4 * truth[trial].forward) << lines[trial + 1];
        EXPECT_NEAR(std::stod(fields[5]), truth[trial].reverse, 1e-4 * truth[trial].reverse) << lines[trial + 1];
    }
    const std::size_t box = trace().find("MessageBox title='Batch Error' text='The batch fit stopped at trial 3:");
    ASSERT_NE(box, std::string::npos) << trace();
    EXPECT_NE(trace().find((data / "0003.01.trace.txt").string(), box), std::string::npos);
    EXPECT_NE(trace().find("is not a finite number"), std::string::npos);
    EXPECT_EQ(trace().find("Batch Fit Complete"), std::string::npos);
}

}  // namespace
