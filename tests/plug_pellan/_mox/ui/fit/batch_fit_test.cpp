// Batch fitting in process: a saved closed-form project and a folder of two
// trials written by the test. The data import and assignment the batch
// queues are stood in for (the project already holds data), the fits are
// real, and the decision dialog is answered as a user would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <utility>

#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/model/reaction_text.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/fit/batch_fit.h"
#include "plug_pellan/_mox/ui/fit/model_fit_fixture.h"
#include "plug_pellan/_mox/ui/project/project_files.h"

namespace {

namespace fs = std::filesystem;
using namespace mox::session;

// Splits at newlines. The newline that ends the last line adds no empty element, so a header and
// two trial lines give a size of 3, and empty text gives 0.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Plays the frame loop for a batch. A test sends the begin message, then run() takes the queued
// messages one by one, hands the batch's own steps and the fits to their real handlers, and
// records the rest in imports_, boxes_ and asked_ for the checks afterwards. Tests steer a run
// through the decide callback, beforeFit_ and stopFits_.
class BatchFit : public fitui::ModelFitTest {
protected:
    // The order matters: the closed-form model is loaded before modelSave writes it, the project's
    // folder is made before the save, and the session is given the filename last, when the file
    // exists. A batch refuses to start without that saved file.
    void SetUp() override
    {
        ModelFitTest::SetUp();
        // The batch state outlives a single test, so it is set back here and in TearDown; a trial
        // number or unassisted flag left over would change the next batch.
        batchFitState() = BatchFitState{};
        loadClosedForm();
        // An apostrophe and blanks in both folders must survive every queued message.
        data_ = home_ / "it's the data";
        // The project's stem, blank included, reappears in the results file's name: "model 1.mec"
        // gives "model 1.batchout.txt", written beside the trial data and not beside the project.
        project_ = home_ / "my project's folder" / "model 1.mec";
        fs::create_directories(data_);
        fs::create_directories(project_.parent_path());
        ASSERT_TRUE(modelSave(project_.string()));
        theSession().apply(SetModelFilename{project_.string()});
        // The contents are placeholders, as run() imports nothing. What counts is the name, whose
        // leading digits give the trial number and are written to the results as "0001" and
        // "0002".
        for (const char* name : {"0001.01.trace.txt", "0002.01.trace.txt"})
            projectui::writeBytes(data_ / name, "0 0\n");
        results_ = data_ / "model 1.batchout.txt";
    }
    void TearDown() override
    {
        batchFitState() = BatchFitState{};
        ModelFitTest::TearDown();
    }

    // Quotes the path, as the data folder's name holds both blanks and an apostrophe, which would
    // otherwise end the value early.
    std::string beginMessage(const std::string& file = "0001.01.trace.txt")
    {
        return "type=Mox_BatchFitBegin filespec=" + zMsgQuoteValue((data_ / file).string());
    }

    // Runs the queue to its end as the frame loop would, without delays. The import and assignment
    // are recorded, fits run on the worker, the dialog is answered by `decide(trial)` (the message
    // its button sends) and boxes are collected.
    void run(const std::function<std::string(int)>& decide)
    {
        // The bound counts every message taken, also those that are dropped. A batch that kept
        // queueing steps for itself reaches FAIL below instead of hanging the test.
        for (int guard = 0; guard < 500; ++guard) {
            ZHashTable* raw = zMsgDequeue();
            // An empty queue is the normal end of a batch. Anything that is to keep it going must
            // therefore be queued before the loop comes round again.
            if (!raw) return;
            // Owns the message for this turn: a type that no branch below handles is deleted here
            // without being dispatched.
            std::unique_ptr<ZHashTable> msg(raw);
            const std::string type = msg->getS("type", "");
            if (type == "Mox_BeginImportData2" || type == "Mox_FinishImportData2" || type == "Mox_AssignData") {
                // Recorded, not run: each import counts as stored.
                if (type == "Mox_BeginImportData2") noteImportBegun(msg->getS("filespec", ""));
                // Sent in the same order as a real import, begun with its file and then stored, so
                // that the batch's later steps find the trial's data reported as there.
                if (type == "Mox_FinishImportData2") noteImportStored();
                // Moved last, after the filespec has been read from it. The tests look at these
                // messages once the run is over.
                imports_.push_back(std::move(msg));
            } else if (type == "Mox_BatchFitDialog") {
                // The same message type opens and closes the dialog. One with hide=1 is the
                // closing and asks nothing, so it is neither counted nor answered.
                if (msg->getI("hide", 0) == 0) {
                    ++asked_;
                    // decide() runs to its end before its answer is sent, so an edit it makes to
                    // the model or the project file is in place when the batch takes the decision.
                    // The answer is handled at once by send(), which Mox_BatchFitUnassisted needs,
                    // as this loop dispatches no such type.
                    projectui::send(decide(batchFitState().batchFitTrialNumber));
                }
            } else if (type == "zuiDialogOpen") {
                // boxes() reads a list of messages, so this one is wrapped in a list of its own.
                // The lambda builds it with push_back because an initializer list would have to
                // copy the unique_ptr.
                auto shown = projectui::boxes([&] {
                    fitui::Queued one;
                    one.push_back(std::move(msg));
                    return one;
                }());
                boxes_.insert(boxes_.end(), shown.begin(), shown.end());
            } else if (type == "Mox_PerformModelFit") {
                // The trial has begun but its fit message is still undispatched, so an edit made
                // here falls between the start of the trial and its fit.
                if (beforeFit_) beforeFit_(batchFitState().batchFitTrialNumber);
                // Set up before the fit is dispatched and released after the stop has been sent,
                // so the fit cannot finish before the stop reaches it.
                std::optional<mox::session::fittest::PoolBlocker> blocker;
                if (stopFits_) blocker.emplace(theSession());
                // release() gives the message up to the dispatcher; msg is empty from here on and
                // deletes nothing at the end of the turn.
                zMsgDispatchNow(msg.release());
                if (blocker) {
                    // The stop button while the fit runs.
                    ASSERT_TRUE(mox::session::fittest::waitLiveTrace(theSession(), 0));
                    projectui::send("type=Mox_StopFitting");
                    blocker->release();
                }
                // The fit runs on a worker, so the queue may be empty while it works, which the
                // loop would take for the end. Waiting for the completion message and dispatching
                // it here lets the batch queue its next step first.
                std::unique_ptr<ZHashTable> done = awaitFitComplete();
                ASSERT_TRUE(done);
                zMsgDispatchNow(done.release());
            } else if (type == "Mox_BatchProcess" || type == "Mox_BatchFitBegin") {
                zMsgDispatchNow(msg.release());
            }
        }
        FAIL() << "the batch did not end";
    }

    // The files in the order of their import. Of the recorded messages the begin of an import is
    // the one counted, so each trial appears once, not three times.
    std::vector<std::string> importedFiles() const
    {
        std::vector<std::string> out;
        for (const auto& m : imports_)
            if (m->isS("type", "Mox_BeginImportData2")) out.emplace_back(m->getS("filespec", ""));
        return out;
    }

    fs::path data_;
    fs::path project_;
    fs::path results_;
    // Holds the import and assignment messages of all trials in the order they came; a test that
    // runs several batches clears it between them.
    fitui::Queued imports_;
    std::vector<projectui::Box> boxes_;
    // How often the dialog was opened and not merely hidden. It adds up over several calls of
    // run().
    int asked_ = 0;
    // When set, each fit that run() starts is stopped while it is under way.
    bool stopFits_ = false;
    // Run with the trial number right before a trial's fit starts.
    std::function<void(int)> beforeFit_;
};

// The mechanism replaced as the reaction editor replaces it.
void replaceMechanism(const std::string& text)
{
    // Changes the open model and not the project file, which follows only on a modelSave. The
    // parse and the text come from the same input, so the two stored forms agree.
    UpdateReactions command;
    command.parse = kinetics::parseReactions(text);
    command.reactionText = mox::canonicalReactionText(command.parse);
    theSession().apply(std::move(command));
}

// The fitted rate constants of a results line: k+1 and k-1, the first two value pairs.
std::pair<double, double> lineRates(const std::string& line)
{
    // The columns are trial, chi2, chi2fit and then each value with its error, so k+1 is field 3
    // and k-1 is field 5.
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    // A short line gives NaN, which fails every EXPECT_NEAR, rather than a read past the end of
    // the fields.
    if (fields.size() < 7) return {std::nan(""), std::nan("")};
    return {std::stod(fields[3]), std::stod(fields[5])};
}

// One trial goes each way: both get a line in the results, but the discarded one holds N/A in
// place of values, and each project is saved in the folder of its decision.
TEST_F(BatchFit, TwoTrialsAcceptedAndDiscardedThroughTheDialog)
{
    projectui::send(beginMessage());
    run([](int trial) {
        return trial == 1 ? "type=Mox_BatchProcess phase=fitAccepted" : "type=Mox_BatchProcess phase=fitDiscarded";
    });

    EXPECT_EQ(asked_, 2);
    const std::vector<std::string> expectedImports = {(data_ / "0001.01.trace.txt").string(),
                                                      (data_ / "0002.01.trace.txt").string()};
    EXPECT_EQ(importedFiles(), expectedImports);
    for (const auto& m : imports_) {
        if (!m->isS("type", "Mox_AssignData")) continue;
        // The defaults here and below differ from the expected values, so a key missing from the
        // message fails the test instead of passing as 0 or 1.
        EXPECT_EQ(m->getI("experimentIndex", -1), 0);
        EXPECT_EQ(m->getI("observableIndex", -1), 0);
        EXPECT_EQ(m->getI("assignSelected", 0), 1);
    }

    const std::vector<std::string> written = lines(projectui::fileBytes(results_));
    ASSERT_EQ(written.size(), 3u);
    // rfind with position 0 can match at the start alone, so this tests for a prefix. The
    // parameter columns that follow are left open.
    EXPECT_EQ(written[0].rfind("trial\tchi2\tchi2fit\t", 0), 0u);
    EXPECT_EQ(written[1].rfind("0001\t", 0), 0u);
    EXPECT_EQ(written[1].find("N/A"), std::string::npos);
    EXPECT_EQ(written[2].rfind("0002\t", 0), 0u);
    EXPECT_NE(written[2].find("\tN/A\tN/A\t"), std::string::npos);
    // Every line has as many columns as the header.
    for (const std::string& line : written) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;

    EXPECT_TRUE(fs::is_regular_file(data_ / "user_accepted" / "0001.01.trace.mec"));
    EXPECT_TRUE(fs::is_regular_file(data_ / "user_discarded" / "0002.01.trace.mec"));
    EXPECT_FALSE(fs::exists(data_ / "user_accepted" / "0002.01.trace.mec"));
    EXPECT_FALSE(fs::exists(data_ / "user_discarded" / "0001.01.trace.mec"));

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Batch Fit Complete");
    EXPECT_EQ(boxes_[0].text, "The fitting of 2 trials has completed.  Results have been written to '" +
                                  results_.string() + "'.");
}

// The unassisted answer given at trial 1 accepts that trial too, so the dialog opens once for two
// trials and not even the first gets a saved project.
TEST_F(BatchFit, UnassistedAcceptsEveryLaterFitWithoutSavingProjects)
{
    projectui::send(beginMessage());
    run([](int) { return "type=Mox_BatchFitUnassisted"; });

    EXPECT_EQ(asked_, 1);
    const std::vector<std::string> written = lines(projectui::fileBytes(results_));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1].rfind("0001\t", 0), 0u);
    EXPECT_EQ(written[2].rfind("0002\t", 0), 0u);
    for (const std::string& line : written) EXPECT_EQ(line.find("N/A"), std::string::npos);
    EXPECT_FALSE(fs::exists(data_ / "user_accepted"));
    EXPECT_FALSE(fs::exists(data_ / "user_discarded"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Batch Fit Complete");
}

// Starting at trial 1 writes a header; starting at trial 2 continues the file of an earlier batch,
// whose lines must stay.
TEST_F(BatchFit, StartingAtALaterTrialAppendsWithoutAHeader)
{
    projectui::writeBytes(results_, "kept\n");
    projectui::send(beginMessage("0002.01.trace.txt"));
    run([](int) { return "type=Mox_BatchFitUnassisted"; });

    const std::vector<std::string> written = lines(projectui::fileBytes(results_));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "kept");
    EXPECT_EQ(written[1].rfind("0002\t", 0), 0u);
    ASSERT_EQ(boxes_.size(), 1u);
    // The box counts the trials fitted in this batch, here 1, not the number of the last trial,
    // which is 2.
    EXPECT_NE(boxes_[0].text.find("The fitting of 1 trials"), std::string::npos);
}

// A project file replaced with another mechanism while the batch runs does not reach its later
// trials: each fits the model the batch started with, under the one header.
TEST_F(BatchFit, AProjectReplacedDuringTheBatchDoesNotChangeWhatItFits)
{
    // A third trial, so that two trials still start after the file is replaced at the first
    // decision.
    projectui::writeBytes(data_ / "0003.01.trace.txt", "0 0\n");
    projectui::send(beginMessage());
    run([this](int trial) {
        if (trial == 1) {
            // The file gets A = B = C with the same data while the open model stays as it was, as when
            // another instance saves it.
            replaceMechanism("A = B = C");
            EXPECT_TRUE(modelSave(project_.string()));
            // Put back before the answer is sent. The open model is then again the one that was
            // fitted, and the batch has no reason to stop.
            replaceMechanism("A = B");
        }
        return "type=Mox_BatchFitUnassisted";
    });

    auto replaced = mox::readProject(project_.string());
    ASSERT_TRUE(replaced.document);
    // Shows that the replacement really reached the disk, without which the rest would prove
    // nothing. A = B = C has two reversible steps, each counted forward and back, hence 4
    // reactions.
    EXPECT_EQ(replaced.document->model.reactions.size(), 4u);
    const std::vector<std::string> written = lines(projectui::fileBytes(results_));
    ASSERT_EQ(written.size(), 4u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(std::count(written[i].begin(), written[i].end(), '\t'), 7) << written[i];
        // The header has the same number of tabs but no numbers to read.
        if (i == 0) continue;
        // The data are the closed form of A = B: every trial finds its constants.
        const auto [forward, reverse] = lineRates(written[i]);
        EXPECT_NEAR(forward, mox::session::fittest::kForward, 1e-3) << written[i];
        EXPECT_NEAR(reverse, mox::session::fittest::kReverse, 1e-3) << written[i];
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Batch Fit Complete");
    EXPECT_NE(boxes_[0].text.find("The fitting of 3 trials"), std::string::npos) << boxes_[0].text;
}

// A model edited after a trial started (before its fit, or while its decision waits) stops the batch
// with a box that says why; that trial writes no line, the trials before it stay as written.
TEST_F(BatchFit, AModelEditedDuringATrialStopsTheBatch)
{
    struct Case {
        const char* what;
        bool atDecision;
        std::function<void()> edit;
    };
    // Three edits that the batch must notice: another mechanism, the same mechanism with a
    // different set of fitted rates, and another mechanism that is also saved. In the last one the
    // file and the open model agree, but neither is the model the batch started with.
    const Case cases[] = {
        {"mechanism replaced before the fit", false, [] { replaceMechanism("A = B = C"); }},
        {"a rate held before the fit", false,
         [] {
             // Group 1 holds a rate constant fixed.
             for (kinetics::ParameterInfo& p : documentForInPlaceEdits().model.parameters)
                 if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 1) p.group = 1;
         }},
        {"mechanism replaced and saved while the decision waits", true,
         [this] {
             replaceMechanism("A = B = C");
             EXPECT_TRUE(modelSave(project_.string()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left its edit in the open model, and perhaps in the project file, so
        // both are set up afresh.
        loadClosedForm();
        ASSERT_TRUE(modelSave(project_.string()));
        theSession().apply(SetModelFilename{project_.string()});
        // Output of the case before is removed, or its files and lines could stand in for those
        // expected of this one.
        fs::remove_all(data_ / "user_accepted");
        fs::remove(results_);
        boxes_.clear();
        imports_.clear();
        beforeFit_ = [&c](int trial) {
            // The edit waits for trial 2, so that trial 1 has a finished line whose survival can
            // be checked.
            if (trial == 2 && !c.atDecision) c.edit();
        };
        projectui::send(beginMessage());
        run([&c](int trial) {
            if (trial == 2 && c.atDecision) c.edit();
            return "type=Mox_BatchProcess phase=fitAccepted";
        });

        const std::vector<std::string> written = lines(projectui::fileBytes(results_));
        // The header and trial 1. Trial 2 leaves no line at all, not even one with N/A as a
        // discarded trial would.
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[1].rfind("0001\t", 0), 0u);
        for (const std::string& line : written) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;
        EXPECT_FALSE(fs::exists(data_ / "user_accepted" / "0002.01.trace.mec"));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].title, "Batch Error");
        EXPECT_TRUE(boxes_[0].highlighted);
        EXPECT_EQ(boxes_[0].text, "The project changed during the batch fit, at trial 2: its results are no longer "
                                  "those of the model the batch started with.  They were not written, and the batch "
                                  "has stopped.");
    }
}

TEST_F(BatchFit, AMisnamedFileStartsNothing)
{
    projectui::writeBytes(data_ / "trial1.txt", "0 0\n");
    projectui::send(beginMessage("trial1.txt"));
    const fitui::Queued queued = take();
    projectui::expectOneBox(queued, "Batch Error",
                            "The filename '" + (data_ / "trial1.txt").string() +
                                "' does not conform to the batch data naming convention.  Please consult the manual.",
                            true);
    EXPECT_TRUE(projectui::ofType(queued, "Mox_BatchProcess").empty());
    // A file that does not exist is no start either.
    projectui::send(beginMessage("0009.01.none"));
    // The number at the front of this name is well formed, but with no such file there is not even
    // a box.
    EXPECT_TRUE(take().empty());
}

TEST_F(BatchFit, EarlierProjectsAreDeletedOnlyOnceConfirmed)
{
    const fs::path old1 = data_ / "user_accepted" / "0001.01.old.mec";
    const fs::path old2 = data_ / "user_discarded" / "0002.01.old.mec";
    // A .mec file one folder deeper. It must be neither counted in the question nor deleted.
    const fs::path nested = data_ / "user_accepted" / "deeper" / "0003.01.mec";
    const fs::path target = home_ / "elsewhere.mec";
    const fs::path link = data_ / "user_discarded" / "link.mec";
    fs::create_directories(nested.parent_path());
    fs::create_directories(old2.parent_path());
    for (const fs::path& p : {old1, old2, nested, target}) projectui::writeBytes(p, "x");
    // The link counts as a project file itself: with old1 and old2 it makes the 3 files named in
    // the box, while nested and target are left out.
    fs::create_symlink(target, link);

    projectui::send(beginMessage());
    const fitui::Queued asked = take();
    const projectui::Box box = projectui::expectOneBox(
        asked, "Delete Earlier Batch Projects?",
        "3 project files (*.mec) from an earlier batch will be deleted from\n'" + (data_ / "user_accepted").string() +
            "' and\n'" + (data_ / "user_discarded").string() + "'.\n\nDelete them and start the batch?",
        true);
    // The question comes before the start: until it is answered, nothing is deleted and no batch
    // step is queued.
    EXPECT_TRUE(projectui::ofType(asked, "Mox_BatchProcess").empty());
    // Cancel sends nothing that starts a batch; the files stay.
    ASSERT_TRUE(box.cancelMsg);
    EXPECT_TRUE(box.cancelMsg->empty());
    for (const fs::path& p : {old1, old2, nested, target}) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(link));

    // Sends what the OK button carries, which deletes the files and then starts the batch that was
    // asked for.
    projectui::send(box.okMsg);
    const fitui::Queued started = take();
    EXPECT_FALSE(fs::exists(old1));
    EXPECT_FALSE(fs::exists(old2));
    // Looks at the link itself. fs::exists would follow it to the target, which is to stay.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    // Not recursed into, and the link's target untouched.
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_TRUE(fs::exists(target));
    const auto begin = projectui::ofType(started, "Mox_BatchProcess");
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_STREQ(begin[0]->getS("phase", ""), "begin");
    EXPECT_EQ(begin[0]->getS("dataPath", ""), data_.string());
    EXPECT_EQ(begin[0]->getI("trial", 0), 1);
}

TEST_F(BatchFit, AnUnwritableResultsFileStopsTheBatch)
{
    // A folder in the results file's place cannot be opened for writing.
    fs::create_directories(results_);
    projectui::send(beginMessage());
    run([](int) { return "type=Mox_BatchProcess phase=fitAccepted"; });

    // The file is first opened for writing when trial 1 is decided, so its fit and its dialog
    // still take place.
    EXPECT_EQ(asked_, 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Batch Error");
    EXPECT_TRUE(boxes_[0].highlighted);
    EXPECT_EQ(boxes_[0].text, "The results could not be written to '" + results_.string() +
                                  "': Is a directory.  The batch has stopped.");
    // Trial 2 is not begun, and no project of trial 1 is saved although the answer accepted it: a
    // failed write of the line ends the batch before that.
    EXPECT_EQ(importedFiles().size(), 1u);
    EXPECT_FALSE(fs::exists(data_ / "user_accepted"));
}

TEST_F(BatchFit, StoppingTheFitEndsTheBatch)
{
    stopFits_ = true;
    projectui::send(beginMessage());
    run([](int) { return "type=Mox_BatchProcess phase=fitAccepted"; });
    // A stopped fit leaves nothing to decide, so the dialog is not opened.
    EXPECT_EQ(asked_, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Batch Fit Aborted");
    EXPECT_EQ(boxes_[0].text, "Either the current fit did not converge, or the process was stopped by the user.");
    EXPECT_FALSE(fs::exists(results_));
    // A late dialog answer finds no decision to take.
    projectui::send("type=Mox_BatchProcess phase=fitAccepted");
    // The answer comes when the batch is already over. It must queue no further step and write no
    // line for the stopped trial.
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(fs::exists(results_));
}

TEST_F(BatchFit, AModelThatCannotBeBatchFittedDoesNotStart)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* text;
    };
    const Case cases[] = {
        {"no master experiment",
         [] {
             // Every experiment is made to point at the same id, 12345, so that none is left that
             // counts as the master.
             for (kinetics::Experiment& e : documentForInPlaceEdits().model.experiments) e.masterId = 12345;
         },
         "The model has no master experiment to assign the trial data to, so it cannot be batch-fitted."},
        {"project file gone", [this] { fs::remove(project_); },
         "The model has to be saved to a project file before a batch fit: every trial starts from the saved file."},
    };
    // The changes add up, as nothing restores the model between the cases. In the second one the
    // master is still missing, yet the box names the project file, so that check comes first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        projectui::send(beginMessage());
        const fitui::Queued queued = take();
        projectui::expectOneBox(queued, "Batch Error", c.text, true);
        EXPECT_TRUE(projectui::ofType(queued, "Mox_BatchProcess").empty());
    }
}

}  // namespace

namespace {

// At namespace scope, so that the chooser lambda below can fill it without a capture.
std::vector<ZUIFileChooserRequest> chooserRequests;

TEST_F(BatchFit, StartAsksForTheFirstTrialInTheRawDataFolder)
{
    // Values as an earlier batch may leave them, not 0, so that the checks at the end show the
    // reset.
    batchFitState().batchFitTrialNumber = 7;
    batchFitState().batchFitUnassisted = 1;
    AppConfig::instance().mox.rawdataPath = data_.string();
    chooserRequests.clear();
    const ZUIFileChooser previous =
        zuiSetFileChooser([](const ZUIFileChooserRequest& r) { chooserRequests.push_back(r); });
    projectui::send("type=Mox_BatchFit");
    // The former chooser goes back before the first ASSERT, which could leave the test early and
    // keep this one installed for later tests.
    zuiSetFileChooser(previous);
    ASSERT_EQ(chooserRequests.size(), 1u);
    EXPECT_EQ(chooserRequests[0].title, "Pick 1st Data Trial");
    EXPECT_EQ(chooserRequests[0].path, data_.string());
    EXPECT_EQ(chooserRequests[0].okMsg, "type=Mox_BatchFitBegin");
    EXPECT_EQ(batchFitState().batchFitTrialNumber, 0);
    EXPECT_EQ(batchFitState().batchFitUnassisted, 0);
}

// Opening the dialog twice must push it once: after two messages the stack is one higher, and a
// single hide brings it back to where it was.
TEST_F(BatchFit, DialogIsModalOnceAndLeavesItsModalStateOnHide)
{
    ZUI* dialog = widget("batchFitDialog", "ZUIPanel");
    const int before = ZUI::modalStackTop;
    projectui::send("type=Mox_BatchFitDialog");
    projectui::send("type=Mox_BatchFitDialog");
    EXPECT_EQ(ZUI::modalStackTop, before + 1);
    // modalStackTop is the count of entries, so the topmost one is at modalStackTop - 1.
    EXPECT_EQ(ZUI::modalStack[ZUI::modalStackTop - 1], dialog);
    // take() empties the queue, so the check after the hide sees the widget messages of the hide
    // alone.
    EXPECT_EQ(fitui::widgetStates(take())["batchFitDialog"].hidden, false);
    projectui::send("type=Mox_BatchFitDialog hide=1");
    EXPECT_EQ(ZUI::modalStackTop, before);
    EXPECT_EQ(fitui::widgetStates(take())["batchFitDialog"].hidden, true);
}

}  // namespace
