#pragma once
// The files the program reads as it starts (option files, the program options
// file, layout scripts, window places): read only when each is a regular file
// of at most kStartupFileLimit bytes, so that a folder, a pipe, a device or a
// huge file in the way neither ends nor holds up the start. One in the way of
// a per-user file is moved aside, never opened, so that the next write puts a
// good file in its place.

#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::uint64_t kStartupFileLimit = 4u << 20;

struct StartupFileRead {
    // The file's bytes; absent when there is no file or it cannot be read.
    std::optional<std::string> bytes;
    // Nothing at the path (nor a broken link): no fault, the defaults stand.
    bool missing = false;
    // Why it cannot be read ("it is a folder", ...); empty when read or missing.
    std::string reason;
};

StartupFileRead readStartupFile(const std::string& path, std::uint64_t limit = kStartupFileLimit);

// Renames what is at `path` to `path` + ".bad" (a link is moved, not what it
// points to); the sentence saying where it went, or why it stays.
std::string setAsideUnreadableFile(const std::string& path);

// As readStartupFile; a file there that cannot be read is told once at start
// (startupFileNotices) as "<what> <path> could not be read (<reason>), so
// <instead>.", and, when `setAside`, moved aside first (a per-user file, which
// the program writes anew; the installation's own files are left alone).
std::optional<std::string> readFileAtStart(const std::string& path, const std::string& what, const std::string& instead,
                                           bool setAside);
// The sentences told since the last call, a blank line between two; forgets them.
std::string takeStartupFileNotices();
