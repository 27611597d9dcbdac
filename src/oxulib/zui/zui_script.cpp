// The .zui layout-script interpreter. Scripts are data (any message can name
// one), so a broken line is reported with its file and line and skipped; no
// line ends the program.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/text/zregexp.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"
#include "oxulib/zui/zui_script_text.h"
#include "trace_log/trace_log.h"

namespace {

// Turns script text into widgets, properties and messages, one line at a time. The public entry
// points split their input into lines and hand them to a fresh ScriptRun, which keeps a stack of
// sources for includes and a stack of open blocks. A line is first expanded for variables, then
// matched against the patterns in a fixed order, and last checked for a brace at its end. A widget
// or group line only sets the target; the brace that follows opens a block on it, and properties
// go to the innermost block. The run raises the layout request counter when it ends.
constexpr int kMaxDepth = 19;
constexpr int kMaxIncludes = 32;
constexpr int kMaxExecuteNesting = 32;
// Counts single replacements in one line, not variable names; a value that contains its own
// variable would otherwise expand for ever.
constexpr int kMaxReplacements = 256;
constexpr std::size_t kMaxLineGrowth = 1u << 20;

// A pattern object holds the positions of its latest match, so captures must be copied out before
// the same pattern is tested again. Nested runs share these objects.
struct Patterns {
    ZRegExp commentOpen{"^\\s*/\\*"};
    ZRegExp commentClose{"^\\s*\\*/"};
    ZRegExp lineComment{"^\\s*(#|//)"};
    ZRegExp command{"^\\s*!\\s*(\\S+)\\s*([^\\n\\r\\t]*)"};
    ZRegExp groupDefine{"^\\s*@(\\S+)\\s*="};
    ZRegExp groupApply{"^\\s*@(\\S+)\\s*$"};
    // ":ok = Button {" gives the name "ok" and the class "Button"; ":ok {" gives no class and so
    // refers to an existing widget.
    ZRegExp widgetLine{"^\\s*:\\s*([^ \\t\\r\\n=]*)\\s*=?\\s*([^\\s{}]+)?"};
    ZRegExp quotedProperty{"^\\s*'([\\+\\*]?[^']+)'\\s*=\\s*([^\\n\\r\\t]*)"};
    ZRegExp plainProperty{"^\\s*([\\+\\*]?\\S+)\\s*=\\s*([^\\n\\r\\t]*)"};
    // Braces count only as the last non-blank character of a line, so a single line can open or
    // close one block but never both.
    ZRegExp opens{"\\{\\s*$"};
    ZRegExp closes{"\\}\\s*$"};
    ZRegExp varParen{"\\$\\((\\w+)\\)"};
    ZRegExp varPlain{"\\$(\\w+)"};
};

Patterns& patterns() {
    static Patterns p;
    return p;
}

// The text must be the string the pattern was just tested on, because the positions index into it.
// A group that took no part in the match gives an empty string.
std::string capture(ZRegExp& re, const std::string& text, int i) {
    const int pos = re.getPos(i);
    const int len = re.getLen(i);
    if (pos < 0 || len <= 0) return std::string();
    return text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(len));
}

bool iequals(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast is needed because tolower is undefined for negative char values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The trimming writes into its argument and returns a pointer inside it, so it works on a copy;
// the returned string is built before that buffer goes away.
std::string trimmed(std::string text, const char* chars) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    char* start = zuiTrimChars(buf.data(), chars);
    return start;
}

// Escapes are decoded before trimming, so a space written as \s survives at an end only inside
// quotes: "\sOK" in quotes gives a leading space, while a bare \sOK gives "OK".
std::string cleanText(const std::string& raw) {
    std::vector<char> buf(raw.begin(), raw.end());
    buf.push_back(0);
    zuiEscapeDecode(buf.data());
    char* s = zuiTrimChars(buf.data(), " \t");
    s = zuiTrimQuotes(s);
    return s;
}

// One source being read; pos is the next line to take, which lets the including file resume after
// an include ends.
struct Frame {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    std::string source;
};

// A block slot: a widget, the group scratch, or nothing (after an error,
// so that the block structure stays balanced).
struct Slot {
    ZUI* widget = nullptr;
    bool scratch = false;
};

// Shared by all runs, since "execute" starts a new ScriptRun inside the current one and a member
// counter would start again at zero.
int& executeNesting() {
    static int n = 0;
    return n;
}

class ScriptRun {
public:
    explicit ScriptRun(ZHashTable* vars) : vars_(vars) {}
    ~ScriptRun() { ++ZUI::zuiLayoutRequest; }

    // Blocks, groups and comment state belong to the run, not to a frame, so an included file
    // continues inside the block that included it.
    void run(std::vector<std::string> lines, const std::string& source) {
        frames_.push_back(Frame{std::move(lines), 0, source});
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.pos >= f.lines.size()) {
                frames_.pop_back();
                continue;
            }
            lineNo_ = static_cast<int>(f.pos) + 1;
            source_ = f.source;
            // The line is copied and pos advanced before handling: an include or endfile changes
            // frames_, after which f may no longer be valid.
            std::string line = f.lines[f.pos++];
            if (handle(line)) break;  // endfile of the outermost file
        }
    }

private:
    // Borrowed from the caller and may be null; files started by "execute" get the same table.
    ZHashTable* vars_;
    std::vector<Frame> frames_;
    // Levels 1 to depth_ are in use. Slot 0 stands for "outside any block" and stays empty, hence
    // the extra element.
    Slot blocks_[kMaxDepth + 1];
    int depth_ = 0;
    int overflow_ = 0;  // "{" refused beyond the deepest depth, matched by "}"
    // What the next "{" will open, set by the latest widget or group line, so the brace may stand
    // on a later line.
    Slot target_;
    ZHashTable scratch_{64};
    std::map<std::string, std::unique_ptr<ZHashTable>> groups_;
    // True from a group's "@name =" line until the next closing brace, which stores the group.
    bool groupOpen_ = false;
    std::string groupName_;
    bool comment_ = false;
    bool multiline_ = false;
    bool multilineTrim_ = false;
    std::string multilineKey_;
    std::string multilineText_;
    std::string source_;
    int lineNo_ = 0;

    void report(const std::string& what) {
        zuiReportError(zuiFormat("ZUI Error: %s in %s line %d", what.c_str(), source_.c_str(), lineNo_).c_str());
    }

    ZUI* widgetAt(int d) { return d >= 1 && d <= depth_ && !blocks_[d].scratch ? blocks_[d].widget : nullptr; }

    // Returns true when the run ends (endfile outside an include).
    bool handle(std::string& line) {
        Patterns& p = patterns();
        // Inside a comment nothing is expanded or run. Only a line that begins with the closing
        // mark ends it, and braces count just on the lines that begin with a comment mark.
        if (comment_) {
            if (p.commentOpen.test(line.c_str())) braces(line);
            else if (p.commentClose.test(line.c_str())) {
                comment_ = false;
                braces(line);
            }
            return false;
        }
        // Expansion comes before the line is classified, so a variable may supply a command, a
        // widget name or a class as well as a value.
        replaceVariables(line);
        // Tested before the other forms so that text resembling a comment, a command or a property
        // is collected as text; only endmultiline stops it.
        if (multiline_) {
            if (p.command.test(line.c_str()) && iequals(capture(p.command, line, 1), "endmultiline")) {
                endMultiline();
            } else {
                appendMultiline(line);
            }
            braces(line);
            return false;
        }
        if (p.commentOpen.test(line.c_str())) {
            comment_ = true;
            braces(line);
            return false;
        }
        if (p.commentClose.test(line.c_str())) {
            braces(line);
            return false;
        }
        if (p.lineComment.test(line.c_str())) {
            braces(line);
            return false;
        }
        // Returns without looking at braces, so a "{" or "}" at the end of a command's argument
        // does not touch the block structure.
        if (p.command.test(line.c_str())) {
            const std::string word = capture(p.command, line, 1);
            const std::string arg = capture(p.command, line, 2);
            return command(word, arg);
        }
        // Must come before the apply test: "@box=" would also match that one, with the name
        // "box=". The group, and the widget line below, must likewise precede the properties,
        // since ":ok = Button" also reads as a plain property.
        if (p.groupDefine.test(line.c_str())) {
            groupName_ = capture(p.groupDefine, line, 1);
            groupOpen_ = true;
            target_ = Slot{nullptr, true};
            braces(line);
            return false;
        }
        if (p.groupApply.test(line.c_str())) {
            applyGroup(capture(p.groupApply, line, 1));
            braces(line);
            return false;
        }
        if (p.widgetLine.test(line.c_str())) {
            widgetLine(capture(p.widgetLine, line, 1), capture(p.widgetLine, line, 2));
            braces(line);
            return false;
        }
        if (p.quotedProperty.test(line.c_str())) {
            property(capture(p.quotedProperty, line, 1), capture(p.quotedProperty, line, 2));
        } else if (p.plainProperty.test(line.c_str())) {
            property(capture(p.plainProperty, line, 1), capture(p.plainProperty, line, 2));
        }
        // Braces come after the line's own effect: a widget line has set the target by the time
        // its "{" opens the block. A line holding just a brace matches no form above and is
        // handled here alone.
        braces(line);
        return false;
    }

    void braces(const std::string& line) {
        Patterns& p = patterns();
        if (p.opens.test(line.c_str())) {
            if (depth_ >= kMaxDepth) {
                report("block deeper than 19 levels");
                // At depth 19 a further "{" raises this to 1 and its "}" brings it back to 0,
                // leaving depth_ at 19, so the outer blocks still close in step.
                ++overflow_;
            } else {
                blocks_[++depth_] = target_;
            }
        }
        if (p.closes.test(line.c_str())) {
            if (groupOpen_) {
                // Stores a copy, so later writes to the scratch table do not alter a finished
                // group.
                groups_[groupName_] = std::make_unique<ZHashTable>(scratch_);
                groupOpen_ = false;
            }
            if (overflow_ > 0) {
                --overflow_;
            } else if (depth_ == 0) {
                report("closing brace at depth 0");
            } else {
                // The slot is emptied as well as left, because forgetDead() checks only the levels
                // still open.
                blocks_[depth_--] = Slot{};
            }
        }
    }

    // Replaces one variable per pass and searches again from the start, so values may themselves
    // contain variables. With a = "$(b)" and b = "7", "x = $(a)" becomes "x = $(b)" and then "x =
    // 7". The first unknown name ends the work and leaves the rest of the line as it stands.
    void replaceVariables(std::string& line) {
        Patterns& p = patterns();
        const std::size_t original = line.size();
        for (int pass = 0; pass < kMaxReplacements; ++pass) {
            ZRegExp* re = nullptr;
            if (p.varParen.test(line.c_str())) re = &p.varParen;
            else if (p.varPlain.test(line.c_str())) re = &p.varPlain;
            if (!re) return;
            const std::string nameText = capture(*re, line, 1);
            std::string value;
            if (!lookupVariable(nameText, value)) return;  // left as written
            // The positions are still those of the test above, because the lookup runs no pattern;
            // keep it that way.
            line.replace(static_cast<std::size_t>(re->getPos(0)), static_cast<std::size_t>(re->getLen(0)), value);
            if (line.size() > original + kMaxLineGrowth) break;
        }
        report("variables still unresolved after repeated replacement");
    }

    // Block names refer to the blocks already open. On a widget line inside the block of "dlg",
    // ":$(this)_ok = ZUI {" therefore creates "dlg_ok". A group block or an empty slot has no
    // name, so the variable stays unresolved.
    bool lookupVariable(const std::string& nameText, std::string& value) {
        int d = -1;
        if (iequals(nameText, "this")) d = depth_;
        else if (iequals(nameText, "parent")) d = depth_ - 1;
        else if (iequals(nameText, "gparent")) d = depth_ - 2;
        if (d != -1) {
            ZUI* w = widgetAt(d);
            if (!w || !w->name) return false;
            value = w->name;
            return true;
        }
        if (!vars_) return false;
        const char* v = vars_->getS(nameText.c_str());
        if (!v) return false;
        value = v;
        return true;
    }

    // Returns true only when endfile has removed the last frame. An unknown command word is
    // ignored without a report.
    bool command(const std::string& word, const std::string& arg) {
        if (iequals(word, "delete")) {
            if (ZUI* w = ZUI::zuiFindByName(arg.c_str())) {
                w->die();
                // Must run between die() and the collection: it reads the dead mark from widgets
                // that the collection may free.
                forgetDead();
                ZUI::zuiGarbageCollect();
            }
        } else if (iequals(word, "endfile")) {
            // Ends just the current source. Within an include, reading resumes after the include
            // line, and blocks left open stay open.
            frames_.pop_back();
            return frames_.empty();
        } else if (iequals(word, "sendMsg")) {
            ::zMsgQueue("%s", arg.c_str());
        } else if (iequals(word, "sendMsgToThis")) {
            // The message is queued under the widget's name rather than a pointer, so the widget
            // is looked up again on delivery.
            ZUI* w = widgetAt(depth_);
            if (!w) report("sendMsgToThis outside a widget's block");
            else ::zMsgQueue("%s toZUI='%s'", arg.c_str(), w->name ? w->name : "");
        } else if (iequals(word, "sendMsgNow")) {
            auto* msg = new ZHashTable(64);
            zStrHashSplit(arg.c_str(), msg);
            zMsgDispatchNow(msg);
        } else if (iequals(word, "createfont")) {
            ZHashTable t(64);
            t.putEncoded(arg.c_str());
            if (zuiHooks.fontLoad) {
                const std::string fontName = t.getS("name", "");
                const std::string file = t.getS("file", "");
                zuiHooks.fontLoad(fontName.c_str(), file.c_str(), t.getF("size", 0.f) * ZUI_SCALING, 0, 127);
            } else {
                trace("ZUI: no font loader, createfont '%s' skipped\n", arg.c_str());
            }
        } else if (iequals(word, "execute")) {
            if (executeNesting() >= kMaxExecuteNesting) {
                report("execute nested more than 32 deep");
            } else {
                ++executeNesting();
                // Unlike an include, the file gets its own run: it starts at depth 0 and sees
                // neither the open blocks nor the groups of this one.
                ZUI::zuiExecuteFile(arg.c_str(), vars_);
                --executeNesting();
            }
        } else if (iequals(word, "palette")) {
            ZHashTable t(64);
            t.putEncoded(arg.c_str());
            const std::string key = t.getS("key", "");
            if (key.empty()) report("palette without a key");
            else ZUI::colorPaletteHash.putU(key.c_str(), t.getU("val", 0));
        } else if (iequals(word, "multiline") || iequals(word, "multilineIgnoreWhitespace")) {
            multiline_ = true;
            multilineTrim_ = iequals(word, "multilineIgnoreWhitespace");
            multilineKey_ = arg;
            multilineText_.clear();
        } else if (iequals(word, "endmultiline")) {
            report("endmultiline without multiline");
        } else if (iequals(word, "include")) {
            // The outermost source is in frames_ too, so 32 includes make 33 frames and the next
            // is refused. A file that cannot be read is passed over without a report.
            if (static_cast<int>(frames_.size()) > kMaxIncludes) {
                report("more than 32 nested includes");
            } else if (ZStr* list = zStrReadFile(arg.c_str())) {
                Frame f;
                f.source = arg;
                for (ZStr* s = list; s; s = s->next) f.lines.emplace_back(s->s ? s->s : "");
                zStrDelete(list);
                frames_.push_back(std::move(f));
            }
        }
        return false;
    }

    void forgetDead() {
        // Slots naming widgets that just died would dangle once they are freed.
        for (int d = 1; d <= depth_; ++d) {
            if (blocks_[d].widget && blocks_[d].widget->ZHashTable::getI("dead", 0)) blocks_[d].widget = nullptr;
        }
        if (target_.widget && target_.widget->ZHashTable::getI("dead", 0)) target_.widget = nullptr;
    }

    void appendMultiline(const std::string& raw) {
        // Trimming comes before decoding here, the reverse of cleanText(), so an escaped newline
        // or space at a line's end is kept.
        std::string text = multilineTrim_ ? trimmed(raw, " \t\r\n") : raw;
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back(0);
        zuiEscapeDecode(buf.data());
        text = buf.data();
        multilineText_ += text;
        // Lines are joined by a space unless the text already ends in a line break: "one",
        // "two\n", "three" give "one two", a newline, then "three" with a trailing space.
        if (text.empty() || (text.back() != '\n' && text.back() != '\r')) multilineText_ += ' ';
    }

    void endMultiline() {
        // Cleared before the checks, so a misplaced endmultiline still returns the run to normal
        // reading.
        multiline_ = false;
        const Slot& s = blocks_[depth_];
        if (depth_ == 0 || (!s.widget && !s.scratch)) {
            report("endmultiline outside a widget's block");
            return;
        }
        if (s.scratch) scratch_.putS(multilineKey_.c_str(), multilineText_.c_str());
        else s.widget->putS(multilineKey_.c_str(), multilineText_.c_str());
    }

    // Copies the stored values into the current block as they are; they were cleaned when the
    // group was defined. Inside another group's block they go to the scratch table, so groups can
    // build on one another. An unknown group is ignored.
    void applyGroup(const std::string& groupName) {
        if (depth_ == 0) {
            report("group '" + groupName + "' applied outside a block");
            return;
        }
        auto it = groups_.find(groupName);
        if (it == groups_.end()) return;
        const Slot& s = blocks_[depth_];
        ZHashTable& group = *it->second;
        for (int i = 0; i < group.size; ++i) {
            char* key = group.getKey(i);
            if (!key) continue;
            const std::string k = key;
            const std::string v = group.getS(k.c_str(), "");
            if (s.scratch) scratch_.putS(k.c_str(), v.c_str());
            else if (s.widget) s.widget->putS(k.c_str(), v.c_str());
        }
    }

    void widgetLine(const std::string& widgetName, const std::string& className) {
        // Cleared first, so that after an error return the following "{" opens an empty slot and
        // the block's properties are skipped.
        target_ = Slot{};
        ZUI* w = nullptr;
        if (!className.empty()) {
            if (!widgetName.empty() && ZUI::zuiFindByName(widgetName.c_str())) {
                report("duplicate widget name '" + widgetName + "'");
                return;
            }
            if (!ZUI::classRegistered(className.c_str())) {
                report("Factory failed to find type=" + className);
                // A plain ZUI takes the place of an unknown class, so the block's properties and
                // children still have a widget to go to.
                w = ZUI::factory(widgetName.c_str(), "ZUI");
            } else {
                w = ZUI::factory(widgetName.c_str(), className.c_str());
            }
        } else {
            w = ZUI::zuiFindByName(widgetName.c_str());
            if (!w) {
                report("no widget named '" + widgetName + "' and no class given");
                return;
            }
        }
        target_ = Slot{w, false};
        if (depth_ > 0) {
            ZUI* holder = widgetAt(depth_);
            // The holder must not be the widget itself or lie below it, or the tree would become a
            // loop. In a refused case the widget remains the target and its block still opens.
            // With no holder, as in a group block, it is not attached here.
            if (holder && holder != w && !holder->isMyAncestor(w)) w->attachTo(holder);
            else if (holder) report("widget '" + widgetName + "' cannot hold itself");
        }
    }

    void property(const std::string& rawKey, const std::string& rawValue) {
        if (depth_ == 0) {
            report("property '" + rawKey + "' outside a block");
            return;
        }
        const Slot& s = blocks_[depth_];
        if (!s.widget && !s.scratch) return;  // the block's widget line was reported
        const std::string value = cleanText(rawValue);
        std::vector<char> kb(rawKey.begin(), rawKey.end());
        kb.push_back(0);
        char* ks = zuiTrimChars(kb.data(), " \t");
        ks = zuiTrimQuotes(ks);
        std::string key = ks;
        if (key.empty()) return;
        std::vector<std::string> keys;
        // A leading "+" writes the value under two keys: "+w = 5" sets both "w" and "*w".
        if (key[0] == '+') {
            keys.push_back(key.substr(1));
            keys.push_back("*" + key.substr(1));
        } else {
            keys.push_back(key);
        }
        for (const std::string& k : keys) {
            if (s.scratch) scratch_.putS(k.c_str(), value.c_str());
            else s.widget->putS(k.c_str(), value.c_str());
        }
        // Setting "parent" also moves the widget. An unknown name leaves it where it is, though
        // the property has been written. The loop check comes before detaching, so a refused move
        // keeps the old place.
        if (!s.scratch && key == "parent") {
            ZUI* newParent = ZUI::zuiFindByName(value.c_str());
            if (!newParent) return;
            if (newParent == s.widget || newParent->isMyAncestor(s.widget)) {
                report("widget '" + std::string(s.widget->name ? s.widget->name : "") + "' cannot hold itself");
                return;
            }
            s.widget->detachFrom();
            s.widget->attachTo(newParent);
        }
    }
};

// Copies the strings, so the caller still owns the list. A null string becomes an empty line,
// which keeps reported line numbers right.
std::vector<std::string> linesOf(ZStr* list) {
    std::vector<std::string> lines;
    for (ZStr* s = list; s; s = s->next) lines.emplace_back(s->s ? s->s : "");
    return lines;
}

}  // namespace

// A file that cannot be read is only traced; it does not go through the error reporting used for
// script lines.
void ZUI::zuiExecuteFile(const char* path, ZHashTable* vars) {
    ZStr* list = path ? zStrReadFile(path) : nullptr;
    if (!list) {
        trace("ERROR: failed to read .zui file '%s'\n", path ? path : "");
        return;
    }
    ScriptRun run(vars);
    run.run(linesOf(list), path);
    zStrDelete(list);
}

// Runs text already in memory; the path is not opened and serves only as the source name in
// reports.
void zuiExecuteFileText(const std::string& text, const char* path, ZHashTable* vars) {
    // Lines as a file gives them (zStrReadFile): each cut at its first CR, empty ones kept.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::size_t cr = text.find('\r', start);
        // When there is no CR, cr is npos, the largest value, so min picks the line end. "a\r\nb"
        // gives "a" and "b".
        lines.push_back(text.substr(start, std::min(end, cr) - start));
        start = end + 1;
    }
    ScriptRun run(vars);
    run.run(std::move(lines), path ? path : "");
}

void ZUI::zuiExecute(const char* text, ZHashTable* vars) {
    // Split at runs of newlines: empty lines vanish.
    std::vector<std::string> lines;
    const std::string all = text ? text : "";
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t nl = all.find('\n', start);
        if (nl == std::string::npos) nl = all.size();
        if (nl > start) lines.push_back(all.substr(start, nl - start));
        start = nl + 1;
    }
    ScriptRun run(vars);
    run.run(std::move(lines), "<text>");
}

// Takes over the list and deletes it after the run, so the caller must not use it again.
void ZUI::zuiExecute(ZStr* list, ZHashTable* vars) {
    ScriptRun run(vars);
    run.run(linesOf(list), "<text>");
    zStrDelete(list);
}

// Switching the trap either way discards the stored message, so read it before calling this.
void ZUI::zuiSetErrorTrap(int on) {
    std::free(zuiErrorMsg);
    zuiErrorMsg = nullptr;
    zuiErrorTrapping = on;
}

// Works in place and may return a pointer past the start of the buffer, so free or reuse the
// original pointer, not the result.
char* zuiTrimChars(char* text, const char* chars) {
    if (!text || !*text) return text;
    // The tail loop leaves at least one character and the head loop can then step past it, so text
    // made only of trimmed characters ends up empty. The head loop tests for the terminator first
    // because strchr also finds the final zero.
    std::size_t len = std::strlen(text);
    while (len > 1 && std::strchr(chars, text[len - 1])) text[--len] = 0;
    while (*text && std::strchr(chars, *text)) ++text;
    return text;
}

// Decoding in place works because a two-character escape becomes one, so writing never overtakes
// reading. An unknown escape or a lone backslash at the end is kept as written.
char* zuiEscapeDecode(char* text) {
    if (!text) return text;
    char* out = text;
    for (char* in = text; *in; ++in) {
        if (*in == '\\' && in[1]) {
            const char c = in[1];
            // Both backslashes are consumed together, so an escaped backslash followed by "n"
            // gives a backslash and an "n", not a newline.
            if (c == '\\') { *out++ = '\\'; ++in; continue; }
            if (c == 'n') { *out++ = '\n'; ++in; continue; }
            if (c == 's') { *out++ = ' '; ++in; continue; }
            if (c == 't') { *out++ = '\t'; ++in; continue; }
        }
        *out++ = *in;
    }
    *out = 0;
    return text;
}

// Strips runs of either quote from both ends without pairing them; quotes inside, as in "it's",
// remain.
char* zuiTrimQuotes(char* text) { return zuiTrimChars(text, "\"'"); }
