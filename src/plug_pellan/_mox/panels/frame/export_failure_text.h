#pragma once
// Why an export could not be written when a file stands where the export needs
// a folder (the folder of the chosen file, or the "Text & cfg files" folder
// beside it): that file named.

#include <string>
#include <string_view>

namespace mox::panels {

// `path`: the chosen file or the file that could not be written. Empty when no
// such file is in the way.
std::string exportFailureText(std::string_view path);

}  // namespace mox::panels
