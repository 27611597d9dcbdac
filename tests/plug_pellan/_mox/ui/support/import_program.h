#pragma once
// Measured data through the program: files imported by the test script (the chooser
// answered with "@answer"), and saved projects listed by `pellan-project data`.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace moxtest {

class ImportProgramTest : public ExperimentsProgramTest {
protected:
    // What `pellan-project <command>` prints for a project file ("data", "info").
    std::string projectTool(const std::string& command, const std::filesystem::path& project) const
    {
        const std::filesystem::path out = dir_ / "listing.txt";
        const std::string line = std::string("\"") + PELLAN_PROJECT_TOOL + "\" " + command + " \"" +
                                 project.string() + "\" > \"" + out.string() + "\" 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << testsupport::readFile(out);
        return testsupport::readFile(out);
    }

    // `pellan-project data` of a project file.
    std::string dataListing(const std::filesystem::path& project) const { return projectTool("data", project); }

    // The script lines that import a file of this kind through the chooser and finish it.
    static std::string importLines(const std::filesystem::path& file, int kind, bool finish = true)
    {
        std::string lines = "@answer " + file.string() + "\ntype=Mox_BeginImportData2 importDataType=" +
                            std::to_string(kind) + "\n@idle\n";
        if (finish) lines += "type=Mox_FinishImportData2\n@idle\n";
        return lines;
    }

    std::filesystem::path project() { return save("a.mec", {1.0}); }

    std::string savedListing() const { return dataListing(dir_ / "saved.mec"); }
};

inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace moxtest
