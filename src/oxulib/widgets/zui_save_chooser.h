#pragma once
// A save chooser whose replace question names every file a save would
// replace, not only the chosen one (an export's derived files).

#include <functional>
#include <string>
#include <vector>

// The files a save to the chosen path would replace (those that stand now).
using ZUIReplacedFiles = std::function<std::vector<std::string>(const std::string& path)>;

// As zuiChooseFile for a save, with the question naming what `replaces` lists.
void zuiChooseSaveFile(const char* title, const char* path, const char* okMsg, ZUIReplacedFiles replaces);

// The replace question's text for a save to `path` over `replaced`; paths in
// the chosen folder are named relative to it.
std::string zuiReplaceQuestion(const std::string& path, const std::vector<std::string>& replaced);
