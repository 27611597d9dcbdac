#pragma once
// Starting a script so that it never outlives the program: a small supervisor
// process leads a process group of its own, starts the script in that group
// and waits for it. When the thread that started the supervisor ends, by any
// way out of the program (a quit, a crash, SIGKILL), the system tells the
// supervisor (PR_SET_PDEATHSIG), which ends the whole group: the script and
// whatever it started that stayed in its group.

#include <sys/types.h>

#include <string>
#include <vector>

namespace mox {

// Runs argv[0] (a path, no shell, no search) with `environment`, standard
// input from /dev/null and both output streams appended to `logPath`
// (/dev/null when empty). Answers the supervisor's id, which is the group's,
// or -1 when it could not be made. Signalling the group reaches the script;
// the supervisor waits them out. Its exit status is the script's: its exit
// code, 128 + n after signal n, 127 when it could not start.
pid_t startSupervisedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::string& logPath);

// After the supervisor `pid` has ended with wait status `raw`: ends what the
// script started in its group and answers the script's exit status. A script
// stopped for its time (`terminated`) has failed, whatever it answered.
int endSupervisedGroup(pid_t pid, int raw, bool terminated);

}  // namespace mox
