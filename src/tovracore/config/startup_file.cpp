/*
 * Reads start-up files and sorts each outcome into bytes, a missing file or a reason in words.
 * readFileAtStart builds on the two functions before it and gathers its sentences in one shared
 * string, which takeStartupFileNotices hands over and empties.
 */
#include "tovracore/config/startup_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "project/io/regular_file.h"
#include "trace_log/trace_log.h"

namespace {

// What start-up has to tell of the files it could not read; main thread only.
std::string& startupFileNotices()
{
    // Built on the first call, so it is ready even for a caller running during static
    // initialisation.
    static std::string notices;
    return notices;
}

std::string refusalReason(const pellan::io::RegularFileText& text, std::uint64_t limit)
{
    using pellan::io::FileRefusal;
    // The shift turns bytes into whole megabytes, rounding down: the default limit of 4u << 20
    // reads as 4 MB.
    if (text.tooLarge)
        return "it is larger than " + std::to_string(limit >> 20) + " MB";
    switch (text.refusal) {
    case FileRefusal::Folder:
        return "it is a folder";
    case FileRefusal::NotRegular:
        return "it is not a regular file but a pipe, a device or a socket";
    default:
        // Error number 0 would be worded as success, so EIO stands in for it.
        return std::strerror(text.error != 0 ? text.error : EIO);
    }
}

}  // namespace

StartupFileRead readStartupFile(const std::string& path, std::uint64_t limit)
{
    StartupFileRead read;
    pellan::io::RegularFileText text = pellan::io::readRegularFile(path, limit);
    if (text.bytes) {
        read.bytes = std::move(text.bytes);
        return read;
    }
    if (text.refusal == pellan::io::FileRefusal::Missing) {
        read.missing = true;
        return read;
    }
    read.reason = refusalReason(text, limit);
    trace("Cannot read %s: %s\n", path.c_str(), read.reason.c_str());
    return read;
}

std::string setAsideUnreadableFile(const std::string& path)
{
    const std::string kept = path + ".bad";
    // The rename replaces an earlier file of that name, so just the latest one is kept.
    if (::rename(path.c_str(), kept.c_str()) == 0) {
        trace("Unreadable file kept as %s\n", kept.c_str());
        return "The unreadable file was kept as " + kept + ".";
    }
    // Taken before the trace call, which may change errno.
    const std::string reason = std::strerror(errno);
    trace("Unreadable file %s could not be kept as %s: %s\n", path.c_str(), kept.c_str(), reason.c_str());
    return "It could not be kept as " + kept + ": " + reason + ", so it was left as it is.";
}

std::optional<std::string> readFileAtStart(const std::string& path, const std::string& what, const std::string& instead,
                                           bool setAside)
{
    StartupFileRead read = readStartupFile(path);
    // A missing file gives an empty result here without adding a notice.
    if (read.bytes || read.missing) return std::move(read.bytes);
    std::string& notices = startupFileNotices();
    if (!notices.empty()) notices += "\n\n";
    notices += what + " " + path + " could not be read (" + read.reason + "), so " + instead + ".";
    if (setAside) notices += " " + setAsideUnreadableFile(path);
    return std::nullopt;
}

std::string takeStartupFileNotices() { return std::exchange(startupFileNotices(), {}); }
