#pragma once
// The base library's assertion handler: a broken invariant or a programming
// error writes the failed expression and a backtrace to "assert.txt" and to
// standard error, flushes the trace log, and ends the process with status 1.

#include <cstdio>
#include <string>

[[noreturn]] void zAssertFail(const char* expression, const char* file, int line, const char* function);

// Where the report goes; "assert.txt" in the working folder until one is set.
void zAssertSetReportPath(const std::string& path);

// Writes "stack trace:" and the current call stack, one frame a line.
void printStackTrace(std::FILE* stream);

#define ZASSERT(expression) \
    ((expression) ? static_cast<void>(0) : zAssertFail(#expression, __FILE__, __LINE__, __func__))
