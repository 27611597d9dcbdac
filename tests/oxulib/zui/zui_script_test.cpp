// The .zui interpreter: every line kind and command, reported errors that
// never end the program, and scripts that would otherwise never end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/support/zui_test_widgets.h"
#include "oxulib/zui/zui.h"

namespace {

// Runs .zui scripts, from files under the test data directory and from strings, and then inspects
// what they leave behind: the widget tree, the colour palette, the key bindings, the message queue
// and the collected error text. The fixture resets the global ZUI state around each test and
// supplies the table from which a script's $ names are replaced. Tests that read ZUI::zuiErrorMsg
// turn the error trap on before they execute anything, because without it nothing is collected
// there.
const std::string kDir = std::string(PELLAN_TEST_DATA) + "/zui";

class ZuiScript : public ::testing::Test {
protected:
    // Passed as the second argument of the execute calls, so "key" turns $key into abc. Each test
    // has its own fixture object, so entries that one test adds, such as "loop", are not there for
    // the next.
    ZHashTable vars{64};
    void SetUp() override {
        zuiTestReset();
        vars.putS("dir", kDir.c_str());
        vars.putS("key", "abc");
        vars.putS("name", "named");
    }
    void TearDown() override { zuiTestReset(); }

    // Follows the next links from headChild, so the names come out in child order and the tests
    // can compare positions as well as presence.
    static std::vector<std::string> childNames(ZUI* w) {
        std::vector<std::string> out;
        for (ZUI* c = w->headChild; c; c = c->next) out.push_back(c->name);
        return out;
    }
};

// Holds its own copies of the strings, so a call can be checked after the script that made it has
// ended.
struct FontCall {
    std::string name, file;
    float size;
};
// At namespace scope because the font hook is a lambda without captures. It outlives a single
// test, hence the clear before use.
std::vector<FontCall> fontCalls;

TEST_F(ZuiScript, AScriptUsingEveryLineKindBuildsTheExpectedTree) {
    fontCalls.clear();
    zuiHooks.fontLoad = [](const char* n, const char* f, float size, int first, int last) {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 127);
        fontCalls.push_back({n, f, size});
    };
    ZUI_SCALING = 2.f;
    // Zeroed so that the count checked after the run can only come from the script.
    ZUI::zuiLayoutRequest = 0;
    ZUI::zuiExecuteFile((kDir + "/full.zui").c_str(), &vars);
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);

    ZUI* root = ZUI::zuiFindByName("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("ignored"), nullptr);
    EXPECT_EQ(ZUI::colorPaletteHash.getU("myColour"), 0xff00ff80u);
    ASSERT_EQ(fontCalls.size(), 1u);
    EXPECT_EQ(fontCalls[0].name, "f10");
    EXPECT_FLOAT_EQ(fontCalls[0].size, 20.f);

    EXPECT_STREQ(root->getS("panelColor"), "myColour");
    EXPECT_STREQ(root->getS("*panelColor"), "myColour");
    EXPECT_STREQ(root->getS("odd key = x"), "spaced value");
    EXPECT_STREQ(root->getS("after"), "yes");  // a widget line without a block leaves the target alone
    EXPECT_STREQ(root->getS("help"), "  first line   second line ");
    EXPECT_STREQ(root->getS("tip"), "padded ");
    const auto kids = childNames(root);
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0], "title");
    EXPECT_EQ(kids[1], "named");
    // The third child has a generated name whose number depends on how many came before, so only
    // the prefix "zui-" is compared.
    EXPECT_EQ(kids[2].rfind("zui-", 0), 0u);
    EXPECT_EQ(kids[3], "floating");  // moved by "parent"

    ZUI* title = ZUI::zuiFindByName("title");
    EXPECT_STREQ(title->getS("text"), "Done");
    EXPECT_STREQ(title->getS("label"), "a b");
    // An unknown escape keeps its backslash: the value is the four characters x, \, q and y.
    EXPECT_STREQ(title->getS("raw"), "x\\qy");
    EXPECT_STREQ(title->getS("self"), "title");
    EXPECT_STREQ(title->getS("owner"), "root");
    EXPECT_STREQ(title->getS("v"), "abc");
    EXPECT_STREQ(title->getS("testH"), "50");
    EXPECT_FLOAT_EQ(title->goalX, 7.f);  // a group's bound member applies through putS
    EXPECT_STREQ(title->getS("font"), "f10");  // a later group carries the earlier one's keys
    EXPECT_STREQ(ZUI::zuiFindByName("named")->getS("testW"), "100");

    EXPECT_NE(ZUI::zuiFindByName("inc"), nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("never"), nullptr);
    EXPECT_NE(ZUI::zuiFindByName("afterInclude"), nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("doomed"), nullptr);
    EXPECT_EQ(ZUI::deadHead, nullptr);  // deleted and freed at once
    EXPECT_STREQ(ZUI::zuiFindByName("executed")->getS("v"), "abc");
    EXPECT_EQ(ZUI::zuiFindByName("neverTop"), nullptr);
    EXPECT_STREQ(ZUI::globalKeyBindings.getS("f9"), "type=Nine");
    // Drained once into a local and searched three times. The order of the messages, and whatever
    // else was queued, does not matter here.
    std::vector<std::string> queued = zuiTestDrainQueue();
    EXPECT_NE(std::find(queued.begin(), queued.end(), "Ping to=named"), queued.end());
    EXPECT_NE(std::find(queued.begin(), queued.end(), "A"), queued.end());
    EXPECT_NE(std::find(queued.begin(), queued.end(), "B"), queued.end());
}

TEST_F(ZuiScript, EachBrokenLineIsReportedWithItsFileAndLineAndTheScriptGoesOn) {
    ZUI::zuiSetErrorTrap(1);
    const std::string path = kDir + "/errors.zui";
    ZUI::zuiExecuteFile(path.c_str(), &vars);
    ASSERT_NE(ZUI::zuiErrorMsg, nullptr);
    // Copied, because the reset further down leaves zuiErrorMsg null.
    const std::string errors = ZUI::zuiErrorMsg;
    for (int line : {1, 2, 3, 4, 7, 9, 10, 11, 12}) {
        const std::string where = " in " + path + " line " + std::to_string(line) + "\n";
        EXPECT_NE(errors.find(where), std::string::npos) << "line " << line << "\n" << errors;
    }
    // An error raised while a script runs has its place appended, so the class name is followed by
    // " in" and not by the end of the line.
    EXPECT_NE(errors.find("ZUI Error: Factory failed to find type=NoSuchClass in"), std::string::npos);
    // Steps from one newline to the next, so that every message, not just the first, must begin
    // with the 11 characters of "ZUI Error: ".
    std::size_t start = 0;
    while (start < errors.size()) {
        EXPECT_EQ(errors.compare(start, 11, "ZUI Error: "), 0) << errors.substr(start);
        start = errors.find('\n', start) + 1;
    }
    ZUI* w1 = ZUI::zuiFindByName("w1");
    ASSERT_NE(w1, nullptr);
    EXPECT_STREQ(w1->getS("class"), "ZUI");
    EXPECT_STREQ(ZUI::zuiFindByName("ok")->getS("text"), "fine");

    // Trapping off: the same script still runs to its end.
    zuiTestReset();
    // The reset before this run matters: the script creates the same names again, and a name still
    // in use would be an error of its own.
    ZUI::zuiExecuteFile(path.c_str(), &vars);
    EXPECT_NE(ZUI::zuiFindByName("ok"), nullptr);
    EXPECT_EQ(ZUI::zuiErrorMsg, nullptr);
}

TEST_F(ZuiScript, DeepBlocksAndBraceTestsStayBalanced) {
    ZUI::zuiSetErrorTrap(1);
    // Opens 26 blocks, "top" and 25 inside it, against a limit of 19. The 25 closing braces must
    // match the refused openings too, or "deep" would not land on "top". In "next", the brace at
    // the end of the comment line closes the block, which leaves "lost" outside.
    std::string text = ":top = ZUITestPanel {\n";
    for (int i = 0; i < 25; ++i) text += ": = ZUITestPanel {\n";
    for (int i = 0; i < 25; ++i) text += "}\n";
    text += "deep = no\n}\n:next = ZUITestPanel {\n# a comment closing a block }\nlost = yes\n";
    ZUI::zuiExecute(text.c_str(), nullptr);
    EXPECT_NE(std::string(ZUI::zuiErrorMsg).find("deeper than 19"), std::string::npos);
    EXPECT_STREQ(ZUI::zuiFindByName("top")->getS("deep"), "no");
    EXPECT_FALSE(ZUI::zuiFindByName("next")->has("lost"));
    EXPECT_NE(std::string(ZUI::zuiErrorMsg).find("property 'lost' outside a block in <text> line"),
              std::string::npos);
}

TEST_F(ZuiScript, SelfReferencesAndSelfIncludesEnd) {
    ZUI::zuiSetErrorTrap(1);
    // Two kinds of endless replacement: "loop" doubles with each round, while "a" and "b" turn
    // into each other without growing.
    vars.putS("loop", "$loop$loop");
    vars.putS("a", "$b");
    vars.putS("b", "$(a)");
    // The third value puts $key, which the table could resolve to abc, behind an unknown name, to
    // show that the rest of the value is then left alone.
    ZUI::zuiExecute(":w = ZUITestBox {\nv = $loop\nu = $a\nunknown = $nosuch and $key\n}", &vars);
    ZUI* w = ZUI::zuiFindByName("w");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->getS("unknown"), "$nosuch and $key");  // left as written, replacement stops
    EXPECT_NE(std::string(ZUI::zuiErrorMsg).find("unresolved"), std::string::npos);
    ZUI::zuiSetErrorTrap(1);
    ZUI::zuiExecuteFile((kDir + "/self.zui").c_str(), &vars);
    EXPECT_NE(std::string(ZUI::zuiErrorMsg).find("more than 32 nested includes"), std::string::npos);
}

TEST_F(ZuiScript, AMessageRunsAScriptAndAnUnreadableFileDoesNothing) {
    ZHashTable* msg = zHashTable("type=ZUIExecuteFile file='%s/executed.zui'", kDir.c_str());
    ZUI::zuiDispatchTree(msg);
    delete msg;
    ZUI* w = ZUI::zuiFindByName("executed");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->getS("v"), "$key");  // no variable table
    // There is nothing to compare: the test passes if the call returns.
    ZUI::zuiExecuteFile((kDir + "/nosuch.zui").c_str(), nullptr);
}

TEST_F(ZuiScript, TextHelpers) {
    struct Case {
        const char* in;
        const char* decoded;
    } cases[] = {{"a\\sb", "a b"}, {"x\\qy", "x\\qy"}, {"\\\\n", "\\n"}, {"tab\\tend\\", "tab\tend\\"},
                 {"line\\n", "line\n"}};
    for (const Case& c : cases) {
        // Decoding works in place, so each literal is first copied into a writable buffer. In the
        // third case an escaped backslash is followed by a plain n, which must not become a
        // newline; in the fourth a lone backslash at the end stays.
        std::string buf = c.in;
        EXPECT_STREQ(zuiEscapeDecode(buf.data()), c.decoded) << c.in;
    }
    std::string t = "  'quoted'  ";
    char* s = zuiTrimChars(t.data(), " \t");
    EXPECT_STREQ(zuiTrimQuotes(s), "quoted");
    std::string single = "'";
    EXPECT_STREQ(zuiTrimQuotes(single.data()), "");  // the first character is trimmed from the front only
}

}  // namespace
