#include "project/io/safe_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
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

// Room for the digits a temporary's name ends in.
constexpr std::size_t kTemporaryDigits = 9;

// A name at the end of a cut must not end inside a UTF-8 sequence.
std::size_t utf8Boundary(const std::string& text, std::size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u) --at;
    return at;
}

std::string hex64(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 0xFu];
    return text;
}

// FNV-1a: the same name gives the same mark in every run, so a later save
// finds the temporaries an interrupted one left.
std::uint64_t nameHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string temporaryPrefix(const std::string& name, std::size_t nameMax) {
    std::string prefix = "." + name + ".tmp";
    if (prefix.size() + kTemporaryDigits <= nameMax) return prefix;
    // Too long for the folder: the start of the name, then a mark of the whole
    // name, so that two long names with the same start still differ.
    const std::string mark = "~" + hex64(nameHash(name));
    const std::size_t fixed = 1 + mark.size() + 4 + kTemporaryDigits;
    const std::size_t keep = nameMax > fixed ? utf8Boundary(name, std::min(name.size(), nameMax - fixed)) : 0;
    return "." + name.substr(0, keep) + mark + ".tmp";
}

namespace {

bool isTemporaryOf(const std::string& entry, const std::string& prefix) {
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return false;
    return entry.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// A write holds the lock of its temporary file until it is renamed, and a
// killed writer's lock goes with it: an unlocked temporary is left over.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isTemporaryOf(name, prefix)) continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlinkat(dirFd, name.c_str(), 0) == 0)
                spdlog::info("removed the temporary file {}/{} of an interrupted save", folder, name);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// The name the user or group database gives the id; its number when it has none.
template <class Entry, class Id>
std::string nameOf(Id id, int (*lookup)(Id, Entry*, char*, std::size_t, Entry**), char* Entry::*name) {
    std::string buffer(4096, '\0');
    Entry entry {};
    Entry* found = nullptr;
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->*name;
    return std::to_string(id);
}

std::string groupName(gid_t gid) { return nameOf(gid, ::getgrgid_r, &group::gr_name); }

std::string userName(uid_t uid) { return nameOf(uid, ::getpwuid_r, &passwd::pw_name); }

// The new file takes the replaced one's owner and group. Only root may give
// a file away; a member of the file's group may still give it that group.
void keepOwnership(int fd, const struct stat& target, std::vector<std::string>& notKept) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return;
    if (made.st_uid == target.st_uid && made.st_gid == target.st_gid) return;
    if (::fchown(fd, target.st_uid, target.st_gid) == 0) return;
    const int ownerError = errno;
    if (made.st_gid != target.st_gid && ::fchown(fd, static_cast<uid_t>(-1), target.st_gid) != 0)
        notKept.push_back("the file's group (" + groupName(target.st_gid) + ") could not be kept (" +
                          std::strerror(errno) + "); its group is now " + groupName(made.st_gid));
    if (made.st_uid != target.st_uid)
        notKept.push_back("the file's owner (" + userName(target.st_uid) + ") could not be kept (" +
                          std::strerror(ownerError) + "); its owner is now " + userName(made.st_uid));
}

// Whether the system would follow the link `st` in `folder` where links in
// shared folders are protected.
bool followedHere(const struct stat& st, const std::string& folder, std::string& refusal, const std::string& link)
{
    if (st.st_uid == ::geteuid()) return true;
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return true;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    if (!shared || dir.st_uid == st.st_uid) return true;
    refusal = "\"" + link + "\" is a symbolic link of another user (" + userName(st.st_uid) +
              ") in the shared folder \"" + folder + "\"";
    return false;
}

}  // namespace

ChosenName followChosenName(const std::string& requested)
{
    ChosenName chosen;
    std::string path = requested;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            chosen.path = path;
            return chosen;
        }
        if (!followedHere(st, folderOf(path), chosen.refusal, path)) return chosen;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            chosen.error = errno;
            return chosen;
        }
        target.resize(static_cast<std::size_t>(n));
        path = (!target.empty() && target[0] == '/') ? target : folderOf(path) + "/" + target;
    }
    chosen.error = ELOOP;
    return chosen;
}

namespace {

SafeWriteResult notFollowed(const ChosenName& chosen)
{
    if (!chosen.refusal.empty()) return {false, kForeignLinkCode, chosen.refusal, {}, {}};
    return writeFailure("open-failed", "cannot open file: ", chosen.error);
}

}  // namespace

SafeWriteResult writeFileSafely(const std::string& requested, const void* data, std::size_t size,
                                const std::function<bool()>& mayReplace) {
    if (requested.empty()) return writeFailure("open-failed", "cannot open file: ", ENOENT);
    const ChosenName chosen = followChosenName(requested);
    if (chosen.path.empty()) return notFollowed(chosen);
    const std::string path = chosen.path;
    int error = 0;

    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists) {
        if (S_ISDIR(target.st_mode)) return writeFailure("open-failed", "cannot open file: ", EISDIR);
        // A file the user may not write is refused rather than replaced by rename.
        if (::access(path.c_str(), W_OK) != 0) return writeFailure("open-failed", "cannot open file: ", errno);
    }

    const std::string folder = folderOf(path);
    const long folderNameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::string prefix =
        temporaryPrefix(fileOf(path), folderNameMax > 0 ? static_cast<std::size_t>(folderNameMax) : 255);
    removeStaleTemporaries(folder, prefix);
    std::random_device entropy;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/" + prefix + std::to_string(entropy() % 1000000000u);
        // 0666 is narrowed by the umask, which is what a new file should get.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return writeFailure("open-failed", "cannot open file: ", errno);
    // Marks the temporary as in use until it is renamed: a second descriptor
    // holds the lock, so that closing the first still reports its errors.
    const int lockFd = ::dup(fd);
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX | LOCK_NB);
    struct LockRelease {
        int fd;
        ~LockRelease() {
            if (fd >= 0) ::close(fd);
        }
    } lockRelease{lockFd};

    auto abandon = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return writeFailure("io-error", what, err);
    };

    if (!writeWhole(fd, static_cast<const char*>(data), size, error)) return abandon("cannot write the file: ", error);
    SafeWriteResult written{true, {}, {}, {}, path};
    if (exists) {
        // Before the mode: a change of owner clears the set-id bits.
        keepOwnership(fd, target, written.notKept);
        if (::fchmod(fd, target.st_mode & 07777) != 0) return abandon("cannot write the file: ", errno);
        // A rename cannot keep the other names of a hard-linked file.
        if (target.st_nlink > 1)
            written.notKept.push_back("the file's other " + std::to_string(target.st_nlink - 1) +
                                      " name(s) (hard links) keep the old contents");
    }
    if (::fsync(fd) != 0) return abandon("cannot write the file: ", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("cannot close the file: ", errno);
    // A link put at the name since it was followed is judged again: another
    // user's is refused; any other is replaced by the rename, never written through.
    if (const ChosenName again = followChosenName(path); again.path.empty() && !again.refusal.empty()) {
        ::unlink(temp.c_str());
        return notFollowed(again);
    }
    if (mayReplace && !mayReplace()) {
        ::unlink(temp.c_str());
        return {false, "not-replaced", "the file was not replaced", {}, {}};
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("cannot write the file: ", errno);

    // The rename is durable only once the folder is synced; the new file is in
    // place either way, so a failure here is logged, not reported.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0) spdlog::warn("cannot sync folder {}: {}", folder, std::strerror(errno));
    if (dirFd >= 0) ::close(dirFd);
    return written;
}

bool writeWhole(int fd, const void* data, std::size_t size, int& error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

SafeWriteResult writeFailure(const char* code, const std::string& what, int error) {
    return {false, code, what + std::strerror(error), {}, {}};
}

}  // namespace pellan::io
