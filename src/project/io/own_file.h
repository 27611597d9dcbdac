#pragma once
// Files the program names itself beside a file the user chose: the tables of
// an export, its figure, its plot settings, the folder "Text & cfg files".
// The folder of the user's choice is taken as it is, links and all; a name
// the program adds is never followed through a symbolic link. The last
// `ownNames` names of a path are the program's: 1 for a file beside the
// chosen one, 2 for a file in a folder the program made there.
//
// Only a regular file of this user is replaced at such a name. Anything else
// there (a link, a folder, a pipe, another user's file) refuses the write
// with code "not-own-file" and leaves the name as it is, as does an own
// folder that is a link, no folder or another user's.

#include <cstddef>
#include <string>

#include "project/io/safe_write.h"

namespace pellan::io {

// The code of a refused own name.
inline constexpr const char* kNotOwnFileCode = "not-own-file";

// Writes the whole file through a temporary of its folder (created with
// O_EXCL, never through a link) renamed over the name, so an old copy stays
// until the new one is complete; a replaced file keeps its permission bits.
SafeWriteResult writeOwnFile(const std::string& path, int ownNames, const void* data, std::size_t size);

// Creates the folder unless it is there as a folder of this user; the
// folder above it is the user's choice. Empty, or why it is not there.
std::string makeOwnFolder(const std::string& path);

// An own file opened for writing, created when missing (0666 less the
// umask) with O_NOFOLLOW, for a writer that adds to it or that another
// program fills (a figure). With `fresh` an old file of ours is removed
// first and the name taken with O_EXCL. A descriptor; or -1 with `why`
// saying what refused the name, or with `why` empty and errno set when the
// system failed otherwise (a missing folder, no permission).
int openOwnFile(const std::string& path, int ownNames, bool fresh, std::string& why);

// Why another program (a figure's script) may not be given the name to
// write: what stands there or in an own folder above it; empty when the name
// is free or holds a regular file of this user, or when the folder cannot be
// reached (that writer then meets the failure itself).
std::string ownNameRefusal(const std::string& path, int ownNames);

// Removes an own file left from an earlier export: only a regular file of
// this user goes, never what a link points to. False when the name holds
// something else.
bool removeOwnFile(const std::string& path, int ownNames);

}  // namespace pellan::io
