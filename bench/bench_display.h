#pragma once
// Display set-up shared by the benchmarks that draw: without a display they
// run once more under xvfb-run, or say they were skipped.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace benchdisplay {

// True when a display is there. Otherwise re-executes the program under
// xvfb-run (once; `marker` names the variable that says it happened) and,
// when that is not possible, prints that `name` was skipped (or what it
// `skipped`) and returns false.
inline bool ensureDisplay(int argc, char** argv, const char* marker, const char* name,
                          const char* skipped = "skipped") {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return true;
    if (!std::getenv(marker)) {
        setenv(marker, "1", 1);
        setenv("PELLAN_TRACE_SILENT", "1", 0);  // the log opens before main
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1280x1024x24 -noreset")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
    }
    std::printf("%s: no display and no xvfb-run: %s\n", name, skipped);
    return false;
}

}  // namespace benchdisplay
