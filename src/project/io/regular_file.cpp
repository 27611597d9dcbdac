/*
 * Opens a path for reading only if it leads to a regular file, and reads such a file whole within
 * a limit. openRegularFile checks the type before and after a non-blocking open and stores the
 * descriptor only when both checks pass. readRegularFile copies the outcome into its result, then
 * has readFully fill a buffer of the size recorded at the open.
 */
#include "project/io/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pellan::io {

namespace {

FileRefusal refusalOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileRefusal::Missing;
    case ELOOP:
        return FileRefusal::LinkLoop;
    case EACCES:
    case EPERM:
        return FileRefusal::NoPermission;
    case EISDIR:
        return FileRefusal::Folder;
    default:
        return FileRefusal::OpenFailed;
    }
}

FileRefusal refusalOfMode(mode_t mode)
{
    if (S_ISREG(mode)) return FileRefusal::None;
    return S_ISDIR(mode) ? FileRefusal::Folder : FileRefusal::NotRegular;
}

}  // namespace

// The source is left with -1, so only one object closes the descriptor; its refusal, error and
// size stay as they were.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), refusal_(other.refusal_), error_(other.error_), size_(other.size_)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        refusal_ = other.refusal_;
        error_ = other.error_;
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0) ::close(fd_);
}

RegularFile openRegularFile(const std::string& path)
{
    RegularFile file;
    if (path.empty()) {
        file.refusal_ = FileRefusal::Missing;
        file.error_ = ENOENT;
        return file;
    }
    // Looked at first, so a device is never opened at all.
    struct stat before {};
    // stat follows links, so a link to a regular file passes and a link to a device is judged as
    // the device.
    if (::stat(path.c_str(), &before) != 0) {
        file.error_ = errno;
        file.refusal_ = refusalOfErrno(file.error_);
        return file;
    }
    // error_ stays 0 here: the system reported no failure, the type alone is refused.
    if ((file.refusal_ = refusalOfMode(before.st_mode)) != FileRefusal::None) return file;
    // Non-blocking, in case a pipe took the file's place since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.error_ = errno;
        file.refusal_ = refusalOfErrno(file.error_);
        return file;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        file.error_ = errno;
        file.refusal_ = FileRefusal::OpenFailed;
        ::close(fd);
        return file;
    }
    // The path may lead elsewhere than at the first look, so the type of the file actually opened
    // decides.
    if ((file.refusal_ = refusalOfMode(opened.st_mode)) != FileRefusal::None) {
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    // A negative size would turn into a huge unsigned number, and so into a huge buffer.
    file.size_ = opened.st_size > 0 ? static_cast<std::uint64_t>(opened.st_size) : 0;
    return file;
}

RegularFileText readRegularFile(const std::string& path, std::uint64_t limit)
{
    RegularFileText text;
    const RegularFile file = openRegularFile(path);
    text.refusal = file.refusal();
    text.error = file.error();
    text.size = file.size();
    if (!file.isOpen()) return text;
    if (file.size() > limit) {
        text.tooLarge = true;
        return text;
    }
    // Never more than the file held when opened, however it grows meanwhile.
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    const long long n = readFully(file.fd(), bytes.data(), bytes.size());
    if (n < 0) {
        // refusal stays None because the open succeeded; the unset bytes together with error mark
        // the failed read.
        text.error = errno;
        return text;
    }
    bytes.resize(static_cast<std::size_t>(n));
    // An empty file gives an empty string, which a caller can tell from the unset bytes of a
    // failure.
    text.bytes = std::move(bytes);
    return text;
}

long long readFully(int fd, void* into, std::uint64_t size)
{
    auto* at = static_cast<char*>(into);
    std::uint64_t done = 0;
    while (done < size) {
        // A read may return less than asked: for 10 bytes, reads of 4 and 6 move done to 4 and
        // then to 10.
        const ssize_t n = ::read(fd, at + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // The file ended before size bytes were read; the caller gets the smaller count, not an
        // error.
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<long long>(done);
}

}  // namespace pellan::io
