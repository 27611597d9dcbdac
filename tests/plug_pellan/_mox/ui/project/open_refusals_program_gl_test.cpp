// Opens the program must refuse, through the program: a folder, a pipe, a
// sparse file of zeros, a missing file, a link loop, a file cut short, one
// without read permission, one that is no project and projects beyond what a
// project may hold, in the older binary and the text format. Each says what is wrong
// under "File Error", the open project stays with its last fit (the saved
// project is read back), and the refused file is left as it was. Skipped
// without a display.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/project/open_steps.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/text_format/text_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace panels = mox::panels;

constexpr double kLastFitChi2 = 0.375;

std::string fileErrorLine(std::string_view text)
{
    return "MessageBox title='File Error' text='" + std::string(text) + "'";
}

class OpenRefusalsProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B with a last fit, as a fitted project is saved.
    fs::path fittedProject()
    {
        return save("fitted.mec", {1.0}, [](moxtest::Document& d) {
            d.results.hasLastFit = true;
            d.results.lastFit.chi2 = kLastFitChi2;
            fitting::FitResults::ParameterResult p;
            p.name = "k+1";
            p.value = 1.5;
            p.wasFit = true;
            d.results.lastFit.parameters.push_back(p);
        });
    }

    struct Refusal {
        std::string message;  // the open request
        std::string text;     // what the box says
    };

    // Opens `project`, sends every refused open, saves; the saved project must
    // still be `project` with its last fit.
    void expectRefusedAndKept(const fs::path& project, const std::vector<Refusal>& refusals)
    {
        std::string script = "@idle\n";
        for (const Refusal& r : refusals) script += "@answer OK\n" + r.message + "\n@idle\n";
        const fs::path saved = dir_ / "saved.mec";
        script += "type=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n";
        const testsupport::Result run = this->run(script, {"-f=" + project.string()});
        EXPECT_EQ(run.status, 0) << run.err;

        const std::string log = trace();
        std::vector<std::string> lines;
        for (const Refusal& r : refusals) lines.push_back(fileErrorLine(r.text));
        expectInOrder(log, lines);
        EXPECT_EQ(log.find("MessageBox title='Replace Open Project?'"), std::string::npos);

        const auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        EXPECT_EQ(read.document->model.experiments.size(), 1u);
        EXPECT_EQ(mox::filename(read.document->model), project.string()) << "still the project opened";
        ASSERT_TRUE(read.document->results.hasLastFit) << "the last fit is saved again";
        EXPECT_EQ(read.document->results.lastFit.chi2, kLastFitChi2);
        ASSERT_EQ(read.document->results.lastFit.parameters.size(), 1u);
        EXPECT_EQ(read.document->results.lastFit.parameters[0].value, 1.5);
    }

    static std::string openMessage(const fs::path& path, bool fromDesktop = false)
    {
        return std::string("type=Mox_Open ") + (fromDesktop ? "confirmReplace=1 " : "") + "filespec='" +
               path.string() + "'";
    }
};

TEST_F(OpenRefusalsProgram, EachRefusalSaysWhyAndKeepsTheProjectWithItsLastFit)
{
    const fs::path project = fittedProject();
    const std::string whole = testsupport::readFile(project);

    const fs::path folder = dir_ / "folder.mec";
    fs::create_directory(folder);
    const fs::path pipe = dir_ / "pipe.mec";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path sparse = dir_ / "sparse.mec";
    testsupport::writeFile(sparse, "");
    const std::uintmax_t sparseSize = std::uintmax_t{2} << 30;
    fs::resize_file(sparse, sparseSize);
    const fs::path loop = dir_ / "loop.mec";
    fs::create_symlink(dir_ / "loop_back.mec", loop);
    fs::create_symlink(loop, dir_ / "loop_back.mec");
    const fs::path cut = dir_ / "cut.mec";
    const std::string cutBytes = whole.substr(0, whole.size() / 2);
    testsupport::writeFile(cut, cutBytes);
    const fs::path text = dir_ / "notes.mec";
    testsupport::writeFile(text, "shopping list\n");
    // 9 species in 16 mixing steps of 256 experiments: 36864 initial concentrations.
    const fs::path older = dir_ / "older_wide.mec";
    const std::vector<char> olderBytes = xcore::document::testing::wideOlderFile(9, 16, 256);
    testsupport::writeFile(older, std::string(olderBytes.begin(), olderBytes.end()));
    const fs::path many = dir_ / "many.mec";
    testsupport::writeFile(many, xcore::document::testing::wideTextProject(2, 1, 0, 257, false));

    expectRefusedAndKept(project, {
                                      {openMessage(folder), std::string(panels::kFolderText)},
                                      // As a file dropped on the window asks.
                                      {openMessage(pipe, true), std::string(panels::kSpecialFileText)},
                                      {openMessage(sparse), std::string(panels::kFileErrorText)},
                                      {openMessage(dir_ / "absent.mec"), std::string(panels::kMissingFileText)},
                                      {openMessage(loop), std::string(panels::kLinkLoopText)},
                                      {openMessage(cut), std::string(panels::kCutShortText)},
                                      {openMessage(text), std::string(panels::kFileErrorText)},
                                      {openMessage(older), panels::tooManyText("too many initial concentrations")},
                                      {openMessage(many), panels::tooManyText("too many experiments")},
                                  });

    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(fs::file_size(sparse), sparseSize);
    EXPECT_EQ(testsupport::readFile(cut), cutBytes);
    EXPECT_EQ(testsupport::readFile(text), "shopping list\n");
    EXPECT_EQ(testsupport::readFile(project), whole);
}

TEST_F(OpenRefusalsProgram, AFileWithoutReadPermissionSaysSo)
{
    if (::geteuid() == 0) GTEST_SKIP() << "run as root, which reads a file without read permission";
    const fs::path project = fittedProject();
    const fs::path secret = dir_ / "secret.mec";
    testsupport::writeFile(secret, testsupport::readFile(project));
    fs::permissions(secret, fs::perms::none);
    expectRefusedAndKept(project, {{openMessage(secret), std::string(panels::kNoPermissionText)}});
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
}

// A folder named on the command line as a bare project (as the desktop entry
// passes one), or remembered as the project opened last: the box, then the new
// project a start without a file gives.
TEST_F(OpenRefusalsProgram, AFolderToOpenAtStartLeavesANewProject)
{
    const fs::path folder = dir_ / "x.mec";
    fs::create_directory(folder);
    for (const bool commandLine : {true, false}) {
        SCOPED_TRACE(commandLine ? "command line" : "last project");
        fs::remove_all(home_);
        fs::create_directories(home_);
        if (!commandLine)
            testsupport::writeFile(configFolder() / "moxrecent.json",
                                   "{\"mox\": {\"lastMecLoaded\": \"" + folder.string() + "\"}}\n");
        const fs::path saved = dir_ / "new.mec";
        fs::remove(saved);
        const testsupport::Result run =
            this->run("@idle\ntype=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n",
                      commandLine ? std::vector<std::string>{folder.string()} : std::vector<std::string>{});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(trace().find(fileErrorLine(panels::kFolderText)), std::string::npos);
        EXPECT_TRUE(fs::is_directory(folder));
        const auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        EXPECT_TRUE(read.document->model.experiments.empty());
    }
}

}  // namespace
