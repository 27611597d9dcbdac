#include "plug_pellan/_mox/io/export_file.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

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

void reportExportFailure(const std::string& path)
{
    ExportFailureReporter reporter;
    {
        ReporterSlot& slot = reporterSlot();
        std::lock_guard lock(slot.mutex);
        reporter = slot.reporter;
    }
    if (reporter)
        reporter(path);
    else
        spdlog::error("export: could not write '{}'", path);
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

bool MemoryExportFile::commit(const std::string& path)
{
    bool ok = stream_ && !std::ferror(stream_) && std::fflush(stream_) == 0;
    if (ok) ok = pellan::io::writeFileSafely(path, buffer_, size_).ok;
    if (!ok) reportExportFailure(path);
    return ok;
}

}  // namespace mox
