// The program end to end: `pellan` from the build tree (and an installed
// copy) started with a fresh HOME and a test script, on the display of the
// test run (xvfb-run). Skipped without a display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"

namespace {

using testsupport::pngSize;
using testsupport::readFile;
using testsupport::writeFile;
using testsupport::Child;
using testsupport::Result;
using testsupport::ProgramTest;
namespace fs = std::filesystem;

TEST_F(ProgramTest, QuitEndsWithStatusZeroAndKeepsTheUsersFiles) {
    const Result r = run("@quit\n");
    ASSERT_EQ(r.status, 0) << r.err;

    expectInOrder(trace(), {
                               "Command Line Args: testMode=0 inputFile= outputFolder=",
                               "tovraCore folder is ",
                               "optionsFolder is ",
                               "userLocalData is " + stateFolder().string(),
                               "userSharedData is " + configFolder().string(),
                               "Entered main...",
                               "Configuration options have been loaded.",
                               "Modern kinetics: enabled",
                               "Entering main loop...",
                               "_mox startup...",
                               "Shutdown the plugin...",
                               "begin shutdown...",
                               "completed plugin shutdown...",
                               "Leaving main...",
                           });

    const std::string json = readFile(configFolder() / "moxrecent.json");
    ASSERT_FALSE(json.empty());
    EXPECT_NE(json.back(), '\n');
    expectInOrder(json, {"{\n    \"app\": {", "\n    \"mox\": {", "\n    \"version\": 1\n}"});
    const nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["version"], 1);
    EXPECT_EQ(parsed["mox"]["savedWithVersion"], "2026.11.22-rc3");
    EXPECT_EQ(parsed["app"]["extensions"]["pluginPath_mox"], "plugins/mox/");

    EXPECT_TRUE(fs::exists(stateFolder() / "varslastquit.txt"));
    EXPECT_TRUE(fs::exists(stateFolder() / "varslastquit.c.txt"));
    EXPECT_TRUE(fs::exists(stateFolder() / "windowpos.txt"));
    for (const fs::path& folder : {stateFolder(), configFolder()}) {
        struct stat st = {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(ProgramTest, ScriptErrorsEndWithStatusTwo) {
    const Result r = run("# errors\n@bogus 1\nnoType=1\ntype=NoSuchHandler\n@frames x\n@quit\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("PELLAN_SCRIPT line 2: unknown directive: @bogus 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PELLAN_SCRIPT line 3: a message without \"type\": noType=1\n"), std::string::npos);
    EXPECT_NE(r.err.find("PELLAN_SCRIPT line 4: no handler for the message type 'NoSuchHandler'"), std::string::npos);
    EXPECT_NE(r.err.find("PELLAN_SCRIPT line 5: bad argument"), std::string::npos);
    EXPECT_NE(trace().find("PELLAN_SCRIPT line 2: unknown directive: @bogus 1"), std::string::npos);
    // The shutdown was the orderly one.
    EXPECT_TRUE(fs::exists(configFolder() / "moxrecent.json"));
}

TEST_F(ProgramTest, TheEndOfTheScriptQuitsWithStatusTwo) {
    const Result r = run("@frames 2\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("PELLAN_SCRIPT line 2: end of the script without @quit"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, AnUnreadableScriptQuitsWithStatusTwo) {
    scriptOverride_ = (dir_ / "absent.txt").string();
    const Result r = run("");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("PELLAN_SCRIPT line 0: cannot read the script: " + scriptOverride_), std::string::npos)
        << r.err;
}

TEST_F(ProgramTest, ScreenshotsAndDumpsShowTheShellAndThePlugin) {
    const fs::path shot = dir_ / "shot.png";
    const fs::path dump = dir_ / "dump.txt";
    const Result r = run("@idle\n@screenshot " + shot.string() + "\n@dump " + dump.string() + "\n@quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSize(shot), std::make_pair(1024, 700));
    const std::string text = readFile(dump);
    // Each line ends with the widget's rectangle in the window: the root fills
    // it, the plug-in view stands right of the 440-pixel panel column.
    expectInOrder(text, {"root\tZUIPanel\t1\t\t0\t0\t0.0 0.0 1024.0 700.0\n",
                         "  pluginPanel\tZUIPluginView\t1\t\t0\t0\t440.0 0.0 584.0 700.0\n",
                         "      moxZUI\tZUIPanel\t1\t\t0\t0\t", "            moxTitle\tZUIText\t1\tPellan\t0\t0\t",
                         "  pluginButtonPanel\tZUIPanel\t0\t\t0\t0\t", "    ", "\tZUIButton\t0\tmox\t"});
    if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

TEST_F(ProgramTest, MessageBoxesAreTracedAndAnsweredByLabel) {
    const std::string openBox =
        "type=zuiDialogOpen dlgControlsName=messageBoxText title=Hello modal=1 clonedInterior=1 dlgOKText=OK "
        "okMsg=type=QuitApp initMsg='type=zuiMsgBoxInit zuiTextName=messageBoxText text=Hi'\n";
    const Result pressed = run("@answer OK\n" + openBox + "@frames 600\n@quit\n");
    EXPECT_EQ(pressed.status, 0) << pressed.err;
    EXPECT_NE(trace().find("MessageBox title='Hello' text='Hi'"), std::string::npos);
    EXPECT_NE(trace().find("Leaving main..."), std::string::npos);

    const Result wrong = run("@answer Nope\n" + openBox + "@frames 5\n@quit\n");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("PELLAN_SCRIPT line 1: the message box has no button 'Nope': @answer Nope"),
              std::string::npos)
        << wrong.err;
}

TEST_F(ProgramTest, ASavedWindowPlaceIsRestoredWhenItStaysOnTheScreen) {
    const fs::path shot = dir_ / "shot.png";
    writeFile(stateFolder() / "windowpos.txt", "100\n100\n800\n600\n");
    Result r = run("@frames 3\n@screenshot " + shot.string() + "\n@quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(trace().find("Setting window positions to x: 100 y: 100 w: 800 h: 600"), std::string::npos);
    EXPECT_EQ(pngSize(shot), std::make_pair(800, 600));

    // 35 % off the right edge of the 1280-pixel screen: the default stays.
    writeFile(stateFolder() / "windowpos.txt", "760\n100\n800\n600\n");
    r = run("@frames 3\n@screenshot " + shot.string() + "\n@quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(trace().find("NOT setting window positions at"), std::string::npos);
    EXPECT_EQ(trace().find("Setting window positions to"), std::string::npos);
    EXPECT_EQ(pngSize(shot), std::make_pair(1024, 700));
}

// A place saved on a much larger screen, or one the window system cannot
// make (it ended the program), leaves the default place, and is not saved again.
TEST_F(ProgramTest, ASavedWindowPlaceLargerThanTheScreenIsNotRestored) {
    const fs::path shot = dir_ / "shot.png";
    for (const char* place : {"0\n0\n100000\n100000\n", "0\n0\n3800\n2100\n", "0\n0\n1900\n900\n"}) {
        SCOPED_TRACE(place);
        writeFile(stateFolder() / "windowpos.txt", place);
        const Result r = run("@frames 3\n@screenshot " + shot.string() + "\n@quit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(trace().find("NOT setting window positions at"), std::string::npos);
        EXPECT_EQ(trace().find("Setting window positions to"), std::string::npos);
        EXPECT_EQ(pngSize(shot), std::make_pair(1024, 700));
        EXPECT_EQ(readFile(stateFolder() / "windowpos.txt").find("100000"), std::string::npos);
    }
}

// The user's options naming a plug-in folder that does not hold the plug-in
// (gone, or empty) gave a blank window at every later start: the
// installation's folder is used, a box says so, and the file forgets it.
TEST_F(ProgramTest, AUsersPlugInFolderWithoutThePlugInGivesWayToTheInstallations) {
    const fs::path empty = dir_ / "empty_plugin_folder";
    fs::create_directories(empty);
    // A layout script the start cannot read: a pipe, or a file beyond the bound (sparse, no disk).
    const fs::path piped = dir_ / "piped_plugin_folder";
    fs::create_directories(piped);
    ASSERT_EQ(::mkfifo((piped / "_mox.zui").c_str(), 0600), 0);
    const fs::path huge = dir_ / "huge_plugin_folder";
    writeFile(huge / "_mox.zui", "");
    fs::resize_file(huge / "_mox.zui", 5u << 20);
    for (const fs::path& folder : {dir_ / "no_such_folder", empty, piped, huge}) {
        SCOPED_TRACE(folder.string());
        fs::remove_all(home_);
        writeFile(configFolder() / "moxrecent.json",
                  "{\n    \"app\": {\n        \"extensions\": {\n            \"pluginPath_mox\": \"" +
                      folder.string() + "\"\n        }\n    },\n    \"version\": 1\n}");
        const fs::path dump = dir_ / "dump.txt";
        const Result r = run("@idle\n@dump " + dump.string() + "\n@answer OK\n@frames 3\n@quit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(readFile(dump).find("moxTitle\tZUIText\t1\tPellan"), std::string::npos) << "the panels stand";
        const std::string log = trace();
        EXPECT_NE(log.find("MessageBox title='Program Options' text='The program options name " + folder.string() +
                           " as the folder of the plug-in mox, but it does not hold the plug-in, so the "
                           "installation's folder plugins/mox/ is used."),
                  std::string::npos)
            << log;
        const std::string json = readFile(configFolder() / "moxrecent.json");
        EXPECT_EQ(json.find(folder.string()), std::string::npos) << json;
    }
}

// A folder, a pipe or a link to a device in the place of a file read at start
// ended the start with an exception or held it up for good: the program starts
// with its defaults, says so in a box, moves a per-user file aside as
// "<name>.bad" where it can (a link is moved, not what it points to) and
// leaves the older options file as it is.
TEST_F(ProgramTest, AFileInTheWayOfTheOptionsIsSetAsideAndTheDefaultsUsed) {
    enum class Kind { Folder, Pipe, DeviceLink };
    struct Case {
        const char* what;
        bool stateFile;  // in the state folder, else the config folder
        const char* name;
        Kind kind;
        const char* reason;
        bool setAside;
    };
    const char* notRegular = "it is not a regular file but a pipe, a device or a socket";
    const Case cases[] = {
        {"folder at the options", false, "moxrecent.json", Kind::Folder, "it is a folder", true},
        {"pipe at the options", false, "moxrecent.json", Kind::Pipe, notRegular, true},
        {"link to /dev/zero at the options", false, "moxrecent.json", Kind::DeviceLink,
         notRegular, true},
        {"pipe at the older options", false, "moxrecent.opt", Kind::Pipe, notRegular, false},
        {"folder at the older options", false, "moxrecent.opt", Kind::Folder, "it is a folder",
         false},
        {"pipe at the window place", true, "windowpos.txt", Kind::Pipe, notRegular, true},
        {"link to /dev/zero at the console place", true, "consolepos.txt", Kind::DeviceLink,
         notRegular, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home_);
        const fs::path folder = c.stateFile ? stateFolder() : configFolder();
        fs::create_directories(folder);
        const fs::path path = folder / c.name;
        switch (c.kind) {
        case Kind::Folder:
            fs::create_directories(path / "inside");
            break;
        case Kind::Pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::DeviceLink:
            fs::create_symlink("/dev/zero", path);
            break;
        }
        const fs::path dump = dir_ / "dump.txt";
        fs::remove(dump);
        const Result r = wait(start("@idle\n@dump " + dump.string() + "\n@answer OK\n@frames 3\n@quit\n"), 120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(readFile(dump).find("moxTitle\tZUIText\t1\tPellan"), std::string::npos) << "the panels stand";
        const std::string log = trace();
        const std::string told = c.stateFile
                                     ? "The place file " + path.string() + " could not be read (" + c.reason +
                                           "), so the default place is used."
                                     : "The program options file " + path.string() + " could not be read (" +
                                           c.reason + "), so the program options were reset to their defaults.";
        const fs::path bad = path.string() + ".bad";
        EXPECT_NE(log.find("MessageBox title='Program Options' text='" + told + " " +
                           (c.setAside ? "The unreadable file was kept as " + bad.string() + "."
                                       : std::string("It was left as it is."))),
                  std::string::npos)
            << log;
        const fs::file_status kept = fs::symlink_status(c.setAside ? bad : path);
        EXPECT_EQ(kept.type(), c.kind == Kind::Folder   ? fs::file_type::directory
                               : c.kind == Kind::Pipe   ? fs::file_type::fifo
                                                        : fs::file_type::symlink);
        // Written anew where it was set aside: as a file of its own (the options at the end).
        if (c.setAside && fs::exists(fs::symlink_status(path)))
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(configFolder() / "moxrecent.json")));
    }
    // Where it cannot be moved (a folder of that name beside it already), it is left as it is.
    fs::remove_all(home_);
    fs::create_directories(configFolder() / "moxrecent.json" / "inside");
    fs::create_directories(configFolder() / "moxrecent.json.bad" / "earlier");
    const Result r = wait(start("@idle\n@answer OK\n@frames 3\n@quit\n"), 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(trace().find("It could not be kept as " + (configFolder() / "moxrecent.json.bad").string() + ": "),
              std::string::npos)
        << trace();
    EXPECT_TRUE(fs::is_directory(configFolder() / "moxrecent.json" / "inside"));
    EXPECT_TRUE(fs::is_directory(configFolder() / "moxrecent.json.bad" / "earlier"));
}

// The program's own files read at start, in a copy of the tree: a pipe at an
// option file is passed over and told (the tree is left as it is); a pipe at
// the shell's layout script ends the start as a missing one does, instead of
// holding it up for good.
TEST_F(ProgramTest, APipeAtAFileOfTheTreeNeitherHoldsUpNorSilentlyChangesTheStart) {
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "bin");
    fs::copy_file(PELLAN_PROGRAM, tree / "bin" / "pellan");
    fs::permissions(tree / "bin" / "pellan", fs::perms::owner_all);
    const fs::path built = fs::path(PELLAN_PROGRAM).parent_path().parent_path();
    for (const char* folder : {"core", "plugins"})
        fs::copy(built / folder, tree / folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    const fs::path local = tree / "core" / "local.cfg";
    ASSERT_EQ(::mkfifo(local.c_str(), 0600), 0);
    Result r = wait(start("@idle\n@answer OK\n@frames 3\n@quit\n", tree / "bin" / "pellan"), 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(trace().find("MessageBox title='Program Options' text='The option file " + local.string() +
                           " could not be read (it is not a regular file but a pipe, a device or a socket), so its "
                           "options are not used.'"),
              std::string::npos)
        << trace();
    EXPECT_EQ(fs::status(local).type(), fs::file_type::fifo);
    fs::remove(local);

    const fs::path layout = tree / "core" / "main.zui";
    fs::remove(layout);
    ASSERT_EQ(::mkfifo(layout.c_str(), 0600), 0);
    r = wait(start("@quit\n", tree / "bin" / "pellan"), 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("assert failed: 'readStartupFile(tovraCorePath(\"main.zui\")).bytes'"), std::string::npos)
        << r.err;
}

TEST_F(ProgramTest, QuitAppAndSignalsTakeTheOrderlyWayOut) {
    for (const char* quit : {"type=QuitApp", "type=Mox_Shutdown"}) {
        SCOPED_TRACE(quit);
        fs::remove_all(home_);
        fs::create_directories(home_);
        const Result r = run(std::string(quit) + "\n@frames 100000\n@quit\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(configFolder() / "moxrecent.json"));
        expectInOrder(trace(), {"Shutdown the plugin...", "completed plugin shutdown...", "Leaving main..."});
    }
    Result r;

    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        fs::remove_all(home_);
        fs::create_directories(home_);
        const Child child = start("@frames 100000000\n@quit\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (trace().find("_mox startup...") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(child.pid, sig);
        r = wait(child);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(configFolder() / "moxrecent.json"));
        EXPECT_NE(trace().find("Leaving main..."), std::string::npos);
    }
}

TEST_F(ProgramTest, WithoutOptionsTheProgramStopsWithAnAssertion) {
    const fs::path lonely = dir_ / "lonely";
    fs::create_directories(lonely);
    fs::copy_file(PELLAN_PROGRAM, lonely / "pellan");
    fs::permissions(lonely / "pellan", fs::perms::owner_all);
    const Result r = wait(start("@quit\n", lonely / "pellan"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("assert failed: '"), std::string::npos) << r.err;
    // It fails before its options are read: the report lies in the folder it was
    // started in, not in the program's own.
    EXPECT_TRUE(fs::exists(dir_ / "assert.txt"));
    EXPECT_FALSE(fs::exists(lonely / "assert.txt"));
}

// The start-up moves the working folder into the program tree; a project named
// relative to the folder the user started in is still the one opened, and a
// named project that is not there is reported before a new one starts.
TEST_F(ProgramTest, AProjectNamedOnTheCommandLineIsTakenFromTheStartFolder) {
    const fs::path data = dir_ / "data";
    fs::create_directories(data / "runs");
    fs::copy_file(fs::path(PELLAN_TEST_DATA) / "autotest/one_master.mec", data / "one_master.mec");
    struct Case {
        std::vector<std::string> args;
        bool opened;
    };
    const Case cases[] = {
        {{"one_master.mec"}, true},
        {{"-f=runs/../one_master.mec"}, true},
        {{"missing.mec"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        fs::remove_all(home_);
        fs::create_directories(home_);
        const Result r = wait(start("@idle\n@answer OK\n@idle\n@quit\n", PELLAN_PROGRAM, data, c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string log = trace();
        EXPECT_EQ(log.find(" - one_master.mec'") != std::string::npos, c.opened);
        const std::string box = "MessageBox title='File Error' text='The project file " + (data / "missing.mec").string() +
                                " does not exist.  A new project has been started instead.'";
        EXPECT_EQ(log.find(box) != std::string::npos, !c.opened) << log.substr(0, 2000);
        if (!c.opened) EXPECT_NE(log.find(" - Untitled'"), std::string::npos);
    }
}

TEST_F(ProgramTest, TheInstalledTreeRunsFromAnyFolder) {
    const fs::path prefix = dir_ / "prefix";
    const std::string install = std::string("\"") + PELLAN_CMAKE + "\" --install \"" + PELLAN_BUILD_DIR +
                                "\" --prefix \"" + prefix.string() + "\" > \"" + (dir_ / "install.log").string() +
                                "\" 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << readFile(dir_ / "install.log");
    EXPECT_TRUE(fs::is_symlink(prefix / "bin" / "pellan"));
    EXPECT_TRUE(fs::exists(prefix / "lib" / "pellan" / "core" / "options.cfg"));
    EXPECT_TRUE(fs::exists(prefix / "lib" / "pellan" / "plugins" / "mox" / "_mox.zui"));
    EXPECT_FALSE(fs::exists(prefix / "core"));
    EXPECT_FALSE(fs::exists(prefix / "plugins"));
    const std::string desktop = readFile(prefix / "share" / "applications" / "pellan.desktop");
    EXPECT_NE(desktop.find("Exec=" + (prefix / "bin" / "pellan").string() + " %f"), std::string::npos) << desktop;

    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    const Result r = wait(start("@quit\n", prefix / "bin" / "pellan", elsewhere));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(trace().find("optionsFolder is " + (prefix / "lib" / "pellan" / "core").string()), std::string::npos);
}

}  // namespace
