// Messages of the repository panel with forged or stale values, sent through the program's
// script hook after a real import: list handles that are numbers of no entry, negative,
// text, or of an earlier list build; self-model results that were never made; indices out
// of range. None of them may change the project, assert or crash the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;

using moxtest::ImportProgramTest;

TEST_F(ImportProgramTest, ForgedAndStaleValuesChangeNothing)
{
    const fs::path file = dir_ / "kinetics.txt";
    testsupport::writeFile(file, "time\tA\tB\tC\n0\t1\t2\t3\n0.5\t1.5\t2.5\t3.5\n1\t2\t3\t4\n");
    const fs::path second = dir_ / "second.txt";
    testsupport::writeFile(second, "time\tX\n0\t1\n1\t2\n");
    const fs::path before = dir_ / "before.mec";

    // Build 1 of the list is long gone once the import has rebuilt it: 2^32 + 1 names its first entry.
    const std::vector<std::string> handles{"12345",          "-1",  "-4294967297", "abc", "4294967297",
                                           "18446744073709551615", "0x10", "1e3",  "3 4"};
    std::string forged;
    for (const std::string& h : handles) {
        const std::string v = "'" + h + "'";
        forged += "type=Mox_AssignData experimentIndex=0 observableIndex=0 listitem=" + v + "\n";
        forged += "type=Mox_AssignData experimentIndex=0 observableIndex=0 dataId=" + v + "\n";
        forged += "type=dataItemClick listItem=" + v + " listBuild=" + v + " itemId=" + v + "\n";
        forged += "type=Mox_RepoDataDragAcceptHandler zuiAccept=dataList fromZUI=dataList dragAcceptObject=" + v +
                  "\n";
        forged += "type=Mox_SelfModelComplete result=" + v + " sourceId=" + v + " decompId=" + v + "\n";
        forged += "type=Mox_DeleteRawData confirmed=1 dataId=" + v + "\n";
    }
    forged += "type=dataItemClick listBuild=1 itemId=1\n";
    forged += "type=Mox_RepoDataDragInitHandler fromZUI=dataList\n";
    for (const char* datatype : {"-1", "4", "99"}) forged += std::string("type=Mox_repoFilter datatype=") + datatype + " show=0\n";
    for (const char* ntype : {"-1", "7", "1000"}) forged += std::string("type=Mox_FitNormalizeTypeForTrace ntype=") + ntype + "\n";
    for (int parent = -1; parent < 8; ++parent)
        for (const char* index : {"-1", "99"})
            forged += "type=Mox_SVDVectorToggle parentId=" + std::to_string(parent) + " index=" + index + " val=0\n";
    for (const char* index : {"-1", "99"})
        forged += std::string("type=Mox_AssignData experimentIndex=") + index + " observableIndex=0 dataId=0\n" +
                  "type=Mox_AssignData experimentIndex=0 observableIndex=" + index + " dataId=0\n";
    forged += "type=Mox_AssignSigma\n";
    // A pending import of another file, edited at columns it does not have, then cancelled.
    forged += importLines(second, 0, false);
    for (const char* which : {"-1", "2", "99"}) {
        forged += std::string("type=Mox_ImportNamedEdited which=") + which + " text=Z\n";
        forged += std::string("type=Mox_AvgSigmaEdited which=") + which + " text=0.5\n";
    }
    forged += "type=Mox_CancelImportData2\n@idle\n@frames 3\n";

    moxtest::Dump dump;
    runDumpAndSave(project(),
                   importLines(file, 0) + "type=Mox_Save filespec='" + before.string() + "'\n@idle\n" + forged, dump);
    const std::string listing = savedListing();
    EXPECT_NE(listing.find("collection "), std::string::npos) << listing;
    EXPECT_EQ(listing, dataListing(before));
    EXPECT_EQ(trace().find("ssert"), std::string::npos);
}

}  // namespace
