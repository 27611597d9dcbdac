#include "trace_log/trace_log_file_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include <spdlog/details/os.h>

namespace {

// Lines wait in memory up to about this much before they are written unasked,
// as they waited in a file buffer of this size.
constexpr std::size_t kWaitingBytes = 4096;

}  // namespace

TraceLogFileSink::TraceLogFileSink(const std::string& path) : path_(path) {
    spdlog::details::os::create_dir(spdlog::details::os::dir_name(path));
    // Not inherited by the programs this one starts, lock included.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) spdlog::throw_spdlog_ex("Failed opening file " + path + " for writing", errno);
    const bool alone = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    const bool othersWriteHere = !alone && errno == EWOULDBLOCK;
    // Alone, or where the file system has no locks, the log begins afresh; an
    // old log that cannot be emptied is kept, this run's lines after it.
    if (!othersWriteHere) std::ignore = ::ftruncate(fd_, 0);
    // Waits only while a starting instance empties the file.
    if (alone || othersWriteHere) std::ignore = ::flock(fd_, LOCK_SH);
}

TraceLogFileSink::~TraceLogFileSink() {
    writeWaiting();
    ::close(fd_);
}

void TraceLogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    waiting_.append(line.data(), line.size());
    if (waiting_.size() >= kWaitingBytes) flush_();
}

void TraceLogFileSink::flush_() {
    if (!writeWaiting()) spdlog::throw_spdlog_ex("Failed writing to file " + path_, errno);
}

bool TraceLogFileSink::writeWaiting() {
    std::size_t done = 0;
    bool whole = true;
    while (done < waiting_.size()) {
        const ssize_t n = ::write(fd_, waiting_.data() + done, waiting_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            whole = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Lines the file refused are dropped, so a full disk does not fill memory.
    waiting_.clear();
    return whole;
}
