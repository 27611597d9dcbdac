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

    // The script lines that import a file of this kind through the chooser and finish it; 3D
    // spectra (kind 1) are stored as read, by Enter in the box that shows their axes.
    static std::string importLines(const std::filesystem::path& file, int kind, bool finish = true)
    {
        std::string lines = "@answer " + file.string() + "\ntype=Mox_BeginImportData2 importDataType=" +
                            std::to_string(kind) + "\n@idle\n";
        if (kind == 1) lines += kConfirmSpectraAxes;
        if (finish) lines += "type=Mox_FinishImportData2\n@idle\n";
        return lines;
    }
    static constexpr const char* kConfirmSpectraAxes = "@key enter\n@idle\n";

    // The script lines that open a copy of the analytic fit panel on the imported data and
    // choose the function of that code, as its radio button does: the raw-data copy (`repo` 1)
    // fits the selected collection; for the observable copy the selection is first assigned to
    // the first observable of experiment 0, and the measured data are fitted. `startValues`
    // ticks "Set start values and hold parameters".
    static std::string analyticPanelLines(int repo, int code, bool startValues)
    {
        const std::string prefix = repo ? "rd_" : "";
        std::string lines;
        if (repo) {
            lines += "type=Mox_ShowRawDataFitting set=1\n@idle\n";
        } else {
            lines += "type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=0\n@idle\n"
                     "type=ZUIShow toZUI=moxFitSection\n"
                     "type=ZUISet key=whichObservable val=0 toZUI=observableOptionsPanel\n"
                     "type=ZUIShow toZUI=observableOptionsPanel\n"
                     "type=ZUISet key=selected val=0 toZUI=dt1\n"
                     "type=ZUISet key=selected val=1 toZUI=dt2\n";
        }
        if (startValues) lines += "type=ZUISet key=selected val=1 toZUI=" + prefix + "showAnalyticFitStatus\n@idle\n";
        for (int c = 1; c <= 17; ++c)
            lines += "type=ZUISet key=selected val=" + std::string(c == code ? "1" : "0") + " toZUI=" + prefix +
                     "ft" + std::to_string(c) + "\n";
        return lines + "type=Mox_UpdateAnalyticFit repo=" + std::to_string(repo) + "\n@idle\n";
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

// The id after the word that starts a listing line ("collection 4 traces 3 ...": 4).
inline int idOf(const std::string& line) { return std::stoi(line.substr(line.find(' ') + 1)); }

}  // namespace moxtest
