/*
 * Registers a callback that copies the looked-up path, whose buffer later calls rewrite, or
 * returns an empty string.
 */
#include "oxulib/debug/trace_setup.h"

#include <string>

#include "oxulib/files/user_folder.h"
#include "trace_log/trace_log.h"

void zTraceLogInPerUserFolder() {
    setTraceLogPathProvider([]() -> std::string {
        const char* path = getUserLocalFilespec("trace.log");
        return path ? std::string(path) : std::string();
    });
}
