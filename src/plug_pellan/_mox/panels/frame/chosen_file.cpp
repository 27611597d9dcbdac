/*
 * Turns a path into either a file ready to read or the text of a refusal box. What the open itself
 * refused is judged first, and the size is compared only when that gave no text and the file is
 * open. A file that failed to open for another reason comes back not open with an empty refusal,
 * so a caller has to look at both.
 */
#include "plug_pellan/_mox/panels/frame/chosen_file.h"

#include <fmt/format.h>

namespace mox::panels {

namespace {

std::string refusalText(const std::string& path, const pellan::io::RegularFile& file)
{
    using pellan::io::FileRefusal;
    if (file.refusal() == FileRefusal::Folder) return fmt::format("\"{}\" is a folder, not a file that can be read.", path);
    if (file.refusal() == FileRefusal::NotRegular)
        return fmt::format("\"{}\" is not a regular file (it is a pipe, a device or a socket), so it is not read.",
                           path);
    return {};
}

}  // namespace

ChosenFile openChosenFile(const std::string& path, std::uint64_t limit)
{
    ChosenFile chosen{pellan::io::openRegularFile(path), {}};
    chosen.refusal = refusalText(path, chosen.file);
    // A file of exactly the limit passes. The box counts a megabyte as 1e6 bytes, so 2500000 reads
    // as 2.5 MB.
    if (chosen.refusal.empty() && chosen.file.isOpen() && chosen.file.size() > limit)
        chosen.refusal = fmt::format("The file \"{}\" is too large to be read: it holds {:.1f} MB, more than the {:.1f} MB "
                                     "such a file may hold.",
                                     path, static_cast<double>(chosen.file.size()) / 1e6,
                                     static_cast<double>(limit) / 1e6);
    if (!chosen.refusal.empty()) chosen.file = pellan::io::RegularFile();
    return chosen;
}

}  // namespace mox::panels
