#include "xcore/io/safe_write.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

namespace pellan::io {

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fileOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

SafeWriteResult failure(const char* code, const std::string& what, int error) {
    return {false, code, what + std::strerror(error)};
}

// Follows a chain of links to the file that is to be written; a dangling
// link names the file to create.
bool resolveLinks(std::string& path, int& error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            error = errno;
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        path = (!target.empty() && target[0] == '/') ? target : folderOf(path) + "/" + target;
    }
    error = ELOOP;
    return false;
}

bool writeAll(int fd, const char* p, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SafeWriteResult writeFileSafely(const std::string& requested, const void* data, std::size_t size) {
    std::string path = requested;
    int error = 0;
    if (path.empty()) return failure("open-failed", "cannot open file: ", ENOENT);
    if (!resolveLinks(path, error)) return failure("open-failed", "cannot open file: ", error);

    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists) {
        if (S_ISDIR(target.st_mode)) return failure("open-failed", "cannot open file: ", EISDIR);
        // A file the user may not write is refused rather than replaced by rename.
        if (::access(path.c_str(), W_OK) != 0) return failure("open-failed", "cannot open file: ", errno);
    }

    const std::string folder = folderOf(path);
    std::random_device entropy;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/." + fileOf(path) + ".tmp" + std::to_string(entropy() % 1000000000u);
        // 0666 is narrowed by the umask, which is what a new file should get.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return failure("open-failed", "cannot open file: ", errno);

    auto abandon = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return failure("io-error", what, err);
    };

    if (!writeAll(fd, static_cast<const char*>(data), size, error)) return abandon("cannot write the file: ", error);
    if (exists && ::fchmod(fd, target.st_mode & 07777) != 0) return abandon("cannot write the file: ", errno);
    if (::fsync(fd) != 0) return abandon("cannot write the file: ", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("cannot close the file: ", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("cannot write the file: ", errno);

    // The rename is durable only once the folder is synced; the new file is in
    // place either way, so a failure here is logged, not reported.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0) spdlog::warn("cannot sync folder {}: {}", folder, std::strerror(errno));
    if (dirFd >= 0) ::close(dirFd);
    return {true, {}, {}};
}

}  // namespace pellan::io
