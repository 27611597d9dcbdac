/*
 * Tests a line-based script that drives the program frame by frame. parseScriptLine turns a line
 * into a kind with its text and number, or an error; scriptMessageProblem vets message lines;
 * ScriptRunner walks the script and acts through the callbacks of a ScriptHost. FakeProgram
 * supplies those callbacks, so time, files and plug-in activity are plain fields that the tests
 * change between calls to frame(). Errors do not stop the script but decide its final status: 0
 * without errors, 2 with some, and 4 when a wait runs out.
 */
#include "tovracore/shell/test_script.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "trace_log/trace_log.h"

namespace {

// Trace lines of this whole test program go to the console only, never to a
// "trace.log" in the working folder.
const bool traceWithoutFile = [] {
    // The initializer runs before the first test starts, so the provider is in place for the other
    // tests of the program too.
    setTraceLogPathProvider([] { return std::string(); });
    return true;
}();

using Kind = ScriptLine::Kind;

// The frames field carries the number of both @frames and @slow, which for @slow is a sleep in
// milliseconds; for other kinds it stays 0.
struct ParseRow {
    const char* line;
    Kind kind;
    std::string text;
    int frames;
};

TEST(ScriptLineTest, DirectivesMessagesAndSkippedLines) {
    const ParseRow rows[] = {
        {"", Kind::Skip, "", 0},
        {"   \t", Kind::Skip, "", 0},
        {"# a comment", Kind::Skip, "", 0},
        {"  # indented comment", Kind::Skip, "", 0},
        {"type=ZUISet key=hidden val=1 toZUI=fpsGraph", Kind::Message, "type=ZUISet key=hidden val=1 toZUI=fpsGraph", 0},
        {"type=A\r", Kind::Message, "type=A", 0},
        {"@frames 12", Kind::Frames, "12", 12},
        {"@frames 0", Kind::Frames, "0", 0},
        {"@idle", Kind::Idle, "", 0},
        {"@quit", Kind::Quit, "", 0},
        {"@screenshot /tmp/a b.png", Kind::Screenshot, "/tmp/a b.png", 0},
        {"@dump  two blanks", Kind::Dump, " two blanks", 0},
        {"@answer it's; here", Kind::Answer, "it's; here", 0},
        {"@messages /tmp/types.txt", Kind::Messages, "/tmp/types.txt", 0},
        {"@key escape", Kind::Key, "escape", 0},
        {"@key enter", Kind::Key, "\n", 0},  // the Enter key's name is its line feed
        {"@wait /tmp/go", Kind::Wait, "/tmp/go", 0},
        {"@slow 80", Kind::Slow, "80", 80},
        {"@slow 0", Kind::Slow, "0", 0},
    };
    // Exactly one blank separates a directive from its argument, so the second blank after @dump
    // belongs to the text. The argument runs to the end of the line, with blanks, quotes and
    // semicolons kept. A trailing carriage return is dropped, so Windows line ends do no harm.
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.line);
        const ScriptLine l = parseScriptLine(row.line);
        EXPECT_EQ(l.kind, row.kind);
        EXPECT_EQ(l.text, row.text);
        EXPECT_EQ(l.frames, row.frames);
    }
}

TEST(ScriptLineTest, BadDirectivesAreErrors) {
    // The errors are a missing argument, an argument where none is taken (@idle now, @quit 0), a
    // number that is negative, too large or not all digits, and an unknown name. A blank after
    // @dump with nothing behind it counts as missing.
    for (const char* line : {"@frames", "@frames -1", "@frames 2x", "@frames 99999999999", "@idle now", "@quit 0",
                             "@screenshot", "@dump ", "@answer", "@messages", "@shot x.png", "@", "@key",
                             "@key ctrl s", "@wait", "@slow", "@slow -5", "@slow fast"}) {
        SCOPED_TRACE(line);
        const ScriptLine l = parseScriptLine(line);
        EXPECT_EQ(l.kind, Kind::Error);
        EXPECT_FALSE(l.error.empty());
    }
    EXPECT_EQ(parseScriptLine("@shot x.png").error, "unknown directive");
}

TEST(ScriptLineTest, MessagesNeedATypeThatSomethingTakes) {
    const std::set<std::string> handled = {"QuitApp", "SetVar"};
    // Only two types have a handler here, yet ZUIHide and ZUISet pass below because they name a
    // widget or a widget group as their target. KeyDown passes with neither a handler nor a
    // target.
    auto hasHandler = [&](const char* type) { return handled.count(type) != 0; };
    EXPECT_EQ(scriptMessageProblem("type=QuitApp", hasHandler), "");
    EXPECT_EQ(scriptMessageProblem("type=ZUIHide toZUI=fpsGraph", hasHandler), "");
    EXPECT_EQ(scriptMessageProblem("type=ZUISet key=selected val=0 toZUIGroup=g", hasHandler), "");
    EXPECT_EQ(scriptMessageProblem("type=KeyDown which=ctrl_s", hasHandler), "");
    // Semicolons separate messages on one line and each message is checked by itself. A trailing
    // semicolon adds no empty message, but val=1 after one is a message of its own and lacks a
    // type.
    EXPECT_EQ(scriptMessageProblem("type=SetVar key=x val=1; type=QuitApp;", hasHandler), "");
    EXPECT_EQ(scriptMessageProblem("key=x val=1", hasHandler), "a message without \"type\"");
    EXPECT_EQ(scriptMessageProblem("type=QuitApp; val=1", hasHandler), "a message without \"type\"");
    EXPECT_EQ(scriptMessageProblem("type=Nobody x=1", hasHandler), "no handler for the message type 'Nobody'");
}

// A host whose clock, busy state and queue the test sets.
struct FakeProgram {
    double now = 0.0;
    bool busy = false;
    bool due = false;
    // -1 means that quit has not been called; the runner's own statuses are 0, 2 and 4.
    int quitStatus = -1;
    // Rises by one for each frame in which the script is still running, so it also shows that a
    // finished runner does nothing.
    int touches = 0;
    std::set<std::string> files;
    std::vector<int> sleeps;
    std::vector<std::string> queued;
    std::vector<std::string> errors;
    std::vector<std::string> dumps;

    // The callbacks capture this, so the FakeProgram must outlive the runner that uses them and
    // must stay at its address. The tests declare it before the runner for that reason.
    ScriptHost host() {
        ScriptHost h;
        h.clock = [this] { return now; };
        h.pluginBusy = [this] { return busy; };
        h.messageDue = [this] { return due; };
        h.hasHandler = [](const char* type) { return std::string(type) == "QuitApp"; };
        h.queueMessage = [this](const std::string& text) { queued.push_back(text); };
        h.queueKey = [this](const std::string& which) { queued.push_back("key " + which); };
        h.dump = [this](const std::string& path) {
            dumps.push_back(path);
            // One path always fails, which gives the tests a way to reach the runner's error for
            // an unwritable dump.
            return path != "/unwritable";
        };
        h.touchActivity = [this] { ++touches; };
        h.fileExists = [this](const std::string& path) { return files.count(path) != 0; };
        h.sleep = [this](int ms) { sleeps.push_back(ms); };
        h.quit = [this](int status) { quitStatus = status; };
        h.reportError = [this](const std::string& text) { errors.push_back(text); };
        return h;
    }
};

TEST(ScriptRunnerTest, OneLinePerFrameAndFramesDirectivesCountFrames) {
    FakeProgram program;
    ScriptRunner runner({"# start", "", "type=QuitApp", "@frames 3", "@dump /tmp/d.txt", "@key f1", "@quit"},
                        program.host());
    runner.frame();  // skips the comment and the blank line, queues the message
    EXPECT_EQ(program.queued, (std::vector<std::string>{"type=QuitApp"}));
    runner.frame();  // @frames 3: this frame and two more
    runner.frame();
    runner.frame();
    EXPECT_TRUE(program.dumps.empty());
    runner.frame();
    EXPECT_EQ(program.dumps, (std::vector<std::string>{"/tmp/d.txt"}));
    runner.frame();
    EXPECT_EQ(program.queued, (std::vector<std::string>{"type=QuitApp", "key f1"}));
    EXPECT_EQ(program.quitStatus, -1);
    runner.frame();
    EXPECT_EQ(program.quitStatus, 0);
    EXPECT_TRUE(runner.finished());
    // One frame for the message, three for @frames 3 and one each for @dump, @key and @quit make
    // seven. The comment and the blank line cost no frame.
    EXPECT_EQ(program.touches, 7);
    runner.frame();
    EXPECT_EQ(program.touches, 7);
}

TEST(ScriptRunnerTest, ErrorsAreReportedWithTheirLineAndEndInStatusTwo) {
    FakeProgram program;
    ScriptRunner runner({"@bogus 1", "noType=1", "type=Nobody", "@dump /unwritable", "@quit"}, program.host());
    for (int i = 0; i < 5; ++i) runner.frame();
    EXPECT_EQ(program.errors, (std::vector<std::string>{
                                  "PELLAN_SCRIPT line 1: unknown directive: @bogus 1",
                                  "PELLAN_SCRIPT line 2: a message without \"type\": noType=1",
                                  "PELLAN_SCRIPT line 3: no handler for the message type 'Nobody': type=Nobody",
                                  "PELLAN_SCRIPT line 4: cannot write the dump: @dump /unwritable",
                              }));
    EXPECT_TRUE(program.queued.empty());
    EXPECT_EQ(program.quitStatus, 2);
    EXPECT_EQ(runner.errorCount(), 4);
}

TEST(ScriptRunnerTest, TheEndOfTheFileActsAsQuitAndCountsAsAnError) {
    FakeProgram program;
    ScriptRunner runner({"type=QuitApp", "# nothing more"}, program.host());
    runner.frame();
    runner.frame();
    // The end is reported at the line after the last, 3 for a script of two lines. There is no
    // source line to quote, so nothing follows the final colon.
    EXPECT_EQ(program.errors, (std::vector<std::string>{"PELLAN_SCRIPT line 3: end of the script without @quit: "}));
    EXPECT_EQ(program.quitStatus, 2);
}

TEST(ScriptRunnerTest, IdleWaitsThreeFramesThenForThePluginAndTheQueue) {
    FakeProgram program;
    ScriptRunner runner({"@idle", "@quit"}, program.host());
    program.busy = true;
    // Six frames are more than the minimum of three, so it is the busy plug-in that holds the
    // script here. Next a due message alone holds it. Once both are clear, the same frame goes
    // straight on to @quit.
    for (int i = 0; i < 6; ++i) runner.frame();
    EXPECT_EQ(program.quitStatus, -1);
    program.busy = false;
    program.due = true;
    runner.frame();
    EXPECT_EQ(program.quitStatus, -1);
    program.due = false;
    runner.frame();
    EXPECT_EQ(program.quitStatus, 0);

    // Never busy: the directive's frame and two more, then the next line.
    FakeProgram quiet;
    ScriptRunner quick({"@idle", "@quit"}, quiet.host());
    quick.frame();
    quick.frame();
    quick.frame();
    EXPECT_EQ(quiet.quitStatus, -1);
    quick.frame();
    EXPECT_EQ(quiet.quitStatus, 0);
}

TEST(ScriptRunnerTest, IdleGivesUpAfterSixHundredSecondsWithStatusFour) {
    FakeProgram program;
    program.busy = true;
    ScriptRunner runner({"@idle", "@quit"}, program.host());
    runner.frame();
    // The limit counts from the frame that read @idle, at clock 0, so 599 is still within it and
    // 600.5 is past it. Giving up ends the script at once, without reaching @quit.
    program.now = 599.0;
    for (int i = 0; i < 5; ++i) runner.frame();
    EXPECT_EQ(program.quitStatus, -1);
    program.now = 600.5;
    runner.frame();
    EXPECT_EQ(program.quitStatus, 4);
    EXPECT_TRUE(runner.finished());
}

// The test's hand acts while the script waits for its file; frames slowed
// down meanwhile sleep each, and only until @slow 0.
TEST(ScriptRunnerTest, WaitRunsFramesUntilTheFileExistsAndSlowSleepsInEachFrame) {
    FakeProgram program;
    ScriptRunner runner({"@slow 80", "@wait /tmp/go", "@slow 0", "@quit"}, program.host());
    runner.frame();
    runner.frame();  // @wait
    for (int i = 0; i < 5; ++i) runner.frame();
    EXPECT_EQ(program.quitStatus, -1);
    program.files.insert("/tmp/go");
    runner.frame();  // the file is there: @slow 0 read
    runner.frame();
    EXPECT_EQ(program.quitStatus, 0);
    // Seven frames sleep: the one that reads @slow 80, the one that reads @wait and the five that
    // wait. The frame that finds the file also reads @slow 0, which takes effect before that frame
    // would sleep.
    EXPECT_EQ(program.sleeps, std::vector<int>(7, 80));

    FakeProgram stuck;
    ScriptRunner never({"@wait /tmp/never", "@quit"}, stuck.host());
    never.frame();
    // @wait has the same limit as @idle: 600 seconds from the frame that read it, then status 4.
    stuck.now = 599.0;
    never.frame();
    EXPECT_EQ(stuck.quitStatus, -1);
    stuck.now = 600.5;
    never.frame();
    EXPECT_EQ(stuck.quitStatus, 4);
}

TEST(ScriptRunnerTest, AnswersAndScreenshotsWaitForTheirUse) {
    FakeProgram program;
    ScriptRunner runner({"@answer /p/a.mec", "@answer OK", "@screenshot /tmp/s.png", "@quit"}, program.host());
    runner.frame();
    runner.frame();
    // An empty string means that no screenshot is wanted; the two answers read so far do not count
    // as a request.
    EXPECT_EQ(runner.takeScreenshotRequest(), "");
    runner.frame();
    EXPECT_EQ(runner.takeScreenshotRequest(), "/tmp/s.png");
    // Taking the request clears it, so one directive leads to one screenshot.
    EXPECT_EQ(runner.takeScreenshotRequest(), "");
    std::string answer;
    int line = 0;
    // Answers come out in script order, each with its line number, so that a caller who cannot use
    // one can still report where it stands.
    ASSERT_TRUE(runner.popAnswer(answer, line));
    EXPECT_EQ(answer, "/p/a.mec");
    EXPECT_EQ(line, 1);
    ASSERT_TRUE(runner.popAnswer(answer, line));
    EXPECT_EQ(answer, "OK");
    EXPECT_FALSE(runner.popAnswer(answer, line));
    runner.error(line, "the message box has no button 'OK'");
    EXPECT_EQ(program.errors.back(), "PELLAN_SCRIPT line 2: the message box has no button 'OK': @answer OK");
    // An error reported from outside counts like the runner's own and turns the final status into
    // 2.
    runner.frame();
    EXPECT_EQ(program.quitStatus, 2);
}

}  // namespace
