#include "plug_pellan/_mox/fitting/parity.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "fitting/varidome/varidome_diagnostics.h"

namespace mox::parity {

namespace {

std::atomic<int>& sequenceCounter()
{
    static std::atomic<int> counter{0};
    return counter;
}

std::mutex& emitMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string formatRecord(const char* phase, const char* event, int sequence, const Fields& fields)
{
    std::string line = "PARITY\tv=1\tside=";
    line += kSide;
    line += "\tphase=";
    line += phase != nullptr ? phase : "";
    line += "\tevent=";
    line += event != nullptr ? event : "";
    line += "\tseq=";
    line += std::to_string(sequence);
    fitting::parity::appendFields(line, fields, '\t');
    return line;
}

void emit(const char* phase, const char* event, const Fields& fields)
{
    if (!fitting::parity::enabled()) return;
    // Drawn before the lock: lines may reach the outputs out of sequence order.
    const int sequence = sequenceCounter().fetch_add(1);
    const std::string line = formatRecord(phase, event, sequence, fields);
    std::lock_guard<std::mutex> lock(emitMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    // The library's file: opened once, on the first record, without following links.
    if (std::FILE* file = fitting::parity::parityFile()) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
    }
}

}  // namespace mox::parity
