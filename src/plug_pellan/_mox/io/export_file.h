#pragma once
// Export files written in one piece. A table or report is printed into memory
// behind a FILE* and only then written out through the safe writer, so an old
// export is replaced by a complete new one or not at all. A file that cannot be
// written goes to the failure reporter the program installs (it shows a box);
// without one the failure is logged.

#include <cstdio>
#include <functional>
#include <string>

namespace mox {

using ExportFailureReporter = std::function<void(const std::string& path)>;

// Replaces the reporter; an empty function restores logging.
void setExportFailureReporter(ExportFailureReporter reporter);
void reportExportFailure(const std::string& path);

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
    // Writes everything printed to `path`; false (and the reporter told) when the
    // stream failed or the file cannot be written, the old file then unchanged.
    bool commit(const std::string& path);

private:
    std::FILE* stream_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace mox
