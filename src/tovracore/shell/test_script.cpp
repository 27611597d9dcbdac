/*
 * Runs a scripted session of the program. scriptStart loads the lines, scriptFrame builds the
 * runner on its first call and then advances it once per frame, and scriptAfterRender saves a
 * screenshot that the frame asked for. The runner acts on at most one line per frame and reaches
 * the program only through the callbacks in ScriptHost. Answers wait in one queue, oldest first,
 * which file choosers and message boxes share. A message box is handled in two steps: the message
 * that opens it picks the button, and a later "zuiMsgBoxInit" message presses it.
 */
#include "tovracore/shell/test_script.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "oxulib/files/user_folder.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/table/zhashtable.h"
#include "oxulib/widgets/zui_widgets.h"
#include "trace_log/trace_log.h"
#include "tovracore/shell/plugin_switch.h"
#include "tovracore/shell/screenshot.h"
#include "tovracore/shell/shell_state.h"
#include "tovracore/shell/widget_dump.h"

namespace {

// Messages the window layer queues from input; they have no handler of their own.
bool isWindowInput(const std::string& type) {
    return type == "Key" || type == "KeyDown" || type == "KeyUp" || type == "MouseClick";
}

// An empty string counts as blank. The cast is needed because std::isspace is undefined for
// negative char values.
bool isBlank(const std::string& s) {
    for (char c : s) {
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Nine digits at most, so the largest value, 999999999, fits an int and atoi cannot overflow.
// Signs and blanks are refused, and out keeps its value on failure.
bool parseCount(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    out = std::atoi(text.c_str());
    return true;
}

ScriptLine errorLine(std::string what) {
    ScriptLine l;
    l.kind = ScriptLine::Kind::Error;
    l.error = std::move(what);
    return l;
}

}  // namespace

// The first character that is not a blank or tab decides what the line is. Leading blanks before
// it are skipped for directives but stay in the text of a message line.
ScriptLine parseScriptLine(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    ScriptLine result;
    const std::size_t first = line.find_first_not_of(" \t");
    // The untouched result has kind Skip, which the runner passes over without using up a frame.
    if (first == std::string::npos || line[first] == '#') return result;
    if (line[first] != '@') {
        result.kind = ScriptLine::Kind::Message;
        result.text = line;
        return result;
    }
    // Only a space ends the name, so a tab after it becomes part of the name and makes the
    // directive unknown. For "@frames 10" the blank is at 7, the name is the 6 characters from 1,
    // and the text is "10". A second space would stay in the argument and make the count invalid.
    const std::size_t blank = line.find(' ', first);
    const std::string name = line.substr(first + 1, blank == std::string::npos ? std::string::npos : blank - first - 1);
    const bool hasArgument = blank != std::string::npos;
    result.text = hasArgument ? line.substr(blank + 1) : std::string();
    using Kind = ScriptLine::Kind;
    if (name == "frames") {
        if (!parseCount(result.text, result.frames)) return errorLine("bad argument (a frame count)");
        result.kind = Kind::Frames;
    } else if (name == "idle" || name == "quit" || name == "dialog") {
        // A single trailing space already counts as an argument, so "@idle " is refused.
        if (hasArgument) return errorLine("bad argument (none expected)");
        result.kind = name == "idle" ? Kind::Idle : name == "quit" ? Kind::Quit : Kind::Dialog;
    } else if (name == "slow") {
        if (!parseCount(result.text, result.frames)) return errorLine("bad argument (milliseconds)");
        result.kind = Kind::Slow;
    } else if (name == "key") {
        if (result.text.empty() || result.text.find(' ') != std::string::npos) {
            return errorLine("bad argument (a key name)");
        }
        // The keyboard names the Enter key by the line feed it types.
        if (result.text == "enter") result.text = "\n";
        result.kind = Kind::Key;
    } else if (name == "screenshot" || name == "dump" || name == "answer" || name == "messages" || name == "wait") {
        if (result.text.empty()) return errorLine("bad argument (missing)");
        result.kind = name == "screenshot" ? Kind::Screenshot
                      : name == "dump"     ? Kind::Dump
                      : name == "answer"   ? Kind::Answer
                      : name == "wait"     ? Kind::Wait
                                           : Kind::Messages;
    } else {
        return errorLine("unknown directive");
    }
    return result;
}

// Checks each part of the text before the caller queues anything, so one bad part keeps the whole
// line from being queued. The first problem found is the one returned.
std::string scriptMessageProblem(const std::string& text, const std::function<bool(const char*)>& hasHandler) {
    std::vector<std::string> parts = zMsgSplit(text);
    // A blank last part is dropped instead of being reported as a message without a type, but a
    // lone part is kept and checked.
    if (parts.size() > 1 && isBlank(parts.back())) parts.pop_back();
    for (const std::string& part : parts) {
        ZHashTable msg(16);
        msg.putEncoded(part.c_str());
        const std::string type = msg.getS("type", "");
        if (type.empty()) return "a message without \"type\"";
        // These need no registered handler. Whether the addressed widget exists is not checked
        // here.
        if (msg.has("toZUI") || msg.has("toZUIGroup") || isWindowInput(type)) continue;
        if (!hasHandler(type.c_str())) return "no handler for the message type '" + type + "'";
    }
    return {};
}

std::string scriptErrorText(int lineNumber, const std::string& what, const std::string& line) {
    return "PELLAN_SCRIPT line " + std::to_string(lineNumber) + ": " + what + ": " + line;
}

ScriptRunner::ScriptRunner(std::vector<std::string> lines, ScriptHost host)
    : lines_(std::move(lines)), host_(std::move(host)) {
    // parseScriptLine trims only its own copy, while error texts quote lines_ directly, so the
    // line ends are removed here as well.
    for (std::string& l : lines_) {
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
    }
}

// Counts and reports, but does not stop the script: later lines still run, and the count turns the
// exit status of @quit into 2. A number outside the script, such as the one past the last line, is
// reported with an empty line text.
void ScriptRunner::error(int lineNumber, const std::string& what) {
    ++errors_;
    const bool onLine = lineNumber >= 1 && lineNumber <= static_cast<int>(lines_.size());
    host_.reportError(scriptErrorText(lineNumber, what, onLine ? lines_[lineNumber - 1] : std::string()));
}

// The flag makes frame() return at once from now on, so frames that still run before the shutdown
// read no further lines.
void ScriptRunner::finish(int status) {
    finished_ = true;
    host_.quit(status);
}

bool ScriptRunner::popAnswer(std::string& answer, int& lineNumber) {
    if (answers_.empty()) return false;
    answer = answers_.front().text;
    lineNumber = answers_.front().line;
    answers_.pop_front();
    return true;
}

std::string ScriptRunner::takeScreenshotRequest() {
    std::string path;
    // The swap empties the stored path, so a request is handed out once and not written again on
    // each later frame.
    path.swap(screenshot_);
    return path;
}

// Works through the pending waits in order and reads a line only when none holds the script back.
// A wait is started by a line, and no line is read until it is over, so two of them never run at
// once. A finished @idle or @wait falls through to the next line in the same frame.
void ScriptRunner::frame() {
    if (finished_) return;
    // Script lines are the user's activity: the plug-in must not idle-sleep.
    host_.touchActivity();
    if (slowMs_ > 0) host_.sleep(slowMs_);
    if (framesLeft_ > 0) {
        --framesLeft_;
        return;
    }
    if (idling_) {
        // The count starts at 0 in the frame that read @idle, so the third frame after it is the
        // first that can end the wait. The timeout is tested only while something is still busy.
        ++idleFrames_;
        const bool chooserOpen = host_.chooserOpen && host_.chooserOpen();
        if (idleFrames_ >= 3 && !host_.pluginBusy() && !host_.messageDue() && !chooserOpen) {
            idling_ = false;
        } else if (host_.clock() - idleStart_ > kIdleTimeoutSeconds) {
            trace("PELLAN_SCRIPT: @idle still busy after %.0f s; shutting down\n", kIdleTimeoutSeconds);
            finish(4);
            return;
        } else {
            return;
        }
    }
    // An empty path means that no wait is active. This works as a flag because the parser refuses
    // @wait without an argument.
    if (!waitingFor_.empty()) {
        if (host_.fileExists(waitingFor_)) {
            waitingFor_.clear();
        } else if (host_.clock() - waitStart_ > kIdleTimeoutSeconds) {
            trace("PELLAN_SCRIPT: @wait found no %s after %.0f s; shutting down\n", waitingFor_.c_str(),
                  kIdleTimeoutSeconds);
            finish(4);
            return;
        } else {
            return;
        }
    }
    readLine();
}

// Skipped lines cost no time, as the loop goes on to the next one. Any other line, even a faulty
// one, ends the loop and uses up its frame.
void ScriptRunner::readLine() {
    using Kind = ScriptLine::Kind;
    while (next_ < lines_.size()) {
        // Taken before next_ moves on, so it is the 1-based number of the line being read.
        const int number = static_cast<int>(next_) + 1;
        const ScriptLine line = parseScriptLine(lines_[next_++]);
        switch (line.kind) {
            case Kind::Skip:
                continue;
            case Kind::Error:
                error(number, line.error);
                break;
            case Kind::Message: {
                const std::string problem = scriptMessageProblem(line.text, host_.hasHandler);
                if (problem.empty()) host_.queueMessage(line.text);
                else error(number, problem);
                break;
            }
            case Kind::Frames:
                // The frame that reads the line counts as the first. "@frames 3" stores 2, two
                // more frames return early, and the one after them reads the next line. Counts of
                // 0 and 1 both let the next frame read on.
                framesLeft_ = line.frames > 0 ? line.frames - 1 : 0;
                break;
            case Kind::Idle:
                idling_ = true;
                idleFrames_ = 0;
                idleStart_ = host_.clock();
                break;
            case Kind::Wait:
                waitingFor_ = line.text;
                waitStart_ = host_.clock();
                break;
            case Kind::Slow:
                // Stays in force until another @slow. The sleep comes earlier in frame(), so it
                // starts with the next frame.
                slowMs_ = line.frames;
                break;
            case Kind::Screenshot:
                screenshot_ = line.text;
                // The file is written only after drawing, so the line number is kept for an error
                // that may come then.
                screenshotLine_ = number;
                break;
            case Kind::Dump:
                if (!host_.dump(line.text)) error(number, "cannot write the dump");
                break;
            case Kind::Answer:
                answers_.push_back({line.text, number});
                break;
            case Kind::Dialog:
                answers_.push_back({kScriptDialogAnswer, number});
                break;
            case Kind::Key:
                host_.queueKey(line.text);
                break;
            case Kind::Messages:
                // A host without this callback counts as a failed write.
                if (!host_.messages || !host_.messages(line.text)) error(number, "cannot write the message types");
                break;
            case Kind::Quit:
                finish(errors_ ? 2 : 0);
                break;
        }
        return;
    }
    // The error is raised before finish, so this ending gives status 2 even if all lines were
    // good. An empty script ends here too, with line number 1.
    error(static_cast<int>(lines_.size()) + 1, "end of the script without @quit");
    finish(2);
}

// ---- the program's one runner

namespace {

std::unique_ptr<ScriptRunner> runner;
std::string scriptPath;
bool scriptRequested = false;
// Kept from scriptStart because a failed read is reported only later, by scriptFrame.
bool scriptReadable = false;
// Holds the lines until the runner is built, which moves them out.
std::vector<std::string> scriptLines;
// Set once the failed read is reported. From then on scriptFrame does nothing and scriptErrorCount
// gives 1.
bool unreadableReported = false;

// Buttons ("dlgOK", "dlgCancel", "dlgOther") to press once their message box exists, in
// the order the boxes opened.
std::deque<std::string> pendingPresses;

void reportScriptError(const std::string& text) {
    trace("%s\n", text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// Stands in for the file chooser as long as a script was requested. The answer "cancel" replies
// with a null path, and so does a missing answer, which also counts as an error once the runner
// exists.
void scriptChooser(const ZUIFileChooserRequest& request) {
    std::string answer;
    int line = 0;
    if (runner && runner->popAnswer(answer, line)) {
        if (answer == kScriptDialogAnswer) zuiChooseFileDialog(request);
        else zuiChooseFileReply(request, answer == "cancel" ? nullptr : answer.c_str());
        return;
    }
    if (runner) runner->error(runner->lineNumber(), "a file chooser opened with no @answer pending");
    zuiChooseFileReply(request, nullptr);
}

// Keeps a traced title or text on one line. A null pointer gives an empty string.
std::string withEscapedLineFeeds(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') out += "\\n";
        else out += *p;
    }
    return out;
}

// The content of the box is itself an encoded message in "initMsg", so it is unpacked into a table
// of its own to see what kind of box it is. Progress boxes are left alone and use up no answer.
void observeMessageBoxOpen(ZHashTable* msg) {
    const char* init = msg->getS("initMsg", nullptr);
    if (!init) return;
    ZHashTable box(16);
    box.putEncoded(init);
    if (!box.isS("type", "zuiMsgBoxInit") || box.isS("zuiTextName", "progressBoxInsert")) return;
    trace("MessageBox title='%s' text='%s'\n", withEscapedLineFeeds(msg->getS("title", "")).c_str(),
          withEscapedLineFeeds(box.getS("text", "")).c_str());

    std::string answer;
    int line = 0;
    // popAnswer comes last in the condition, so an answer is taken only while the script is still
    // running. Without one, the box stays open for the user unless "autotestActive" is nonzero.
    if (!runner || runner->finished() || !runner->popAnswer(answer, line)) {
        // An automatic test run has no one to press a button: the default one answers.
        if (callPluginIntExport(curPlugin, "autotestActive", 0) == 0) return;
        trace("Autotest: answered '%s' with '%s'\n", withEscapedLineFeeds(msg->getS("title", "")).c_str(),
              msg->getS("dlgOKText", "OK"));
        pendingPresses.push_back("dlgOK");
        return;
    }
    // Labels must match exactly, and the cancel and other buttons count only when the message
    // carries their "cancelMsg" or "otherMsg". An answer that fits none is already used up and is
    // reported on the line that gave it.
    const char* okLabel = msg->getS("dlgOKText", nullptr);
    const char* cancelLabel = msg->has("cancelMsg") ? msg->getS("dlgCancelText", nullptr) : nullptr;
    const char* otherLabel = msg->has("otherMsg") ? msg->getS("dlgOtherText", nullptr) : nullptr;
    if (okLabel && answer == okLabel) {
        pendingPresses.push_back("dlgOK");
    } else if (cancelLabel && answer == cancelLabel) {
        pendingPresses.push_back("dlgCancel");
    } else if (otherLabel && answer == otherLabel) {
        pendingPresses.push_back("dlgOther");
    } else {
        runner->error(line, "the message box has no button '" + answer + "'");
    }
}

void pressPendingButton(ZHashTable* msg) {
    if (pendingPresses.empty()) return;
    const std::string button = std::string(msg->getS("dlgName", "")) + "/" + pendingPresses.front();
    // Removed even if the button is not found, so that a leftover press does not go to a later
    // box.
    pendingPresses.pop_front();
    if (ZUI* w = ZUI::zuiFindByName(button.c_str())) {
        const std::string send = w->getS("sendMsg", "");
        // The text goes through "%s" so that percent signs in it are not read as format codes.
        w->zMsgQueue("%s", send.c_str());
    }
}

}  // namespace

void scriptStart() {
    const char* path = std::getenv("PELLAN_SCRIPT");
    if (!path || !*path) return;
    scriptRequested = true;
    scriptPath = path;
    // Binary mode may leave carriage returns at the line ends; the runner's constructor strips
    // them.
    std::ifstream in(scriptPath, std::ios::binary);
    scriptReadable = static_cast<bool>(in);
    for (std::string line; scriptReadable && std::getline(in, line);) scriptLines.push_back(line);
    zuiSetFileChooser(scriptChooser);
}

int scriptErrorCount() { return runner ? runner->errorCount() : unreadableReported ? 1 : 0; }

bool scriptRunning() { return scriptRequested && !unreadableReported && !(runner && runner->finished()); }

void scriptFrame() {
    if (!scriptRequested || unreadableReported) return;
    if (!scriptReadable) {
        // Line number 0 stands for the script as a whole, since no line could be read.
        reportScriptError(scriptErrorText(0, "cannot read the script", scriptPath));
        unreadableReported = true;
        shellRequestQuit(2);
        return;
    }
    if (!runner) {
        ScriptHost host;
        host.clock = zTimeNow;
        // curPlugin is looked up at each call, so after a plug-in switch the current one is asked.
        host.pluginBusy = [] { return callPluginIntExport(curPlugin, "busy", 0) != 0; };
        host.messageDue = [] { return zMsgQueueHasDue(zTimeNow()); };
        host.chooserOpen = [] { return zuiFileChooserDialogOpen(); };
        host.hasHandler = [](const char* type) { return zMsgHasHandler(type); };
        host.queueMessage = [](const std::string& text) { zMsgQueue("%s", text.c_str()); };
        host.queueKey = [](const std::string& which) {
            auto* key = new ZHashTable(16);
            key->putS("type", "Key");
            key->putS("which", which.c_str());
            zMsgQueue(key);
        };
        host.dump = [](const std::string& path) { return writeWidgetDump(path); };
        host.messages = [](const std::string& path) {
            std::ofstream out(path, std::ios::binary);
            for (const std::string& type : zMsgHandlerTypes()) out << type << '\n';
            return static_cast<bool>(out);
        };
        host.touchActivity = zglfwTouchLastActivity;
        host.fileExists = [](const std::string& path) {
            // With an error code the lookup does not throw on a file system error; the file then
            // counts as not there yet and the wait goes on.
            std::error_code ignored;
            return std::filesystem::exists(path, ignored);
        };
        host.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        host.quit = shellRequestQuit;
        host.reportError = reportScriptError;
        runner = std::make_unique<ScriptRunner>(std::move(scriptLines), std::move(host));
    }
    runner->frame();
}

void scriptAfterRender() {
    if (!runner) return;
    const std::string path = runner->takeScreenshotRequest();
    // The error names the @screenshot line, remembered when it was read.
    if (!path.empty() && !writeScreenshot(path)) runner->error(runner->screenshotLine(), "cannot write the screenshot");
}

void scriptObserveMessage(ZHashTable* msg) {
    const char* type = msg->getS("type", "");
    if (std::string_view(type) == "zuiDialogOpen") observeMessageBoxOpen(msg);
    else if (std::string_view(type) == "zuiMsgBoxInit") pressPendingButton(msg);
}
