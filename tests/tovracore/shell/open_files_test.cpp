/*
 * Checks that a path given to HandleOpenedPath goes to one of two places, chosen by the flag that
 * setFinishedLaunching sets: during launch it can fill inputFile in AppArgs, afterwards it becomes
 * a message on the queue. Both places are shared by the whole process, so the fixture empties them
 * around each test.
 */
#include "tovracore/shell/open_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "tovracore/config/app_args.h"

namespace {

// Takes ownership of each message until the queue returns null, so a caller that ignores the
// result simply frees whatever was waiting.
std::vector<std::unique_ptr<ZHashTable>> drainQueue() {
    std::vector<std::unique_ptr<ZHashTable>> out;
    while (ZHashTable* msg = zMsgDequeue()) out.emplace_back(msg);
    return out;
}

class OpenFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        drainQueue();
        AppArgs::instance().inputFile.clear();
    }
    void TearDown() override {
        // The flag outlives the test, so it goes back to false for whatever runs next.
        setFinishedLaunching(false);
        AppArgs::instance().inputFile.clear();
        drainQueue();
    }
};

TEST_F(OpenFilesTest, DuringLaunchTheFirstPathBecomesTheStartupProject) {
    setFinishedLaunching(false);
    HandleOpenedPath("");
    HandleOpenedPath(nullptr);
    EXPECT_EQ(AppArgs::instance().inputFile, "");
    HandleOpenedPath("/p/first.mec");
    HandleOpenedPath("/p/second.mec");
    EXPECT_EQ(AppArgs::instance().inputFile, "/p/first.mec");
    EXPECT_TRUE(drainQueue().empty());

    // A project named with -f= wins.
    AppArgs::instance().inputFile = "/p/cmdline.mec";
    HandleOpenedPath("/p/desktop.mec");
    EXPECT_EQ(AppArgs::instance().inputFile, "/p/cmdline.mec");
}

TEST_F(OpenFilesTest, AfterLaunchEachPathQueuesOneOpenRequestThatReadsBackUnchanged) {
    setFinishedLaunching(true);
    const std::vector<std::string> paths = {
        "/p/it's.mec",
        "/p/it's; here.mec",
        "/p/\"quoted\" name.mec",
        "C:\\data\\run's.mec",
        "/p/a=b c=d.mec",
        "/p/trailing\\",
        "/p/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.mec",
        "/p/semi;colon;'mixed\"quotes'.mec",
    };
    for (const std::string& path : paths) HandleOpenedPath(path.c_str());
    const auto queued = drainQueue();
    ASSERT_EQ(queued.size(), paths.size());
    // Requests leave the queue in the order the paths went in, so index i pairs them; the ASSERT
    // above keeps both lookups in range.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_STREQ(queued[i]->getS("type", ""), "Mox_Open");
        EXPECT_EQ(queued[i]->getI("confirmReplace", 0), 1);
        EXPECT_EQ(std::string(queued[i]->getS("filespec", "")), paths[i]);
    }
    EXPECT_EQ(AppArgs::instance().inputFile, "");
}

}  // namespace
