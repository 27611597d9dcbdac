// Exports and Save As from outside, as another user would attack them: links
// planted at the chosen names in a sticky folder writable by all (as /tmp),
// made another user's with lchown (so these tests need root), pointing at
// files of this user. Every road refuses them with a box saying so and leaves
// the files as they were; where the system would follow a link, the export
// follows it and its box names the file it wrote. The figures are drawn in a
// folder of the program's own and put at their names only when nothing else
// stands there; the box of an export comes when its figure is in place and
// names exactly the files its writers wrote.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::ScopedEnvironment;

constexpr uid_t kLinkOwner = 12345;

class ExportLinksProgram : public moxtest::ExportProgramTest {
protected:
    // A folder others share: sticky and writable by all, or only writable by all.
    fs::path sharedFolder(mode_t mode)
    {
        const fs::path shared = dir_ / "shared";
        fs::create_directories(shared);
        EXPECT_EQ(::chmod(shared.c_str(), mode), 0);
        return shared;
    }

    // A file of this user, and another user's link to it at `name` in `shared`.
    fs::path plantLink(const fs::path& shared, const std::string& name)
    {
        const fs::path mine = dir_ / "mine" / name;
        testsupport::writeFile(mine, "my own " + name + "\n");
        fs::create_symlink(mine, shared / name);
        EXPECT_EQ(::lchown((shared / name).c_str(), kLinkOwner, kLinkOwner), 0);
        return mine;
    }

    static std::string readBack(const fs::path& path) { return fakepython::readText(path); }
};

struct ExportRoad {
    const char* name;
    const char* file;
    std::string lines;
};

// Each road writes the chosen name; the fit report needs a fit first.
std::vector<ExportRoad> exportRoads(const fs::path& shared)
{
    const auto at = [&shared](const char* file) { return zMsgQuoteValue((shared / file).string()); };
    return {
        {"Export Endpoints", "end.txt", "type=Mox_ExportEndpoints filespec=" + at("end.txt") + "\n@idle\n"},
        {"fit report without Python", "report.txt",
         "type=Mox_PerformModelFit domain=1\n@frames 60\n@idle\ntype=Mox_ExportFitResults fitToModel=1 filespec=" +
             at("report.txt") + "\n@idle\n"},
        {"rate table", "rates.tsv", "type=Mox_ExportReactionsTSVSelected filespec=" + at("rates.tsv") + "\n@idle\n"},
        {"simulation table", "run.txt", "type=Mox_ExportSim filespec=" + at("run.txt") + "\n@idle\n"},
        {"Save As after Overwrite File?", "project.mec",
         "@answer OK\ntype=Mox_Save fromSaveAs=1 filespec=" + at("project.mec") + "\n@idle\n"},
    };
}

TEST_F(ExportLinksProgram, AnotherUsersLinkInASharedStickyFolderIsRefusedOnEveryRoad)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link is made with lchown, which needs root";
    const ScopedEnvironment path("PATH", programPath(false));
    const fs::path shared = sharedFolder(01777);
    std::string lines;
    std::vector<fs::path> mine;
    for (const ExportRoad& road : exportRoads(shared)) {
        mine.push_back(plantLink(shared, road.file));
        lines += road.lines;
    }
    runExport(lines);
    const std::string log = trace();
    const std::vector<std::string> refused = moxtest::boxTexts(log, "Failed Export");
    const std::vector<std::string> notSaved = moxtest::boxTexts(log, "File Save Error");
    const std::vector<ExportRoad> all = exportRoads(shared);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(readBack(mine[i]), "my own " + std::string(all[i].file) + "\n");
        EXPECT_TRUE(fs::is_symlink(shared / all[i].file));
        const std::string said = "\"" + (shared / all[i].file).string() + "\" is a symbolic link of another user";
        const std::vector<std::string>& boxes = i + 1 == all.size() ? notSaved : refused;
        bool found = false;
        for (const std::string& text : boxes) found = found || text.find(said) != std::string::npos;
        EXPECT_TRUE(found) << log;
    }
    EXPECT_EQ(refused.size(), all.size() - 1) << log;
    EXPECT_EQ(notSaved.size(), 1u) << log;
    EXPECT_TRUE(moxtest::boxTexts(log, "Export Finished").empty()) << log;
    // Nothing else was left in the shared folder: no temporary, no table beside the links.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(shared)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), all.size()) << log;
}

TEST_F(ExportLinksProgram, WhereTheSystemWouldFollowALinkTheBoxNamesTheFileWritten)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link is made with lchown, which needs root";
    const ScopedEnvironment path("PATH", programPath(false));
    // Writable by all but not sticky: anyone may replace any name there, so the link is followed.
    const fs::path shared = sharedFolder(0777);
    const fs::path ends = plantLink(shared, "end.txt");
    const fs::path rates = plantLink(shared, "rates.tsv");
    runExport(exportRoads(shared)[0].lines + exportRoads(shared)[2].lines);
    const std::string log = trace();
    EXPECT_TRUE(fs::is_symlink(shared / "end.txt"));
    EXPECT_NE(readBack(ends), "my own end.txt\n");
    EXPECT_NE(readBack(rates).find("\t"), std::string::npos);
    EXPECT_EQ(moxtest::boxTexts(log, "Export Finished"),
              (std::vector<std::string>{"Written to " + shared.string() + ":\\n" + ends.string(),
                                        "Written to " + shared.string() + ":\\n" + rates.string()}))
        << log;
}

// A link put at the figure's name while its script draws: the script draws in
// a folder of its own, and the figure is refused at its name, the file the
// link leads to untouched. The stand-in plants the link, then draws.
TEST_F(ExportLinksProgram, ALinkPutAtTheFigureWhileItIsDrawnIsNotWrittenThrough)
{
    const fs::path python = dir_ / "python home";
    fakepython::makeRecordingHome(python);
    const fs::path out = dir_ / "out";
    fs::create_directories(out / "Text & cfg files");
    const fs::path mine = dir_ / "mine.txt";
    testsupport::writeFile(mine, "my own file\n");
    fakepython::writeText(python / "behaviour_plotExperiment.py",
                          "ln -s '" + mine.string() + "' '" + (out / "run.eps").string() + "'\nprintf '%%!PS fig\\n' > \"$2\"\n");
    const ScopedEnvironment path("PATH", programPath(false));
    const ScopedEnvironment home("PELLAN_PYTHON_HOME", python.string());
    runExport("type=Mox_ExportSim filespec=" + quoted(out / "run.eps") +
              " plotcfg=" + quoted(out / "Text & cfg files" / "run.cfg") + "\n@idle\n");
    const std::string log = trace();
    EXPECT_FALSE(fakepython::recordedRuns(python, "plotExperiment.py").empty()) << log;
    EXPECT_EQ(readBack(mine), "my own file\n");
    EXPECT_TRUE(fs::is_symlink(out / "run.eps"));
    const std::vector<std::string> failed = moxtest::boxTexts(log, "Failed Export");
    ASSERT_EQ(failed.size(), 1u) << log;
    EXPECT_NE(failed[0].find("\"" + (out / "run.eps").string() + "\" is a symbolic link"), std::string::npos)
        << failed[0];
    // The export failed: the tables it wrote are gone with it.
    EXPECT_FALSE(fs::exists(out / "Text & cfg files" / "run.txt"));
    EXPECT_TRUE(moxtest::boxTexts(log, "Export Finished").empty()) << log;
}

// With the real scripts: the box comes after the figure is in place and lists
// exactly what the export wrote. The export goes beside the program's own
// folder, whose trace and Python log change meanwhile and are no export's.
TEST_F(ExportLinksProgram, TheBoxComesWhenTheFigureIsInPlaceAndListsWhatTheExportWrote)
{
    const ScopedEnvironment path("PATH", programPath(false));
    if (!useSystemPython()) GTEST_SKIP() << "the figure scripts need python3 with matplotlib and numpy";
    const fs::path out = stateFolder().parent_path();
    fs::create_directories(out);
    runExport("type=Mox_ExportFileWasChosen exportHandler=Mox_ExportSim dlgName=exportDialog expType=exportSim "
              "filespec=" + quoted(out / "run.eps") + "\n@idle\n");
    const std::string log = trace();
    ASSERT_TRUE(fs::is_regular_file(out / "run.eps")) << log;
    EXPECT_EQ(readBack(out / "run.eps").rfind("%!PS", 0), 0u);
    const std::vector<std::string> boxes = moxtest::boxTexts(log, "Export Finished");
    ASSERT_EQ(boxes.size(), 1u) << log;
    const std::string cfg = "\\nText & cfg files/";
    EXPECT_EQ(boxes[0], "Written to " + out.string() + ":" + cfg + "run.cfg" + cfg + "run.data.txt" + cfg +
                            "run.info.txt" + cfg + "run.res.txt" + cfg + "run.resu.txt" + cfg + "run.txt\\nrun.eps");
    const std::size_t drawn = log.find("Figure script plotExperiment.py ended with status 0");
    ASSERT_NE(drawn, std::string::npos) << log;
    EXPECT_LT(drawn, log.find("MessageBox title='Export Finished'"));
}

}  // namespace
