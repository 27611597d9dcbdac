#pragma once
// Running a layout script whose file the caller has read already (through a
// reader of its own, which may refuse what is no regular file), exactly as
// ZUI::zuiExecuteFile runs the file: its lines as the file gives them, and
// errors named after `path`.

#include <string>

class ZHashTable;

void zuiExecuteFileText(const std::string& text, const char* path, ZHashTable* vars = nullptr);
