#pragma once
// Export files written in one piece. A table or report is printed into memory
// behind a FILE* and only then written out through the safe writer, so an old
// export is replaced by a complete new one or not at all. A file that cannot be
// written goes to the failure reporter the program installs (it shows a box);
// without one the failure is logged.
//
// The file the user chose is written as chosen, through a symbolic link where
// the system would follow it (project/io/safe_write.h: never another user's
// link in a shared folder). Every other name of an export (its tables, figure
// and plot settings, the folder "Text & cfg files") is the export's own and is
// never followed through a link (project/io/own_file.h): a link or another
// user's file at such a name refuses the write, and the box names the file and
// the reason.
//
// An export open on the main thread (ExportScope) collects what its writers
// wrote and what failed; figure scripts queued meanwhile hold it until their
// figures are in place. When all are done, an export that failed removes the
// files it wrote, and the finished reporter is told the outcome once.

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "project/io/safe_write.h"

namespace mox {

// The name of the folder beside an export that takes its text files when
// Python plotting is available.
inline constexpr const char* kTextAndCfgFolder = "Text & cfg files";

struct ExportFailure {
    enum class Kind {
        // The system refused or failed; `why` is its reason when known.
        Failed,
        // One of the export's own names holds something else; `why` names it.
        OwnNameRefused,
        // The chosen name is another user's link in a shared folder; `why` names it.
        ForeignLink,
    };
    std::string path;
    Kind kind = Kind::Failed;
    std::string why;
};

// The failure of a write the safe writers refused or could not do.
ExportFailure exportFailureOf(const std::string& path, const pellan::io::SafeWriteResult& written);

// Called on the main thread when no export is open.
using ExportFailureReporter = std::function<void(const ExportFailure&)>;

// Replaces the reporter; an empty function restores logging.
void setExportFailureReporter(ExportFailureReporter reporter);
// With an export open the failure is kept for its outcome; else reported now.
void reportExportFailure(const ExportFailure& failure);
// Failures reported or kept since the program started, so that a caller can
// tell whether its export said why it failed.
int exportFailuresReported();

struct ExportOutcome {
    // The file the user chose.
    std::string chosen;
    // Whether the user is told of a finished export (figures drawn outside an
    // export tell only of failures).
    bool announce = true;
    // The files the export's writers wrote, in order, each once.
    std::vector<std::string> written;
    std::vector<ExportFailure> failures;
    // The written files removed because the export failed.
    std::vector<std::string> removed;
};

// Called once per export when it is done, from the thread that finished it
// last (the main thread or the figure-script thread).
using ExportFinishedReporter = std::function<void(const ExportOutcome&)>;
void setExportFinishedReporter(ExportFinishedReporter reporter);

// What one export wrote and what failed; thread-safe.
class ExportRun {
public:
    ExportRun(std::string chosen, bool announce);
    // The export's end: see the file's head.
    ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    // Notes a file the export wrote (the file it is now, so that only that
    // file is removed if the export fails).
    void wrote(const std::string& path);
    void failed(ExportFailure failure);

private:
    struct Written {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::mutex mutex_;
    ExportOutcome outcome_;
    std::vector<Written> files_;
};

// The export open now (the newest scope); null when none is.
std::shared_ptr<ExportRun> currentExportRun();
// Notes a file written for the export open now, if any.
void noteExportFileWritten(const std::string& path);

// Opens an export of `chosen` for its lifetime (main thread).
class ExportScope {
public:
    explicit ExportScope(const std::string& chosen, bool announce = true);
    ~ExportScope();
    ExportScope(const ExportScope&) = delete;
    ExportScope& operator=(const ExportScope&) = delete;

private:
    std::shared_ptr<ExportRun> run_;
};

// How many of the path's last names the export gave it: none for `chosen`,
// the file the user chose; 2 in the folder "Text & cfg files"; else 1.
int exportOwnNames(const std::string& path, const std::string& chosen);

// Removes an old own file of an export that has nothing to hold; a link or
// anything else at the name stays.
void removeOldExportFile(const std::string& path, const std::string& chosen);

// Opens an export file for a writer that adds to it, or with `fresh` for one
// that writes it anew or lets another program fill it (an old own file is
// removed and the name taken afresh). Null, and the failure reported, when
// the name is refused or cannot be opened.
std::FILE* openExportFileAt(const std::string& path, const std::string& chosen, bool fresh);

// Writes `text` whole to `path`, a file of the export of `chosen`; false (and
// the failure reported) when it cannot, the old file then unchanged.
bool writeExportText(const std::string& path, const std::string& chosen, const std::string& text);

class MemoryExportFile {
public:
    MemoryExportFile();
    ~MemoryExportFile();
    MemoryExportFile(const MemoryExportFile&) = delete;
    MemoryExportFile& operator=(const MemoryExportFile&) = delete;

    // Null only when no memory stream could be made; writers then write nothing.
    std::FILE* get() const { return stream_; }
    // Everything printed so far.
    std::string text();
    // Writes everything printed to `path`, a file of the export of `chosen`;
    // false (and the failure reported) when the stream failed or the file
    // cannot be written, the old file then unchanged.
    bool commit(const std::string& path, const std::string& chosen);

private:
    std::FILE* stream_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace mox
