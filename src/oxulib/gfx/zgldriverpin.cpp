/*
 * Walks the loaded libraries and reopens the Mesa and LLVM ones by path: RTLD_NOLOAD loads nothing
 * new, and RTLD_NODELETE marks them to stay mapped.
 */
#include "oxulib/gfx/zgldriverpin.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

void zglPinDriverLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libGLX_mesa") ||
                         std::strstr(name, "libgallium") || std::strstr(name, "libLLVM")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
