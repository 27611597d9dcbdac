#pragma once
// Folders and the archive of the automatic tests, without a window: the
// private per-user folder under the temporary folder, the unique folder of a
// several-fitters run, each fitter's folder with its config.txt and
// testlist.txt, and the archive packed by tar without a shell.

#include <string>

namespace mox::panels {

// Where a step's reports go: the archive folder when given, else the output
// folder, else the working folder.
std::string autotestResultFolder(const std::string& zipOutputFolder, const std::string& outputFolder);

// "$TMPDIR", or "/tmp" when it is unset or empty.
std::string autotestTemporaryRoot();

struct FolderResult {
    std::string path;
    // Why there is no folder; empty on success.
    std::string error;
};

// "<root>/pellan-<uid>", made with mode 0700 when absent. An existing entry
// that is a symbolic link, not a folder, owned by someone else, or writable by
// group or others is refused: another user could read or swap what we write.
FolderResult privateAutotestFolder(const std::string& root);

// A new folder "<parent>/<project name>.XXXXXX" from mkdtemp (mode 0700).
FolderResult uniqueAutotestFolder(const std::string& parent, const std::string& projectName);

// The file name of the project without folder and extension.
std::string projectStem(const std::string& projectPath);
// The last folder name of the project's path (made absolute first).
std::string projectFolderName(const std::string& projectPath);
// The host name up to its first '.'.
std::string shortHostName();

std::string fitterConfigText(const std::string& utcDate, const std::string& host, const std::string& fitter);
std::string fitterTestListText(const std::string& projectPath);

// Makes "<archive>/<fitter>/<project folder name>/" and writes config.txt and
// testlist.txt in "<archive>/<fitter>/". `path` is the innermost folder.
FolderResult prepareFitterFolder(const std::string& archive, const std::string& fitter,
                                 const std::string& projectPath, const std::string& utcDate);

struct ArchiveResult {
    bool ok = false;
    std::string path;
    // tar's exit status, or -1 when it could not be started or the archive not moved.
    int status = -1;
    std::string error;
};

// `tar -czpf <temporary beside the folder> -C <folder> .` through posix_spawnp,
// waited for; on exit status 0 the archive is renamed to "<folder>/tests.tgz",
// so it never packs itself. A failed run leaves no temporary file.
ArchiveResult packAutotestFolder(const std::string& folder);

}  // namespace mox::panels
