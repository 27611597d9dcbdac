// The series cell made by class name without a window: typed entries against
// the message it sends and the properties it keeps, the series text it shows
// in its editor, and entries it must refuse without touching anything.

#include "plug_pellan/_mox/ui/widgets/zui_varseries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/panels/experiments/experiment_texts.h"
#include "plug_pellan/_mox/ui/dialogs/dialog_widgets_fixture.h"

namespace {

// Every "Mox_SeriesProbe" (the cell's message) and "Mox_ValueProbe" (the plain
// value edit) dispatched, as key -> text.
std::vector<std::map<std::string, std::string>> received;

void record(ZHashTable* m)
{
    std::map<std::string, std::string> keys;
    for (int i = 0; i < m->size; ++i)
        if (const char* key = m->getKey(i)) keys[key] = m->getValS(i);
    received.push_back(keys);
}

std::vector<std::map<std::string, std::string>> receivedOf(const std::string& type)
{
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& m : received)
        if (m.count("type") && m.at("type") == type) out.push_back(m);
    return out;
}

// The keys a series message carries beyond the ones every message has (and
// the queue's own "__" keys), in key order, as "key=value" words.
std::string seriesKeys(std::map<std::string, std::string> m)
{
    for (const char* k : {"type", "exp", "fromZUI", "oldVal0"}) m.erase(k);
    std::string out;
    for (const auto& [k, v] : m)
        if (k.rfind("__", 0) != 0) out += (out.empty() ? "" : " ") + k + "=" + v;
    return out;
}

// The same words sorted, so expectations read in the message's own order.
std::string sortedWords(const std::string& text)
{
    std::istringstream in(text);
    std::map<std::string, std::string> m;
    for (std::string word; in >> word;) m[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
    return seriesKeys(m);
}

class SeriesCell : public dialogtest::DialogWidgets {
protected:
    void SetUp() override
    {
        DialogWidgets::SetUp();
        received.clear();
        zMsgSetHandler("Mox_SeriesProbe", record);
        zMsgSetHandler("Mox_ValueProbe", record);
    }

    // A cell as the experiments panel makes one, holding 7.
    ZUIVarSeries* cell(const std::string& name, ZUI* parent = nullptr)
    {
        auto* w = dynamic_cast<ZUIVarSeries*>(make("ZUIVarSeries", name.c_str(), parent));
        EXPECT_NE(w, nullptr);
        w->putS("type", "double");
        w->putD("val", 7.0);
        w->putS("sendMsg", "type=Mox_SeriesProbe exp=3");
        w->putS("sendMsgOnEditComplete", "type=Mox_ValueProbe");
        return w;
    }
    // The user accepted `typed` in the cell's editor.
    static void typeInto(ZUI* w, const std::string& typed)
    {
        w->headChild->putS("text", typed.c_str());
        dialogtest::send(("type=ZUIVar_EditCallback toZUI=" + std::string(w->name) + " fromZUI=" + w->headChild->name +
                          " text=" + zMsgQuoteValue(typed))
                             .c_str());
        pump();
    }
};

TEST_F(SeriesCell, IsMadeByClassNameAsAValueWidget)
{
    EXPECT_TRUE(ZUI::classIsA("ZUIVarSeries", "ZUIVar"));
    ZUIVarSeries* w = cell("seriesMade");
    ASSERT_NE(w->headChild, nullptr);
    EXPECT_STREQ(w->headChild->getS("class", ""), "ZUITextEditor");
    EXPECT_EQ(w->headChild->hidden, 1);
    EXPECT_EQ(w->headChild->getI("panelColor", -1), 0);
    EXPECT_STREQ(w->headChild->getS("style", ""), "styleMoxTwiddler");
}

TEST_F(SeriesCell, TypedEntriesGiveTheirMessageAndProperties)
{
    struct Case {
        const char* typed;
        bool purge;
        bool discard;
        const char* keys;  // what the message carries besides type, exp and oldVal0
        int isPurge, isFixed, isEquilibrium;
        std::vector<double> values;      // "val0".. kept by the cell, as the message carries them
        const char* editorText;          // null: left as typed
        std::optional<double> plainEdit;  // the ordinary value edit that follows
    };
    const Case cases[] = {
        {"2.5", false, false, "seriesCount=1 val0=2.5", 0, 0, 0, {2.5}, nullptr, 2.5},
        {"1, 2, 4", false, false, "seriesCount=3 val0=1 val1=2 val2=4", 0, 0, 0, {1, 2, 4}, nullptr, {}},
        {"[5]", false, false, "seriesCount=1 isFixedConcentration=1 val0=5", 0, 1, 0, {5}, nullptr, {}},
        {"[1,2]", false, false, "seriesCount=2 isFixedConcentration=1 val0=1 val1=2", 0, 1, 0, {1, 2}, nullptr, {}},
        {"%", true, false, "seriesCount=1 isPurge=1 val0=0", 1, 0, 0, {0}, nullptr, {}},
        {"  %50 ", true, false, "seriesCount=1 isPurge=1 val0=50", 1, 0, 0, {50}, nullptr, {}},
        {"[%2.5]", true, false, "seriesCount=1 isPurge=1 isFixedConcentration=1 val0=2.5", 1, 1, 0, {2.5}, nullptr,
         {}},
        {"@1 - 100, 10", false, false, "seriesCount=2 isEquilibrium=1 val0=1 val1=100 start=1 end=100 steps=10", 0, 0,
         1, {1, 100}, nullptr, {}},
        {"[@0.1 - 10, 5]", false, false,
         "seriesCount=2 isFixedConcentration=1 isEquilibrium=1 val0=0.1 val1=10 start=0.1 end=10 steps=5", 0, 1, 1,
         {0.1, 10}, nullptr, {}},
        {"1, 1, 2", false, true, "seriesCount=2 val0=1 val1=2", 0, 0, 0, {1, 2}, "1,2", {}},
        {"[1,1,2]", false, true, "seriesCount=2 isFixedConcentration=1 val0=1 val1=2", 0, 1, 0, {1, 2}, "[1,2]", {}},
        {"1, 1, 2", false, false, "seriesCount=3 val0=1 val1=1 val2=2", 0, 0, 0, {1, 1, 2}, nullptr, {}},
        {"3, 1e-7, -2.5E+3", false, false, "seriesCount=3 val0=3 val1=1e-07 val2=-2500", 0, 0, 0, {3, 1e-7, -2500},
         nullptr, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        received.clear();
        ZUIVarSeries* w = cell("seriesCase" + std::to_string(n++));
        w->putI("allowReagentPurge", c.purge ? 1 : 0);
        w->putI("discardDuplicateValues", c.discard ? 1 : 0);
        typeInto(w, c.typed);

        const auto series = receivedOf("Mox_SeriesProbe");
        ASSERT_EQ(series.size(), 1u);
        EXPECT_EQ(seriesKeys(series[0]), sortedWords(c.keys));
        EXPECT_EQ(series[0].at("exp"), "3");
        EXPECT_EQ(series[0].at("oldVal0"), "7");
        EXPECT_EQ(series[0].at("fromZUI"), w->name);

        EXPECT_EQ(w->getI("isPurge", -1), c.isPurge);
        EXPECT_EQ(w->getI("isFixedConcentration", -1), c.isFixed);
        EXPECT_EQ(w->getI("isEquilibrium", -1), c.isEquilibrium);
        EXPECT_EQ(w->getI("uniqueCount", -1), std::stoi(series[0].at("seriesCount")));
        ASSERT_EQ(c.values.size(), static_cast<std::size_t>(w->getI("uniqueCount", -1)));
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(w->getD(("val" + std::to_string(i)).c_str(), -99.0), c.values[i]) << i;
        EXPECT_FALSE(w->has(("val" + std::to_string(c.values.size())).c_str()));
        EXPECT_STREQ(w->headChild->getS("text", ""), c.editorText ? c.editorText : c.typed);

        const auto plain = receivedOf("Mox_ValueProbe");
        if (c.plainEdit) {
            ASSERT_EQ(plain.size(), 1u);
            EXPECT_EQ(w->getDouble(), *c.plainEdit);
            EXPECT_EQ(w->headChild->hidden, 1);
        } else {
            EXPECT_TRUE(plain.empty());
            EXPECT_EQ(w->getDouble(), 7.0);
        }
    }
}

// The examples the hint under the cells shows are read as it says: a list of
// three values, and a titration from 0 to 20 in 21 steps.
TEST_F(SeriesCell, TheHintsExamplesAreASeriesAndATitration)
{
    struct Case {
        const char* typed;
        const char* keys;
    };
    for (const Case& c : {Case{mox::kSeriesEntryExample, "seriesCount=3 val0=1 val1=2 val2=4"},
                          Case{mox::kTitrationEntryExample,
                               "seriesCount=2 isEquilibrium=1 val0=0 val1=20 start=0 end=20 steps=21"}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_NE(mox::seriesEntryHint(mox::SeriesEntryCells::Concentrations).find(c.typed), std::string::npos);
        received.clear();
        typeInto(cell(std::string("hint") + (c.typed[0] == '@' ? "Titration" : "Series")), c.typed);
        const auto series = receivedOf("Mox_SeriesProbe");
        ASSERT_EQ(series.size(), 1u);
        EXPECT_EQ(seriesKeys(series[0]), sortedWords(c.keys));
    }
}

TEST_F(SeriesCell, MalformedEntriesShowInvalidAndChangeNothing)
{
    const char* malformed[] = {
        "[abc]", "@5", "[@1-2]", "[", "@1-2,",
        "[%50]",                     // a bracketed purge where purges are not allowed
        "[1, 2", "[5]x", "@0-20,21abc", "[@1-2,3]]",
    };
    ZUIVarSeries* w = cell("seriesBad");
    w->putI("allowReagentPurge", 0);
    typeInto(w, "1, 2, 4");
    w->putI("allowReagentPurge", 1);
    for (const char* typed : malformed) {
        SCOPED_TRACE(std::string("typed '") + typed + "'");
        w->putI("allowReagentPurge", std::string(typed) == "[%50]" ? 0 : 1);
        received.clear();
        typeInto(w, typed);
        EXPECT_TRUE(received.empty());
        EXPECT_STREQ(w->headChild->getS("text", ""), "invalid");
        EXPECT_EQ(w->getDouble(), 7.0);
        EXPECT_EQ(w->getI("uniqueCount", -1), 3);
        EXPECT_EQ(w->getD("val2", -1.0), 4.0);
        EXPECT_EQ(w->getI("isPurge", -1) + w->getI("isFixedConcentration", -1) + w->getI("isEquilibrium", -1), 0);
    }
}

// What the cell will not store leaves its value and series as they were, and
// the editor says why in red; the next entry it takes is shown as usual.
TEST_F(SeriesCell, AnEmptiedCellOrAValueOutOfRangeIsRefusedAndSaysWhy)
{
    const struct {
        const char* typed;
        const char* says;
    } cases[] = {
        {"", "number needed"},
        {" \t ", "number needed"},
        {"-5", "at least 0"},
        {"-1e-300", "at least 0"},
        {"2e15", "at most 1e+15"},
        {"1, -2, 4", "at least 0"},
        {"[-1]", "at least 0"},
        {"@-1 - 5, 3", "at least 0"},
        {"%-5", "at least 0"},
        // Every piece of a list is a number of the cell: none is read as 0
        // or as its leading digits.
        {"7abc", "not a number"},
        {"abc", "not a number"},
        {"nan", "not a number"},
        {"0x1p3", "not a number"},
        {"3, abc, 1", "not a number"},
        {"1,2,", "number needed"},
        {"1, 1e999", "at most 1e+15"},
        {"2, inf", "not a number"},
        {"[1e999]", "at most 1e+15"},
        {"@1-1e400,3", "at most 1e+15"},
        {"%1e999", "at most 1e+15"},
        {"%5%", "not a number"},
        // Titrations that cannot run.
        {"@20-0,21", "end below start"},
        {"[@20 - 0, 21]", "end below start"},
        {"@5-5,3", "end equals start"},
        {"@0-20,1", "at least 2 steps"},
        {"@0-20,0", "at least 2 steps"},
        {"@0-20,-3", "at least 2 steps"},
        {"@0-20,2.5", "whole steps"},
        {"@0-1,99999999999", "too many steps"},
    };
    ZUIVarSeries* w = cell("seriesRanged");
    w->putD("rangeLow", 0.0);
    w->putD("rangeHigh", 1e15);
    w->putI("allowReagentPurge", 1);
    w->putS("varTextColorEditMode", "0x000000FF");
    typeInto(w, "1, 2, 4");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        received.clear();
        typeInto(w, c.typed);
        EXPECT_TRUE(received.empty());
        EXPECT_STREQ(w->headChild->getS("text", ""), c.says);
        EXPECT_STREQ(w->headChild->getS("textEditTextColor", ""), "0xFF0000FF");
        EXPECT_EQ(w->getDouble(), 7.0);
        EXPECT_EQ(w->getI("uniqueCount", -1), 3);
        EXPECT_EQ(w->getD("val2", -1.0), 4.0);
    }
    // The ends of the range are values the cell takes.
    for (const char* typed : {"0", "1e15"}) {
        SCOPED_TRACE(std::string("typed '") + typed + "'");
        received.clear();
        typeInto(w, typed);
        EXPECT_EQ(receivedOf("Mox_ValueProbe").size(), 1u);
        EXPECT_EQ(w->getDouble(), std::strtod(typed, nullptr));
        EXPECT_STREQ(w->headChild->getS("textEditTextColor", ""), "0x000000FF");
    }
}

// Each entry leaves exactly its own values: none of a longer list before it.
TEST_F(SeriesCell, ALaterEntryReplacesEveryValue)
{
    ZUIVarSeries* w = cell("seriesReplaced");
    w->putI("allowReagentPurge", 1);
    typeInto(w, "1, 2, 4");
    typeInto(w, "@5 - 50, 4");
    EXPECT_EQ(w->getD("val0", -99.0), 5.0);
    EXPECT_EQ(w->getD("val1", -99.0), 50.0);
    EXPECT_FALSE(w->has("val2"));
    typeInto(w, "[%3]");
    EXPECT_EQ(w->getD("val0", -99.0), 3.0);
    EXPECT_FALSE(w->has("val1"));
}

// The panel caps the texts it puts in at 255 characters; what the user types
// is not capped.
TEST_F(SeriesCell, LongListsKeepEveryValue)
{
    std::string typed;
    for (int i = 1; i <= 120; ++i) typed += (i > 1 ? ", " : "") + std::to_string(i) + ".25";
    ASSERT_GT(typed.size(), 255u);
    ZUIVarSeries* w = cell("seriesLong");
    typeInto(w, typed);
    const auto series = receivedOf("Mox_SeriesProbe");
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].at("seriesCount"), "120");
    EXPECT_EQ(series[0].at("val119"), "120.25");
    EXPECT_EQ(w->getI("uniqueCount", 0), 120);
    EXPECT_EQ(w->getD("val119", 0.0), 120.25);
}

// The panel puts a series it already holds into the cell; focus then goes to
// that text, the user accepts it through the real editor, and a later plain
// number hands the cell back to the ordinary value editing.
TEST_F(SeriesCell, SetSeriesOpensTheEditorOnTheSeriesText)
{
    // Untargeted focus notices reach the cell through the tree.
    ZUI* root = make("ZUIPanel", "root");
    ZUIVarSeries* w = cell("seriesShown", root);
    w->putS("style", "styleMoxTwiddler");
    ZUI* editor = w->headChild;
    dialogtest::send("type=ZUIVarSeries_SetSeries text='1, 2, 4' toZUI=seriesShown");
    EXPECT_EQ(w->getI("setSeries", 0), 1);
    EXPECT_STREQ(editor->getS("text", ""), "1, 2, 4");
    EXPECT_EQ(editor->hidden, 0);
    EXPECT_EQ(editor->getI("layoutManual", 0), 1);
    EXPECT_STREQ(editor->getS("layoutManual_x", ""), "0");
    EXPECT_STREQ(editor->getS("layoutManual_y", ""), "-3");
    EXPECT_STREQ(editor->getS("layoutManual_w", ""), "W");
    EXPECT_STREQ(editor->getS("layoutManual_h", ""), "H 6 +");
    EXPECT_STREQ(editor->getS("style", ""), "styleMoxTwiddler");
    EXPECT_STREQ(editor->getS("textEditTextColor", "?"), "");
    EXPECT_STREQ(editor->getS("textEditMarkColor", ""), "0xFF0000FF");
    EXPECT_EQ(editor->getI("panelColor", -1), 0);
    EXPECT_STREQ(editor->getS("sendMsg", ""), "type=ZUIVar_EditCallback toZUI=seriesShown");
    EXPECT_EQ(editor->getI("acceptEditOnClickOutside", 0), 1);

    // Focus goes to the series text, not to a one-number editor.
    dialogtest::send("type=ZUITakeFocus toZUI=seriesShown");
    pump();
    EXPECT_EQ(editor->getI("focused", 0), 1);
    EXPECT_EQ(w->getI("inEditMode", 0), 0);
    EXPECT_STREQ(editor->getS("text", ""), "1, 2, 4");
    EXPECT_STREQ(editor->getS("panelColor", ""), "0xA0A0A0FF");
    EXPECT_EQ(editor->getI("panelFrame", 0), 2);

    // Another editor's focus is not the cell's business.
    std::unique_ptr<ZHashTable> other(zHashTable("type=ZUITextEditor_GainFocus fromZUI=someOtherEditor"));
    w->handleMsg(other.get());
    EXPECT_FALSE(other->has("__used__"));

    // Enter on the text as it was put in is no edit: the series stays as held.
    received.clear();
    auto key = [&](const char* which) {
        std::unique_ptr<ZHashTable> k(zHashTable("type=Key"));
        k->putS("which", which);
        editor->handleMsg(k.get());
    };
    key("\r");
    pump();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(w->getI("setSeries", 0), 1);

    // Enter after an edit: the editor's own message reaches the cell, which parses the text.
    dialogtest::send("type=ZUITakeFocus toZUI=seriesShown");
    pump();
    key(",");
    key("8");
    key("\r");
    pump();
    const auto series = receivedOf("Mox_SeriesProbe");
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(seriesKeys(series[0]), sortedWords("seriesCount=4 val0=1 val1=2 val2=4 val3=8"));
    EXPECT_FALSE(w->has("setSeries"));
    EXPECT_EQ(w->getI("uniqueCount", 0), 4);
    EXPECT_EQ(editor->hidden, 0);
    EXPECT_EQ(editor->getI("panelColor", -1), 0);
    EXPECT_EQ(editor->getI("panelFrame", -1), 0);
    std::unique_ptr<ZHashTable> gain(zHashTable("type=ZUITextEditor_GainFocus fromZUI=%s", editor->name));
    w->handleMsg(gain.get());
    EXPECT_TRUE(gain->has("__used__"));
    EXPECT_STREQ(editor->getS("panelColor", ""), "0xA0A0A0FF");
    EXPECT_EQ(editor->getI("panelFrame", 0), 2);

    // Still a series: focus still goes to its text.
    dialogtest::send("type=ZUITakeFocus toZUI=seriesShown");
    EXPECT_EQ(w->getI("inEditMode", 0), 0);
    EXPECT_STREQ(editor->getS("text", ""), "1, 2, 4,8");

    // A plain number makes it an ordinary value again.
    typeInto(w, "2.5");
    EXPECT_EQ(w->getDouble(), 2.5);
    EXPECT_EQ(editor->hidden, 1);
    dialogtest::send("type=ZUITakeFocus toZUI=seriesShown");
    EXPECT_EQ(w->getI("inEditMode", 0), 1);
    EXPECT_STREQ(editor->getS("text", ""), w->getDoubleStr());
}


// The numbers of an entry reach the model exactly as typed; a series put in
// by the panel shows its values rounded, and accepting that text untouched,
// by Enter or by leaving the cell, sends nothing, nor does the same text
// again after an edit.
TEST_F(SeriesCell, TypedNumbersTravelWholeAndAnUntouchedSeriesStays)
{
    struct Case {
        const char* typed;
        std::vector<std::pair<const char*, const char*>> keys;  // key, the number typed for it
    };
    const Case cases[] = {
        {"1.23456789012, 2.50000000001", {{"val0", "1.23456789012"}, {"val1", "2.50000000001"}}},
        {"[0.333333333333]", {{"val0", "0.333333333333"}}},
        {"%33.3333333333", {{"val0", "33.3333333333"}}},
        {"@0.123456789-10.0000000001,5",
         {{"start", "0.123456789"}, {"end", "10.0000000001"}, {"val1", "10.0000000001"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        received.clear();
        ZUIVarSeries* w = cell("seriesDigits" + std::to_string(n++));
        w->putI("allowReagentPurge", 1);
        typeInto(w, c.typed);
        const auto series = receivedOf("Mox_SeriesProbe");
        ASSERT_EQ(series.size(), 1u);
        for (const auto& [key, number] : c.keys)
            EXPECT_EQ(std::strtod(series[0].at(key).c_str(), nullptr), std::strtod(number, nullptr)) << key;
    }

    ZUIVarSeries* w = cell("seriesLooked");
    dialogtest::send("type=ZUIVarSeries_SetSeries text='1.23457,2.5' toZUI=seriesLooked");
    w->putD("val0", 1.23456789012);
    received.clear();
    typeInto(w, "1.23457,2.5");
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(w->getI("setSeries", 0), 1);
    EXPECT_EQ(w->getD("val0", 0.0), 1.23456789012);
    typeInto(w, "1.5,2.5");
    ASSERT_EQ(receivedOf("Mox_SeriesProbe").size(), 1u);
    received.clear();
    typeInto(w, "1.5,2.5");
    EXPECT_TRUE(received.empty());
}

}  // namespace
