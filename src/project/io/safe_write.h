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
    // "io-error" for any later failure, kForeignLinkCode for a link not followed.
    std::string code;
    // Carries the system's error text, or says which link was not followed.
    std::string message;
    // After a successful write: what of the replaced file could not be kept
    // (its owner, its group, its other hard links), one sentence each.
    std::vector<std::string> notKept;
    // After a successful write: the file written, where the name's links led.
    std::string written;
};

// The code of a name that is a symbolic link of another user that may not be
// followed (followChosenName).
inline constexpr const char* kForeignLinkCode = "foreign-link";

// A name the user chose, its links followed only where the system follows
// them in a folder others share: a link of this user, a link in a folder
// that is not both sticky and writable by all, or a link of the folder's
// owner. Another user's link in a shared sticky folder (as /tmp) could lead
// to any file of this user, and is refused.
struct ChosenName {
    // The name to write, its last name no link (when it was looked at); empty when refused.
    std::string path;
    // Why a link was not followed (it names the link and its owner); empty otherwise.
    std::string refusal;
    // The system's error when a link could not be read (ELOOP for too many).
    int error = 0;
};
ChosenName followChosenName(const std::string& path);

// The name's links followed as followChosenName says (again right before
// the write, so a link put there meanwhile is judged the same way): the file
// they lead to is replaced, the links stay. A replaced file keeps its
// permission bits, its group and, where the writer may set it, its owner; a
// new one gets 0666 less the umask.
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
