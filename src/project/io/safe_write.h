#pragma once
// Replacing a file without ever losing its last good copy: the bytes go to a
// temporary file in the target's folder, are synced, and only then renamed
// over the target.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pellan::io {

struct SafeWriteResult {
    bool ok = false;
    // "open-failed" when the file cannot be created or may not be written,
    // "io-error" for any later failure.
    std::string code;
    // Carries the system's error text.
    std::string message;
    // After a successful write: what of the replaced file could not be kept
    // (its owner, its group, its other hard links), one sentence each.
    std::vector<std::string> notKept;
};

// A symbolic link stays a link: the file it points to is replaced. A
// replaced file keeps its permission bits, its group and, where the writer
// may set it, its owner; a new one gets 0666 less the umask.
// On failure the target is unchanged and no temporary file is left.
// Temporary files of the same target that a killed write left behind (no
// writer holds their lock) are removed first.
// `mayReplace`, when given, is asked right before the rename, once the new
// file is complete: false leaves the target as it is and answers the code
// "not-replaced".
SafeWriteResult writeFileSafely(const std::string& path, const void* data, std::size_t size,
                                const std::function<bool()>& mayReplace = {});

// The start of the names of a target's temporary files, digits follow it:
// "." + name + ".tmp", or, where that leaves no room for the digits within
// the folder's longest name, the name cut short and a mark of the whole name.
std::string temporaryPrefix(const std::string& name, std::size_t nameMax = 255);

// Writes all of `size` bytes to `fd`, again after an interruption; false with
// `error` set when the system refuses (EIO when it writes nothing).
bool writeWhole(int fd, const void* data, std::size_t size, int& error);

// A failed write's result: its code and what failed, with the system's text.
SafeWriteResult writeFailure(const char* code, const std::string& what, int error);

}  // namespace pellan::io
