// What an export says when it is done: the files its writers wrote, named
// from the chosen file's folder (or whole where a link led elsewhere), or what
// failed, the system's reason and the files removed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/frame/export_notice.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"

namespace {

using namespace mox::panels;
using Kind = mox::ExportFailure::Kind;

TEST(ExportNotice, TheBoxNamesWhatTheWritersWroteOrWhyTheExportFailed)
{
    mox::ExportOutcome finished;
    finished.chosen = "/data/out/run.txt";
    finished.written = {"/data/out/run.txt", "/data/out/Text & cfg files/run.cfg", "/data/out/run.eps",
                        "/home/me/real/ends.txt"};
    const auto box = exportOutcomeBox(finished);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, kExportFinishedTitle);
    EXPECT_FALSE(box->highlight);
    EXPECT_EQ(box->text, "Written to /data/out:\n/home/me/real/ends.txt\nText & cfg files/run.cfg\nrun.eps\nrun.txt");

    // Nothing written, or figures drawn outside an export that went well: no box.
    mox::ExportOutcome quiet = finished;
    quiet.announce = false;
    EXPECT_FALSE(exportOutcomeBox(quiet));
    quiet.announce = true;
    quiet.written.clear();
    EXPECT_FALSE(exportOutcomeBox(quiet));

    mox::ExportOutcome failed = finished;
    failed.announce = false;
    failed.failures = {{"/data/out/run.txt", Kind::Failed, "cannot write the file: No space left on device"},
                       {"/data/out/run.eps", Kind::Failed, ""}};
    failed.removed = {"/data/out/run.res.txt", "/data/out/run.data.txt"};
    const auto failure = exportOutcomeBox(failed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->title, kExportFailureTitle);
    EXPECT_TRUE(failure->highlight);
    EXPECT_EQ(failure->text,
              "The export could not write \"/data/out/run.txt\".\n\nReason: cannot write the file: No space left on "
              "device\n\nNor was \"/data/out/run.eps\" written.\n\nThe files this export had written were "
              "removed:\nrun.data.txt\nrun.res.txt");
}

TEST(ExportNotice, EachKindOfFailureSaysItsCause)
{
    const std::string link = "\"/tmp/end.txt\" is a symbolic link of another user (12345) in the shared folder \"/tmp\"";
    EXPECT_EQ(exportFailureBoxText({"/tmp/end.txt", Kind::ForeignLink, link}),
              "Not exported: " + link + ".\n\n" + std::string(kForeignLinkAdvice));
    EXPECT_EQ(exportFailureBoxText({"/d/run.eps", Kind::OwnNameRefused, "\"/d/run.eps\" is a symbolic link"}),
              exportRefusalText("/d/run.eps", "\"/d/run.eps\" is a symbolic link"));
    // Without a reason the general text stands.
    EXPECT_EQ(exportFailureBoxText({"", Kind::Failed, ""}), kSaveFailureText);
}

}  // namespace
