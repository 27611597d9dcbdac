// The rate-table files from the reaction editor: the file written, the
// status line, and an import that changes every rate or none.

#include "plug_pellan/_mox/ui/model/reaction_rate_files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p)
{
    // Binary mode keeps line endings as written, so the text can be compared byte for byte; a file
    // that does not open reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before an import
// reads it.
void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<ZUIFileChooserRequest> asked;
void remember(const ZUIFileChooserRequest& request) { asked.push_back(request); }

class ReactionRateFiles : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        status_ = make("BatchReactionEditStatus");
        loadProject(1);
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("reaction_rate_files_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
        FrameTest::TearDown();
    }
    // Index 0 is the forward rate of A = B and 1 the reverse. The pointer is used unchecked, so
    // the reaction must have a rate parameter.
    static double rate(int reaction) { return mox::getRateParameter(theDocument().model, reaction)->value; }
    std::string status() const { return status_->getS("text", ""); }
    std::string color() const { return status_->getS("textColor", ""); }
    void import(const fs::path& path)
    {
        send(("type=Mox_ImportReactionsTSVSelected filespec=" + zMsgQuoteValue(path.string())).c_str());
    }

    ZUI* status_ = nullptr;
    fs::path dir_;
};

TEST_F(ReactionRateFiles, ExportWritesTheHeaderAndOneTabRowPerPair)
{
    documentForInPlaceEdits().model.parameters[0].value = 2.5e-7;
    const fs::path path = dir_ / "rates.tsv";
    send(("type=Mox_ExportReactionsTSVSelected filespec=" + zMsgQuoteValue(path.string())).c_str());
    EXPECT_EQ(readFile(path), "Reaction\tk_forward\tk_reverse\nA = B\t2.5e-07\t1\n");
    EXPECT_EQ(status(), "Reaction export completed.");
    EXPECT_EQ(color(), "darkGreenText");

    // The parent directory is never created, so the file cannot be opened for writing.
    send(("type=Mox_ExportReactionsTSVSelected filespec=" + zMsgQuoteValue((dir_ / "no/such/x.tsv").string())).c_str());
    EXPECT_EQ(status(), "Reaction export failed.");
    EXPECT_EQ(color(), "darkRedText");
}

TEST_F(ReactionRateFiles, ImportChangesEveryRateOrNone)
{
    const fs::path bad = dir_ / "bad.tsv";
    writeFile(bad, "Reaction\tk_forward\tk_reverse\nA = B\t7\tseven\n");
    import(bad);
    EXPECT_EQ(status(), "Reaction import failed. Line 2: k_reverse 'seven' is not a number.");
    EXPECT_EQ(color(), "darkRedText");
    EXPECT_EQ(rate(0), 2.0);
    EXPECT_EQ(rate(1), 1.0);
    EXPECT_TRUE(takeQueue().empty());

    import(dir_ / "missing.tsv");
    EXPECT_EQ(status(), "Empty file or file read failed");

    const fs::path good = dir_ / "good.tsv";
    // A comment line, a row without rates and a pair spelled without spaces must not stop the
    // import; A=B still matches the model's A = B.
    writeFile(good, "# rates\nReaction\tk_forward\tk_reverse\nA+B\nA=B\t0.125\t3e-9\n");
    import(good);
    EXPECT_EQ(status(), "Reaction import success.");
    EXPECT_EQ(color(), "darkGreenText");
    EXPECT_EQ(rate(0), 0.125);
    EXPECT_EQ(rate(1), 3e-9);
    takeQueue();
    // Unlike the rejected import, which left the queue empty, this one has to announce the changed
    // model.
    EXPECT_GE(find("Mox_ModelDirty", {{"exp", "-1"}}), 0);

    // Without a filespec the import counts as cancelled, which is reported differently from a file
    // that cannot be read.
    send("type=Mox_ImportReactionsTSVSelected");
    EXPECT_EQ(status(), "Reaction import cancelled");
    EXPECT_EQ(color(), "darkRedText");
}

}  // namespace

namespace {

TEST_F(ReactionRateFiles, ChoosersProposeTheProjectNameWithTsv)
{
    // The two directories differ to show which part comes from where: the folder from modelPath,
    // the name from the document's filename, giving /data/kinetics/enzyme.tsv.
    AppConfig::instance().mox.modelPath = "/data/kinetics/*.mec";
    documentForInPlaceEdits().model.metadata.stringValues["filename"] = "/elsewhere/enzyme.mec";
    asked.clear();
    const ZUIFileChooser previous = zuiSetFileChooser(remember);
    send("type=Mox_ExportReactionsTSVOpen");
    send("type=Mox_ImportReactionsTSVOpen");
    // Restored before the first ASSERT, which would leave the test on failure with the recorder
    // still installed.
    zuiSetFileChooser(previous);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Save Reactions Rates to TSV");
    EXPECT_EQ(asked[0].path, "/data/kinetics/enzyme.tsv");
    EXPECT_EQ(asked[0].openMode, 0);
    EXPECT_EQ(asked[0].okMsg, "type=Mox_ExportReactionsTSVSelected");
    EXPECT_EQ(asked[1].title, "Open Reactions Rates TSV File");
    EXPECT_EQ(asked[1].openMode, 1);
    EXPECT_EQ(asked[1].okMsg, "type=Mox_ImportReactionsTSVSelected");
}

}  // namespace
