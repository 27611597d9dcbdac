#pragma once
// Export files written in one piece. A table or report is printed into memory
// behind a FILE* and only then written out through the safe writer, so an old
// export is replaced by a complete new one or not at all. A file that cannot be
// written goes to the failure reporter the program installs (it shows a box);
// without one the failure is logged.
//
// The file the user chose is written as chosen, through a symbolic link if it
// is one. Every other name of an export (its tables, figure and plot settings,
// the folder "Text & cfg files") is the export's own and is never followed
// through a link (project/io/own_file.h): a link or another user's file at
// such a name refuses the write, and the box names the file and the reason.

#include <cstdio>
#include <functional>
#include <string>

namespace mox {

// The name of the folder beside an export that takes its text files when
// Python plotting is available.
inline constexpr const char* kTextAndCfgFolder = "Text & cfg files";

// `reason` is empty for a file that could not be written, else why one of the
// export's own names was refused (it names the entry in the way).
using ExportFailureReporter = std::function<void(const std::string& path, const std::string& reason)>;

// Replaces the reporter; an empty function restores logging.
void setExportFailureReporter(ExportFailureReporter reporter);
void reportExportFailure(const std::string& path, const std::string& reason = {});

// How many of the path's last names the export gave it: none for `chosen`,
// the file the user chose; 2 in the folder "Text & cfg files"; else 1.
int exportOwnNames(const std::string& path, const std::string& chosen);

// Removes an old own file of an export that has nothing to hold; a link or
// anything else at the name stays.
void removeOldExportFile(const std::string& path, const std::string& chosen);

// Opens an export file for a writer that adds to it, or with `fresh` for one
// that writes it anew or lets another program fill it (an old own file is
// removed and the name taken afresh). Null, and the reporter told, when the
// name is refused or cannot be opened.
std::FILE* openExportFileAt(const std::string& path, const std::string& chosen, bool fresh);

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
    // false (and the reporter told) when the stream failed or the file cannot
    // be written, the old file then unchanged.
    bool commit(const std::string& path, const std::string& chosen);

private:
    std::FILE* stream_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace mox
