/*
 * Implements the operating-system services on POSIX calls, sysfs and xdg-open. Clipboard calls
 * share one mutex-guarded object that prefers the installed handlers and otherwise keeps the text
 * in the process. Both command forms end in spawnAndWait(), which blocks until the child ends,
 * while opening a web page returns at once and leaves a detached thread to reap the child. Core
 * counting reads the CPU topology and falls back to the thread count.
 */
#include "oxulib/platform/zplatform.h"

#include <fcntl.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

extern char** environ;

namespace {

// ---- clipboard

struct Clipboard {
    // Guards the fields below and is held while a handler runs, so a handler must not call these
    // clipboard functions itself.
    std::mutex mutex;
    std::function<void(const char*)> set;
    std::function<const char*()> get;
    std::string text;
    // Tells a copied empty text (read back as 0 bytes) from nothing copied yet (-1).
    bool hasText = false;
};

Clipboard& clipboard()
{
    // Built on first use, so handlers can be installed even during static initialisation.
    static Clipboard c;
    return c;
}

// Length of the longest prefix of `text` not above `limit` bytes that ends on a
// UTF-8 character boundary.
std::size_t utf8Cut(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) return text.size();
    // The byte tested is the first one left out. For bytes 61 C3 A9 and limit 2 that is A9, a
    // continuation byte, so the cut moves back to 1 and the split character is dropped whole.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::string normaliseClipboardText(const char* raw)
{
    std::string out;
    const std::size_t n = std::strlen(raw);
    // Enough for the result: each rule drops bytes or replaces one by one, so the text never
    // grows.
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(raw[i + 1]) == 0x80 &&
            static_cast<unsigned char>(raw[i + 2]) == 0xA8) {
            i += 2;  // U+2028 line separator
        } else if (c == '\r') {
            // CR takes a following LF with it, so both "a\r\nb" and "a\rb" give "a\nb".
            out += '\n';
            if (i + 1 < n && raw[i + 1] == '\n') ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- processes

int spawnAndWait(const char* path, char* const argv[], const char* logFile, bool searchPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int logFd = -1;
    if (logFile) {
        // O_CLOEXEC keeps this descriptor out of the child; the copies made by dup2 on the output
        // streams do not inherit the flag and stay open.
        logFd = open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0) {
            spdlog::warn("zPlatformSystem: cannot open log file {}: {}", logFile, std::strerror(errno));
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, logFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    }
    pid_t pid = 0;
    // These calls return the error code instead of setting errno, hence strerror(rc) below.
    const int rc = searchPath ? posix_spawnp(&pid, path, &actions, nullptr, argv, environ)
                              : posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (logFd >= 0) close(logFd);
    if (rc != 0) {
        spdlog::warn("zPlatformSystem: cannot run {}: {}", path, std::strerror(rc));
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // The raw wait status, not the exit code: on Linux exit code 3 arrives as 768, so callers need
    // WIFEXITED and WEXITSTATUS.
    return status;
}

bool isWebAddress(const char* address)
{
    if (!address || !*address) return false;
    for (const char* p = address; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c >= 0x7F) return false;  // URLs are printable ASCII without blanks
    }
    std::string lower(address, std::min<std::size_t>(std::strlen(address), 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("file://", 0) == 0;
}

// False when the file cannot be opened or does not start with a number.
bool readInt(const std::filesystem::path& file, long& value)
{
    std::ifstream in(file);
    return static_cast<bool>(in >> value);
}

} // namespace

void zplatformSetClipboardHandlers(std::function<void(const char*)> set, std::function<const char*()> get)
{
    Clipboard& c = clipboard();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.set = std::move(set);
    c.get = std::move(get);
}

void zplatformCopyToClipboard(const char* bytes, int length)
{
    // A null pointer or a length of 0 or less copies an empty text, which still replaces the old
    // one.
    const std::string text = bytes && length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
    Clipboard& c = clipboard();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.set) {
        // The pointer is valid only during this call, so the handler must copy the text.
        c.set(text.c_str());
        return;
    }
    c.text = text;
    c.hasText = true;
}

int zplatformGetTextFromClipboard(char* buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0) return -1;
    std::string text;
    {
        Clipboard& c = clipboard();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.get) {
            const char* raw = c.get();
            if (!raw) return -1;
            text = normaliseClipboardText(raw);
        } else {
            if (!c.hasText) return -1;
            text = normaliseClipboardText(c.text.c_str());
        }
    }
    // One byte is kept for the terminator; a buffer of size 1 gets an empty string and the result
    // is 0.
    const std::size_t n = utf8Cut(text, static_cast<std::size_t>(bufferSize) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

void zPlatformShowWebPage(const char* address)
{
    if (!isWebAddress(address)) {
        spdlog::warn("zPlatformShowWebPage: not opening \"{}\" (only http, https and file addresses)",
                     address ? address : "");
        return;
    }
    // No shell is involved, so characters such as & or ; in the address reach xdg-open unchanged.
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        spdlog::warn("zPlatformShowWebPage: cannot run xdg-open: {}", std::strerror(rc));
        return;
    }
    // The opener may outlive this call; reap it in the background.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

int zPlatformSystem(const char* command, const char* logFile)
{
    // As with system(), a null command asks whether a shell is available: 1 or 0.
    if (!command) return access("/bin/sh", X_OK) == 0 ? 1 : 0;
    const std::size_t total = std::strlen(command) + (logFile ? std::strlen(logFile) : 0);
    // The lengths are added: 1000 bytes of command with a 23-byte log path run, with 24 they are
    // refused.
    if (total >= 1024) {
        spdlog::warn("zPlatformSystem: command and log path of {} bytes refused", total);
        return -1;
    }
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
    return spawnAndWait("/bin/sh", argv, logFile, false);
}

int zPlatformSystem(const std::vector<std::string>& args, const char* logFile)
{
    if (args.empty() || args[0].empty()) return -1;
    // Holds pointers into args, which stay valid because spawnAndWait() returns only after the
    // child is done or could not be run; the list must end in null.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return spawnAndWait(args[0].c_str(), argv.data(), logFile, true);
}

int zplatformCountPhysicalCores(const char* sysCpuFolder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A set counts hardware threads of one core once: two CPUs reading (0, 0) are one core, while
    // (0, 0) and (1, 0) are two.
    std::set<std::pair<long, long>> cores;
    // With the error code, a folder that cannot be opened gives no entries instead of an
    // exception, and the count stays 0.
    for (const auto& entry : fs::directory_iterator(sysCpuFolder ? sysCpuFolder : "", ec)) {
        const std::string name = entry.path().filename().string();
        // Keeps names such as cpu0 and cpu12; cpufreq fails the digit test and a bare cpu the
        // length test.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            !std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        long package = 0;
        long core = 0;
        const fs::path topology = entry.path() / "topology";
        if (readInt(topology / "physical_package_id", package) && readInt(topology / "core_id", core))
            cores.emplace(package, core);
    }
    return static_cast<int>(cores.size());
}

int zplatformGetNumProcessors()
{
    const int n = zplatformCountPhysicalCores("/sys/devices/system/cpu");
    if (n > 0) return n;
    // hardware_concurrency() may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int zPlatformSpawnProcess(const char*, const char*)
{
    return 0;
}

int zPlatformIsProcessRunning(int)
{
    return 0;
}

int zPlatformKillProcess(int)
{
    return 0;
}

void zPlatformNoErrorBox() {}

int zPlatformGetNumberProcessors()
{
    // A constant; zplatformGetNumProcessors() does the real count.
    return 1;
}

void zprofGLGUIToggle() {}
void zprofGLGUIRender() {}
void zprofGLGUIDumpRecurse() {}
