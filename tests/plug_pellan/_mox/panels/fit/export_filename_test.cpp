// The path a save panel proposes for an export.

#include "plug_pellan/_mox/panels/fit/export_filename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how an export path is put together: the option's text up to its last slash, the project
// name without folder and last extension, the suffix, and an extension that defaults to "txt".
// With everything empty the result is "./export.txt", while an option without a slash adds no
// folder.
TEST(ExportFilename, FolderOfTheOptionProjectNameSuffixAndExtension)
{
    struct Case {
        const char* folder;
        const char* project;
        const char* suffix;
        const char* extension;
        std::string expected;
    };
    const std::string longFolder = "/data/" + std::string(300, 'f') + "/";
    // Kept in a named string because the table stores a bare pointer to its characters.
    const std::string longOption = longFolder + "*.fit";
    const Case cases[] = {
        {"", "", "", "", "./export.txt"},
        {"/home/u/fits/*.fit", "/home/u/projects/run.mec", "-afit", "", "/home/u/fits/run-afit.txt"},
        {"/home/u/out/", "run.v2.mec", "-rfit", "csv", "/home/u/out/run.v2-rfit.csv"},
        {"plainname", "it's; a\\name.mec", "", "fit", "it's; a\\name.fit"},
        // Long folders are kept whole.
        {longOption.c_str(), "p.mec", "-x", "", longFolder + "p-x.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mox::panels::composeExportFilename(c.folder, c.project, c.suffix, c.extension), c.expected);
}

}  // namespace
