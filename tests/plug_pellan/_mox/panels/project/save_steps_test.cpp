// The save request's path and steps, and where Save As starts.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "plug_pellan/_mox/panels/project/save_steps.h"

namespace {

using mox::panels::planSave;
using mox::panels::SaveRequest;
using mox::panels::SaveStep;

// The cases fix the order of planSave. An unanswered Varidome question comes first and returns no
// path. Then the path is chosen, and an empty one leads to SaveAs. A file changed on disk is asked
// about next, and an existing file picked in the save panel needs its replacement confirmed before
// Write.
TEST(SaveSteps, PathAndStepOfEachRequest)
{
    // The files that count as existing. "/p/new.mec" is left out on purpose: the cases that use it
    // must reach Write without an overwrite question.
    const std::set<std::string> onDisk{"/p/chosen.mec", "/p/project.mec", "/p/waiting.mec"};
    // planSave asks this function whether a path exists, so the test decides what is on disk and
    // touches no real file.
    const auto exists = [&](const std::string& path) { return onDisk.count(path) > 0; };
    // 307 characters in all, with a file name of 304, to catch a path that is cut to a fixed
    // length on its way through the plan.
    const std::string longPath = "/p/" + std::string(300, 'x') + ".mec";

    struct Case {
        const char* name;
        std::function<void(SaveRequest&)> set;
        SaveStep step;
        std::string path;
    };
    const std::vector<Case> cases{
        {"own name", [&](SaveRequest& r) { r.modelFilename = "/p/project.mec"; }, SaveStep::Write, "/p/project.mec"},
        {"never saved", [](SaveRequest&) {}, SaveStep::SaveAs, ""},
        {"empty filespec",
         [&](SaveRequest& r) {
             // An empty filespec is not the same as an unset one. Unset falls back to the
             // project's own name, as in the first case; empty asks for Save As even though the
             // project has a name.
             r.filespec = "";
             r.modelFilename = "/p/project.mec";
         },
         SaveStep::SaveAs, ""},
        {"filespec wins",
         [&](SaveRequest& r) {
             // The explicit path is taken over the project's own, so saving under a new name does
             // not write to the old file.
             r.filespec = "/p/new.mec";
             r.modelFilename = "/p/project.mec";
         },
         SaveStep::Write, "/p/new.mec"},
        {"save panel, new file",
         [&](SaveRequest& r) {
             r.filespec = "/p/new.mec";
             r.fromSaveAs = true;
         },
         SaveStep::Write, "/p/new.mec"},
        {"save panel, existing file",
         [&](SaveRequest& r) {
             // This differs from the case before it only in the path, which is on disk. The plan
             // still returns the path, so the file in question is known when the question is
             // asked.
             r.filespec = "/p/chosen.mec";
             r.fromSaveAs = true;
         },
         SaveStep::ConfirmOverwrite, "/p/chosen.mec"},
        {"save panel confirmed the replace",
         [&](SaveRequest& r) {
             // The panel has already asked about replacing the file, and overwriteExisting carries
             // that answer, so the question is not put twice.
             r.filespec = "/p/chosen.mec";
             r.overwriteExisting = true;
             r.fromSaveAs = true;
         },
         SaveStep::Write, "/p/chosen.mec"},
        {"own name exists, not from the panel", [&](SaveRequest& r) { r.filespec = "/p/chosen.mec"; }, SaveStep::Write,
         "/p/chosen.mec"},
        {"overwrite confirmed",
         [&](SaveRequest& r) {
             // The confirmed path comes from overwritePending and wins over the project's own
             // name. Falling back to modelFilename here would write to a file the user was not
             // asked about.
             r.overwriteExisting = true;
             r.overwritePending = "/p/waiting.mec";
             r.modelFilename = "/p/project.mec";
         },
         SaveStep::Write, "/p/waiting.mec"},
        {"long path kept whole",
         [&](SaveRequest& r) {
             r.overwriteExisting = true;
             r.overwritePending = longPath;
         },
         SaveStep::Write, longPath},
        {"Varidome busy",
         [&](SaveRequest& r) {
             // The path stays empty although a filespec is given: this question is settled before
             // a path is chosen.
             r.varidomeBusy = true;
             r.filespec = "/p/new.mec";
         },
         SaveStep::ConfirmVaridome, ""},
        {"Varidome busy, answered",
         [&](SaveRequest& r) {
             // The same request with the question answered. varidomeBusy is still true, so it is
             // the answer and not the end of the run that lets the save go on.
             r.varidomeBusy = true;
             r.ignoreVaridomeActive = true;
             r.filespec = "/p/new.mec";
         },
         SaveStep::Write, "/p/new.mec"},
        // Replaced on disk since it was opened or saved: asked first, even
        // after the save panel's replace question and while Varidome runs.
        {"own file changed on disk",
         [&](SaveRequest& r) {
             r.modelFilename = "/p/project.mec";
             r.changedOnDisk = true;
         },
         SaveStep::ConfirmChangedOnDisk, "/p/project.mec"},
        {"changed on disk, replace confirmed in the panel",
         [&](SaveRequest& r) {
             // overwriteExisting answers the panel's replace question but not this one, so the
             // step is ConfirmChangedOnDisk where the same request without changedOnDisk gives
             // Write.
             r.filespec = "/p/chosen.mec";
             r.overwriteExisting = true;
             r.fromSaveAs = true;
             r.changedOnDisk = true;
         },
         SaveStep::ConfirmChangedOnDisk, "/p/chosen.mec"},
        {"changed on disk, Varidome answered",
         [&](SaveRequest& r) {
             // Both questions apply to this save and come one after the other: with the one about
             // Varidome answered, the one about the changed file is still open.
             r.varidomeBusy = true;
             r.ignoreVaridomeActive = true;
             r.modelFilename = "/p/project.mec";
             r.changedOnDisk = true;
         },
         SaveStep::ConfirmChangedOnDisk, "/p/project.mec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveRequest request;
        c.set(request);
        const auto plan = planSave(request, exists);
        EXPECT_EQ(plan.step, c.step);
        EXPECT_EQ(plan.path, c.path);
    }
}

TEST(SaveSteps, SaveAsStartsInTheProjectFolderWithTheProjectName)
{
    // The folder comes from modelPath and the name from filename, so "/elsewhere" does not appear
    // in a result. A dot inside the name stays ("a.b.mec"), a missing extension is added
    // ("noext.mec"), an empty filename leaves the pattern as it is, and an empty modelPath gives
    // the bare name.
    struct Case {
        const char* modelPath;
        const char* filename;
        const char* start;
    };
    for (const Case& c : {
             Case{"/data/runs/*.mec", "/elsewhere/titration 2.mec", "/data/runs/titration 2.mec"},
             Case{"/data/runs/*.mec", "/elsewhere/a.b.mec", "/data/runs/a.b.mec"},
             Case{"/data/runs/*.mec", "/elsewhere/noext", "/data/runs/noext.mec"},
             Case{"/data/runs/*.mec", "", "/data/runs/*.mec"},
             Case{"", "/elsewhere/run.mec", "run.mec"},
         }) {
        EXPECT_EQ(mox::panels::saveAsStartPath(c.modelPath, c.filename), c.start) << c.modelPath << " " << c.filename;
    }
}

}  // namespace
