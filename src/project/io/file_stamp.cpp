/*
 * Takes a comparable snapshot of a file's identity and state, and holds an advisory lock on an
 * open project. A claim first tries for an exclusive lock to find out about other holders, then
 * settles for a shared one, which lives as long as the descriptor kept in fd_.
 */
#include "project/io/file_stamp.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellan::io {

FileStamp fileStampOf(const std::string& path)
{
    struct stat st {};
    // Each failure gives the same default stamp, so two paths that cannot be examined compare
    // equal.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return stamp;
}

bool FileClaim::claim(const std::string& path)
{
    // Our own earlier claim on the same file would look like another's.
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Only a claim of another open file can keep the exclusive lock away.
    int result = 0;
    do result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    const bool heldElsewhere = result != 0 && errno == EWOULDBLOCK;
    // On the same descriptor this turns an exclusive lock just won into a shared one, so that
    // other instances can hold theirs beside it.
    do result = ::flock(fd, LOCK_SH | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        // Without the shared lock fd_ stays -1, yet the caller still learns whether another holder
        // was seen.
        return heldElsewhere;
    }
    fd_ = fd;
    return heldElsewhere;
}

void FileClaim::release()
{
    // Closing the descriptor drops its lock, so no separate unlock is needed.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace pellan::io
