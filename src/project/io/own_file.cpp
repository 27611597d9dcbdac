/*
 * Writes, creates, opens and removes files at names the program chose, and refuses entries there
 * that are not this user's. Each public function starts by building a Place, which splits the path
 * and holds a folder open; later calls use that descriptor with the bare last name, so renaming a
 * folder on the way does not redirect them. foreignEntry is the common judge of what stands at a
 * name, and its text, when not empty, is the refusal handed to the caller.
 */
#include "project/io/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace pellan::io {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Why an entry found at an own name may not be taken; empty when it is a
// regular file (or, with `folder`, a folder) of this user.
std::string foreignEntry(const std::string& path, const struct stat& st, bool folder)
{
    // This can match only when the stat was taken without following links, as existing() does with
    // AT_SYMLINK_NOFOLLOW.
    if (S_ISLNK(st.st_mode)) return quoted(path) + " is a symbolic link";
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return quoted(path) + (folder ? " is not a folder" : " is not a regular file");
    if (st.st_uid != ::geteuid()) return quoted(path) + " belongs to another user";
    return {};
}

// The folder that holds the path's last name, opened with the user's part
// followed and every own folder after it not; with the last name itself.
class Place {
public:
    // Splits the program's names off the end of the path, the last one first. For
    // "/data/out/a.csv" and 2, own becomes "a.csv", "out" and user "/data". A path that runs out
    // of slashes leaves user as ".", and a count below 1 is taken as 1.
    Place(const std::string& path, int ownNames)
    {
        std::vector<std::string> own;
        std::string user = path;
        for (int i = 0; i < std::max(ownNames, 1); ++i) {
            const std::size_t slash = user.find_last_of('/');
            if (slash == std::string::npos) {
                own.push_back(user);
                user = ".";
                break;
            }
            own.push_back(user.substr(slash + 1));
            // For "/a.csv" the slash is at 0, and substr would give an empty path instead of the
            // root folder.
            user = slash == 0 ? std::string("/") : user.substr(0, slash);
        }
        name_ = own.front();
        // A path that ends in a slash, such as "out/", leaves an empty last name and is refused
        // here.
        if (name_.empty() || name_ == "." || name_ == "..") {
            why_ = quoted(path) + " names no file";
            return;
        }
        fd_ = ::open(user.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        std::string reached = user;
        // Goes from the outermost own folder inward and stops before index 0, the last name, which
        // the callers judge themselves.
        for (std::size_t i = own.size(); i-- > 1;) {
            reached += (reached.back() == '/' ? "" : "/") + own[i];
            const int next = ::openat(fd_, own[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int openError = errno;
            struct stat st {};
            if (next < 0) {
                if (::fstatat(fd_, own[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    why_ = foreignEntry(reached, st, true);
                if (why_.empty()) error_ = openError;
                return;
            }
            ::close(fd_);
            fd_ = next;
            // The owner is read from the opened folder, not from its name, so an entry swapped in
            // after the open does not change the answer.
            if (::fstat(fd_, &st) != 0 || st.st_uid != ::geteuid()) {
                why_ = quoted(reached) + " belongs to another user";
                return;
            }
        }
        folder_ = reached;
    }
    ~Place()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    bool ok() const { return fd_ >= 0 && why_.empty(); }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    const std::string& why() const { return why_; }
    int error() const { return error_ ? error_ : EINVAL; }
    std::string path() const { return folder_ + (folder_.back() == '/' ? "" : "/") + name_; }

    // The entry at the name: false when there is none; `why` set when it is not ours.
    bool existing(struct stat& st, std::string& why) const
    {
        if (::fstatat(fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        why = foreignEntry(path(), st, false);
        return true;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string name_;
    std::string folder_;
    std::string why_;
};

SafeWriteResult refused(const std::string& why) { return {false, kNotOwnFileCode, why, {}, {}}; }

}  // namespace

SafeWriteResult writeOwnFile(const std::string& path, int ownNames, const void* data, std::size_t size)
{
    const Place place(path, ownNames);
    if (!place.why().empty()) return refused(place.why());
    if (!place.ok()) return writeFailure("open-failed", "cannot open file: ", place.error());
    struct stat old {};
    std::string why;
    const bool exists = place.existing(old, why);
    if (!why.empty()) return refused(why);

    std::random_device entropy;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ".pellan-" + std::to_string(entropy() % 1000000000u) + ".tmp";
        // The temporary is made in the folder of the final name because a rename cannot cross file
        // systems.
        fd = ::openat(place.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another draw; other errors end the loop with errno
        // still set for the report below.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return writeFailure("open-failed", "cannot open file: ", errno);
    int error = 0;
    const char* what = "cannot write the file: ";
    // Keeps the errno of the first step that fails. The chain of && then skips the later steps, so
    // an incomplete temporary does not reach the rename.
    const auto check = [&error](bool done) {
        if (!done && error == 0) error = errno ? errno : EIO;
        return done;
    };
    bool ok = writeWhole(fd, data, size, error);
    // A mode of 0100640 masked with 07777 gives 0640, the permission bits without the file type.
    // Unlike the mode given to openat, fchmod is not narrowed by the umask.
    ok = ok && (!exists || check(::fchmod(fd, old.st_mode & 07777) == 0));
    // The contents must be on disk before the rename, or a crash could leave the name on an
    // incomplete file.
    ok = ok && check(::fsync(fd) == 0);
    // The descriptor is closed after a failure too, but a close error counts only when the earlier
    // steps succeeded, so the first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
        what = "cannot close the file: ";
    }
    // Whatever took the name meanwhile is replaced, never written through.
    ok = ok && check(::renameat(place.fd(), temp.c_str(), place.fd(), place.name().c_str()) == 0);
    if (!ok) {
        ::unlinkat(place.fd(), temp.c_str(), 0);
        return writeFailure("io-error", what, error ? error : EIO);
    }
    ::fsync(place.fd());
    // The result of the folder's fsync is not used, since the new file already stands at the name.
    return {true, {}, {}, {}, place.path()};
}

// Creates first and looks only when the name is taken, so nothing can slip in between a check and
// the creation.
std::string makeOwnFolder(const std::string& path)
{
    const Place place(path, 1);
    if (!place.why().empty()) return place.why();
    if (!place.ok()) return quoted(path) + ": " + std::strerror(place.error());
    if (::mkdirat(place.fd(), place.name().c_str(), 0777) == 0) return {};
    const int error = errno;
    struct stat st {};
    if (error != EEXIST || ::fstatat(place.fd(), place.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return quoted(path) + ": " + std::strerror(error);
    // A link is refused here even when it leads to a folder of this user.
    return foreignEntry(path, st, true);
}

int openOwnFile(const std::string& path, int ownNames, bool fresh, std::string& why)
{
    const Place place(path, ownNames);
    why = place.why();
    if (!why.empty()) return -1;
    if (!place.ok()) {
        errno = place.error();
        return -1;
    }
    struct stat st {};
    const bool exists = place.existing(st, why);
    if (!why.empty()) return -1;
    // The result needs no check: if the old file is still there, O_EXCL makes the open below fail
    // with EEXIST.
    if (fresh && exists) ::unlinkat(place.fd(), place.name().c_str(), 0);
    // Non-blocking, so that a pipe put there meanwhile cannot hold the open.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fresh ? O_EXCL : O_APPEND);
    const int fd = ::openat(place.fd(), place.name().c_str(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        // Something may have taken the name since existing() looked; this finds the reason to
        // report. The errno of the open is put back afterwards because fstatat may change it.
        if (::fstatat(place.fd(), place.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) why = foreignEntry(path, st, false);
        errno = error;
        return -1;
    }
    // Judged again on the descriptor, because a pipe with a reader at its other end opens even
    // with O_NONBLOCK.
    if (::fstat(fd, &st) != 0 || !(why = foreignEntry(path, st, false)).empty()) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The non-blocking flag served only the open; the caller gets a descriptor with ordinary
    // blocking writes.
    return fd;
}

std::string ownNameRefusal(const std::string& path, int ownNames)
{
    const Place place(path, ownNames);
    if (!place.ok()) return place.why();
    struct stat st {};
    std::string why;
    // A free name leaves why empty, so the returned value is not needed.
    place.existing(st, why);
    return why;
}

bool removeOwnFile(const std::string& path, int ownNames)
{
    const Place place(path, ownNames);
    // A user's folder that does not exist holds nothing to remove, which counts as success.
    if (!place.ok()) return place.why().empty() && place.error() == ENOENT;
    struct stat st {};
    std::string why;
    if (!place.existing(st, why)) return true;
    return why.empty() && ::unlinkat(place.fd(), place.name().c_str(), 0) == 0;
}

}  // namespace pellan::io
