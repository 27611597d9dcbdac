#pragma once
// A file opened for reading only when it is a regular file: a folder, a pipe,
// a device or a socket is refused before anything reads from it, and the
// open never waits for a writer at the other end of a pipe.

#include <cstdint>
#include <optional>
#include <string>

namespace pellan::io {

enum class FileRefusal {
    None,
    Missing,       // nothing at the path, or a folder on the way is missing
    LinkLoop,      // the path's symbolic links lead round in a circle
    NoPermission,  // the file, or a folder on the way, may not be read
    Folder,
    NotRegular,    // a pipe, device or socket
    OpenFailed,    // any other refusal of the system; `error` says which
};

// Owns the open descriptor; closes it when it goes.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    ~RegularFile();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    FileRefusal refusal() const { return refusal_; }
    // The system's error number behind a refusal, 0 when none.
    int error() const { return error_; }
    // The size when opened.
    std::uint64_t size() const { return size_; }

private:
    friend RegularFile openRegularFile(const std::string& path);
    int fd_ = -1;
    FileRefusal refusal_ = FileRefusal::OpenFailed;
    int error_ = 0;
    std::uint64_t size_ = 0;
};

RegularFile openRegularFile(const std::string& path);

// The whole of a regular file no larger than `limit` bytes. No bytes when it
// cannot be opened (`refusal` and `error` say why), when it is larger
// (`tooLarge`, nothing read) or on a read error (`error` set).
struct RegularFileText {
    std::optional<std::string> bytes;
    FileRefusal refusal = FileRefusal::None;
    int error = 0;
    bool tooLarge = false;
    std::uint64_t size = 0;
};
RegularFileText readRegularFile(const std::string& path, std::uint64_t limit);

// Reads up to `size` bytes from the file's current place, going on after
// interruptions; the number read, or -1 on a read error (errno set).
long long readFully(int fd, void* into, std::uint64_t size);

}  // namespace pellan::io
