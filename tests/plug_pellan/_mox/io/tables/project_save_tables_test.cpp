/*
 * Saves projects and checks the tables that end up in the file. One test cuts the
 * program-variables section out of the raw bytes with varsSectionOf and compares it with the
 * packed table, then with a save that was given the packed bytes directly. The other follows user
 * bounds from a document into their packed table, and separately through a saved file into a fresh
 * document.
 */
#include "plug_pellan/_mox/io/tables/project_save_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "oxulib/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using xcore::document::ProjectDocument;

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program-variables section of a saved file: its flag and, when set,
// its block (after the header, the options block).
struct VarsSection {
    // Stays -1 unless the whole section could be read, which keeps a bad file apart from the flags
    // 0 and 1 the tests expect.
    std::int32_t flag = -1;
    std::vector<std::uint8_t> block;
};

// A file too short for what it claims gives flag -1.
VarsSection varsSectionOf(const std::string& file) {
    VarsSection out;
    auto int32At = [&](std::size_t at, std::int32_t& v) {
        // The bounds check comes before the copy, and memcpy is used because the offset need not
        // be aligned for an int32.
        if (at + 4 > file.size()) return false;
        std::memcpy(&v, file.data() + at, 4);
        return true;
    };
    std::int32_t optionsSize = 0;
    // A negative size must be refused here, since the cast to size_t below would turn it into a
    // huge offset.
    if (!int32At(56, optionsSize) || optionsSize < 0) return out;
    // The options size sits at 56 and its block starts at 60. With a size of 100, the flag is at
    // 160, the block's size at 164 and the block itself at 168.
    const std::size_t at = 60 + static_cast<std::size_t>(optionsSize);
    std::int32_t flag = -1;
    if (!int32At(at, flag)) return out;
    std::int32_t size = 0;
    // Only flag 1 is followed by a size and a block, so for other flags nothing more is read. The
    // order matters: size is tested for its sign before it is cast.
    if (flag == 1 && (!int32At(at + 4, size) || size < 0 || at + 8 + static_cast<std::size_t>(size) > file.size()))
        return out;
    out.flag = flag;
    if (flag == 1) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(file.data() + at + 8);
        out.block.assign(b, b + size);
    }
    return out;
}

TEST(SaveWithTables, ProgramVariablesGoIntoTheFileAsTheTablesPackedForm) {
    ZHashTable vars(64);
    vars.putI("someVar", 3);
    vars.putD("scale", 2.5);
    vars.putS("name", "run 1");

    const ScratchDir scratch;
    const fs::path dir = scratch.path();
    ProjectDocument live;
    xcore::ViewOptions view;
    xcore::Settings settings;
    const fs::path with = dir / "with.mec";
    ASSERT_TRUE(mox::saveProjectDocument(with.string(), live, view, settings, &vars));
    const VarsSection section = varsSectionOf(contents(with));
    ASSERT_EQ(section.flag, 1);
    EXPECT_EQ(section.block, mox::packedTable(vars));

    ZHashTable read(64);
    // The return value must equal the block's size, so unpacking has to use the block to its last
    // byte.
    ASSERT_EQ(zHashTableUnpack(section.block.data(), section.block.size(), read),
              static_cast<int>(section.block.size()));
    EXPECT_EQ(read.getI("someVar"), 3);
    EXPECT_EQ(read.getD("scale"), 2.5);
    EXPECT_STREQ(read.getS("name"), "run 1");

    // The table form is the byte form with the table packed.
    const fs::path viaBytes = dir / "bytes.mec";
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(viaBytes.string(), live, view, settings,
                                                       mox::packedTable(vars)));
    // Whole files are compared, so this also needs two saves of the same document to give
    // identical bytes.
    EXPECT_EQ(contents(viaBytes), contents(with));

    const fs::path without = dir / "without.mec";
    ASSERT_TRUE(mox::saveProjectDocument(without.string(), live, view, settings));
    EXPECT_EQ(varsSectionOf(contents(without)).flag, 0);
}

TEST(SaveWithTables, UserBoundsWrittenFromTheShellsTableLoadBack) {
    ProjectDocument doc;
    doc.fitSetup.userBoundsEnabled = true;
    doc.fitSetup.userBounds["k1"] = {0.5, 4.0};
    // This name contains a dash itself, so a loader that split "K-2-MAX" at the first dash would
    // lose the parameter.
    doc.fitSetup.userBounds["K-2"] = {-1.0, 1e6};
    xcore::ViewOptions view;
    xcore::Settings settings;

    xcore::document::MecWriteOptions options;
    mox::captureDocumentForSave(doc, view, settings, nullptr, options);
    EXPECT_TRUE(options.zvarsTable.empty());
    ZHashTable bounds(64);
    ASSERT_GT(zHashTableUnpack(options.userBoundsTable.data(), options.userBoundsTable.size(), bounds), 0);
    // One "enabled" entry plus a MIN and a MAX for each of the two parameters: 1 + 2 * 2 = 5.
    EXPECT_EQ(bounds.numRecords, 5);
    EXPECT_EQ(bounds.getType("enabled"), zhS32);
    EXPECT_EQ(bounds.getI("enabled"), 1);
    EXPECT_EQ(bounds.getD("K-2-MAX"), 1e6);
    EXPECT_EQ(bounds.getD("k1-MIN"), 0.5);

    const ScratchDir scratch;
    const fs::path p = fs::path(scratch.path()) / "bounds.mec";
    ASSERT_TRUE(mox::saveProjectDocument(p.string(), doc, view, settings));
    // Loading into a new document means the bounds checked below can only have come from the file.
    ProjectDocument live;
    xcore::Settings loadedSettings;
    ASSERT_TRUE(mox::loadProject(p.string(), live, view, loadedSettings).ok);
    EXPECT_TRUE(live.fitSetup.userBoundsEnabled);
    ASSERT_EQ(live.fitSetup.userBounds.size(), 2u);
    EXPECT_EQ(live.fitSetup.userBounds.at("K-2").min, -1.0);
    EXPECT_EQ(live.fitSetup.userBounds.at("k1").max, 4.0);
}

}  // namespace
