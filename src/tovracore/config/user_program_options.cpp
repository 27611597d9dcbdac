#include "tovracore/config/user_program_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "fitting/varidome/varidome_results.h"
#include "oxulib/files/user_folder.h"
#include "primitives/program_identity.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/config_io.h"
#include "tovracore/config/startup_file.h"
#include "trace_log/trace_log.h"
#include "trace_log/trace_log_file.h"

int displayOptimizeVerified = 1;
int varidomePairCount = 0;
int varidomeViewIndex = 0;

namespace {

constexpr const char* kParkedKey = "Mox_lastMecLoadedRemoved";

// Set by loadUserProgramOptions when it reset the options from an unreadable file.
std::string optionsResetNote;
// Set by loadUserProgramOptions when it set aside a plug-in folder of the file.
std::string pluginFolderNote;

constexpr std::string_view kPluginPathKey = "pluginPath_";

// A plug-in's folder holds its layout script "_<name>.zui", a file the start
// can read; the folder is relative to the working folder, the tree's root at start-up.
bool holdsPlugin(const std::string& folder, const std::string& name)
{
    return !folder.empty() &&
           readStartupFile((std::filesystem::path(folder) / ("_" + name + ".zui")).string()).bytes.has_value();
}

// A plug-in folder from the options file that does not hold the plug-in would
// start a blank window, and the next save would keep it for every later run:
// the installation's folder stands instead, and the user is told.
std::string keepInstalledPluginFolders(AppConfig& config, const AppConfig& startup)
{
    std::string note;
    for (auto it = config.extensions.begin(); it != config.extensions.end();) {
        const std::string& key = it->first;
        if (key.rfind(kPluginPathKey, 0) != 0) {
            ++it;
            continue;
        }
        const std::string name = key.substr(kPluginPathKey.size());
        const std::optional<std::string> installed = startup.getPluginPath(name);
        const std::optional<std::string> named = config.getPluginPath(name);
        if (named && (named == installed || holdsPlugin(*named, name))) {
            ++it;
            continue;
        }
        const std::string shown = named ? *named : std::string("(not a folder name)");
        trace("Plug-in folder %s of the program options does not hold the plug-in %s\n", shown.c_str(), name.c_str());
        if (!note.empty()) note += " ";
        note += "The program options name " + shown + " as the folder of the plug-in " + name +
                ", but it does not hold the plug-in";
        if (const auto kept = startup.extensions.find(key); kept != startup.extensions.end()) {
            it->second = kept->second;
            note += (installed ? ", so the installation's folder " + *installed + " is used." : std::string("."));
            ++it;
        } else {
            note += ", so it is not used.";
            it = config.extensions.erase(it);
        }
    }
    return note;
}

bool fileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// The per-user file to read: the JSON file, else the older one, else the
// older name in the working folder.
std::string optionsFileToLoad()
{
    const std::string json = getUserConfigFilespec("moxrecent.json");
    if (fileExists(json)) return json;
    const std::string opt = getUserConfigFilespec("moxrecent.opt");
    if (fileExists(opt)) return opt;
    return "moxrecent.opt";
}

// An options file that cannot be read is moved aside, so that the next save
// does not destroy what a user may still want from it; the older file is
// never changed, and once the options are saved it is read no more.
std::string unreadableOptionsNote(const std::string& path, const std::string& reason, bool setAside)
{
    const std::string note = "The program options file " + path + " could not be read" +
                             (reason.empty() ? std::string() : " (" + reason + ")") +
                             ", so the program options were reset to their defaults.";
    return note + " " + (setAside ? setAsideUnreadableFile(path) : std::string("It was left as it is."));
}

// Why files cannot be written into `folder`, empty when they can.
std::string folderProblem(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace

int loadUserProgramOptions()
{
    const std::string rule(61, '=');
    trace("%s\n", rule.c_str());
    trace("loadUserProgramOptions()\n");
    AppConfig& config = AppConfig::instance();
    const std::string path = optionsFileToLoad();
    const bool jsonFile = path == getUserConfigFilespec("moxrecent.json");
    const AppConfig startup = config;
    ConfigIO::LoadedAs loadedAs = ConfigIO::LoadedAs::Nothing;
    optionsResetNote.clear();
    std::string unreadable;
    if (ConfigIO::loadConfig(path, config, &loadedAs, &unreadable)) trace("Loaded config from: %s\n", path.c_str());
    if (jsonFile && loadedAs != ConfigIO::LoadedAs::Json) {
        // Damaged bytes read as key = value lines would become option values.
        config = startup;
        optionsResetNote = unreadableOptionsNote(path, unreadable, true);
    } else if (!unreadable.empty()) {
        config = startup;
        optionsResetNote = unreadableOptionsNote(path, unreadable, false);
    }
    pluginFolderNote = keepInstalledPluginFolders(config, startup);
    const std::string& saved = config.mox.savedWithVersion;
    const std::string current = std::string(xcore::kProgramVersion);
    trace("Config was saved with version: %s\n", saved.empty() ? "(none)" : saved.c_str());
    trace("Current version: %s\n", current.c_str());
    if ((saved.empty() || saved != current) && !AppArgs::instance().testMode)
        trace("(New Version!) Loading shipped defaults for new settings...\n");
    trace("%s\n", rule.c_str());
    return 0;
}

std::string programOptionsStartupNotice()
{
    std::string notice = optionsResetNote;
    auto add = [&notice](const std::string& sentence) {
        if (!notice.empty()) notice += "\n\n";
        notice += sentence;
    };
    if (!pluginFolderNote.empty()) add(pluginFolderNote);
    if (const std::string files = takeStartupFileNotices(); !files.empty()) add(files);
    // Asking for the folders creates them where they are missing.
    const std::string configFolder = getUserConfigFilespec("");
    if (const std::string problem = folderProblem(configFolder); !problem.empty())
        add("The program options cannot be saved in " + configFolder + ": " + problem + ".");
    const std::string stateFolder = getUserLocalFilespec("");
    if (const std::string problem = folderProblem(stateFolder); !problem.empty())
        add("The trace log and the window places cannot be written in " + stateFolder + ": " + problem + ".");
    else if (const std::string logProblem = traceLogFileProblem(); !logProblem.empty())
        add("The trace log cannot be written: " + logProblem + ".");
    if (!notice.empty()) trace("%s\n", notice.c_str());
    return notice;
}

bool saveUserProgramOptions()
{
    AppConfig& config = AppConfig::instance();
    // An optimisation switched on in this run and never confirmed does not survive it.
    if (displayOptimizeVerified == 0) config.displayOptimize = false;
    config.mox.savedWithVersion = std::string(xcore::kProgramVersion);
    return ConfigIO::saveConfig(getUserConfigFilespec("moxrecent.json"), config);
}

void updateDefaultPaths(const std::string& path, const std::string& key, const std::string& extension, int save)
{
    if (!fileExists(path)) return;
    MoxConfig& mox = AppConfig::instance().mox;
    std::string pattern = xcore::folderPattern(path, extension);
    if (std::string* field = mox.folderField(key))
        *field = std::move(pattern);
    else
        mox.putS(key, std::move(pattern));
    if (save != 0) saveUserProgramOptions();
}

void rememberExportFolder(const std::string& path, const std::string& key, const std::string& extension)
{
    if (!fileExists(path)) return;
    updateDefaultPaths(path, key, extension, 0);
    // Every export's chooser starts where the last export went; each key keeps its own file pattern.
    MoxConfig& mox = AppConfig::instance().mox;
    const std::filesystem::path folder = std::filesystem::path(xcore::folderPattern(path, extension)).parent_path();
    const std::pair<const char*, const char*> exportKeys[] = {
        {"Mox_outputDataPath", "*.txt"}, {"Mox_outputFitPath", "*.fit"}, {"Mox_outputSimPath", "*.txt"}};
    for (const auto& [other, pattern] : exportKeys) {
        std::string* field = mox.folderField(other);
        if (!field || other == key) continue;
        const std::string own = field->empty() ? pattern : std::filesystem::path(*field).filename().string();
        *field = (folder / own).string();
    }
    saveUserProgramOptions();
}

void removeLastMecLoadedOption()
{
    MoxConfig& mox = AppConfig::instance().mox;
    if (!mox.lastMecLoaded.empty()) {
        mox.putS(kParkedKey, mox.lastMecLoaded);
        mox.lastMecLoaded.clear();
    }
    saveUserProgramOptions();
}

void restoreLastMecLoadedOption()
{
    MoxConfig& mox = AppConfig::instance().mox;
    if (auto parked = mox.getExtension<std::string>(kParkedKey)) mox.lastMecLoaded = std::move(*parked);
    mox.extensions.erase(std::string(kParkedKey));
    saveUserProgramOptions();
}

void syncVaridomeDataFromVaridomeResults(const fitting::VaridomeResults& results)
{
    if (results.boundaries.empty()) return;
    varidomePairCount = static_cast<int>(results.grids.size());
    varidomeViewIndex = 0;
}
