/*
 * Checks how a command line becomes an AppArgs record: which argument counts as the project, how a
 * switch splits at its first "=", what a second parse leaves behind and how relative paths are
 * anchored. The helper parse() fills a fresh record with a program path in front, so the tests
 * list just the arguments that matter. The reset test works on the shared instance instead and
 * ends with an empty parse, which leaves the fields it set cleared again.
 */
#include "tovracore/config/app_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

AppArgs parse(std::vector<const char*> args)
{
    // args is a copy, so the program path put into slot 0 stays out of the caller's row and out of
    // its failure message.
    args.insert(args.begin(), "/opt/pellan/bin/pellan");
    AppArgs a;
    a.parseFrom(static_cast<int>(args.size()), args.data());
    return a;
}

TEST(AppArgs, RowsOfTheCommandLine)
{
    struct Row {
        std::vector<const char*> args;
        std::string inputFile;
        bool testMode = false;
    };
    const Row rows[] = {
        {{"/p/A.MEC", "/p/b.mec"}, "/p/A.MEC"},         // the first bare project, any case
        {{"-f=/p/x.mec", "/p/y.mec"}, "/p/x.mec"},      // -f= wins over a bare project
        {{"/p/y.mec", "-f=/p/x.mec"}, "/p/x.mec"},      // wherever it stands
        {{"-f", "-F=/p/x.mec", "--f=/p/x.mec", "a=b.mec"}, ""},
        {{".mec"}, ".mec"},                             // four characters are enough
        {{"mec"}, ""},
        {{"-x.mec"}, ""},                               // a leading "-" is no project
        {{"/p/x.mecs", "/p/x.me"}, ""},
        {{"-f=", "/p/y.mec"}, "/p/y.mec"},              // an empty -f= leaves room for the bare one
        {{"-f=/p/1.mec", "-f=/p/2.mec"}, "/p/2.mec"},   // the later switch replaces the earlier
        {{"-t"}, "", true},
        {{"-t=1"}, "", false},
        {{"-T", "-tt"}, "", false},
    };
    for (const Row& row : rows) {
        // The rows share the same two checks, so a failure needs the row's arguments beside it to
        // tell which one broke.
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(row.args.begin(), row.args.end())));
        const AppArgs a = parse(row.args);
        EXPECT_EQ(a.inputFile, row.inputFile);
        EXPECT_EQ(a.testMode, row.testMode);
    }
}

TEST(AppArgs, SwitchesTakeTheTextAfterTheFirstEquals)
{
    // "-o=a=b" splits at the first "=" and gives "a=b"; the bare "x" is neither a switch nor a
    // project.
    const AppArgs a = parse({"startupPlugin=mox", "-c=levmar fast", "-o=a=b", "-zo=/tmp/zips", "-Z=1", "x"});
    EXPECT_EQ(a.startupPlugin, "mox");
    EXPECT_EQ(a.testConfiguration, "levmar fast");
    EXPECT_EQ(a.outputFolder, "a=b");
    EXPECT_EQ(a.zipOutputFolder, "/tmp/zips");
    EXPECT_EQ(parse({"-o="}).outputFolder, "");
    EXPECT_EQ(parse({"startupplugin=mox"}).startupPlugin, "");  // names compare with case
}

TEST(AppArgs, LongArgumentsArriveWhole)
{
    // The path is over 5000 characters long and holds a quote and a space, so a fixed-size buffer
    // or shell-like splitting would show here.
    const std::string path = "/" + std::string(5000, 'd') + "/it's here.mec";
    const AppArgs a = parse({path.c_str()});
    EXPECT_EQ(a.inputFile, path);
}

TEST(AppArgs, ASecondParseResetsEverything)
{
    AppArgs& a = AppArgs::instance();
    const char* first[] = {"pellan", "-t", "startupPlugin=mox", "-f=/p/a.mec", "-c=x", "-o=o", "-zo=z"};
    a.parseFrom(7, first);
    EXPECT_TRUE(a.testMode);
    const char* second[] = {"pellan"};
    a.parseFrom(1, second);
    EXPECT_FALSE(a.testMode);
    EXPECT_TRUE(a.startupPlugin.empty());
    EXPECT_TRUE(a.inputFile.empty());
    EXPECT_TRUE(a.testConfiguration.empty());
    EXPECT_TRUE(a.outputFolder.empty());
    EXPECT_TRUE(a.zipOutputFolder.empty());
    EXPECT_EQ(&a, &AppArgs::instance());
}

TEST(AppArgs, RelativePathsAreTakenFromTheStartFolder)
{
    // "runs/.." cancels out, so the anchored path is normalised and not merely joined.
    AppArgs a = parse({"runs/../one_master.mec", "-o=out", "-zo=/abs/zip"});
    a.anchorPathsTo("/home/u/data");
    EXPECT_EQ(a.inputFile, "/home/u/data/one_master.mec");
    EXPECT_EQ(a.outputFolder, "/home/u/data/out");
    EXPECT_EQ(a.zipOutputFolder, "/abs/zip");  // absolute paths stay as they are

    // An empty path means "not set" and must not turn into the start folder itself.
    AppArgs empty = parse({"-o="});
    empty.anchorPathsTo("/home/u");
    EXPECT_EQ(empty.inputFile, "");
    EXPECT_EQ(empty.outputFolder, "");
}

}  // namespace
