#include "plug_pellan/_mox/ui/widgets/zui_varseries.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/text/zregexp.h"
#include "oxulib/widgets/zui_widgets_internal.h"
#include "plug_pellan/_mox/model/value_ranges.h"
#include "primitives/typed_number.h"

ZUI_REGISTER_CLASS(ZUIVarSeries, "ZUIVar");

namespace {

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

// An entry read, or why it was not: "invalid" for text of no form the cell
// knows, else the reason a value of it is refused.
struct ParsedEntry {
    std::optional<SeriesEntry> entry;
    std::string why;
};

ParsedEntry refused(std::string why) { return {std::nullopt, std::move(why)}; }

constexpr const char* kInvalid = "invalid";

// Capture i of the last match as a value of the cell; its refusal when the
// range does not hold it (a number too large for a double among them).
std::string captureValue(ZRegExp& re, int i, const xcore::NumberRange& range, double& out)
{
    const xcore::TypedNumber typed = xcore::readTypedNumber(re.get(i), range);
    out = typed.value;
    return typed.refusal;
}

// "%" or "%50", bare or in brackets. False when neither form matches.
bool parsePurge(const std::string& text, const xcore::NumberRange& range, ParsedEntry& parsed)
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
    const char* number = matched->get(1);
    if (number && *number) {
        if (std::string why = captureValue(*matched, 1, range, v); !why.empty()) {
            parsed = refused(why);
            return true;
        }
    }
    e.key = fmt::format("isPurge=1 {}val0={}", e.fixed ? "isFixedConcentration=1 " : "", v);
    e.count = 1;
    e.purge = 1;
    e.values = {v};
    parsed = {e, {}};
    return true;
}

// "@start - end, steps" and nothing else; appends to the entry's key. A
// titration that cannot run is refused here, where it was typed.
std::string parseRange(const std::string& text, const xcore::NumberRange& range, SeriesEntry& e)
{
    ZRegExp re(fmt::format(R"(^@{}\s*-\s*{}\s*,\s*{}\s*$)", kNum, kNum, kNum).c_str());
    if (!re.test(text.c_str())) return kInvalid;
    double a = 0.0;
    double b = 0.0;
    double steps = 0.0;
    for (const auto& [i, out] : {std::pair{1, &a}, std::pair{2, &b}})
        if (std::string why = captureValue(re, i, range, *out); !why.empty()) return why;
    if (std::string why = captureValue(re, 3, xcore::NumberRange{}, steps); !why.empty()) return why;
    if (std::string why = mox::titrationRefusal(a, b, steps); !why.empty()) return why;
    e.key += fmt::format("isEquilibrium=1 val0={} val1={} start={} end={} steps={}", a, b, a, b,
                         static_cast<int>(steps));
    e.count = 2;
    e.equilibrium = 1;
    e.values = {a, b};
    return {};
}

// Comma-separated values, every piece a value of the cell.
std::string parseList(const std::string& text, const xcore::NumberRange& range, bool discardDuplicates,
                      SeriesEntry& e)
{
    std::vector<double> values;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        const xcore::TypedNumber typed = xcore::readTypedNumber(
            std::string_view(text).substr(at, comma == std::string::npos ? std::string::npos : comma - at), range);
        if (!typed.ok) return typed.refusal;
        values.push_back(typed.value);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }

    std::set<double> kept;
    std::string display;
    bool dropped = false;
    for (const double v : values) {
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
    return {};
}

ParsedEntry done(SeriesEntry e, const std::string& why)
{
    if (!why.empty()) return refused(why);
    return {std::move(e), {}};
}

// The typed text as an entry of the cell whose values lie in `range`.
ParsedEntry parseEntry(const char* typed, const xcore::NumberRange& range, bool allowPurge, bool discardDuplicates)
{
    const std::string text = trimmed(typed);
    const bool purgeTried = allowPurge && text.find('%') != std::string::npos;
    if (purgeTried) {
        ParsedEntry purge;
        if (parsePurge(text, range, purge)) return purge;
    }
    SeriesEntry e;
    if (!purgeTried && !text.empty() && text[0] == '[') {
        ZRegExp single(fmt::format(R"(^\[\s*{}\s*\]$)", kNum).c_str());
        ZRegExp list(fmt::format(R"(^\[(\s*{}\s*,?\s*)+\]$)", kNum).c_str());
        ZRegExp bracketedRange(fmt::format(R"(^\[\s*@.*\]$)").c_str());
        e.fixed = 1;
        // Inside the brackets, as the bare forms read it.
        const std::string inner = text.size() >= 2 ? trimmed(text.substr(1, text.size() - 2).c_str()) : "";
        if (single.test(text.c_str())) {
            double v = 0.0;
            std::string why = captureValue(single, 1, range, v);
            e.key = fmt::format("isFixedConcentration=1 val0={}", v);
            e.count = 1;
            e.values = {v};
            return done(e, why);
        }
        if (list.test(text.c_str())) {
            e.key = "isFixedConcentration=1";
            std::string why = parseList(inner, range, discardDuplicates, e);
            return done(e, why);
        }
        if (bracketedRange.test(text.c_str())) {
            e.key = "isFixedConcentration=1 ";
            std::string why = parseRange(inner, range, e);
            return done(e, why);
        }
        return refused(kInvalid);
    }
    if (!text.empty() && text[0] == '@') {
        std::string why = parseRange(text, range, e);
        return done(e, why);
    }
    std::string why = parseList(text, range, discardDuplicates, e);
    return done(e, why);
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
    const ParsedEntry parsed = parseEntry(msg->getS("text", ""), typedRange(), getI("allowReagentPurge", 0) != 0,
                                          getI("discardDuplicateValues", 0) != 0);
    if (!parsed.entry) {
        // What the cell will not store leaves its value and series as they
        // were; the cell says why where it was typed.
        showRefusal(from, parsed.why);
        zuiMsgMarkUsed(msg);
        return;
    }
    showRefusal(from, "");
    const SeriesEntry* entry = &*parsed.entry;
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
