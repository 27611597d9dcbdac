/*
 * Exercises a linked list of strings, the free functions that build, split, join and read such
 * lists, and a formatted string object. Most list tests build a list, flatten it to a vector for
 * comparison and free the whole chain through its head. Joined and escaped texts are separate
 * allocations that the tests release with std::free. The hash-splitting test writes its pairs into
 * a table and reads them back by key.
 */
#include "oxulib/strings/zstr.h"
#include "oxulib/strings/ztmpstr.h"

#include "oxulib/table/zhashtable.h"
#include "oxulib/text/zregexp.h"

#include "oxulib/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// getS() turns a null s into "", so the texts alone can't tell a missing string from an empty one;
// hasText records that difference. It is appended to, not cleared, so a caller who reuses the
// vector has to clear it first.
std::vector<std::string> texts(ZStr* list, std::vector<bool>* hasText = nullptr)
{
    std::vector<std::string> out;
    for (ZStr* e = list; e; e = e->next) {
        out.emplace_back(e->getS());
        if (hasText) hasText->push_back(e->s != nullptr);
    }
    return out;
}

TEST(ZStr, LengthRuleAndConversions)
{
    // A length of 0 stores no text at all, whatever the source holds: s stays null and getS()
    // supplies the "".
    ZStr empty("abc", 0);
    EXPECT_EQ(empty.s, nullptr);
    EXPECT_STREQ(empty.getS(), "");
    EXPECT_EQ(empty.is(0, ""), 1);
    ZStr part("abcdef", 3);
    EXPECT_STREQ(part.getS(), "abc");

    // Integers accept a hex prefix and stop at the first character that doesn't fit, so 0x1F is 31
    // and 12abc is 12.
    ZStr* list = zStrSplitByChar(',', "0x1F,12abc,2.5");
    EXPECT_EQ(list->getI(0), 31);
    EXPECT_EQ(list->getI(1), 12);
    EXPECT_DOUBLE_EQ(list->getD(2), 2.5);
    EXPECT_FLOAT_EQ(list->getF(2), 2.5f);
    // Past the end of the list the converting getters fall back to "" and 0, while get() returns
    // null.
    EXPECT_STREQ(list->getS(5), "");
    EXPECT_EQ(list->getI(5), 0);
    EXPECT_EQ(list->get(5), nullptr);
    EXPECT_EQ(list->contains(1, "ab"), 1);
    EXPECT_EQ(static_cast<int>(*list), 31);
    // Length -1 takes the whole text and 1 takes one character of "<<", so "<" + "0x1F" + "!"
    // makes 6 characters.
    list->appendS("!", -1)->prependS("<<", 1);
    EXPECT_STREQ(list->getS(), "<0x1F!");
    EXPECT_EQ(list->getLen(), 6);
    zStrDelete(list);
}

TEST(ZStr, SplitJoinAndCount)
{
    std::vector<bool> has;
    ZStr* list = zStrSplitByChar(',', "a,,b");
    EXPECT_EQ(texts(list, &has), (std::vector<std::string>{"a", "", "b"}));
    // The empty field between the commas keeps its place in the list but has a null s.
    EXPECT_EQ(has, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(zStrCount(list), 3);
    zStrDelete(list);

    // A trailing separator still opens a last, empty element, and splitting "" yields one element
    // rather than a null list.
    list = zStrSplitByChar(',', "a,");
    EXPECT_EQ(zStrCount(list), 2);
    EXPECT_EQ(list->next->s, nullptr);
    zStrDelete(list);
    list = zStrSplitByChar(',', "");
    EXPECT_EQ(zStrCount(list), 1);
    zStrDelete(list);

    list = zStrSplit(",\\s*", "a, b,c");
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "c"}));
    char* joined = zStrJoin(", ", list);
    EXPECT_STREQ(joined, "a, b, c");
    std::free(joined);
    zStrDelete(list);

    has.clear();
    list = zStrSplit(",", ",a");
    EXPECT_EQ(texts(list, &has), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(has[0], false);
    zStrDelete(list);

    ZRegExp re(";");
    list = zStrSplitByRegExpPtr(&re, "x;y");
    EXPECT_EQ(texts(list), (std::vector<std::string>{"x", "y"}));
    zStrDelete(list);

    // Joining a null list still allocates an empty string, which has to be freed like any other
    // result.
    char* none = zStrJoin(", ", nullptr);
    EXPECT_STREQ(none, "");
    std::free(none);
}

TEST(ZStr, ReplaceAndListLinking)
{
    // Starting from null works because the append call sets the caller's pointer; prepending
    // likewise moves list to the new head.
    ZStr* list = nullptr;
    zStrAppendS(list, "banana");
    zStrAppendS(list, "cab");
    zStrReplace(list, "a", "b");
    EXPECT_EQ(texts(list), (std::vector<std::string>{"bbnbnb", "cbb"}));
    ZStr* front = nullptr;
    zStrAppendS(front, "first");
    // Once joined, front and back are not deleted on their own: the single zStrDelete at the end
    // goes through list.
    zStrPrependList(list, front);
    ZStr* back = nullptr;
    zStrAppendS(back, "last");
    zStrAppendList(list, back);
    zStrPrependS(list, "zero");
    EXPECT_EQ(texts(list), (std::vector<std::string>{"zero", "first", "bbnbnb", "cbb", "last"}));
    zStrDelete(list);
}

TEST(ZStr, ReadFileKeepsLinesWhole)
{
    char tmpl[] = "/tmp/zstrXXXXXX";
    const int fd = mkstemp(tmpl);
    close(fd);
    // The long line and the final line without a newline must each arrive as one element, and the
    // \r before a newline is dropped.
    const std::string longLine(70000, 'x');
    std::ofstream(tmpl) << "x\r\n" << longLine << "\nEND\nafter\nlast";
    ZStr* all = zStrReadFile(tmpl);
    EXPECT_EQ(texts(all), (std::vector<std::string>{"x", longLine, "END", "after", "last"}));
    zStrDelete(all);
    // The stop line itself is left out, so x and the long line make 2.
    ZStr* upTo = zStrReadFile(tmpl, "END");
    EXPECT_EQ(zStrCount(upTo), 2);
    zStrDelete(upTo);
    // An empty file gives null, just like a file that can't be opened.
    std::ofstream(tmpl, std::ios::trunc).flush();
    EXPECT_EQ(zStrReadFile(tmpl), nullptr);
    unlink(tmpl);
    EXPECT_EQ(zStrReadFile("/nonexistent/file"), nullptr);
}

TEST(ZStr, InPlaceHelpers)
{
    // Despite its name, this one removes the inner blank too.
    std::string a = " a b \r\n";
    EXPECT_STREQ(zStrStripWhitespaceFrontAndBack(a.data()), "ab");
    std::string b = "x\r\n\n";
    EXPECT_STREQ(zStrChomp(b.data()), "x");
    // A lone newline survives, although the previous case loses all its line ends.
    std::string c = "\n";
    EXPECT_STREQ(zStrChomp(c.data()), "\n");
    std::string d = "MiXeD";
    EXPECT_STREQ(zStrToLower(d.data()), "mixed");
    char* escaped = zStrEscapeQuote("it's \"x\"");
    EXPECT_STREQ(escaped, "it\\'s \\\"x\\\"");
    std::free(escaped);

    const char* in[] = {"b", "A", "c"};
    // The sort may reorder the pointers but must not write through them, since they point at
    // string literals.
    char* arr[3] = {const_cast<char*>(in[0]), const_cast<char*>(in[1]), const_cast<char*>(in[2])};
    zStrSortStrVectorIgnoreCase(arr, 3);
    EXPECT_STREQ(arr[0], "A");
    EXPECT_STREQ(arr[1], "b");
    EXPECT_STREQ(arr[2], "c");
}

TEST(ZStr, HashSplit)
{
    ZHashTable t;
    // Either quote style may wrap a key or a value, and a backslash keeps the following quote as
    // text, so esc holds "x.
    zStrHashSplit("size=12 title=abc 'quoted key'=\"a b\" esc=\\\"x a b=1 long", &t);
    EXPECT_STREQ(t.getS("size"), "12");
    EXPECT_STREQ(t.getS("title"), "abc");
    EXPECT_STREQ(t.getS("quoted key"), "a b");
    EXPECT_STREQ(t.getS("esc"), "\"x");
    EXPECT_STREQ(t.getS("a"), "1");
    EXPECT_EQ(t.has("long"), 0);  // unfinished pair dropped

    const std::string big(5000, 'v');
    zStrHashSplit(("big=" + big).c_str(), &t);
    EXPECT_EQ(std::string(t.getS("big")), big);
    const ScratchDir scratch;
    // enter() sits inside the death statement so that the parent keeps its working folder;
    // "hashTable" has to appear in the child's error output.
    EXPECT_DEATH((scratch.enter(), zStrHashSplit("a=1", nullptr)), "hashTable");
}

TEST(ZTmpStr, FormatsAnyLength)
{
    ZTmpStr s("%s-%d", "run", 7);
    EXPECT_STREQ(s, "run-7");
    s.append("/%02d", 3);
    EXPECT_STREQ(s, "run-7/03");
    EXPECT_EQ(s.getLen(), 8);
    EXPECT_STREQ(s.cap(), "Run-7/03");
    EXPECT_STREQ(s.allCaps(), "RUN-7/03");
    ZTmpStr digits("%s", "12 abc");
    EXPECT_STREQ(digits.cap(), "12 Abc");
    const std::string big(10000, 'z');
    ZTmpStr large("%s", big.c_str());
    EXPECT_EQ(large.getLen(), 10000);
    // self points into the object's own text, which is then both the format and the destination.
    // With no % in it, the text must come out unchanged.
    char* self = large;
    large.set(self);  // formatting the text into itself leaves it
    EXPECT_EQ(large.getLen(), 10000);
}

} // namespace
