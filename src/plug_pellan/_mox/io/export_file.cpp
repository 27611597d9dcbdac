/*
 * Writes export files and gathers what became of them into one outcome per export. An ExportScope
 * puts an ExportRun on the shared list of open exports; files written and failures reported
 * meanwhile go to the newest open run. When the last holder lets the run go, its destructor
 * removes the written files if anything failed and hands the outcome to the finished reporter.
 * Files are written whole, as text or from a MemoryExportFile, or through a stream from
 * openExportFileAt(), and a file the export names itself is opened by other rules than the chosen
 * one.
 */
#include "plug_pellan/_mox/io/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "project/io/own_file.h"
#include "project/io/safe_write.h"

namespace mox {
namespace {

// Shared by all exports of the process and guarded by its mutex, which is not recursive: copy a
// reporter out and call it after unlocking, since it may call back into these functions.
struct ExportSlot {
    std::mutex mutex;
    ExportFailureReporter failureReporter;
    ExportFinishedReporter finishedReporter;
    // The open exports, the newest last.
    std::vector<std::shared_ptr<ExportRun>> open;
    int failures = 0;
};

ExportSlot& exportSlot()
{
    static ExportSlot slot;
    return slot;
}

std::string systemReason(int error) { return error ? std::strerror(error) : std::string(); }

}  // namespace

ExportFailure exportFailureOf(const std::string& path, const pellan::io::SafeWriteResult& written)
{
    if (written.code == pellan::io::kNotOwnFileCode) return {path, ExportFailure::Kind::OwnNameRefused, written.message};
    if (written.code == pellan::io::kForeignLinkCode) return {path, ExportFailure::Kind::ForeignLink, written.message};
    return {path, ExportFailure::Kind::Failed, written.message};
}

void setExportFailureReporter(ExportFailureReporter reporter)
{
    ExportSlot& slot = exportSlot();
    std::lock_guard lock(slot.mutex);
    slot.failureReporter = std::move(reporter);
}

void setExportFinishedReporter(ExportFinishedReporter reporter)
{
    ExportSlot& slot = exportSlot();
    std::lock_guard lock(slot.mutex);
    slot.finishedReporter = std::move(reporter);
}

void reportExportFailure(const ExportFailure& failure)
{
    ExportFailureReporter reporter;
    std::shared_ptr<ExportRun> run;
    {
        ExportSlot& slot = exportSlot();
        std::lock_guard lock(slot.mutex);
        ++slot.failures;
        // An open run keeps the failure for its outcome, so the failure reporter hears only of
        // failures outside an export.
        if (!slot.open.empty()) run = slot.open.back();
        reporter = slot.failureReporter;
    }
    if (run)
        run->failed(failure);
    else if (reporter)
        reporter(failure);
    else
        spdlog::error("export: could not write '{}' {}", failure.path, failure.why);
}

int exportFailuresReported()
{
    ExportSlot& slot = exportSlot();
    std::lock_guard lock(slot.mutex);
    return slot.failures;
}

ExportRun::ExportRun(std::string chosen, bool announce)
{
    outcome_.chosen = std::move(chosen);
    outcome_.announce = announce;
}

// Runs on whichever thread drops the last holder and locks slot.mutex, so that holder must not be
// dropped with the mutex held. An exception leaving a destructor would end the program, hence the
// catch.
ExportRun::~ExportRun()
{
    try {
        // Only the file the export wrote goes: not what stands at its name since.
        if (!outcome_.failures.empty()) {
            for (const Written& file : files_) {
                struct stat st {};
                // lstat looks at the name itself, and the device and inode must match those noted
                // in wrote(); a link, a folder or another file now at that path stays.
                if (::lstat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != file.device ||
                    st.st_ino != file.inode)
                    continue;
                if (::unlink(file.path.c_str()) == 0) outcome_.removed.push_back(file.path);
            }
        }
        ExportFinishedReporter reporter;
        {
            ExportSlot& slot = exportSlot();
            std::lock_guard lock(slot.mutex);
            reporter = slot.finishedReporter;
        }
        if (reporter)
            reporter(outcome_);
        else if (!outcome_.failures.empty())
            spdlog::error("export of '{}' failed: {} {}", outcome_.chosen, outcome_.failures.front().path,
                          outcome_.failures.front().why);
    } catch (const std::exception& e) {
        spdlog::error("export of '{}': {}", outcome_.chosen, e.what());
    }
}

void ExportRun::wrote(const std::string& path)
{
    struct stat st {};
    const bool found = ::lstat(path.c_str(), &st) == 0;
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(files_.begin(), files_.end(), [&path](const Written& w) { return w.path == path; });
    // Writing a path again can leave a new inode there, so the identity is refreshed while the
    // path stays listed once.
    if (same != files_.end()) {
        same->device = found ? st.st_dev : 0;
        same->inode = found ? st.st_ino : 0;
        return;
    }
    files_.push_back({path, found ? st.st_dev : 0, found ? st.st_ino : 0});
    outcome_.written.push_back(path);
}

void ExportRun::failed(ExportFailure failure)
{
    std::lock_guard lock(mutex_);
    outcome_.failures.push_back(std::move(failure));
}

std::shared_ptr<ExportRun> currentExportRun()
{
    ExportSlot& slot = exportSlot();
    std::lock_guard lock(slot.mutex);
    return slot.open.empty() ? nullptr : slot.open.back();
}

void noteExportFileWritten(const std::string& path)
{
    if (const std::shared_ptr<ExportRun> run = currentExportRun()) run->wrote(path);
}

ExportScope::ExportScope(const std::string& chosen, bool announce)
    : run_(std::make_shared<ExportRun>(chosen, announce))
{
    ExportSlot& slot = exportSlot();
    std::lock_guard lock(slot.mutex);
    slot.open.push_back(run_);
}

ExportScope::~ExportScope()
{
    {
        ExportSlot& slot = exportSlot();
        std::lock_guard lock(slot.mutex);
        // run_ still holds the run here, so ~ExportRun does not start under slot.mutex and wait
        // for itself. The run is searched for by value, so scopes need not close in reverse order.
        slot.open.erase(std::remove(slot.open.begin(), slot.open.end(), run_), slot.open.end());
    }
    // The export ends here unless a figure script still holds it.
    run_.reset();
}

// How many of the last names in the path are the export's own: none for the chosen file, the file
// name for one elsewhere, and folder and file name for one in kTextAndCfgFolder.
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
    // symlink_status does not follow a link, so a link to a folder is removed as a link. Errors,
    // and a file that is not there, are passed over.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
}

namespace {

// The chosen file opened as the safe writer would write it: its links
// followed only where the system would, the last name never.
int openChosenFile(const std::string& path, bool fresh, ExportFailure& failure)
{
    const pellan::io::ChosenName chosen = pellan::io::followChosenName(path);
    if (chosen.path.empty()) {
        failure = chosen.refusal.empty() ? ExportFailure{path, ExportFailure::Kind::Failed, systemReason(chosen.error)}
                                         : ExportFailure{path, ExportFailure::Kind::ForeignLink, chosen.refusal};
        return -1;
    }
    // O_NOFOLLOW makes the open fail if a link has come to stand at the last name since it was
    // followed.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND);
    const int fd = ::open(chosen.path.c_str(), flags, 0666);
    if (fd < 0) failure = {path, ExportFailure::Kind::Failed, systemReason(errno)};
    // Set on success too: the caller reads the path actually opened from here.
    failure.path = chosen.path;
    return fd;
}

}  // namespace

std::FILE* openExportFileAt(const std::string& path, const std::string& chosen, bool fresh)
{
    const int own = exportOwnNames(path, chosen);
    ExportFailure failure{path, ExportFailure::Kind::Failed, {}};
    int fd = -1;
    if (own == 0) {
        fd = openChosenFile(path, fresh, failure);
    } else {
        std::string why;
        fd = pellan::io::openOwnFile(path, own, fresh, why);
        if (fd < 0)
            failure = why.empty() ? ExportFailure{path, ExportFailure::Kind::Failed, systemReason(errno)}
                                  : ExportFailure{path, ExportFailure::Kind::OwnNameRefused, why};
    }
    // fdopen takes over the descriptor only when it succeeds, so after a failure it is closed
    // here, with errno read first as close may change it.
    std::FILE* file = fd >= 0 ? ::fdopen(fd, fresh ? "w" : "a") : nullptr;
    if (!file) {
        if (fd >= 0) {
            failure.why = systemReason(errno);
            ::close(fd);
        }
        reportExportFailure(failure);
        return nullptr;
    }
    // Noted on opening, before any content, so a file left half written is removed if the export
    // fails later.
    noteExportFileWritten(own == 0 ? failure.path : path);
    return file;
}

namespace {

bool writeWholeExport(const std::string& path, const std::string& chosen, const void* data, std::size_t size)
{
    const int own = exportOwnNames(path, chosen);
    const pellan::io::SafeWriteResult written = own == 0 ? pellan::io::writeFileSafely(path, data, size)
                                                         : pellan::io::writeOwnFile(path, own, data, size);
    if (written.ok)
        noteExportFileWritten(written.written.empty() ? path : written.written);
    else
        reportExportFailure(exportFailureOf(path, written));
    return written.ok;
}

}  // namespace

bool writeExportText(const std::string& path, const std::string& chosen, const std::string& text)
{
    return writeWholeExport(path, chosen, text.data(), text.size());
}

MemoryExportFile::MemoryExportFile() { stream_ = open_memstream(&buffer_, &size_); }

MemoryExportFile::~MemoryExportFile()
{
    // Closing comes first, as the stream still uses buffer_; open_memstream leaves freeing the
    // buffer to its caller.
    if (stream_) std::fclose(stream_);
    std::free(buffer_);
}

std::string MemoryExportFile::text()
{
    // buffer_ and size_ are up to date only after a flush.
    if (!stream_ || std::fflush(stream_) != 0) return {};
    return std::string(buffer_, size_);
}

bool MemoryExportFile::commit(const std::string& path, const std::string& chosen)
{
    // ferror catches an earlier write that failed, which would leave the text short; nothing on
    // disk is touched then.
    if (!stream_ || std::ferror(stream_) || std::fflush(stream_) != 0) {
        reportExportFailure({path, ExportFailure::Kind::Failed, "the export could not be held in memory"});
        return false;
    }
    return writeWholeExport(path, chosen, buffer_, size_);
}

}  // namespace mox
