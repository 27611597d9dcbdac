/*
 * Feeds texts, files and argument lists to the config and command-line parsers and checks what
 * ends up in a ZHashTable. Most parsing cases compare the whole table as a sorted list of pairs,
 * so a stray entry fails as surely as a missing one. Saving tests write a table to a temporary
 * file, then compare its exact text or a second table loaded from it.
 */
#include "oxulib/config/zcmdparse.h"
#include "oxulib/config/zconfig.h"

#include "oxulib/table/zhashtable.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// mkstemp fills in the six X characters in place and creates the file, so the returned path
// already names an empty file that the caller has to unlink. A tag over 48 characters would push
// the X's out of the 64-byte buffer.
std::string tempPath(const char* tag)
{
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "/tmp/zcfg%sXXXXXX", tag);
    const int fd = mkstemp(tmpl);
    close(fd);
    return tmpl;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Walks the slots by index and skips those with a null key. Sorting removes the slot order, so
// tables filled in different orders can compare equal.
std::vector<std::pair<std::string, std::string>> entries(ZHashTable& t)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < t.size; ++i) {
        if (const char* k = t.getKey(i)) out.emplace_back(k, t.getS(k));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct LineCase {
    const char* text;
    std::vector<std::pair<std::string, std::string>> stored;
};

TEST(ZConfig, ReadsTheLineForms)
{
    // "a=b=c" splits at its last equals sign, but "a = b=c" at the one with blanks around it.
    // Unquoted values keep trailing blanks but drop a final carriage return. Inside a block, "x =
    // 1" and comments stay raw text until the next header; "[]" closes an open block and otherwise
    // opens one with an empty key.
    const LineCase cases[] = {
        {"  // x = 1", {}},
        {"x = 1 // note", {{"x", "1 // note"}}},
        {"name = \"a b\"", {{"name", "a b"}}},
        {"name = a b  ", {{"name", "a b  "}}},
        {"name=", {{"name", ""}}},
        {"a=b=c", {{"a=b", "c"}}},
        {"a = b=c", {{"a", "b=c"}}},
        {"\"q\" = v", {{"q", "v"}}},
        {"\tk\t=\t  v \r", {{"k", "v "}}},
        {"k = \"quoted\" tail", {{"k", "quoted"}}},
        {"k = \"open", {{"k", "\"open"}}},
        {"[my-block]", {}},
        {"no equals here", {}},
        {"", {}},
        {"\"my key\" := \"va\\\"l\\\\ue\"", {{"my key", "va\"l\\ue"}}},
        {"[help.about]\nfirst line\nsecond line\n[]", {{"help.about", "first line\nsecond line\n"}}},
        {"[b]\nx = 1\n// kept\n[c]\ny\n", {{"b", "x = 1\n// kept\n"}, {"c", "y\n"}}},
        {"[]\nz\n[]\nafter = 1", {{"", "z\n"}, {"after", "1"}}},
        {"[crlf]\r\nline\r\n[]", {{"crlf", "line\r\n"}}},
    };
    for (const auto& c : cases) {
        ZHashTable t;
        zConfigParse(c.text, &t);
        EXPECT_EQ(entries(t), c.stored) << c.text;
    }
}

TEST(ZConfig, LongTextsStayWhole)
{
    const std::string key(200, 'k');
    const std::string value(5000, 'v');
    // No header closes this block, so the end of the input has to store it: 100 lines of 100
    // characters plus a newline, 10100 in all.
    std::string block = "[long]\n";
    for (int i = 0; i < 100; ++i) block += std::string(100, 'b') + "\n";
    ZHashTable t;
    zConfigParse((key + " = " + value + "\n" + block).c_str(), &t);
    EXPECT_EQ(std::string(t.getS(key.c_str(), "")), value);
    EXPECT_EQ(std::string(t.getS("long", "")).size(), 100u * 101u);
}

TEST(ZConfig, MarkChangedAndLoadOrder)
{
    const std::string a = tempPath("a");
    const std::string b = tempPath("b");
    std::ofstream(a) << "x = 1\ny = 2\n";
    std::ofstream(b) << "y = 3\n";
    ZHashTable t;
    EXPECT_EQ(zConfigLoadFile(a.c_str(), &t), 1);
    // The third argument marks what this load stores as changed. The second file replaces y = 2
    // from the first, while x stays.
    EXPECT_EQ(zConfigLoadFile(b.c_str(), &t, 1), 1);
    EXPECT_STREQ(t.getS("x"), "1");
    EXPECT_STREQ(t.getS("y"), "3");
    EXPECT_TRUE(t.hasChanged("y"));
    EXPECT_EQ(zConfigLoadFile("/nonexistent/dir/x.cfg", &t), 0);
    EXPECT_EQ(zConfigLoadFile(nullptr, &t), 0);
    unlink(a.c_str());
    unlink(b.c_str());
}

TEST(ZConfig, SaveSortsKeysIgnoringCase)
{
    const std::string path = tempPath("s");
    ZHashTable t;
    t.putS("b", "2");
    t.putS("A", "1");
    t.putS("c", "");
    t.putS("spaced", "a b");
    ASSERT_EQ(zConfigSaveFile(path.c_str(), &t), 1);
    EXPECT_EQ(fileText(path), "A = 1\nb = 2\nc = \nspaced = \"a b\"\n");
    EXPECT_EQ(zConfigSaveFile("/nonexistent/dir/x.cfg", &t), 0);
    unlink(path.c_str());
}

TEST(ZConfig, EverythingWrittenReadsBackIdentical)
{
    // Several of these would change meaning if written bare: a key starting with // reads as a
    // comment, [x] as a block header, and leading blanks in a value are skipped.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"plain", "value"},
        {"my key", "v"},
        {"tab\tkey", "x"},
        {"quote\"key", "q"},
        {"//x", "comment-like key"},
        {"[x]", "header-like key"},
        {"eq=key", "a=b"},
        {"back\\slash", "C:\\dir\\"},
        {"lead", "  leading blanks"},
        {"trail", "trailing blanks  "},
        {"quoted", "\"both\" ends"},
        {"mixed", " \"x\" and \\\" "},
        {"onequote", "\"open"},
        {"inner", "say \"hi\""},
        {"", "empty key"},
        {"emptyvalue", ""},
        {"tilde~", "~x"},
        {"utf8", "\xc3\xa9t\xc3\xa9"},
        {"cr", "a\rb"},
        {"lines", "first line\nsecond line\n"},
        {"x", "two\nlines"},
        {"long", std::string(3000, 'L')},
    };
    ZHashTable t;
    for (const auto& [k, v] : pairs) t.putS(k.c_str(), v.c_str());
    const std::string path = tempPath("r");
    ASSERT_EQ(zConfigSaveFile(path.c_str(), &t), 1);
    ZHashTable back;
    ASSERT_EQ(zConfigLoadFile(path.c_str(), &back), 1);
    EXPECT_EQ(entries(back), entries(t)) << fileText(path);
    // Ordinary options keep their ordinary form.
    const std::string text = fileText(path);
    EXPECT_NE(text.find("plain = value\n"), std::string::npos);
    EXPECT_NE(text.find("\"//x\" = \"comment-like key\"\n"), std::string::npos);
    unlink(path.c_str());
}

TEST(ZConfig, RandomKeysAndValuesReadBack)
{
    // Texts built from the characters the syntax gives meaning to.
    const std::string alphabet = "\n \t\"'=/\\[]:;~#ab.\xc3\xa9\r";
    std::mt19937 gen(2024);
    auto randomText = [&](std::size_t maxLen) {
        std::string out;
        const std::size_t n = gen() % (maxLen + 1);
        // The two bytes of the UTF-8 character are drawn separately, so broken sequences must
        // survive the round trip too.
        for (std::size_t i = 0; i < n; ++i) out += alphabet[gen() % alphabet.size()];
        return out;
    };
    ZHashTable t;
    // The alphabet holds no digits, so the number in front keeps all 400 keys distinct whatever
    // follows it.
    for (int i = 0; i < 400; ++i) t.putS((std::to_string(i) + randomText(6)).c_str(), randomText(12).c_str());
    const std::string path = tempPath("f");
    ASSERT_EQ(zConfigSaveFile(path.c_str(), &t), 1);
    ZHashTable back;
    ASSERT_EQ(zConfigLoadFile(path.c_str(), &back), 1);
    EXPECT_EQ(entries(back), entries(t));
    unlink(path.c_str());
}

TEST(ZCmdParse, OptionsAndOtherArguments)
{
    ZHashTable t;
    const char* argv[] = {"prog", "-v", "-f=run.mec", "data.csv", "-x=a=b", "-=y"};
    // Arguments without a dash are numbered on their own, so data.csv is number 1 although it
    // stands at position 3; the -index entries hold the position in argv.
    zCmdParseCommandLine(6, argv, &t);
    EXPECT_STREQ(t.getS("nonOptionArg0"), "prog");
    EXPECT_STREQ(t.getS("nonOptionArg1"), "data.csv");
    EXPECT_STREQ(t.getS("-v"), "*novalue*");
    EXPECT_EQ(t.getI("-v-index"), 1);
    EXPECT_STREQ(t.getS("-f"), "run.mec");
    EXPECT_EQ(t.getI("-f-index"), 2);
    EXPECT_STREQ(t.getS("-x"), "a=b");
    EXPECT_STREQ(t.getS("-"), "y");  // "=" is searched from the second character on

    ZHashTable line;
    std::string words;
    for (int i = 0; i < 600; ++i) words += "w" + std::to_string(i) + "   ";
    // A single string carries no program name, so -k gets index 0 and w0 is the first non-option
    // argument. Runs of blanks must not produce empty arguments, or w599 would get a higher
    // number.
    zCmdParseCommandLine(("  -k=1 " + words).c_str(), &line);
    EXPECT_STREQ(line.getS("-k"), "1");
    EXPECT_EQ(line.getI("-k-index"), 0);
    EXPECT_STREQ(line.getS("nonOptionArg599"), "w599");
}

} // namespace
