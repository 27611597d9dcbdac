#pragma once
// Whether the trace log reaches its file, for the start-up that tells the
// user when it does not.

#include <string>

// Why "trace.log" could not be opened (the system's text), empty when it was
// or when no file was asked for. Sets the log up when it is not yet.
std::string traceLogFileProblem();
