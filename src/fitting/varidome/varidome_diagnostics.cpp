/*
 * Times phases to the log and writes trace records to a file, each switched on by an environment
 * variable. Small parsing functions turn the variables' text into settings, and function-local
 * statics keep the outcome, so changing the environment after the first use has no effect. Timers
 * read a steady clock against one shared origin, and trace records pass through a callback that
 * holds a lock while writing.
 */
#include "fitting/varidome/varidome_diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace fitting {

namespace {

// The word must be given in lower case, since only the text is folded.
bool equalsIgnoringCase(const char* text, const char* word)
{
    const std::size_t n = std::strlen(word);
    if (std::strlen(text) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // The cast matters: tolower is undefined for a negative char.
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    }
    return true;
}

std::chrono::steady_clock::time_point origin()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

}  // namespace

int parsePerfMode(const char* value)
{
    if (value == nullptr || value[0] == '\0') return 0;
    if (std::strcmp(value, "0") == 0) return 0;
    if (equalsIgnoringCase(value, "off") || equalsIgnoringCase(value, "false")) return 0;
    if (equalsIgnoringCase(value, "modern")) return 2;
    if (equalsIgnoringCase(value, "legacy")) return 3;
    // Any other text turns everything on. Words are matched, not numbers, so "2" also gives 1, not
    // 2.
    return 1;
}

int varidomePerfMode()
{
    static const int mode = parsePerfMode(std::getenv("PELLAN_VARIDOME_PERF"));
    return mode;
}

bool varidomeCorePerfEnabled()
{
    const int mode = varidomePerfMode();
    return mode == 1 || mode == 2;
}

double varidomeSecondsSinceOrigin()
{
    // The origin is fetched first, so that the very first call cannot give a negative time.
    const auto start = origin();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The name is kept as a pointer and must outlive the timer. Whether to log is settled here, and
// the clock is left alone when timing is off.
VaridomeScopedPerfTimer::VaridomeScopedPerfTimer(const char* timerName)
    : name(timerName), enabled(varidomeCorePerfEnabled())
{
    if (enabled) start = varidomeSecondsSinceOrigin();
}

VaridomeScopedPerfTimer::~VaridomeScopedPerfTimer()
{
    // Setting stopped beforehand keeps the timer silent.
    if (!enabled || stopped) return;
    stopped = true;
    const double elapsed = varidomeSecondsSinceOrigin() - start;
    if (name != nullptr) spdlog::warn("Varidome[PERF][modern-core] {}: {:.6f}s", name, elapsed);
}

void varidomePerfLogMetric(const char* name, double value, std::string_view suffix)
{
    if (!varidomeCorePerfEnabled() || name == nullptr) return;
    spdlog::warn("Varidome[PERF][modern-core] {}: {:.6f}{}", name, value, suffix);
}

std::string formatParityDouble(double value)
{
    char buffer[64];
    // The longest results, such as -1.7976931348623157e+308, take 24 characters.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

namespace parity {

bool parseSwitch(const char* value)
{
    if (value == nullptr) return false;
    // Any text starting with 1 counts, so "10" is on; the words are case-sensitive, so "TRUE" is
    // off.
    return value[0] == '1' || std::strcmp(value, "true") == 0 || std::strcmp(value, "on") == 0;
}

std::string filePath(const char* parityFile, const char* tmpdir)
{
    if (parityFile != nullptr && parityFile[0] != '\0') return parityFile;
    return std::string(tmpdir != nullptr ? tmpdir : "/tmp") + "/mox_varidome_parity.log";
}

std::FILE* openFile(const std::string& path)
{
    // The default name is fixed and in a shared folder: never follow a link planted there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    // The stream takes over the descriptor only on success; otherwise it must be closed here.
    if (file == nullptr) ::close(fd);
    return file;
}

bool enabled()
{
    static const bool on = parseSwitch(std::getenv("MOX_VARIDOME_PARITY"));
    return on;
}

std::FILE* parityFile()
{
    // Stays open until the process ends. A failed open is remembered as null and not tried again.
    static std::FILE* const file =
        openFile(filePath(std::getenv("MOX_VARIDOME_PARITY_FILE"), std::getenv("TMPDIR")));
    return file;
}

void appendFields(std::string& line, const FitRunContext::TraceFields& fields, char separator)
{
    for (const auto& [key, value] : fields) {
        line += separator;
        line += key;
        line += '=';
        line += value;
    }
    line += '\n';
}

FitRunContext::TraceCallback lineWriter(std::FILE* file)
{
    // An empty callback, which must be tested before it is called.
    if (file == nullptr) return {};
    // A mutex cannot be copied but the callback can, so its copies share this one.
    auto mutex = std::make_shared<std::mutex>();
    return [file, mutex](const std::string& id, const std::string& event, const FitRunContext::TraceFields& fields) {
        std::string line = id + " " + event;
        appendFields(line, fields, ' ');
        // The line is already built, so the lock covers only the write and the flush.
        std::lock_guard<std::mutex> lock(*mutex);
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
    };
}

}  // namespace parity

}  // namespace fitting
