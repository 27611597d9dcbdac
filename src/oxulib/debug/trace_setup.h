#pragma once
// Puts the trace log's file, "trace.log", into the per-user folder. The shell
// calls it before the first trace line; the log itself cannot reach the base
// library, which stands on it.

void zTraceLogInPerUserFolder();
