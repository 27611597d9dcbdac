#include "plug_pellan/_mox/io/export_file.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "project/io/own_file.h"
#include "project/io/safe_write.h"

namespace mox {
namespace {

struct ReporterSlot {
    std::mutex mutex;
    ExportFailureReporter reporter;
};

ReporterSlot& reporterSlot()
{
    static ReporterSlot slot;
    return slot;
}

}  // namespace

void setExportFailureReporter(ExportFailureReporter reporter)
{
    ReporterSlot& slot = reporterSlot();
    std::lock_guard lock(slot.mutex);
    slot.reporter = std::move(reporter);
}

void reportExportFailure(const std::string& path, const std::string& reason)
{
    ExportFailureReporter reporter;
    {
        ReporterSlot& slot = reporterSlot();
        std::lock_guard lock(slot.mutex);
        reporter = slot.reporter;
    }
    if (reporter)
        reporter(path, reason);
    else
        spdlog::error("export: could not write '{}' {}", path, reason);
}

int exportOwnNames(const std::string& path, const std::string& chosen)
{
    if (path == chosen) return 0;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.filename() == kTextAndCfgFolder ? 2 : 1;
}

void removeOldExportFile(const std::string& path, const std::string& chosen)
{
    const int own = exportOwnNames(path, chosen);
    if (own > 0) {
        pellan::io::removeOwnFile(path, own);
        return;
    }
    // A folder of that name is not an export and stays.
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
}

std::FILE* openExportFileAt(const std::string& path, const std::string& chosen, bool fresh)
{
    const int own = exportOwnNames(path, chosen);
    if (own == 0) {
        std::FILE* file = std::fopen(path.c_str(), fresh ? "w" : "a");
        if (!file) reportExportFailure(path);
        return file;
    }
    std::string why;
    const int fd = pellan::io::openOwnFile(path, own, fresh, why);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, fresh ? "w" : "a") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        reportExportFailure(path, why);
    }
    return file;
}

MemoryExportFile::MemoryExportFile() { stream_ = open_memstream(&buffer_, &size_); }

MemoryExportFile::~MemoryExportFile()
{
    if (stream_) std::fclose(stream_);
    std::free(buffer_);
}

std::string MemoryExportFile::text()
{
    if (!stream_ || std::fflush(stream_) != 0) return {};
    return std::string(buffer_, size_);
}

bool MemoryExportFile::commit(const std::string& path, const std::string& chosen)
{
    if (!stream_ || std::ferror(stream_) || std::fflush(stream_) != 0) {
        reportExportFailure(path);
        return false;
    }
    const int own = exportOwnNames(path, chosen);
    const pellan::io::SafeWriteResult written = own == 0 ? pellan::io::writeFileSafely(path, buffer_, size_)
                                                         : pellan::io::writeOwnFile(path, own, buffer_, size_);
    if (!written.ok) reportExportFailure(path, written.code == pellan::io::kNotOwnFileCode ? written.message : std::string());
    return written.ok;
}

}  // namespace mox
