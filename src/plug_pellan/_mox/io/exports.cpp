#include "plug_pellan/_mox/io/exports.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "xcore/io/safe_write.h"

namespace mox {
namespace {

namespace fs = std::filesystem;

// fmt ignores the global locale, so a decimal point stays a point.
std::string number(double value) { return fmt::format("{:.10g}", value); }

bool writeText(const std::string& path, const std::string& text)
{
    return pellan::io::writeFileSafely(path, text.data(), text.size()).ok;
}

std::string parameterTable(const fitting::FitResults& results)
{
    std::string out = "Name\tValue\tStdError\tFitted\n";
    for (const fitting::FitResults::ParameterResult& p : results.parameters) {
        out += p.name;
        out += '\t';
        out += number(p.value);
        out += '\t';
        out += p.errorAvailable ? number(p.error) : std::string("n/a");
        out += '\t';
        out += p.wasFit ? "1" : "0";
        out += '\n';
    }
    return out;
}

std::string fitReport(const FitExportInput& input, int fitToModel, int repo)
{
    std::string out;
    std::string filename;
    if (input.model) {
        const auto it = input.model->metadata.stringValues.find("filename");
        if (it != input.model->metadata.stringValues.end()) filename = it->second;
    }
    out += fmt::format("Fit results exported from file '{}'.\n", filename);
    out += fitToModel ? "Model fit\n" : (repo ? "Analytic fit of repository data\n" : "Analytic fit\n");
    if (input.withConfiguration && input.autotest && !input.configName.empty())
        out += fmt::format("Config      : {}\n", input.configName);
    if (input.fitRunning) out += "A fit is running; these are the last applied results.\n";
    out += '\n';
    if (!input.fitResults) {
        out += "No fit results.\n";
        return out;
    }
    const fitting::FitResults& r = *input.fitResults;
    out += r.exportStatus();
    out += fmt::format("Chi2: {}\n", number(r.chi2));
    out += fmt::format("Degrees of freedom: {}\n", r.dof);
    out += fmt::format("Sigma: {}\n\n", number(r.sigma));
    out += parameterTable(r);
    return out;
}

std::string simulationTable(const kinetics::Trace& observables, const std::vector<std::string>& names)
{
    std::string out = "time";
    for (std::size_t row = 0; row < observables.rowCount(); ++row) {
        out += '\t';
        out += row < names.size() ? names[row] : fmt::format("observable {}", row + 1);
    }
    out += '\n';
    for (std::size_t column = 0; column < observables.columnCount(); ++column) {
        out += number(observables.getTime(column));
        for (std::size_t row = 0; row < observables.rowCount(); ++row) {
            out += '\t';
            out += number(observables.getData(column, row));
        }
        out += '\n';
    }
    return out;
}

struct PythonSearch {
    std::mutex mutex;
    bool searched = false;
    std::string interpreter;
};

PythonSearch& pythonSearch()
{
    static PythonSearch search;
    return search;
}

bool isExecutableFile(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    constexpr fs::perms anyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (status.permissions() & anyExec) != fs::perms::none;
}

// Relative and empty PATH entries name the working folder, which a user
// does not choose an interpreter from: they are skipped.
std::string findPython3OnPath()
{
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            const fs::path candidate = fs::path(std::string(entry)) / "python3";
            if (isExecutableFile(candidate)) return candidate.string();
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

std::string textAndCfgPath(const std::string& filespec)
{
    if (filespec.empty()) return {};
    const fs::path path(filespec);
    const fs::path folder = path.parent_path() / kTextAndCfgFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return (folder / path.filename()).string();
}

std::string exportFitResults(const FitExportInput& input, int fitToModel, int repo, const std::string& filespec,
                             const std::string& /*plotcfg*/)
{
    if (filespec.empty()) return {};
    const std::string path = !input.autotest && pythonEnsureAvailable() ? textAndCfgPath(filespec) : filespec;
    return writeText(path, fitReport(input, fitToModel, repo)) ? path : std::string();
}

void exportPellanSimulation(const SimulationExportState& state, const kinetics::SimulationState& simulation,
                            int experiment, const std::string& filespec, const std::optional<std::string>& /*plotcfg*/)
{
    if (filespec.empty() || !state.model) return;
    if (experiment < 0 || experiment >= static_cast<int>(simulation.experiments.size()) ||
        experiment >= static_cast<int>(state.model->experiments.size()))
        return;
    const kinetics::Trace& observables = simulation.experiments[static_cast<std::size_t>(experiment)].observables;
    if (observables.columnCount() == 0) return;
    fs::path out(filespec);
    out.replace_extension(".txt");
    writeText(out.string(),
              simulationTable(observables, state.model->experiments[static_cast<std::size_t>(experiment)].observables));
}

bool pythonEnsureAvailable()
{
    PythonSearch& search = pythonSearch();
    std::lock_guard lock(search.mutex);
    if (!search.searched) {
        search.interpreter = findPython3OnPath();
        search.searched = true;
    }
    return !search.interpreter.empty();
}

std::string pythonInterpreterPath()
{
    pythonEnsureAvailable();
    PythonSearch& search = pythonSearch();
    std::lock_guard lock(search.mutex);
    return search.interpreter;
}

void pythonForgetSearch()
{
    PythonSearch& search = pythonSearch();
    std::lock_guard lock(search.mutex);
    search.searched = false;
    search.interpreter.clear();
}

}  // namespace mox
