#include "oxulib/files/user_folder.h"

#include "oxulib/files/zwildcard.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

char curPlugin[128] = "";
const char* startupPlugin = nullptr;

namespace {

bool ignoreUserLocal = false;

enum class Kind { State, Config };

// A folder longer than the system takes could never be created; "." is
// better than a cut name that may point into somebody else's folder.
bool usable(const std::string& folder)
{
    if (folder.size() < PATH_MAX) return true;
    static bool warned = false;
    if (!warned) {
        spdlog::warn("per-user folder: {} characters exceed the system's {}; using \".\"", folder.size(), PATH_MAX);
        warned = true;
    }
    return false;
}

std::string folderOf(Kind kind)
{
    if (ignoreUserLocal) return ".";
    const char* home = std::getenv("HOME");
    if (!home || !*home) return ".";
    const char* xdg = std::getenv(kind == Kind::State ? "XDG_STATE_HOME" : "XDG_CONFIG_HOME");
    // The base directory rules: a relative value is invalid and ignored.
    std::string folder = xdg && xdg[0] == '/' ? std::string(xdg)
                                              : std::string(home) + (kind == Kind::State ? "/.local/state" : "/.config");
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/") folder += '/';
    folder += "pellan";
    return usable(folder) ? folder : std::string(".");
}

// mkdir -p, every missing part 0700 as the base directory rules ask.
void createFolder(const std::string& path)
{
    if (path == ".") return;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
}

// The path text lives in `out` until the next call that uses the same text.
const char* filespec(Kind kind, const char* name, int mustExist, std::string& out)
{
    const std::string folder = folderOf(kind);
    createFolder(folder);
    if (!name || !*name) {
        out = folder;
    } else if (name[0] == '/') {
        out = name;
    } else {
        out = folder + "/" + name;
    }
    if (!mustExist || zWildcardFileExists(out.c_str())) return out.c_str();
    if (!name || !*name || !zWildcardFileExists(name)) return nullptr;
    out = name;
    return out.c_str();
}

}  // namespace

void setIgnoreUserLocal(bool ignore)
{
    ignoreUserLocal = ignore;
}

bool getIgnoreUserLocal()
{
    return ignoreUserLocal;
}

std::string userStateFolder()
{
    return folderOf(Kind::State);
}

std::string userConfigFolder()
{
    return folderOf(Kind::Config);
}

const char* getUserLocalAppFolder(int)
{
    static std::string text;
    text = folderOf(Kind::State);
    return text.c_str();
}

const char* getUserLocalFilespec(const char* name, int mustExist, int)
{
    static std::string text;
    return filespec(Kind::State, name, mustExist, text);
}

const char* getUserConfigFilespec(const char* name, int mustExist)
{
    static std::string text;
    return filespec(Kind::Config, name, mustExist, text);
}
