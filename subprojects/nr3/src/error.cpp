/*
 * Prints a failure and flushes it before throwing, so the message precedes any unwinding.
 */
#include "nr3/error.h"

#include <cstdio>

void nrError(const char* message, std::source_location where)
{
    std::printf("ERROR: %s\n     in file %s at line %d\n", message, where.file_name(),
                static_cast<int>(where.line()));
    std::fflush(stdout);
    throw int(1);
}
