/*
 * Fills one process-wide record from the argument vector. parseFrom resets the record before
 * reading, so anchorPathsTo has to come after it; that second step rewrites the relative paths in
 * place, and later changes of the working folder no longer shift them.
 */
#include "tovracore/config/app_args.h"

#include <cctype>
#include <filesystem>
#include <string_view>

namespace {

// A bare argument naming a project: no leading "-", no "=", ending in ".mec" in any case.
bool isBareProject(std::string_view arg)
{
    // The length test comes first because the substr below would throw on a start beyond the end.
    // ".mec" alone, four characters, passes.
    if (arg.size() < 4 || arg.front() == '-' || arg.find('=') != std::string_view::npos) return false;
    const std::string_view tail = arg.substr(arg.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'm' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'e' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'c';
}

}  // namespace

AppArgs& AppArgs::instance()
{
    static AppArgs args;
    return args;
}

void AppArgs::parseFrom(int argc, const char* const* argv)
{
    *this = AppArgs{};
    std::string bareProject;
    bool haveBare = false;
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i]) continue;
        const std::string_view arg = argv[i];
        // Kept aside until the loop ends, so "-f=" wins wherever it stands. Of "a.mec b.mec" the
        // first is used.
        if (!haveBare && isBareProject(arg)) {
            bareProject = arg;
            haveBare = true;
        }
        if (arg == "-t") {
            testMode = true;
            continue;
        }
        // Splits at the first "=", so "-f=a=b.mec" gives the name "-f" and the value "a=b.mec".
        const std::size_t eq = arg.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = arg.substr(0, eq);
        const std::string_view value = arg.substr(eq + 1);
        if (name == "startupPlugin") startupPlugin = value;
        else if (name == "-zo") zipOutputFolder = value;
        else if (name == "-f") inputFile = value;
        else if (name == "-c") testConfiguration = value;
        else if (name == "-o") outputFolder = value;
    }
    // An "-f=" without a value leaves inputFile empty, so the bare project still counts.
    if (inputFile.empty() && haveBare) inputFile = bareProject;
}

void AppArgs::anchorPathsTo(const std::string& folder)
{
    if (folder.empty()) return;
    for (std::string* path : {&inputFile, &outputFolder, &zipOutputFolder}) {
        // An unset path must stay empty; joined, it would turn into the folder itself. With folder
        // "/home/u", "../x.mec" becomes "/home/x.mec" by text alone, without looking at the disk.
        if (path->empty() || path->front() == '/') continue;
        *path = (std::filesystem::path(folder) / *path).lexically_normal().string();
    }
}
