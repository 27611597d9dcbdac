#pragma once
// A crash keeps the end of "trace.log": on a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) the log is flushed, then the signal goes on to the
// handler that was there before (the default one ends the process as usual).

void installTraceLogCrashFlush();
