// The open request's step and the replace confirmation text.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/project/open_steps.h"

namespace {

using mox::panels::OpenRequest;
using mox::panels::OpenStep;

// The cases together fix the order in which planOpen decides: busy jobs win over everything, then
// a request without a file goes to Choose, then a refused file to Refuse, then unsaved changes to
// AskSave, then the replace question, and Open is what remains. Cases that set several flags at
// once are the ones that hold this order, so a reordering in planOpen shows there first.
TEST(OpenSteps, StepOfEachRequest)
{
    // A case names the fields it changes through a function, so the members it leaves alone keep
    // the defaults of OpenRequest and stay out of the table.
    struct Case {
        const char* name;
        std::function<void(OpenRequest&)> set;
        OpenStep step;
    };
    const std::vector<Case> cases{
        {"file", [](OpenRequest& r) { r.filespec = "/p/there.mec"; }, OpenStep::Open},
        {"refused file",
         [](OpenRequest& r) {
             r.filespec = "/p/absent.mec";
             r.fileRefused = true;
         },
         OpenStep::Refuse},
        {"busy, refused file",
         [](OpenRequest& r) {
             // Both reasons not to open are set here. Ignore has to win, so while jobs run the
             // request is dropped without a message about the file.
             r.jobsBusy = true;
             r.filespec = "/p/absent.mec";
             r.fileRefused = true;
         },
         OpenStep::Ignore},
        {"refused file over a saved project, from outside",
         [](OpenRequest& r) {
             // Without the refusal these fields would give ConfirmReplace, as in "replace a saved
             // project" below. The refusal is decided first, so nobody is asked to give up the
             // open project for a file that cannot be opened.
             r.confirmReplace = true;
             r.filespec = "/p/absent.mec";
             r.projectFilename = "/p/open.mec";
             r.fileRefused = true;
         },
         OpenStep::Refuse},
        {"no file", [](OpenRequest&) {}, OpenStep::Choose},
        {"busy",
         [](OpenRequest& r) {
             // The path is one that opens in the first case, so the busy flag alone turns Open
             // into Ignore.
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
             // projectFilename stays unset: confirmReplace alone does not raise the question, it
             // also takes an open project that has a file name.
             r.confirmReplace = true;
             r.filespec = "/p/there.mec";
         },
         OpenStep::Open},
        {"replace without a file",
         [](OpenRequest& r) {
             // With no file named yet there is nothing to replace the project with, so choosing a
             // file comes before the question.
             r.confirmReplace = true;
             r.projectFilename = "/p/open.mec";
         },
         OpenStep::Choose},
        {"from the open panel",
         [](OpenRequest& r) {
             // The same two paths as in "replace a saved project", but confirmReplace keeps its
             // default, so the file opens without a question.
             r.filespec = "/p/there.mec";
             r.projectFilename = "/p/open.mec";
         },
         OpenStep::Open},
        {"unsaved changes, a file to open",
         [](OpenRequest& r) {
             // Both questions would apply here. The one about saving comes first and is the single
             // step returned, so the two are not asked together.
             r.askToSave = true;
             r.confirmReplace = true;
             r.filespec = "/p/there.mec";
             r.projectFilename = "/p/open.mec";
         },
         OpenStep::AskSave},
        {"unsaved changes, a refused file", [](OpenRequest& r) {
             // A refused file ends the request before the save question, since the current project
             // is not going to be closed for it.
             r.askToSave = true;
             r.filespec = "/p/absent.mec";
             r.fileRefused = true;
         },
         OpenStep::Refuse},
        {"unsaved changes, no file yet", [](OpenRequest& r) { r.askToSave = true; }, OpenStep::Choose},
        {"unsaved changes, busy",
         [](OpenRequest& r) {
             // Busy jobs come before the save question too: the request is ignored although there
             // are unsaved changes and a file that could be opened.
             r.askToSave = true;
             r.jobsBusy = true;
             r.filespec = "/p/there.mec";
         },
         OpenStep::Ignore},
    };
    for (const Case& c : cases) {
        // A fresh request per case keeps flags of one case out of the next. The "no file" case
        // changes nothing and expects Choose, so it also checks that a default request is neither
        // busy nor refused.
        OpenRequest request;
        c.set(request);
        EXPECT_EQ(mox::panels::planOpen(request), c.step) << c.name;
    }
}

// Two stages of failure are covered. fileRefusalText words a file turned down before reading, from
// the refusal and its errno value; readFailureText words a failed read, from the reader's
// diagnostics and a length to which their offsets are compared.
TEST(OpenSteps, ARefusedFileSaysWhatIsWrongWithIt)
{
    using pellan::io::FileRefusal;
    namespace panels = mox::panels;
    // No refusal gives an empty text, not a general message, so a caller can tell from the text
    // that there is nothing to report.
    EXPECT_EQ(panels::fileRefusalText(FileRefusal::None, 0), "");
    EXPECT_EQ(panels::fileRefusalText(FileRefusal::Missing, ENOENT), panels::kMissingFileText);
    EXPECT_EQ(panels::fileRefusalText(FileRefusal::LinkLoop, ELOOP), panels::kLinkLoopText);
    EXPECT_EQ(panels::fileRefusalText(FileRefusal::NoPermission, EACCES), panels::kNoPermissionText);
    EXPECT_EQ(panels::fileRefusalText(FileRefusal::Folder, 0), panels::kFolderText);
    EXPECT_EQ(panels::fileRefusalText(FileRefusal::NotRegular, 0), panels::kSpecialFileText);
    // This is the one refusal here whose text depends on the errno value. The expected text is
    // built with strerror because its wording differs between platforms.
    EXPECT_EQ(panels::fileRefusalText(FileRefusal::OpenFailed, EMFILE),
              "The file you have selected could not be opened: " + std::string(std::strerror(EMFILE)) + ".");

    using D = xcore::document::MecDiagnostic;
    // A diagnostic is written as its level (1 for an error, 0 for a notice), its code, its message
    // and its offset in the file. The initialisers go by position, so a change in the order of
    // MecDiagnostic's members has to be followed in the whole table.
    const struct {
        std::vector<D> diagnostics;
        std::string text;
    } reads[] = {
        {{{1, "truncated-section", "the file ends inside a section", 90}}, std::string(panels::kCutShortText)},
        {{{1, "truncated-header", "cannot read the version string", 4}}, std::string(panels::kFileErrorText)},
        {{{1, "too-large", "the file is too large to be read into memory", -1}}, std::string(panels::kTooLargeText)},
        {{{1, "io-error", "cannot read the file", -1}}, std::string(panels::kReadErrorText)},
        {{{1, "v1-syntax", "expected a block", -1}}, std::string(panels::kFileErrorText)},
        // The limit the reader names, or all of them.
        {{{1, "too-many", "too many mixing steps at line 40", -1}},
         "The project you have selected holds more than a project may: at most 16 mixing steps in an experiment."},
        {{{1, "too-many", "too many experiments: 257, at most 256", 4000}},
         "The project you have selected holds more than a project may: at most 256 experiments, series members "
         "included."},
        {{{1, "too-many", "too many initial concentrations: 32832, at most 32768", 900}},
         "The project you have selected holds more than a project may: at most 32768 initial concentrations "
         "(species times mixing steps, summed over the experiments)."},
        {{{1, "too-many", "more than may be held", -1}},
         "The project you have selected holds more than a project may: at most 16 mixing steps in an experiment; "
         "at most 256 experiments, series members included; at most 32768 initial concentrations (species times "
         "mixing steps, summed over the experiments)."},
        {{{1, "not-project", "the file holds neither a project signature nor text", 0}},
         std::string(panels::kFileErrorText)},
        // A record that ran into the end of the file: cut short.
        {{{1, "trace-repository", "cannot read the trace repository", 4000}}, std::string(panels::kCutShortText)},
        {{{1, "trace-repository", "cannot read the trace repository", 3000}}, std::string(panels::kFileErrorText)},
        {{{1, "unsupported-version", "unsupported file format version 7", 4000}},
         std::string(panels::kFileErrorText)},
        // The same record in a file that ends whole was damaged, not cut: its part is named.
        {{{1, "trace-repository", "cannot read the trace repository", 4000}, {0, "complete-file", "whole", 4000}},
         panels::damagedFileText("the trace repository")},
        {{{1, "truncated-section", "the file ends inside a section", 4000}, {0, "complete-file", "whole", 4000}},
         panels::damagedFileText("its project data")},
        // A notice is no cause: the error after it is.
        {{{0, "legacy-format", "legacy format 20090128", 56}, {1, "truncated-section", "x", 60}},
         std::string(panels::kCutShortText)},
        {{}, std::string(panels::kFileErrorText)},
    };
    // The 4000 stands for the file's length. A "trace-repository" error at offset 4000 therefore
    // reads as cut short and the same error at 3000 as a general file error, while
    // "truncated-section" is cut short even at 90. An offset at the end is not enough alone:
    // "unsupported-version" at 4000 keeps the general text. A "complete-file" notice overrides the
    // cut-short reading and turns it into damage.
    for (const auto& r : reads) EXPECT_EQ(panels::readFailureText(r.diagnostics, 4000), r.text) << r.text;
}

TEST(OpenSteps, ReplaceTextNamesTheFileWithItsExtension)
{
    // The folder is left out and the extension kept. The apostrophe and the space in the name must
    // come through unchanged, without quoting or escaping.
    EXPECT_EQ(mox::panels::replaceConfirmationText("/data/runs/it's 2.mec"),
              "Open it's 2.mec and close the current project? Any unsaved changes will be lost.");
}

}  // namespace
