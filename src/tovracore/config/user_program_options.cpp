#include "tovracore/config/user_program_options.h"

#include <string>
#include <system_error>
#include <filesystem>

#include "fitting/varidome/varidome_results.h"
#include "oxulib/files/user_folder.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/program_options.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/config_io.h"
#include "tovracore/logging/trace_log.h"

int displayOptimizeVerified = 1;
int varidomePairCount = 0;
int varidomeViewIndex = 0;

namespace {

constexpr const char* kParkedKey = "Mox_lastMecLoadedRemoved";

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

}  // namespace

int loadUserProgramOptions()
{
    const std::string rule(61, '=');
    trace("%s\n", rule.c_str());
    trace("loadUserProgramOptions()\n");
    AppConfig& config = AppConfig::instance();
    const std::string path = optionsFileToLoad();
    if (ConfigIO::loadConfig(path, config)) trace("Loaded config from: %s\n", path.c_str());
    const std::string& saved = config.mox.savedWithVersion;
    const std::string current = mox::getVersionString();
    trace("Config was saved with version: %s\n", saved.empty() ? "(none)" : saved.c_str());
    trace("Current version: %s\n", current.c_str());
    if ((saved.empty() || saved != current) && !AppArgs::instance().testMode)
        trace("(New Version!) Loading shipped defaults for new settings...\n");
    trace("%s\n", rule.c_str());
    return 0;
}

bool saveUserProgramOptions()
{
    AppConfig& config = AppConfig::instance();
    // An optimisation switched on in this run and never confirmed does not survive it.
    if (displayOptimizeVerified == 0) config.displayOptimize = false;
    config.mox.savedWithVersion = mox::getVersionString();
    return ConfigIO::saveConfig(getUserConfigFilespec("moxrecent.json"), config);
}

void updateDefaultPaths(const std::string& path, const std::string& key, const std::string& extension, int save)
{
    if (!fileExists(path)) return;
    MoxConfig& mox = AppConfig::instance().mox;
    std::string pattern = mox::folderPattern(path, extension);
    if (std::string* field = mox.folderField(key))
        *field = std::move(pattern);
    else
        mox.putS(key, std::move(pattern));
    if (save != 0) saveUserProgramOptions();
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
