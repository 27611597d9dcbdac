#pragma once
// The plug-in's use of the program options file: loading it at start-up,
// saving it, remembering the folder of a chosen file, and parking the project
// opened last while a freshly opened project runs its first simulation (so a
// run that dies there starts the next time with a new project). All on
// AppConfig::instance(); main thread only.

#include <string>

namespace fitting {
struct VaridomeResults;
}

// 1 unless display optimisation was switched on in this run and not yet
// confirmed; a save then stores it off.
extern int displayOptimizeVerified;
// The Varidome display's pair count and the pair shown.
extern int varidomePairCount;
extern int varidomeViewIndex;

// Loads the per-user options file over AppConfig::instance(); answers 0. A
// "moxrecent.json" that cannot be read as JSON (or is no regular file of at
// most kStartupFileLimit bytes) leaves the record as start-up made it and is
// moved aside to "moxrecent.json.bad" where it can be; an unreadable
// "moxrecent.opt" leaves the record so too, and is left as it is. A plug-in folder of the
// file ("pluginPath_<name>") that does not hold the plug-in's layout script
// "_<name>.zui" gives way to the installation's.
int loadUserProgramOptions();
// What start-up tells the user once, after loadUserProgramOptions: that the
// options were reset from an unreadable file, that a plug-in folder was set aside, and that the options or the
// trace log cannot be written (with the system's reason); empty when all is well.
std::string programOptionsStartupNotice();
inline constexpr const char* kProgramOptionsNoticeTitle = "Program Options";
// Writes AppConfig::instance() to the per-user options file; false when the
// file could not be written (traced).
bool saveUserProgramOptions();
// When a file exists at `path`, remembers its folder pattern ("<folder>/*.<ext>")
// under the key and saves when `save` is non-zero; otherwise does nothing.
void updateDefaultPaths(const std::string& path, const std::string& key, const std::string& extension, int save);
// After an export: as updateDefaultPaths, and the folder also becomes that of
// the other export keys (data, fit, simulation), so that every export's chooser
// starts where the last export went; saves.
void rememberExportFolder(const std::string& path, const std::string& key, const std::string& extension);
// Moves `lastMecLoaded` to the extension "Mox_lastMecLoadedRemoved" and saves.
void removeLastMecLoadedOption();
// Moves a parked project back into `lastMecLoaded`, drops the key and saves.
void restoreLastMecLoadedOption();
// After a project load: the pair count of its Varidome results, view index 0.
void syncVaridomeDataFromVaridomeResults(const fitting::VaridomeResults& results);
