#include "oxulib/files/user_folder.h"

#include "oxulib/files/zfilespec.h"
#include "oxulib/files/zwildcard.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

char curPlugin[128] = "";
const char* startupPlugin = nullptr;

namespace {

bool ignoreUserLocal = false;

std::string& folderText()
{
    static std::string text;
    return text;
}

ZFileSpec& filespecObject()
{
    static ZFileSpec fileSpec;
    return fileSpec;
}

// mkdir -p: missing parents 0755, the folder itself 0700 (it holds logs and options).
void createFolder(const std::string& path)
{
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
    mkdir(path.c_str(), 0700);
}

} // namespace

void setIgnoreUserLocal(bool ignore)
{
    ignoreUserLocal = ignore;
}

bool getIgnoreUserLocal()
{
    return ignoreUserLocal;
}

const char* getUserLocalAppFolder(int)
{
    std::string& text = folderText();
    text = ".";
    if (ignoreUserLocal) return text.c_str();
    const char* home = std::getenv("HOME");
    if (!home || !*home) return text.c_str();
    const char* plugin = curPlugin[0] ? curPlugin : (startupPlugin && *startupPlugin ? startupPlugin : nullptr);
    if (!plugin) return text.c_str();
    std::string folder = std::string(home) + "/." + plugin;
    if (folder.size() >= PATH_MAX) {
        static bool warned = false;
        if (!warned) {
            spdlog::warn("per-user folder: HOME and plug-in name exceed {} characters; using \".\"", PATH_MAX);
            warned = true;
        }
        return text.c_str();
    }
    text = std::move(folder);
    return text.c_str();
}

const char* getUserLocalFilespec(const char* name, int mustExist, int)
{
    const std::string folder = getUserLocalAppFolder();
    if (!folder.empty() && folder != ".") createFolder(folder);

    std::string candidate;
    if (!name || !*name) {
        candidate = folder;
    } else if (name[0] == '/') {
        candidate = name;
    } else {
        candidate = folder;
        if (candidate.empty() || candidate.back() != '/') candidate += '/';
        candidate += name;
    }
    ZFileSpec& fileSpec = filespecObject();
    fileSpec.set(std::string_view(candidate), 1);
    if (!mustExist || zWildcardFileExists(fileSpec.get())) return fileSpec.get();

    fileSpec.set(name && *name ? name : ".", 1);
    if (mustExist && !zWildcardFileExists(fileSpec.get())) return nullptr;
    return fileSpec.get();
}
