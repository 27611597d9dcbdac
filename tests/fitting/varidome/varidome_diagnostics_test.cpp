/*
 * Checks how the diagnostic switches are parsed, where the parity log goes, how its numbers are
 * printed, and how the file is opened and written. The file test works in a temporary directory of
 * its own and removes it at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fitting/varidome/varidome_diagnostics.h"

namespace fitting {
namespace {

TEST(VaridomeDiagnostics, Switches)
{
    // Case does not matter for the words here, but the off values must match whole: "00" is not
    // "0" and so gives mode 1.
    const std::pair<const char*, int> modes[] = {
        {nullptr, 0}, {"", 0}, {"0", 0}, {"FALSE", 0}, {"Off", 0}, {"false", 0}, {"legacy", 3}, {"LEGACY", 3},
        {"Modern", 2}, {"yes", 1}, {"1", 1}, {"00", 1}, {"x", 1},
    };
    for (const auto& [value, mode] : modes) EXPECT_EQ(parsePerfMode(value), mode) << (value ? value : "(unset)");

    // Unlike parsePerfMode, this switch heeds case: "true" turns it on, "TRUE" does not.
    const std::pair<const char*, bool> parity[] = {
        {"1", true}, {"10", true}, {"true", true}, {"on", true}, {"TRUE", false},
        {"On", false}, {"yes", false}, {"", false}, {nullptr, false}, {"0", false},
    };
    for (const auto& [value, on] : parity) EXPECT_EQ(parity::parseSwitch(value), on) << (value ? value : "(unset)");

    // An explicit path wins over the directory; an empty one counts as unset.
    EXPECT_EQ(parity::filePath("", nullptr), "/tmp/mox_varidome_parity.log");
    EXPECT_EQ(parity::filePath(nullptr, "/scratch"), "/scratch/mox_varidome_parity.log");
    EXPECT_EQ(parity::filePath("/a/b.log", "/scratch"), "/a/b.log");

    EXPECT_EQ(formatParityDouble(0.1), "0.10000000000000001");
    EXPECT_EQ(formatParityDouble(1.0), "1");
    // Seventeen significant digits are enough for a double to read back unchanged.
    EXPECT_EQ(std::stod(formatParityDouble(1.0 / 3.0)), 1.0 / 3.0);
}

TEST(VaridomeDiagnostics, ParityFileRefusesPlantedLinks)
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char dirTemplate[] = "/tmp/vdparityXXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    ASSERT_NE(dir, nullptr);
    const std::string target = std::string(dir) + "/target";
    const std::string link = std::string(dir) + "/mox_varidome_parity.log";
    {
        std::ofstream out(target);
        out << "keep";
    }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(parity::openFile(link), nullptr);
    std::ifstream in(target);
    std::string content;
    in >> content;
    // The old content proves that the refused open did not empty the link's target.
    EXPECT_EQ(content, "keep");

    // A new file is readable by its owner only; an existing one is emptied.
    const std::string fresh = std::string(dir) + "/fresh.log";
    std::FILE* created = parity::openFile(fresh);
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(fresh.c_str());

    std::FILE* file = parity::openFile(target);
    ASSERT_NE(file, nullptr);
    const auto write = parity::lineWriter(file);
    write("B1", "BOUNDARY_TRIAL", {{"param", "k+1"}, {"chi2", "2"}});
    std::fclose(file);
    std::ifstream again(target);
    std::string line;
    std::getline(again, line);
    EXPECT_EQ(line, "B1 BOUNDARY_TRIAL param=k+1 chi2=2");
    // Without a file the writer tests as false, so a caller can check it before use.
    EXPECT_FALSE(parity::lineWriter(nullptr));

    // rmdir removes only an empty directory, so the files go first.
    unlink(link.c_str());
    unlink(target.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace fitting
