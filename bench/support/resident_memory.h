#pragma once
// The process's resident size as the system counts it, and its peak, for the
// benchmarks that measure what a step adds to memory.

#include <cstdint>
#include <fstream>
#include <string>

namespace benchmemory {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
inline std::uint64_t statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == std::string(key) + ":") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// Sets the peak resident size back to the present one.
inline bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

}  // namespace benchmemory
