// Project options sent by key and text: which go to the view options, which
// become a session command, which the document keeps, and what each command
// does to the document.

#include "plug_pellan/_mox/panels/project/project_option_route.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace {

using mox::panels::ProjectOptionRoute;
using mox::panels::routeProjectOption;
using Target = ProjectOptionRoute::Target;
using xcore::document::ProjectDocument;

// A document with project fields that differ from every value the cases
// send, so a command that writes the wrong field shows.
class ProjectOptionRouteTest : public ::testing::Test {
protected:
    // Besides running before each test, this is called by the table test below to undo the
    // previous case. It resets the project fields only; options and fit settings that a test
    // changes stay as they are until that test clears them.
    void SetUp() override
    {
        // The numbers 3 and 5 to 9 are all different and none is the expected result of a case for
        // its field, so a command that does nothing, or one that hits a neighbouring field,
        // changes the comparison.
        auto& project = document.project;
        project.version = "old";
        project.spectraFolder = "/spectra";
        project.titrationProfileFolder = "/titrations";
        project.experimentSelected = 3;
        project.generateSpectralData = 5;
        project.generateSpectralDifference = 6;
        project.spectralAmplitudesSVD = 7;
        project.spectralBasisSVD = 8;
        project.spectralMatrixId = 9;
    }

    // Routes and, for a command, applies it.
    Target send(const char* key, std::optional<std::string> value)
    {
        // The route is worked out from the document as it is now, because the normalisation keys
        // depend on what the document already holds. A route kept from before a change could
        // therefore be out of date.
        ProjectOptionRoute route = routeProjectOption(key, value, document);
        // A command must be there exactly when the target is Command. Every send checks this, so
        // the tests for view options and ignored keys also prove that no command came with them.
        EXPECT_EQ(route.command.has_value(), route.target == Target::Command) << key;
        // Only the command is moved out of the route; the target is a separate member and can
        // still be returned afterwards.
        if (route.command) session.apply(std::move(*route.command));
        return route.target;
    }

    // Must stay declared before the reference below: members are initialised in the order of their
    // declaration, and the reference is bound to a document obtained from this session.
    mox::session::ProjectSession session{nullptr};
    // The route writes the fields the document keeps in place.
    ProjectDocument& document = mox::session::documentForCommands(session);
};

TEST_F(ProjectOptionRouteTest, EachProjectKeyWritesOnlyItsOwnField)
{
    using Project = ProjectDocument::ProjectState;
    // The expected change is a function on the fields, not a value, so text and number fields fit
    // into one table.
    struct Case {
        const char* key;
        std::optional<std::string> value;
        std::function<void(Project&)> expect;  // the expected change on the fields
    };
    // The number cases fix how text is converted: an absent value and "x" give 0, "12abc" gives
    // its leading 12, "-1" keeps its sign, and "99999999999", too large for a 32-bit int, stops at
    // 2147483647 and does not wrap round.
    const Case cases[] = {
        {"version", "2026.11.22-rc3", [](Project& p) { p.version = "2026.11.22-rc3"; }},
        {"spectraFolder", "/data/it's here", [](Project& p) { p.spectraFolder = "/data/it's here"; }},
        {"titrationProfileFolder", "/t", [](Project& p) { p.titrationProfileFolder = "/t"; }},
        {"experimentSelected", "2", [](Project& p) { p.experimentSelected = 2; }},
        {"experimentSelected", std::nullopt, [](Project& p) { p.experimentSelected = 0; }},
        {"experimentSelected", "-1", [](Project& p) { p.experimentSelected = -1; }},
        {"experimentSelected", "99999999999", [](Project& p) { p.experimentSelected = 2147483647; }},
        {"generateSpectralData", "1", [](Project& p) { p.generateSpectralData = 1; }},
        {"generateSpectralDifference", "0", [](Project& p) { p.generateSpectralDifference = 0; }},
        {"spectralAmplitudesSVD", "11", [](Project& p) { p.spectralAmplitudesSVD = 11; }},
        {"spectralBasisSVD", "12abc", [](Project& p) { p.spectralBasisSVD = 12; }},
        {"spectralMatrixId", "x", [](Project& p) { p.spectralMatrixId = 0; }},
    };
    for (const Case& c : cases) {
        // One fixture object serves the whole loop, so without this reset the fields written by
        // earlier cases would remain and could hide a wrong write.
        SetUp();
        // Copied after the reset and before the send. The whole state is then compared, so a
        // second field written along with the right one fails as well.
        Project expected = document.project;
        c.expect(expected);
        EXPECT_EQ(send(c.key, c.value), Target::Command) << c.key;
        EXPECT_EQ(document.project, expected) << c.key << " = " << c.value.value_or("<absent>");
    }
}

// A view option must leave three places in the document alone: the project fields, the revision
// and the saved options. The route only reports the target; the fixture stores nothing for it.
TEST_F(ProjectOptionRouteTest, ViewOptionNamesSetNoCommand)
{
    for (const char* key : {"continuousSim", "uiSection_Model", "showRepoTraces"}) {
        const auto before = document.project;
        // Taken before the send, because a revision that moved would make a mere change of view
        // count as a change to the project.
        const auto revision = mox::session::stateOf(session).projectRevision;
        EXPECT_EQ(send(key, "1"), Target::ViewOption) << key;
        EXPECT_EQ(document.project, before) << key;
        EXPECT_EQ(mox::session::stateOf(session).projectRevision, revision) << key;
        EXPECT_FALSE(document.options.has(key)) << key;
    }
}

TEST_F(ProjectOptionRouteTest, NormalisationKeysYieldToTheDocumentsOwnValue)
{
    // While the fit setup has no value of its own, both keys behave like any other option and end
    // up as text in the document's options.
    for (const char* key : {"fitNormalizeType", "forceHomogenousNormalization"}) {
        // Not set by the project: an ordinary option.
        EXPECT_EQ(send(key, "4"), Target::Command) << key;
        EXPECT_STREQ(document.options.getS(key, ""), "4") << key;
        // Cleared so that the checks for absence at the end of the test show what the ignored
        // sends did and do not find the value from this loop.
        document.options.del(key);
    }
    // From here the document holds its own values, and the same two keys now give Ignored. The
    // values sent below, 5 and 0, differ from the 2 and 1 set here, so an overwrite would be seen.
    document.fitSetup.fitNormalizeType = 2;
    document.fitSetup.forceHomogenousNormalization = 1;
    EXPECT_EQ(send("fitNormalizeType", "5"), Target::Ignored);
    EXPECT_EQ(send("forceHomogenousNormalization", "0"), Target::Ignored);
    EXPECT_EQ(document.fitSetup.fitNormalizeType, 2);
    EXPECT_EQ(document.fitSetup.forceHomogenousNormalization, 1);
    // Being ignored also means leaving no option behind, which would otherwise put a second,
    // conflicting value beside the one in the fit setup.
    EXPECT_FALSE(document.options.has("fitNormalizeType"));
    EXPECT_FALSE(document.options.has("forceHomogenousNormalization"));
}

TEST_F(ProjectOptionRouteTest, OtherKeysAreSavedWithTheProjectAndWithoutValueRemoved)
{
    // Holds a semicolon, double quotes and a backslash, characters that a text format may treat as
    // its own, so the round trip through the file fails if they are not escaped and restored.
    const std::string label = "Time (s); \"fast\" \\ phase";
    EXPECT_EQ(send("exportSimEPSLabel", label), Target::Command);
    EXPECT_EQ(send("scratchKey", "1"), Target::Command);
    // An absent value removes the key, where an empty text would be a value. The key is set just
    // before, so there is something to remove.
    EXPECT_EQ(send("scratchKey", std::nullopt), Target::Command);
    EXPECT_FALSE(document.options.has("scratchKey"));

    // The process id keeps test processes that run at the same time from writing to each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("pellan_project_option_" + std::to_string(::getpid()) + ".mec");
    // The file is written from the session's view options and settings as well as the document.
    // This stops the test on failure, as the read below needs the file.
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(path.string(), document, mox::session::stateOf(session).viewOptions,
                                                       mox::session::stateOf(session).settings));
    xcore::document::MecReadResult read = mox::readProject(path.string());
    // Removed before the result is checked, so a failed read does not leave the file behind. The
    // checks below work on the document already in memory.
    std::filesystem::remove(path);
    ASSERT_TRUE(read.document.has_value());
    // The fallback "<absent>" tells a key that was lost from one that came back with an empty
    // value.
    EXPECT_STREQ(read.document->options.getS("exportSimEPSLabel", "<absent>"), label.c_str());
    EXPECT_FALSE(read.document->options.has("scratchKey"));
}

}  // namespace
