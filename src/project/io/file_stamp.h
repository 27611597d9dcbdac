#pragma once
// What tells one state of a file on disk from another, and an instance's
// claim on the project file it has open, so that a save notices a file that
// another program or another instance replaced since, and an open notices a
// project another instance holds.

#include <cstdint>
#include <string>

namespace pellan::io {

// Identity (device and inode), size and modification time of a file, links
// followed; `exists` false when it cannot be examined.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp fileStampOf(const std::string& path);

// A shared advisory lock on a file, held while the claim lives; every
// instance claims the project it has open. A save replaces the file by a new
// one, so the saver claims it again.
class FileClaim {
public:
    FileClaim() = default;
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;
    ~FileClaim() { release(); }

    // Gives up any earlier claim, then claims the file; true when another
    // process holds a claim on it too. A file that cannot be opened is not
    // claimed and gives false.
    bool claim(const std::string& path);
    void release();

private:
    int fd_ = -1;
};

}  // namespace pellan::io
