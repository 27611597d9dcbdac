#pragma once
// A file the user chose to be read (measured data, a rate file) is read only
// when it is a regular file, opened without waiting for a writer, and no
// larger than its reader takes: a folder, a pipe, a device, a socket or a
// file too large is refused with a box that names it and says why, before a
// byte of it is read. A file that cannot be opened at all (missing, no
// permission) is left to the reader, which says so in its own words.

#include <cstdint>
#include <string>
#include <string_view>

#include "project/io/regular_file.h"

namespace mox::panels {

inline constexpr std::string_view kChosenFileRefusedTitle = "File Not Read";

struct ChosenFile {
    pellan::io::RegularFile file;
    // The box's text when the file is refused; empty otherwise.
    std::string refusal;
};

// Opens the file and judges it; a refused file is closed again.
ChosenFile openChosenFile(const std::string& path, std::uint64_t limit);

}  // namespace mox::panels
