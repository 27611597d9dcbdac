/*
 * Exercises the message queue on one thread, from text split into tables to handlers run by a
 * dispatch. Most handlers append a line to the shared vector seen, which a test then compares with
 * the order it expects. The queue and the handler table outlive a test, so the fixture empties the
 * queue before and after each one and removes the default handler afterwards. Time is whatever
 * number a test passes to zMsgDispatch, so delays are checked without waiting.
 */
#include "oxulib/messages/zmsg.h"
#include "oxulib/messages/zmsg_idle.h"
#include "oxulib/strings/zstr.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "support/log_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the handlers of these tests saw, in order.
std::vector<std::string> seen;

void record(ZHashTable* msg) {
    std::string entry = msg->getS("type", "");
    if (msg->has("text")) entry += std::string(":") + msg->getS("text");
    seen.push_back(entry);
}

// A message taken with zMsgDequeue belongs to the caller, hence the delete. The trace is cleared
// too, so a test can call this between its sections and start afresh.
void drain() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
    seen.clear();
}

ZMsgRegister registerA("TestA", record);
ZMsgRegister registerB("TestB", record);
ZMsgRegister registerCount("TestCount", record);

// The prefix tells this handler's entries from those of record, which shows which of two rows
// bound to one type has run.
void recordAsLater(ZHashTable* msg) { seen.push_back(std::string("later:") + msg->getS("type", "")); }

// Rows bind in order: a later row for the same type replaces the earlier one.
const ZMsgRegister registerTable{
    {"TestTableOne", record},
    {"TestTableTwo", record},
    {"TestTableTwo", recordAsLater},
};

class ZMsgTest : public ::testing::Test {
protected:
    void SetUp() override { drain(); }
    void TearDown() override {
        // A null handler removes the registration. Left in place, a default handler would run for
        // the messages of the next test as well.
        zMsgSetHandler("default", nullptr);
        drain();
    }
};

TEST_F(ZMsgTest, TextSplitsAtSemicolonsOutsideQuotes) {
    struct Case {
        const char* text;
        std::vector<std::string> types;
        std::vector<std::string> texts;  // "text" values, when any
    };
    // An empty part still becomes a message: "type=A;" queues two, the second with no type. Single
    // quotes are removed from a value, while double quotes protect a semicolon but stay part of
    // the value.
    const Case cases[] = {
        {"type=A;type=B", {"A", "B"}, {}},
        {"type=A text='x;y'", {"A"}, {"x;y"}},
        {"type=A text=\"x;y\"", {"A"}, {"\"x;y\""}},
        {"type=A;", {"A", ""}, {}},
        {"type=A;;type=B", {"A", "", "B"}, {}},
        // An escaped quote does not end the quoted value.
        {"type=A text='it\\'s; here';type=B", {"A", "B"}, {"it's; here"}},
        {"type=A text='a\\\\';type=B", {"A", "B"}, {"a\\"}},
        // Inside one kind of quote the other is an ordinary character.
        {"type=A text='say \"hi; there';type=B", {"A", "B"}, {"say \"hi; there"}},
        {"type=A text=\"it's;\";type=B", {"A", "B"}, {"\"it's;\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        drain();
        zMsgQueue("%s", c.text);
        std::vector<std::string> types;
        std::vector<std::string> texts;
        // Starting at -1 lets the first serial be 0 or more. The strict rise after it shows that
        // the parts of one text are queued from left to right.
        int serial = -1;
        while (ZHashTable* m = zMsgDequeue()) {
            types.push_back(m->getS("type", ""));
            if (m->has("text")) texts.push_back(m->getS("text"));
            EXPECT_EQ(m->has("__queued__"), 0);
            EXPECT_GT(m->getI("__serial__"), serial);
            serial = m->getI("__serial__");
            delete m;
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(texts, c.texts);
    }
}

// The two escape rules cut where their readers (the queue's putEncoded, the
// dialogs' zStrHashSplit) end a quoted value; backslashes are where they differ.
TEST(ZMsgHelpers, EachEscapeRuleSplitsWhereItsReaderEndsAValue) {
    using Parts = std::vector<std::string>;
    struct Case {
        const char* text;
        Parts insideQuotes;
        Parts beforeAQuote;
    };
    // A quote that is never closed keeps the rest of the text in one part, as in "t='x;y". Empty
    // text gives one empty part, not an empty list, and a final semicolon adds an empty part.
    const Case cases[] = {
        {"a=1;b=2", {"a=1", "b=2"}, {"a=1", "b=2"}},
        {"t='x;y';u=1", {"t='x;y'", "u=1"}, {"t='x;y'", "u=1"}},
        {"t=\"it's;\";u=1", {"t=\"it's;\"", "u=1"}, {"t=\"it's;\"", "u=1"}},
        {"t='it\\'s; here';u=1", {"t='it\\'s; here'", "u=1"}, {"t='it\\'s; here'", "u=1"}},
        {"t=\"a\\\";b\";u=1", {"t=\"a\\\";b\"", "u=1"}, {"t=\"a\\\";b\"", "u=1"}},
        // An escaped backslash ends the value for the queue; zStrHashSplit
        // takes the second backslash as escaping the quote.
        {"t='a\\\\';u=1", {"t='a\\\\'", "u=1"}, {"t='a\\\\';u=1"}},
        // Outside quotes only zStrHashSplit knows an escaped quote.
        {"a=x\\'y;b=2", {"a=x\\'y;b=2"}, {"a=x\\'y", "b=2"}},
        {"a=1\\;b=2", {"a=1\\", "b=2"}, {"a=1\\", "b=2"}},
        {"t='x;y", {"t='x;y"}, {"t='x;y"}},
        {"a=1;", {"a=1", ""}, {"a=1", ""}},
        {"", {""}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zMsgSplit(c.text), c.insideQuotes);
        EXPECT_EQ(zMsgSplit(c.text, ZMsgEscape::BeforeAQuote), c.beforeAQuote);
    }

    // Each reader gets the value whole from the parts of its own rule.
    ZHashTable queued;
    // The vector returned by zMsgSplit lives until the end of the full expression, so the pointer
    // from c_str() stays valid during the call but must not be kept after it.
    queued.putEncoded(zMsgSplit("t='a\\\\';u=1").front().c_str());
    EXPECT_STREQ(queued.getS("t"), "a\\");
    ZHashTable read;
    zStrHashSplit(zMsgSplit("t=\"a\\\";b\";u=1", ZMsgEscape::BeforeAQuote).front().c_str(), &read);
    EXPECT_STREQ(read.getS("t"), "a\";b");
}

TEST_F(ZMsgTest, HandlersRunAndMessagesAreDeleted) {
    zMsgQueue("type=TestA text=one");
    // No handler is bound to this type, yet the message must leave the queue like the others,
    // which the depth of 0 below confirms.
    zMsgQueue("type=Unknown");
    zMsgQueue("type=TestB text='two words'");
    zMsgDispatch(1.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"TestA:one", "TestB:two words"}));
    EXPECT_EQ(zMsgQueueDepth(), 0);
}

TEST_F(ZMsgTest, ATableBindsEveryRowAndTheLastRowOfATypeWins) {
    zMsgQueue("type=TestTableOne text=first;type=TestTableTwo");
    zMsgDispatch(1.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"TestTableOne:first", "later:TestTableTwo"}));
}

TEST_F(ZMsgTest, CountdownAndTimerDelay) {
    // The countdown is in dispatch passes, not seconds: 2 holds the message back at 10.0 and 10.1,
    // and the third pass runs it.
    zMsgQueue("type=TestA text=countdown __countdown__=2");
    zMsgDispatch(10.0);
    zMsgDispatch(10.1);
    EXPECT_TRUE(seen.empty());
    zMsgDispatch(10.2);
    EXPECT_EQ(seen, std::vector<std::string>{"TestA:countdown"});

    drain();
    // A frame clock after months of uptime: a float would lose the half second.
    const double boot = 1.0e7;
    // The delay counts from the first pass that meets the message, not from the moment of
    // queueing. Here it starts at boot, so the message is still held at boot + 0.49 and runs at
    // boot + 0.5.
    zMsgQueue("type=TestA text=timer __timer__=0.5");
    zMsgDispatch(boot);
    zMsgDispatch(boot + 0.25);
    zMsgDispatch(boot + 0.49);
    EXPECT_TRUE(seen.empty());
    zMsgDispatch(boot + 0.5);
    EXPECT_EQ(seen, std::vector<std::string>{"TestA:timer"});

    drain();
    // With the frame time 0 only the countdown delays.
    zMsgQueue("type=TestA text=zero __timer__=5 __countdown__=1");
    // This pass uses up the countdown of 1; the next one runs the message although its 5 second
    // timer has not passed.
    zMsgDispatch(0.0);
    EXPECT_TRUE(seen.empty());
    zMsgDispatch(0.0);
    EXPECT_EQ(seen, std::vector<std::string>{"TestA:zero"});
}

int requeues = 0;
// Queueing the message again hands it back to the queue, so the dispatch must not delete it after
// this call. The counter limits this to the first run; without it a single pass would take the
// same message again without end.
void requeueOnce(ZHashTable* msg) {
    seen.push_back("again");
    if (requeues++ == 0) zMsgQueue(msg);
}
ZMsgRegister registerAgain("TestAgain", requeueOnce);

TEST_F(ZMsgTest, AHandlerThatQueuesItsMessageKeepsItAlive) {
    requeues = 0;
    zMsgQueue("type=TestAgain");
    zMsgDispatch(1.0);  // taken again in the same pass
    // The first run queues the message again and the second lets it go, which makes two entries
    // and an empty queue.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(zMsgQueueDepth(), 0);
}

// Setting __used__ marks the message as dealt with. The default handler runs before the handler of
// the type, so the mark keeps the latter from being called.
void consumeAll(ZHashTable* msg) { msg->putS("__used__", "1"); }

TEST_F(ZMsgTest, ADefaultHandlerThatUsesAMessageStopsTheTypeHandler) {
    zMsgSetHandler("default", consumeAll);
    zMsgQueue("type=TestA");
    zMsgDispatch(1.0);
    EXPECT_TRUE(seen.empty());
}

// A message of a type nobody handles is told once per type in the trace log;
// one the default dispatch used, one sent to a widget, the toolkit's own
// types and the plug-in switch's notices are not.
TEST_F(ZMsgTest, AMessageNoHandlerTakesIsToldOncePerType) {
    // Counts the captured lines that name the type. The closing quote is part of the search text,
    // so a type whose name merely starts the same way is not counted.
    const auto told = [](const testsupport::LogCapture& log, const std::string& type) {
        const std::vector<std::string> lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("no handler for the message type '" + type + "'") != std::string::npos;
        });
    };
    testsupport::LogCapture log;
    // The blank after each semicolon does not disturb the type that follows. TestNobodyHears comes
    // twice here and once more in a later pass, yet one line is expected, so what has been told is
    // remembered between passes. A type used for this check must not have been dispatched by an
    // earlier test.
    zMsgQueue("type=TestNobodyHears; type=TestNobodyHears x=1; type=TestA; type=TestToAWidget toZUI=panel");
    zMsgQueue("type=ZUILayout; type=TestNobodyEither; type=PluginChanged");
    zMsgDispatch(1.0);
    zMsgQueue("type=TestNobodyHears");
    zMsgDispatch(1.0);
    EXPECT_EQ(told(log, "TestNobodyHears"), 1);
    EXPECT_EQ(told(log, "TestNobodyEither"), 1);
    EXPECT_EQ(told(log, "TestA"), 0);
    EXPECT_EQ(told(log, "TestToAWidget"), 0);
    EXPECT_EQ(told(log, "ZUILayout"), 0);
    EXPECT_EQ(told(log, "PluginChanged"), 0);  // a notice for layout scripts
    EXPECT_EQ(seen, std::vector<std::string>{"TestA"});

    zMsgSetHandler("default", consumeAll);
    zMsgQueue("type=TestTakenByDefault");
    zMsgDispatch(1.0);
    EXPECT_EQ(told(log, "TestTakenByDefault"), 0);
}

TEST_F(ZMsgTest, ManyDeferralsInOnePassAndADeepQueue) {
    // Every message is put back during the first pass, so that pass must end with all 100 still
    // queued and not take them again at once. The second pass runs them all.
    for (int i = 0; i < 100; ++i) zMsgQueue("type=TestCount __countdown__=1");
    zMsgDispatch(1.0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(zMsgQueueDepth(), 100);
    zMsgDispatch(1.0);
    EXPECT_EQ(seen.size(), 100u);

    drain();
    const auto level = spdlog::get_level();
    // Logging is off only while the queue fills far beyond its usual depth; the previous level is
    // back before the dispatch.
    spdlog::set_level(spdlog::level::off);
    const int n = 40000;  // beyond the classic 32767-message ring
    for (int i = 0; i < n; ++i) {
        auto* msg = new ZHashTable(64);
        msg->putS("type", "TestCount");
        zMsgQueue(msg);
    }
    spdlog::set_level(level);
    EXPECT_EQ(zMsgQueueDepth(), n);
    zMsgDispatch(1.0);
    EXPECT_EQ(static_cast<int>(seen.size()), n);
    EXPECT_EQ(zMsgQueueDepth(), 0);
}

TEST_F(ZMsgTest, LongMessagesArriveWhole) {
    // The value is long enough to show a formatting or parsing buffer of fixed size that cuts
    // messages short.
    const std::string big(20000, 'x');
    zMsgQueue("type=TestA text='%s'", big.c_str());
    zMsgDispatch(1.0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "TestA:" + big);
}

void remoteHandler(ZHashTable* msg) { seen.push_back(std::string("remote:") + msg->getS("type", "")); }

TEST_F(ZMsgTest, PeerMessagesReachOnlyRemoteHandlers) {
    zMsgSetHandler("default", record);
    zMsgSetRemoteHandler("TestRemote", remoteHandler);
    // Both the default handler and the local TestA handler would leave an entry through record.
    // None appears, because fromRemote keeps a message away from local handlers, the default one
    // included.
    zMsgQueue("type=TestA fromRemote=3");
    zMsgQueue("type=TestRemote fromRemote=3");
    zMsgDispatch(1.0);
    EXPECT_EQ(seen, std::vector<std::string>{"remote:TestRemote"});
}

TEST_F(ZMsgTest, HandlerTypesListTheLocalRegistrationsSortedWithoutDefaultOrPeers) {
    zMsgSetHandler("default", record);
    zMsgSetRemoteHandler("TestPeerOnly", remoteHandler);
    zMsgSetHandler("TestGone", record);
    // Removing a handler must take the type off the list too, not leave a name with nothing bound
    // to it.
    zMsgSetHandler("TestGone", nullptr);
    const std::vector<std::string> types = zMsgHandlerTypes();
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    for (const char* present : {"TestA", "TestB", "TestCount"})
        EXPECT_EQ(std::count(types.begin(), types.end(), present), 1) << present;
    for (const char* absent : {"default", "TestPeerOnly", "TestGone"})
        EXPECT_EQ(std::count(types.begin(), types.end(), absent), 0) << absent;
}

TEST_F(ZMsgTest, DispatchNowRunsWithoutTheQueue) {
    ZHashTable* msg = zHashTable("type=TestB text=now");
    zMsgDispatchNow(msg);
    // The entry is there as soon as the call returns, with no zMsgDispatch in between.
    EXPECT_EQ(seen, std::vector<std::string>{"TestB:now"});
}

TEST_F(ZMsgTest, QuotedValuesOfHostileTextsReadBackUnchanged) {
    const std::string hostile[] = {
        "",
        "plain",
        "/p/it's.mec",
        "it's; here",
        "'",
        "\\",
        "ends with a backslash\\",
        "\\'",
        "\"double\" and 'single'",
        "a;b;;c",
        "key=value other=thing",
        "  leading and trailing blanks  ",
        "type=Mox_Save;type=QuitApp",
        "tab\tand\nline feed",
        "Ünïcödé 文字 ✓",
        "\xff\xfe not UTF-8",
        "%s %d %n",
    };
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        drain();
        const std::string message = "type=TestA text=" + zMsgQuoteValue(text) + ";type=TestB";
        // zMsgQueue takes a printf format, so the text goes in as an argument. Used as the format
        // itself, the "%s %d %n" case would read arguments that were not passed.
        zMsgQueue("%s", message.c_str());
        // Exactly two messages means that no semicolon inside the value split it and that no open
        // quote swallowed the TestB part. The value "type=Mox_Save;type=QuitApp" would otherwise
        // turn into messages of its own.
        ASSERT_EQ(zMsgQueueDepth(), 2);
        zMsgDispatch(1.0);
        EXPECT_EQ(seen, (std::vector<std::string>{"TestA:" + text, "TestB"}));
    }
}

TEST(ZMsgHelpers, EscapeQuotesAndTranslateCharacter) {
    // By default a backslash already in the text is left alone and only quotes gain one. With the
    // second argument 1, backslashes are doubled as well, so a\b becomes a\\b.
    EXPECT_STREQ(escapeQuotes("it's \"x\" a\\b"), "it\\'s \\\"x\\\" a\\b");
    EXPECT_STREQ(escapeQuotes("a\\b", 1), "a\\\\b");
    // Each of the 5000 quotes becomes two characters, so the result must hold 10000 and cannot
    // come from a small fixed buffer.
    const std::string big(5000, '\'');
    EXPECT_EQ(std::strlen(escapeQuotes(big.c_str())), 10000u);

    // Names give the ASCII code of the character they stand for, and a single character gives its
    // own code, such as 120 for x.
    EXPECT_EQ(zMsgTranslateCharacter("tab"), 9);
    EXPECT_EQ(zMsgTranslateCharacter("escape"), 27);
    EXPECT_EQ(zMsgTranslateCharacter("quote"), 39);
    EXPECT_EQ(zMsgTranslateCharacter("doublequote"), 34);
    EXPECT_EQ(zMsgTranslateCharacter("backspace"), 8);
    EXPECT_EQ(zMsgTranslateCharacter("x"), 120);
}

}  // namespace

// The frame loop sleeps on these: how long until a message is due, how many
// ran, and a wake-up for every message queued.
TEST_F(ZMsgTest, IdleQueriesSayWhenTheNextMessageIsDue) {
    // An empty queue gives infinity, so a caller may take the minimum with its other deadlines
    // without a special case.
    EXPECT_TRUE(std::isinf(zMsgQueueSecondsUntilDue(1.0)));

    zMsgQueue("type=TestA text=timer __timer__=0.5");
    // No pass has met the timer yet, so the whole delay is reported whatever the clock says.
    EXPECT_DOUBLE_EQ(zMsgQueueSecondsUntilDue(1.0), 0.5);
    zMsgDispatch(100.0);  // the timer starts: due at 100.5
    // 100.5 - 100.2 is not exact in binary, hence the tolerance. Once the due time has passed the
    // answer is 0, not a negative number.
    EXPECT_NEAR(zMsgQueueSecondsUntilDue(100.2), 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(zMsgQueueSecondsUntilDue(101.0), 0.0);

    zMsgQueue("type=TestB text=countdown __countdown__=3");
    // A countdown needs passes, not time, so the next pass is wanted at once. The nearest message
    // decides, though the timer still has 0.3 seconds to go.
    EXPECT_DOUBLE_EQ(zMsgQueueSecondsUntilDue(100.2), 0.0);

    drain();
    // A static can be used by a lambda without captures. It keeps its value if the test is
    // repeated in one process, hence the separate reset.
    static int wakes = 0;
    wakes = 0;
    zMsgSetQueuedHook([] { ++wakes; });
    zMsgQueue("type=TestA text=one;type=TestB text=two");
    zMsgQueue(new ZHashTable(8));
    zMsgSetQueuedHook(nullptr);
    zMsgQueue("type=TestA text=unseen");
    // Two calls handed over three messages while the hook was set, and the count is 2. The call
    // made after the hook was removed adds nothing.
    EXPECT_EQ(wakes, 2);

    drain();
    zMsgQueue("type=TestA text=now");
    zMsgQueue("type=TestB text=later __timer__=9");
    // The counter is not reset between tests, so only the difference counts. The message with the
    // timer is put back and does not count as run.
    const unsigned long before = zMsgRunCount();
    zMsgDispatch(50.0);
    EXPECT_EQ(zMsgRunCount() - before, 1u);
}
