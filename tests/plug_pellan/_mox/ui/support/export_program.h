#pragma once
// Exports through the program, as a new user makes them: a project of A = B
// observing A and B on a microsecond scale, measured data imported from two
// files (one per observable) and assigned to the observables, then exported.
// The files hold every digit a double has and times of 1e-7 s, so any
// rounding on the way out shows. The program runs with a PATH of its own:
// an empty folder, or one holding only a python3 stand-in that succeeds.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace moxtest {

// A = B from A = 1, B = 0: B(t) = kf / (kf + kr) (1 - exp(-(kf + kr) t)).
inline constexpr double kExportForward = 2e6;
inline constexpr double kExportReverse = 1e6;
inline constexpr double kExportDuration = 4e-6;
inline constexpr int kExportPoints = 41;

inline double closedFormB(double t)
{
    const double sum = kExportForward + kExportReverse;
    return kExportForward / sum * (1.0 - std::exp(-sum * t));
}

inline double closedFormA(double t) { return 1.0 - closedFormB(t); }

// The cells of a tab-separated table, line by line; a line's closing tab
// adds no cell.
inline std::vector<std::vector<std::string>> tableCells(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, '\t');) cells.push_back(cell);
        lines.push_back(cells);
    }
    return lines;
}

// The whole cell read as a number; NaN with a failure when it is not one.
inline double numberCell(const std::string& cell)
{
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    if (cell.empty() || *end != '\0') {
        ADD_FAILURE() << "not a number cell: '" << cell << "'";
        return std::nan("");
    }
    return value;
}

// The lines of a report that follow the block's title up to the first empty line.
inline std::vector<std::string> reportBlock(const std::string& text, const std::string& title)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && line != title) {
    }
    while (std::getline(in, line) && !line.empty()) out.push_back(line);
    return out;
}

// The texts of the boxes of that title in a trace log, in the order they
// opened, with line feeds as "\n".
inline std::vector<std::string> boxTexts(const std::string& trace, const std::string& title)
{
    std::vector<std::string> out;
    const std::string head = "MessageBox title='" + title + "' text='";
    for (std::size_t at = trace.find(head); at != std::string::npos; at = trace.find(head, at + 1)) {
        const std::size_t start = at + head.size();
        std::string text = trace.substr(start, trace.find('\n', start) - start);
        if (!text.empty() && text.back() == '\'') text.pop_back();
        out.push_back(text);
    }
    return out;
}

// A value of this process's environment for a scope (removed for nullopt);
// the program started inside inherits it.
using ScopedEnvironment = fakepython::ScopedEnv;

// One imported file: its times, values and sigmas (when it has them) as the
// texts written.
struct MeasuredColumn {
    std::vector<std::string> times;
    std::vector<std::string> values;
    std::vector<std::string> sigmas;
};

class ExportProgramTest : public ImportProgramTest {
protected:
    // Experiment "Titration 1a" (the info line drops its last letter), its
    // first mixing step as domain, residuals plotted; rates at the closed
    // form's, initial concentrations not fitted. A second experiment, without
    // name, domain or data, stays as made. Reactions after A = B start with
    // their species at 0 and their rates at kExportForward.
    std::filesystem::path exportProject(const std::string& reactions = "A = B")
    {
        return save("export model.mec", {kExportDuration}, [reactions](Document& d) {
            d.model = kinetics::simtest::makeModel(reactions, {{kExportDuration}, {kExportDuration}}, {"A", "B"});
            d.model.repository = &d.repository;
            for (int r = 2; r < static_cast<int>(d.model.reactions.size()); ++r)
                kinetics::simtest::setRate(d.model, r, kExportForward);
            kinetics::simtest::setRate(d.model, 0, kExportForward);
            kinetics::simtest::setRate(d.model, 1, kExportReverse);
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
            kinetics::simtest::setInitial(d.model, 1, 0, {{"A", 1.0}});
            kinetics::Experiment& e = d.model.experiments[0];
            for (kinetics::ParameterInfo& p : e.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            e.metadata.name = "Titration 1a";
            e.metadata.plotResiduals = true;
            e.metadata.integratorErrorTolerance = 1e-12;
            e.mixstepDomain = 0;
            d.project.experimentSelected = 0;
        });
    }

    // The closed form with a deterministic scatter below 1e-3, written with
    // 17 significant digits; A carries a sigma per point, B none.
    void writeMeasuredFiles()
    {
        measuredA_ = {};
        measuredB_ = {};
        std::string a = "time\tA\tsigma\n", b = "time\tB\n";
        char text[64];
        for (int i = 0; i < kExportPoints; ++i) {
            const double t = i * 9.87654321012345e-8;
            const double scatter = ((i * 37) % 11 - 5) * 1.234567890123e-4;
            std::snprintf(text, sizeof text, "%.17g", t);
            const std::string time = text;
            std::snprintf(text, sizeof text, "%.17g", closedFormA(t) + scatter);
            measuredA_.times.push_back(time);
            measuredA_.values.push_back(text);
            const std::string sigma = "0.00" + std::to_string(1 + i % 4);
            measuredA_.sigmas.push_back(sigma);
            a += time + "\t" + text + "\t" + sigma + "\n";
            std::snprintf(text, sizeof text, "%.17g", closedFormB(t) - 0.5 * scatter);
            measuredB_.times.push_back(time);
            measuredB_.values.push_back(text);
            b += time + "\t" + text + "\n";
        }
        testsupport::writeFile(dataFileA(), a);
        testsupport::writeFile(dataFileB(), b);
    }

    std::filesystem::path dataFileA() const { return dir_ / "measured" / "A trace.txt"; }
    std::filesystem::path dataFileB() const { return dir_ / "measured" / "B trace.txt"; }

    // Writes the files, imports each and assigns it to its observable.
    std::string importAndAssignLines()
    {
        writeMeasuredFiles();
        return importLines(dataFileA(), 0) +
               "type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=0\n@idle\n" +
               importLines(dataFileB(), 0) +
               "type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=1\n@idle\n";
    }

    // Runs the import and the lines on the fixture project, saves it and
    // returns the saved document; the run must end without sanitizer reports.
    Document runExport(const std::string& lines)
    {
        Dump dump;
        testsupport::Result result;
        Document saved = runDumpAndSave(exportProject(), importAndAssignLines() + lines, dump, &result);
        EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        return saved;
    }

    // A folder for the program's PATH, empty. With `withPython` the program
    // finds a Python home whose python3 does nothing and succeeds; without it
    // no interpreter at all (the search beyond that home is off in these tests).
    std::string programPath(bool withPython)
    {
        const std::filesystem::path bin = dir_ / "bin-none";
        std::filesystem::create_directories(bin);
        if (withPython) {
            const std::filesystem::path home = dir_ / "python-home";
            std::filesystem::create_directories(home / "lib" / "python3.11");
            const std::filesystem::path python = home / "bin" / "python3";
            testsupport::writeFile(python, "#!/bin/sh\nexit 0\n");
            std::filesystem::permissions(python, std::filesystem::perms::owner_all);
            ::setenv("PELLAN_PYTHON_HOME", home.c_str(), 1);
        } else {
            ::unsetenv("PELLAN_PYTHON_HOME");
        }
        return bin.string();
    }

    // When the system's python3 has matplotlib: a Python home whose
    // interpreter is that one, so the real scripts run; false otherwise.
    bool useSystemPython()
    {
        if (std::system("/usr/bin/python3 -c 'import matplotlib, numpy' >/dev/null 2>&1") != 0) return false;
        const std::filesystem::path home = dir_ / "system-python";
        std::filesystem::create_directories(home / "lib" / "python3.11");
        std::filesystem::create_directories(home / "bin");
        std::filesystem::create_symlink("/usr/bin/python3", home / "bin" / "python3");
        ::setenv("PELLAN_PYTHON_HOME", home.c_str(), 1);
        return true;
    }

    static std::string quoted(const std::filesystem::path& path) { return zMsgQuoteValue(path.string()); }

    MeasuredColumn measuredA_;
    MeasuredColumn measuredB_;
    // Put back when the test ends.
    ScopedEnvironment pythonSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    ScopedEnvironment pythonHome_{"PELLAN_PYTHON_HOME", std::nullopt};
};

}  // namespace moxtest
