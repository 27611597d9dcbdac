#pragma once
// The test script hook: with PELLAN_SCRIPT=<file>, once the plug-in has
// started, the shell reads the file one line per frame. Blank and "#" lines
// are skipped, "@" lines are directives, any other line is queued as message
// text as a widget queues it:
//   @frames N          run N frames
//   @idle              at least 3 frames, then until a frame ends with the
//                      plug-in idle and no undelayed message queued (600 s at
//                      most, then exit status 4)
//   @screenshot PATH   the frame drawn, as an 8-bit PNG
//   @dump PATH         every widget, one per line
//   @answer TEXT       the next file chooser gets the path, the next message
//                      box its button of that label
//   @messages PATH     every message type a handler is registered for, one
//                      per line, sorted
//   @key NAME          the key pressed, as the keyboard queues it ("enter"
//                      for the Enter key)
//   @wait PATH         frames run until the file exists (600 s at most, then
//                      exit status 4): a test drives the window meanwhile
//   @slow MS           from here every frame sleeps MS milliseconds (0: none),
//                      so input piles up between frames as on a loaded machine
//   @quit              orderly shutdown, exit status 0 (2 after script errors)
// A script error writes "PELLAN_SCRIPT line <n>: <what>: <line>" to the trace
// and standard error; the end of the file acts as @quit and counts as one.
// Main thread only.

#include <deque>
#include <functional>
#include <string>
#include <vector>

class ZHashTable;

struct ScriptLine {
    enum class Kind { Skip, Message, Frames, Idle, Wait, Slow, Screenshot, Dump, Answer, Dialog, Messages, Key, Quit, Error };
    Kind kind = Kind::Skip;
    // The message text, or the directive's argument as written.
    std::string text;
    // The count of @frames, the milliseconds of @slow.
    int frames = 0;
    // What is wrong, for Kind::Error.
    std::string error;
};

// The answer "@dialog" leaves: the next file chooser shows its own dialog, for
// input from outside the program. A script line cannot hold a line feed.
inline constexpr const char* kScriptDialogAnswer = "\n";

// One line of the script, read without side effects (a message line is
// checked by the runner, which knows the handlers).
ScriptLine parseScriptLine(std::string line);

// Why a message text cannot be dispatched (a part without "type", or a type
// that no handler, widget address or window input takes); empty when it can.
std::string scriptMessageProblem(const std::string& text, const std::function<bool(const char*)>& hasHandler);

// "PELLAN_SCRIPT line <n>: <what>: <line>".
std::string scriptErrorText(int lineNumber, const std::string& what, const std::string& line);

// What the runner needs of the program, replaceable in tests.
struct ScriptHost {
    std::function<double()> clock;
    // True while the plug-in has work in progress (jobs, pending simulation, autotest).
    std::function<bool()> pluginBusy;
    // True while a message is queued that is due now.
    std::function<bool()> messageDue;
    // True while a file chooser's dialog is open (left to outside input); may be empty.
    std::function<bool()> chooserOpen;
    std::function<bool(const char*)> hasHandler;
    std::function<void(const std::string&)> queueMessage;
    // Queues a "Key" message whose "which" is the key name.
    std::function<void(const std::string&)> queueKey;
    // False when the file could not be written.
    std::function<bool(const std::string&)> dump;
    // Writes the registered message types; false when the file could not be written.
    std::function<bool(const std::string&)> messages;
    std::function<void()> touchActivity;
    std::function<bool(const std::string&)> fileExists;
    std::function<void(int milliseconds)> sleep;
    std::function<void(int exitStatus)> quit;
    std::function<void(const std::string&)> reportError;
};

class ScriptRunner {
public:
    static constexpr double kIdleTimeoutSeconds = 600.0;

    ScriptRunner(std::vector<std::string> lines, ScriptHost host);

    // Once per frame, before the dispatch.
    void frame();
    // The screenshot asked for in this frame, taken after drawing; empty when none.
    std::string takeScreenshotRequest();
    // A failure outside the line reader (screenshot, answers), on a line.
    void error(int lineNumber, const std::string& what);

    // The next answer, with the line that gave it; false when none is pending.
    bool popAnswer(std::string& answer, int& lineNumber);

    int errorCount() const { return errors_; }
    bool finished() const { return finished_; }
    // The number of the line read last (1-based; 0 before the first).
    int lineNumber() const { return static_cast<int>(next_); }
    int screenshotLine() const { return screenshotLine_; }

private:
    void readLine();
    void finish(int status);

    std::vector<std::string> lines_;
    ScriptHost host_;
    std::size_t next_ = 0;
    int errors_ = 0;
    int framesLeft_ = 0;
    bool idling_ = false;
    int idleFrames_ = 0;
    double idleStart_ = 0.0;
    std::string waitingFor_;
    double waitStart_ = 0.0;
    int slowMs_ = 0;
    bool finished_ = false;
    std::string screenshot_;
    int screenshotLine_ = 0;
    struct Answer {
        std::string text;
        int line;
    };
    std::deque<Answer> answers_;
};

// ---- the program's one runner

// Reads PELLAN_SCRIPT; nothing happens without it.
void scriptStart();
// Script errors so far.
int scriptErrorCount();
// True from the start of a script until it ends: every frame is drawn then.
bool scriptRunning();
// Once per frame, before the dispatch, once the plug-in has started.
void scriptFrame();
// After drawing, before the buffers swap.
void scriptAfterRender();
// Sees every message before it is dispatched: traces message boxes and
// presses their buttons for @answer.
void scriptObserveMessage(ZHashTable* msg);
