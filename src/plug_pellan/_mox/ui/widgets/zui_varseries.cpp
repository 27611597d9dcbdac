#include "plug_pellan/_mox/ui/widgets/zui_varseries.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/text/zregexp.h"
#include "oxulib/widgets/zui_widgets_internal.h"

ZUI_REGISTER_CLASS(ZUIVarSeries, "ZUIVar");

namespace {

constexpr const char* kRefusedTextColor = "0xFF0000FF";

// One decimal number, one capture.
constexpr const char* kNum = R"(([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?))";

// What an entry says: the key text the message carries, and what the widget stores.
// Numbers travel in shortest round-trip form: the model gets exactly what was typed.
struct SeriesEntry {
    std::string key;
    int count = 0;
    int purge = 0;
    int fixed = 0;
    int equilibrium = 0;
    // The values the key text carries as "val0".., kept as the widget's own
    // "val0".. for every kind of entry; only a list may rewrite the editor's text.
    std::vector<double> values;
    std::optional<std::string> rewrittenText;
};

std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    const char* blanks = " \t\r\n\f\v";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Capture i of the last match as a number; a number too large for a double
// makes the entry invalid rather than an infinite concentration.
bool captureNumber(ZRegExp& re, int i, double& out)
{
    out = re.getD(i);
    return std::isfinite(out);
}

// The step count reads as an integer prefix of its capture ("5.5" is 5); one
// that does not fit an int makes the entry invalid.
bool captureCount(ZRegExp& re, int i, int& out)
{
    errno = 0;
    const long n = std::strtol(re.get(i), nullptr, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    out = static_cast<int>(n);
    return true;
}

// "%" or "%50", bare or in brackets. False when neither form matches; a
// match whose number overflows leaves `entry` empty (invalid).
bool parsePurge(const std::string& text, std::optional<SeriesEntry>& entry)
{
    ZRegExp bare(fmt::format(R"(^\s*{}{}?\s*$)", "%", kNum).c_str());
    ZRegExp bracketed(fmt::format(R"(^\s*\[\s*{}{}?\s*\]\s*$)", "%", kNum).c_str());
    SeriesEntry e;
    ZRegExp* matched = nullptr;
    if (bare.test(text.c_str())) {
        matched = &bare;
    } else if (bracketed.test(text.c_str())) {
        matched = &bracketed;
        e.fixed = 1;
    } else {
        return false;
    }
    double v = 0.0;
    if (captureNumber(*matched, 1, v)) {
        e.key = fmt::format("isPurge=1 {}val0={}", e.fixed ? "isFixedConcentration=1 " : "", v);
        e.count = 1;
        e.purge = 1;
        e.values = {v};
        entry = e;
    }
    return true;
}

// "@start - end, steps", searched in the text; appends to the entry's key.
bool parseRange(const std::string& text, SeriesEntry& e)
{
    ZRegExp re(fmt::format(R"(@{}\s*-\s*{}\s*,\s*{}\s*)", kNum, kNum, kNum).c_str());
    double a = 0.0;
    double b = 0.0;
    int steps = 0;
    if (!re.test(text.c_str()) || !captureNumber(re, 1, a) || !captureNumber(re, 2, b) || !captureCount(re, 3, steps))
        return false;
    e.key += fmt::format("isEquilibrium=1 val0={} val1={} start={} end={} steps={}", a, b, a, b, steps);
    e.count = 2;
    e.equilibrium = 1;
    e.values = {a, b};
    return true;
}

// Comma-separated values; a piece that is not a number counts as 0, one that
// overflows a double makes the entry invalid.
bool parseList(const std::string& text, bool discardDuplicates, SeriesEntry& e)
{
    ZStr* pieces = zStrSplitByChar(',', text.c_str());
    std::vector<double> values;
    for (ZStr* p = pieces; p; p = p->next) values.push_back(static_cast<double>(*p));
    zStrDelete(pieces);

    std::set<double> kept;
    std::string display;
    bool dropped = false;
    for (const double v : values) {
        if (!std::isfinite(v)) return false;
        if (discardDuplicates) {
            // The nearest kept values sit on either side of v in sorted order.
            const auto above = kept.lower_bound(v);
            const bool nearAbove = above != kept.end() && std::fabs(v - *above) < std::numeric_limits<double>::epsilon();
            const bool nearBelow =
                above != kept.begin() && std::fabs(v - *std::prev(above)) < std::numeric_limits<double>::epsilon();
            if (nearAbove || nearBelow) {
                dropped = true;
                continue;
            }
            kept.insert(v);
        }
        e.key += fmt::format(" val{}={}", e.values.size(), v);
        if (!e.values.empty()) display += ',';
        display += fmt::format("{:g}", v);
        e.values.push_back(v);
    }
    e.count = static_cast<int>(e.values.size());
    if (dropped) e.rewrittenText = e.fixed ? fmt::format("[{}]", display) : display;
    return true;
}

// The typed text as an entry; nothing when it is invalid.
std::optional<SeriesEntry> parseEntry(const char* typed, bool allowPurge, bool discardDuplicates)
{
    const std::string text = trimmed(typed);
    const bool purgeTried = allowPurge && text.find('%') != std::string::npos;
    if (purgeTried) {
        std::optional<SeriesEntry> purge;
        if (parsePurge(text, purge)) return purge;
    }
    SeriesEntry e;
    if (!purgeTried && !text.empty() && text[0] == '[') {
        ZRegExp single(fmt::format(R"(\[\s*{}\s*\])", kNum).c_str());
        ZRegExp list(fmt::format(R"(\[(\s*{}\s*,?\s*)+\])", kNum).c_str());
        ZRegExp range(fmt::format(R"(\[@{}\s*-\s*{}\s*,\s*{}\s*])", kNum, kNum, kNum).c_str());
        e.fixed = 1;
        if (single.test(text.c_str())) {
            // Capture 1 is the number (the bracket pattern adds no group before it).
            double v = 0.0;
            if (!captureNumber(single, 1, v)) return std::nullopt;
            e.key = fmt::format("isFixedConcentration=1 val0={}", v);
            e.count = 1;
            e.values = {v};
            return e;
        }
        if (list.test(text.c_str())) {
            e.key = "isFixedConcentration=1";
            if (!parseList(text.substr(1), discardDuplicates, e)) return std::nullopt;
            return e;
        }
        if (range.test(text.c_str())) {
            e.key = "isFixedConcentration=1 ";
            if (!parseRange(text.substr(1), e)) return std::nullopt;
            return e;
        }
        return std::nullopt;
    }
    if (!text.empty() && text[0] == '@') {
        if (!parseRange(text, e)) return std::nullopt;
        return e;
    }
    if (!parseList(text, discardDuplicates, e)) return std::nullopt;
    return e;
}

// Why the cell will not store what was typed, or nothing when it will: an
// emptied cell, or a value outside the cell's range, would otherwise reach the
// model as 0 or as the nearest end of the range without a word.
std::optional<std::string> refusal(const char* typed, const SeriesEntry& entry, std::optional<double> low,
                                   std::optional<double> high)
{
    if (trimmed(typed).empty()) return std::string("a number is needed");
    for (const double v : entry.values) {
        if (low && v < *low) return fmt::format("must be at least {:g}", *low);
        if (high && v > *high) return fmt::format("must be at most {:g}", *high);
    }
    return std::nullopt;
}

}  // namespace

ZUIVarSeries::~ZUIVarSeries() = default;

ZUI* ZUIVarSeries::innerEditor()
{
    ZASSERT(headChild);
    return headChild;
}

void ZUIVarSeries::factoryInit()
{
    ZUIVar::factoryInit();
    ZUI* editor = innerEditor();
    editor->putI("panelColor", 0);
    editor->putS("style", "styleMoxTwiddler");
}

bool ZUIVarSeries::holdsSeries()
{
    return getI("setSeries", 0) || getI("uniqueCount", 0) > 1 || getI("isPurge", 0) ||
           getI("isFixedConcentration", 0) || getI("isEquilibrium", 0);
}

void ZUIVarSeries::showEditMode(ZUI* editor)
{
    editor->dirty();
    editor->putS("panelColor", getS("varPanelColorEditMode", "0xA0A0A0FF"));
    editor->putI("panelFrame", getI("varPanelFrameEditMode", 2));
}

void ZUIVarSeries::setSeries(ZHashTable* msg)
{
    putI("setSeries", 1);
    ZUI* editor = innerEditor();
    editor->putS("text", msg->getS("text", ""));
    zuiVarRememberShownText(this, msg->getS("text", ""));
    editor->putI("hidden", 0);
    editor->dirty();
    // Over the whole cell, a little taller so the text is not clipped.
    editor->putI("layoutManual", 1);
    editor->putS("layoutManual_x", "0");
    editor->putS("layoutManual_y", "-3");
    editor->putS("layoutManual_w", "W");
    editor->putS("layoutManual_h", "H 6 +");
    styleInnerEditor(editor);
    editor->putS("textEditTextColor", getS("varTextColorEditMode", ""));
    editor->putS("textEditMarkColor", getS("varTextEditMarkColor", "0xFF0000FF"));
    editor->putI("panelColor", 0);
    editor->putKeyStr("sendMsg", "type=ZUIVar_EditCallback toZUI=%s", name ? name : "");
    editor->putI("acceptEditOnClickOutside", 1);
}

void ZUIVarSeries::editCallback(ZHashTable* msg)
{
    if (zuiVarEnteredShownText(this, msg)) {
        // The series as shown, accepted untouched, changes nothing; a plain
        // number is the value widget's to keep.
        if (holdsSeries()) zuiMsgMarkUsed(msg);
        else ZUIVar::handleMsg(msg);
        return;
    }
    ZUI* from = zuiFindByName(msg->getS("fromZUI", ""));
    const std::optional<SeriesEntry> entry =
        parseEntry(msg->getS("text", ""), getI("allowReagentPurge", 0) != 0, getI("discardDuplicateValues", 0) != 0);
    if (!entry) {
        if (from) {
            from->putS("text", "invalid");
            from->dirty();
        }
        zuiMsgMarkUsed(msg);
        return;
    }
    const auto bound = [this](const char* key) {
        return has(key) ? std::optional<double>(getD(key, 0.0)) : std::nullopt;
    };
    const std::optional<std::string> why = refusal(msg->getS("text", ""), *entry, bound("rangeLow"), bound("rangeHigh"));
    if (from) {
        // Red while the cell says why it kept its value, as the import dialog marks its entries.
        from->putS("textEditTextColor", why ? kRefusedTextColor : getS("varTextColorEditMode", ""));
        if (why) {
            from->putS("text", why->c_str());
            from->dirty();
        }
    }
    if (why) {
        zuiMsgMarkUsed(msg);
        return;
    }
    std::size_t i = 0;
    for (; i < entry->values.size(); ++i) putD(fmt::format("val{}", i).c_str(), entry->values[i]);
    // One property per value: a longer earlier entry leaves none behind.
    for (; ZHashTable::has(fmt::format("val{}", i).c_str()); ++i)
        ZHashTable::putP(fmt::format("val{}", i).c_str(), nullptr, 0, 1);
    if (entry->rewrittenText && from) {
        from->putS("text", entry->rewrittenText->c_str());
        from->dirty();
    }
    if (has("sendMsg")) {
        const std::string prefix = getS("sendMsg", "");
        zMsgQueue("%s seriesCount=%d %s oldVal0=%.17g", prefix.c_str(), entry->count, entry->key.c_str(), getDouble());
        std::printf("** zuivarSERIES send (editCallback) %s\n", prefix.c_str());
    }
    ZHashTable::putP("setSeries", nullptr, 0, 1);
    putI("uniqueCount", entry->count);
    putI("isPurge", entry->purge);
    putI("isEquilibrium", entry->equilibrium);
    putI("isFixedConcentration", entry->fixed);
    if (entry->purge || entry->fixed || entry->equilibrium || entry->count >= 2) {
        zuiVarRememberShownText(this, innerEditor()->getS("text", ""));
        zuiMsgMarkUsed(msg);
        return;
    }
    ZUIVar::handleMsg(msg);
}

void ZUIVarSeries::handleMsg(ZHashTable* msg)
{
    const char* editorName = headChild && headChild->name ? headChild->name : nullptr;
    const bool fromEditor = editorName && zuiMsgIs(msg, "fromZUI", editorName);
    if (zuiMsgIs(msg, "type", "ZUIVarSeries_SetSeries") && msg->has("text")) {
        setSeries(msg);
        zuiMsgMarkUsed(msg);
    } else if (zuiMsgIs(msg, "type", "ZUIVar_EditCallback") && msg->has("text")) {
        editCallback(msg);
    } else if (zuiMsgIs(msg, "type", "ZUITakeFocus") && holdsSeries()) {
        ZUI* editor = innerEditor();
        showEditMode(editor);
        editor->handleMsg(msg);
        zuiMsgMarkUsed(msg);
    } else if (zuiMsgIs(msg, "type", "ZUITextEditor_GainFocus") && fromEditor) {
        showEditMode(headChild);
        zuiMsgMarkUsed(msg);
    } else if (zuiMsgIs(msg, "type", "ZUITextEditor_LostFocus") && fromEditor) {
        headChild->dirty();
        headChild->putI("panelColor", 0);
        headChild->putI("panelFrame", 0);
        zuiMsgMarkUsed(msg);
    } else {
        ZUIVar::handleMsg(msg);
    }
}
