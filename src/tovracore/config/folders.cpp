/*
 * Finds the data folders at start-up and builds paths from them. findFolders moves to the
 * executable's folder, climbs until a "core/options.cfg" turns up, and sets the two global folder
 * strings, which tovraCorePath relies on afterwards. The search works through the process's
 * working folder: searchOptionsFrom enters the core folder, locateShellData tests relative paths
 * from there, and findFolders finally steps up one level. pluginPath depends instead on the
 * options being loaded, as it looks the folder up in AppConfig.
 */
#include "tovracore/config/folders.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "oxulib/debug/zassert.h"
#include "oxulib/files/user_folder.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace fs = std::filesystem;

std::string tovraCoreFolder;
std::string optionsFolder;

namespace {

constexpr int kMaxSearchSteps = 25;

// The error_code form makes a path that cannot be examined count as absent instead of throwing.
bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool changeFolder(const fs::path& p) {
    std::error_code ec;
    fs::current_path(p, ec);
    return !ec;
}

// Walks from `start` up through its parents looking for "core/options.cfg";
// on success the working folder is that core folder.
bool searchOptionsFrom(const fs::path& start) {
    std::error_code ec;
    // Resolves ".." and links before the climb. parent_path merely cuts off the last name, so on
    // an unresolved "bin/../Resources" it would lead to "bin/.." and not to the real parent. The
    // textual form serves when resolving fails.
    fs::path candidate = fs::weakly_canonical(start, ec);
    if (ec) candidate = start.lexically_normal();
    for (int step = 0; step < kMaxSearchSteps; ++step) {
        // The folder is entered only once the file is found; if entering fails, the climb goes on
        // with the parent.
        if (isFile(candidate / "core" / "options.cfg") && changeFolder(candidate / "core")) {
            // Read back after the change, which gives the absolute path.
            optionsFolder = workingFolder();
            return true;
        }
        const fs::path parent = candidate.parent_path();
        // The root is its own parent; without this test the loop would repeat it until the steps
        // run out.
        if (parent == candidate || parent.empty()) {
            trace("ERROR: cannot go up one level in findFolders search for options.cfg, current dir is [%s]\n",
                  candidate.string().c_str());
            return false;
        }
        candidate = parent;
    }
    return false;
}

// With the core folder as working folder: the shell's data sit beside the
// options, or in the source layout's tovracore folder two levels up.
bool locateShellData() {
    if (isFile("main.zui")) {
        tovraCoreFolder = optionsFolder;
        return true;
    }
    if (isFile("../../tovracore/main.zui")) {
        // With options in "/w/plug/core" this is "/w/plug/core/../../tovracore", that is
        // "/w/tovracore". The dots stay in the string.
        tovraCoreFolder = optionsFolder + "/../../tovracore";
        return true;
    }
    return false;
}

}  // namespace

void findFolders(const char* executable) {
    tovraCoreFolder.clear();
    optionsFolder.clear();
    fs::path exeFolder = fs::path(executable ? executable : "").parent_path();
    // A program started by bare name, such as "app", has no folder part.
    if (exeFolder.empty()) exeFolder = ".";
    changeFolder(exeFolder);
    // Taken after the move above, so it names the executable's folder.
    const fs::path start = fs::absolute(".");

    bool found = searchOptionsFrom(start);
    if (found) locateShellData();
    if (!found) {
        // An application bundle keeps its data in Resources beside the program's folder.
        found = searchOptionsFrom(start / ".." / "Resources");
        if (found) locateShellData();
    }
    if (!found) ZASSERT(!"ERROR: main.zui not found in findFolders() search!");
    // The search has left the working folder at "core"; this steps to its parent.
    changeFolder("..");
}

std::string tovraCorePath(const char* name) { return tovraCoreFolder + "/" + (name ? name : ""); }

std::string pluginPath(const char* name) {
    const std::optional<std::string> folder = AppConfig::instance().getPluginPath(curPlugin);
    const char* currentPlugPath = folder ? folder->c_str() : nullptr;
    ZASSERT(currentPlugPath && "Current plugin path is not set! Check options.cfg has pluginPath_<plugin>");
    std::string path = currentPlugPath;
    // The option may be written with or without the final slash. An empty one gets none, since "/"
    // would make the path start at the root.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + (name ? name : "");
}

std::string workingFolder() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

std::string executablePath(const char* fallback) {
    std::error_code ec;
    // On Linux this link names the running binary however it was started; where it cannot be read
    // the fallback is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self.string();
    return fallback ? fallback : "";
}
