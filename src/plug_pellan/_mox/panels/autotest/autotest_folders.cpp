/*
 * Makes the folders an automatic test run writes to and packs a folder into a compressed archive.
 * Failed system calls come back as text in the returned result, whose path is filled only on
 * success. prepareFitterFolder takes its names from the same small text functions that write the
 * test list, so the list and the folders on disk agree. packAutotestFolder runs tar as a child
 * process, waits for it and moves the archive into the folder only once it is complete.
 */
#include "plug_pellan/_mox/panels/autotest/autotest_folders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

// POSIX leaves this declaration to the program; it hands our own environment to the child.
extern char** environ;

namespace mox::panels {

namespace fs = std::filesystem;

namespace {

std::string errnoText(const std::string& what, const std::string& path, int error)
{
    return what + " '" + path + "': " + std::strerror(error);
}

bool writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test because a write error, such as a full disk, may appear only when the
    // buffer is flushed. A file that could not be opened also ends as false.
    out.close();
    return static_cast<bool>(out);
}

// outFd, when not negative, becomes the program's standard output.
int runWaited(std::vector<std::string> arguments, std::string& error, int outFd = -1)
{
    // The pointers lead into the strings of `arguments`, which is a copy of our own and must not
    // change before the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input the program cannot hang waiting for someone to type.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, so rc goes into the message.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = errnoText("cannot start", arguments[0], rc);
        return -1;
    }
    int raw = 0;
    // A signal can interrupt the wait, and EINTR then means trying again rather than abandoning a
    // running child.
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            error = errnoText("cannot wait for", arguments[0], errno);
            return -1;
        }
    }
    // A nonzero exit status leaves `error` empty; packAutotestFolder relies on that to add its own
    // message.
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    error = arguments[0] + " ended by signal " + std::to_string(WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    // Follows the shell's convention: signal 9 gives 137, so a killed program cannot pass for a
    // success.
    return 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
}

}  // namespace

std::string autotestResultFolder(const std::string& zipOutputFolder, const std::string& outputFolder)
{
    if (!zipOutputFolder.empty()) return zipOutputFolder;
    if (!outputFolder.empty()) return outputFolder;
    return ".";
}

std::string autotestTemporaryRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

FolderResult privateAutotestFolder(const std::string& root)
{
    FolderResult result;
    const std::string path = (fs::path(root) / ("pellan-" + std::to_string(::geteuid()))).string();
    // An existing entry is no failure here, but it has to pass the checks below just like a new
    // folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        result.error = errnoText("cannot make the folder", path, errno);
        return result;
    }
    struct stat st {};
    // stat would follow a symbolic link and describe its target, so the link test below could
    // never succeed.
    if (::lstat(path.c_str(), &st) != 0) {
        result.error = errnoText("cannot inspect", path, errno);
        return result;
    }
    if (S_ISLNK(st.st_mode)) result.error = "'" + path + "' is a symbolic link";
    else if (!S_ISDIR(st.st_mode)) result.error = "'" + path + "' is not a folder";
    else if (st.st_uid != ::geteuid()) result.error = "'" + path + "' belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) result.error = "'" + path + "' is writable by others";
    if (result.error.empty()) result.path = path;
    return result;
}

FolderResult uniqueAutotestFolder(const std::string& parent, const std::string& projectName)
{
    FolderResult result;
    std::string pattern = (fs::path(parent) / (projectName + ".XXXXXX")).string();
    // mkdtemp replaces the six X in place, so afterwards `pattern` holds the name of the new
    // folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        result.error = errnoText("cannot make a unique folder", pattern, errno);
        return result;
    }
    result.path = pattern;
    return result;
}

std::string projectStem(const std::string& projectPath) { return fs::path(projectPath).stem().string(); }

std::string projectFolderName(const std::string& projectPath)
{
    std::error_code error;
    fs::path absolute = fs::absolute(projectPath, error);
    if (error) absolute = projectPath;
    // Normalising comes first: from /a/b, "../p.x" becomes /a/p.x and gives "a", where the raw
    // path would give "..". A project directly under the root gives an empty name.
    return absolute.lexically_normal().parent_path().filename().string();
}

std::string shortHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so even a truncated name is terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
    std::string host = name;
    // Without a dot, find returns npos and substr keeps the whole name.
    return host.substr(0, host.find('.'));
}

std::string fitterConfigText(const std::string& utcDate, const std::string& host, const std::string& fitter)
{
    return "date " + utcDate + "\nenv linux_" + host + "\ncfg " + fitter + "\nlist testlist.txt\n";
}

std::string fitterTestListText(const std::string& projectPath)
{
    // The entry is relative to the fitter's folder: /a/demo/p.x gives "demo/p.x", matching the
    // inner folder made by prepareFitterFolder.
    return projectFolderName(projectPath) + "/" + fs::path(projectPath).filename().string() + "\n";
}

FolderResult prepareFitterFolder(const std::string& archive, const std::string& fitter,
                                 const std::string& projectPath, const std::string& utcDate)
{
    FolderResult result;
    const fs::path fitterFolder = fs::path(archive) / fitter;
    const fs::path inner = fitterFolder / projectFolderName(projectPath);
    std::error_code error;
    // Folders that already exist are not an error, so a repeated run reuses them and overwrites
    // both text files.
    fs::create_directories(inner, error);
    if (error) {
        result.error = "cannot make '" + inner.string() + "': " + error.message();
        return result;
    }
    if (!writeText(fitterFolder / "config.txt", fitterConfigText(utcDate, shortHostName(), fitter)) ||
        !writeText(fitterFolder / "testlist.txt", fitterTestListText(projectPath))) {
        result.error = "cannot write config.txt or testlist.txt in '" + fitterFolder.string() + "'";
        return result;
    }
    result.path = inner.string();
    return result;
}

ArchiveResult packAutotestFolder(const std::string& folder)
{
    ArchiveResult result;
    const fs::path target = fs::path(folder) / "tests.tgz";
    // Beside the folder, in the same file system, so the rename is atomic.
    std::string temporary = fs::path(folder).lexically_normal().string();
    while (temporary.size() > 1 && temporary.back() == '/') temporary.pop_back();
    // If a trailing slash were left, "run/" would put the temporary file inside the folder and tar
    // would meet its own output.
    temporary += ".tgz.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        result.error = errnoText("cannot make a temporary archive", temporary, errno);
        return result;
    }
    // tar writes to the file we made, never opens it by name: with -z its helper
    // process can outlive a failed tar and would create a named file anew after
    // the unlink below.
    result.status = runWaited({"tar", "-czpf", "-", "-C", folder, "."}, result.error, fd);
    ::close(fd);
    if (result.status != 0) {
        if (result.error.empty()) result.error = "tar ended with status " + std::to_string(result.status);
        ::unlink(temporary.c_str());
        return result;
    }
    // Replaces an existing tests.tgz in one step, so a reader finds either the old archive or the
    // complete new one.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        result.error = errnoText("cannot move the archive to", target.string(), errno);
        // tar itself ended with 0 here, so the status is set back to mark the failed move.
        result.status = -1;
        ::unlink(temporary.c_str());
        return result;
    }
    result.ok = true;
    result.path = target.string();
    return result;
}

}  // namespace mox::panels
