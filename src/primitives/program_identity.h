#pragma once
// What the program says of itself wherever it writes: the version saved into
// projects and options files, and the folder pattern its remembered folders use.
// Here so that the shell's options and the project session read one copy.

#include <string>
#include <string_view>

namespace xcore {

inline constexpr std::string_view kProgramVersion = "2026.11.22-rc3";

// The folder pattern of a chosen file: its folder and "*." with the
// extension, leading and trailing dots of the extension dropped
// ("/me/data/run1.csv" with "txt" gives "/me/data/*.txt").
std::string folderPattern(const std::string& path, std::string_view extension);

}  // namespace xcore
