#pragma once
// A temporary folder removed with the object. Death tests change into it in the
// child, so the assertion report ("assert.txt") never lands in the caller's folder.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/oxuscratchXXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    void enter() const
    {
        if (!path_.empty() && chdir(path_.c_str()) != 0) _exit(3);
    }

private:
    std::string path_;
};
