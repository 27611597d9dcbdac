#pragma once
// The command line, read once at start-up. Arguments that match no rule are
// ignored without a message.

#include <string>

struct AppArgs {
    // "startupPlugin=<name>".
    std::string startupPlugin;
    // "-f=<file>", else the first bare argument ending in ".mec" (any case);
    // also a file opened from the desktop while the program launches.
    std::string inputFile;
    // "-c=<text>": the fitter configuration of the automatic tests.
    std::string testConfiguration;
    // "-o=<folder>": the automatic tests' output folder.
    std::string outputFolder;
    // "-zo=<folder>": where a multiple-fitter test run puts its archive.
    std::string zipOutputFolder;
    // "-t": automatic test mode.
    bool testMode = false;

    // The process's one record.
    static AppArgs& instance();

    // Resets every field, then reads argv[1] .. argv[argc - 1].
    void parseFrom(int argc, const char* const* argv);

    // Makes the relative paths (project, output folders) absolute from
    // `folder`, the one the program was started in: the start-up moves the
    // working folder to the program tree before they are used.
    void anchorPathsTo(const std::string& folder);
};
