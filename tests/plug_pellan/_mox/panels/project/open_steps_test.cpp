// The open request's step and the replace confirmation text.

#include <gtest/gtest.h>

#include <functional>

#include "plug_pellan/_mox/panels/project/open_steps.h"

namespace {

using mox::panels::OpenRequest;
using mox::panels::OpenStep;

TEST(OpenSteps, StepOfEachRequest)
{
    const auto exists = [](const std::string& path) { return path == "/p/there.mec"; };
    struct Case {
        const char* name;
        std::function<void(OpenRequest&)> set;
        OpenStep step;
    };
    const std::vector<Case> cases{
        {"file", [](OpenRequest& r) { r.filespec = "/p/there.mec"; }, OpenStep::Open},
        {"missing file", [](OpenRequest& r) { r.filespec = "/p/absent.mec"; }, OpenStep::Ignore},
        {"no file", [](OpenRequest&) {}, OpenStep::Choose},
        {"busy",
         [](OpenRequest& r) {
             r.jobsBusy = true;
             r.filespec = "/p/there.mec";
         },
         OpenStep::Ignore},
        {"busy, no file", [](OpenRequest& r) { r.jobsBusy = true; }, OpenStep::Ignore},
        {"replace a saved project",
         [](OpenRequest& r) {
             r.confirmReplace = true;
             r.filespec = "/p/there.mec";
             r.projectFilename = "/p/open.mec";
         },
         OpenStep::ConfirmReplace},
        {"replace a never saved project",
         [](OpenRequest& r) {
             r.confirmReplace = true;
             r.filespec = "/p/there.mec";
         },
         OpenStep::Open},
        {"replace without a file",
         [](OpenRequest& r) {
             r.confirmReplace = true;
             r.projectFilename = "/p/open.mec";
         },
         OpenStep::Choose},
        {"from the open panel",
         [](OpenRequest& r) {
             r.filespec = "/p/there.mec";
             r.projectFilename = "/p/open.mec";
         },
         OpenStep::Open},
        {"unsaved changes, a file to open",
         [](OpenRequest& r) {
             r.askToSave = true;
             r.confirmReplace = true;
             r.filespec = "/p/there.mec";
             r.projectFilename = "/p/open.mec";
         },
         OpenStep::AskSave},
        {"unsaved changes, a missing file", [](OpenRequest& r) {
             r.askToSave = true;
             r.filespec = "/p/absent.mec";
         },
         OpenStep::Ignore},
        {"unsaved changes, no file yet", [](OpenRequest& r) { r.askToSave = true; }, OpenStep::Choose},
        {"unsaved changes, busy",
         [](OpenRequest& r) {
             r.askToSave = true;
             r.jobsBusy = true;
             r.filespec = "/p/there.mec";
         },
         OpenStep::Ignore},
    };
    for (const Case& c : cases) {
        OpenRequest request;
        c.set(request);
        EXPECT_EQ(mox::panels::planOpen(request, exists), c.step) << c.name;
    }
}

TEST(OpenSteps, ReplaceTextNamesTheFileWithItsExtension)
{
    EXPECT_EQ(mox::panels::replaceConfirmationText("/data/runs/it's 2.mec"),
              "Open it's 2.mec and close the current project? Any unsaved changes will be lost.");
}

}  // namespace
