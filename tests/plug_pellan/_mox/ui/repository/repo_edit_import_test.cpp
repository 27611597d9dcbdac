// Re-opening repository data in the import: the table written to the per-user folder, the
// import message whose path and source survive quotes and backslashes, 3-D spectra only
// written out (with the project's name when it has one) and announced with the whole path,
// a file that cannot be written never imported, and nothing for rows without a collection.

#include "plug_pellan/_mox/ui/repository/repo_edit_import.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

namespace fs = std::filesystem;

class RepoEditImport : public repotest::RepoOperationsTest {
protected:
    void SetUp() override
    {
        RepoOperationsTest::SetUp();
        // The per-user folder with both characters a quoted message value must escape.
        stateHome = home_ / "it's \"mine\" \\ here";
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    }

    fs::path userFile(const char* name) const { return stateHome / "pellan" / name; }

    std::string boxInit() const
    {
        const int at = find("zuiDialogOpen", {{"title", "Edit Import Data"}});
        return at < 0 ? "<no box>" : queued[static_cast<std::size_t>(at)]->getS("initMsg", "");
    }

    fs::path stateHome;
};

TEST_F(RepoEditImport, APlainCollectionIsWrittenAndImportedAgainWithItsSourceAndWavelength)
{
    kinetics::Trace shorter = named("B", 2);
    const int c = collection({named("A", 3), std::move(shorter)});
    repo().getCollection(c)->stringMetadata["source"] = R"(C:\runs\"7" it's.txt)";
    repo().getCollection(c)->doubleMetadata["wavelength"] = 432.5;
    rebuild();
    select(kDataCollection, c);

    send("type=Mox_EditImportData");
    takeQueue();
    const fs::path file = userFile("tmp_repoedit.txt");
    EXPECT_EQ(repotest::readText(file), "Time\tA\tB\n0\t10\t10\n1\t11\t11\n2\t12\tNaN\n");
    const int at = find("Mox_BeginImportData2", {{"tmpPath", "1"}, {"importDataType", "0"}, {"wavelength", "432.5"}});
    ASSERT_GE(at, 0);
    // The queue read the message back: exactly the path and the source.
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(at)]->getS("filespec", "")), file.string());
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(at)]->getS("reimportSource", "")),
              R"(C:\runs\"7" it's.txt)");
    EXPECT_EQ(find("zuiDialogOpen"), -1);

    // From a trace row the same collection; without source "Unknown", without wavelength 0.
    repo().getCollection(c)->stringMetadata.erase("source");
    repo().getCollection(c)->doubleMetadata.clear();
    mox::session::stateOf(theSession()).viewOptions.showRepoTraces = 1;
    rebuild();
    select(kDataTrace, tracesOf(c)[1]);
    send("type=Mox_EditImportData");
    takeQueue();
    EXPECT_GE(find("Mox_BeginImportData2", {{"reimportSource", "Unknown"}, {"wavelength", "0"}}), 0);
}

TEST_F(RepoEditImport, SpectraAreOnlyWrittenOutUnderTheProjectsNameWhenItHasOne)
{
    const int overWavelength = collection({named("S")}, {{"dimensions", 3}, {"vsWavelength", 1}});
    const int spectral = spectralCollection({});
    rebuild();
    const struct {
        int id;
        const char* project;
        const char* file;
    } cases[] = {
        {overWavelength, "", "tmp_repoedit.txt"},
        {overWavelength, "/projects/run.2.mec", "run.2_spectra.txt"},
        {spectral, "", "tmp_repoedit.txt"},
        {spectral, "/projects/kinetics.mec", "kinetics_spectra.txt"},
    };
    for (const auto& c : cases) {
        documentForInPlaceEdits().model.metadata.stringValues["filename"] = c.project;
        select(kDataCollection, c.id);
        send("type=Mox_EditImportData");
        takeQueue();
        const fs::path file = userFile(c.file);
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_FALSE(repotest::readText(file).empty()) << file;
        EXPECT_EQ(find("Mox_BeginImportData2"), -1);
        // The box shows the whole path, quotes escaped for the box's own message.
        EXPECT_NE(boxInit().find("It has been exported to the file " + std::string(escapeQuotes(file.c_str(), 0)) +
                                 ".\n\nYou can rename"),
                  std::string::npos)
            << boxInit();
        fs::remove(file);
    }
}

TEST_F(RepoEditImport, AFileThatCannotBeWrittenIsNeverImportedAndOtherRowsDoNothing)
{
    const int c = collection({named("A")});
    const int spectral = spectralCollection({});
    rebuild();
    // A folder where the file should be.
    fs::create_directories(userFile("tmp_repoedit.txt"));
    select(kDataCollection, c);
    send("type=Mox_EditImportData");
    takeQueue();
    EXPECT_EQ(find("Mox_BeginImportData2"), -1);
    EXPECT_NE(boxInit().find("could not be written"), std::string::npos) << boxInit();
    EXPECT_GE(find("zuiDialogOpen", {{"dlgParams", "panelColor=zuiMessageDlgHilight"}}), 0);
    fs::remove(userFile("tmp_repoedit.txt"));

    mox::session::stateOf(theSession()).viewOptions.showRepoTraces = 1;
    rebuild();
    select(kDataSpectralMatrix, repo().getSpectralCollection(spectral)->matrixIds[0]);
    send("type=Mox_EditImportData");
    list->setSelectedListItem(nullptr, 0);
    send("type=Mox_EditImportData");
    takeQueue();
    EXPECT_TRUE(queued.empty());
    EXPECT_FALSE(fs::exists(userFile("tmp_repoedit.txt")));
}

}  // namespace
