// Message registry, queue and dispatch.
#include "oxulib/messages/zmsg.h"
#include "oxulib/messages/zmsg_idle.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace {

constexpr int kRingMessages = 32767;  // the classic ring's capacity; beyond it one warning

// A ring of message pointers that grows instead of overflowing, so a worker
// that floods the queue loses nothing.
struct Queue {
    std::mutex mutex;
    std::vector<ZHashTable*> ring = std::vector<ZHashTable*>(32768);
    std::size_t head = 0;
    std::size_t count = 0;
    int serial = 0;
    bool warnedDeep = false;

    // Under the mutex.
    void push(ZHashTable* msg) {
        if (count == ring.size()) {
            std::vector<ZHashTable*> bigger(ring.size() * 2);
            for (std::size_t i = 0; i < count; ++i) bigger[i] = ring[(head + i) % ring.size()];
            ring.swap(bigger);
            head = 0;
        }
        ring[(head + count) % ring.size()] = msg;
        ++count;
        msg->putS("__queued__", "1");
        msg->putI("__serial__", serial++);
        if (count > static_cast<std::size_t>(kRingMessages) && !warnedDeep) {
            warnedDeep = true;
            spdlog::warn("zMsgQueue: more than {} messages queued", kRingMessages);
        }
    }

    ZHashTable* pop() {
        if (count == 0) return nullptr;
        ZHashTable* msg = ring[head];
        ring[head] = nullptr;
        head = (head + 1) % ring.size();
        --count;
        return msg;
    }
};

// Never destroyed: worker threads may still queue during static destruction.
Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

struct Registry {
    ZHashTable* local = nullptr;
    ZHashTable* remote = nullptr;
    // The types a message was dropped for, each told once in the trace log.
    std::set<std::string> unhandledTold;
};

std::atomic<void (*)()> queuedHook{nullptr};
// Messages run by zMsgDispatch (main thread).
unsigned long runCount = 0;

void notifyQueued() {
    if (void (*hook)() = queuedHook.load(std::memory_order_acquire)) hook();
}

Registry& registry() {
    static Registry r;
    return r;
}

void setHandler(ZHashTable*& table, const char* name, ZMsgHandler handler) {
    if (!table) table = new ZHashTable(64);
    table->putP(name, reinterpret_cast<void*>(handler), 0, 1);
}

ZMsgHandler handlerOf(ZHashTable* table, const char* name) {
    if (!table || !name) return nullptr;
    return reinterpret_cast<ZMsgHandler>(table->getp(name));
}

std::string formatV(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// A message no handler of its type took, not addressed to widgets and not
// used by the default dispatch: a sender's typo would be a dead control. The
// toolkit's own types (ZUI...) and the window's input go to the widgets by type.
bool droppedUnheard(ZHashTable* msg, const char* type) {
    if (msg->getD("__used__") != 0.0) return false;
    if (msg->has("toZUI") || msg->has("toZUIGroup") || msg->has("toZUISiblings") || msg->has("toZUIParents"))
        return false;
    const std::string_view t(type);
    if (t.starts_with("ZUI") || t.starts_with("zui")) return false;
    // Notices of a plug-in switch, there for layout scripts that want them.
    if (t == "PluginChanged" || t == "PluginLoadZUI") return false;
    return t != "Key" && t != "KeyDown" && t != "KeyUp" && t != "MouseClick";
}

void tellUnhandledOnce(Registry& r, const char* type) {
    if (!r.unhandledTold.insert(type).second) return;
    spdlog::warn("zMsgDispatch: no handler for the message type '{}'; dropped", type);
}

void runHandlers(ZHashTable* msg) {
    Registry& r = registry();
    const std::string type = msg->getS("type", "");
    if (msg->has("fromRemote")) {
        // A peer's message reaches only what was registered for peers.
        if (ZMsgHandler h = handlerOf(r.remote, type.c_str())) h(msg);
    } else {
        ZMsgHandler typeHandler = handlerOf(r.local, type.c_str());
        if (ZMsgHandler d = handlerOf(r.local, "default")) d(msg);
        if (typeHandler && msg->getD("__used__") == 0.0) typeHandler(msg);
        if (!typeHandler && !type.empty() && droppedUnheard(msg, type.c_str())) tellUnhandledOnce(r, type.c_str());
    }
    if (msg->getD("__queued__") == 0.0) delete msg;
}

}  // namespace

ZMsgRegister::ZMsgRegister(const char* name, ZMsgHandler handler) { zMsgSetHandler(name, handler); }

ZMsgRegister::ZMsgRegister(std::initializer_list<ZMsgBinding> table) {
    for (const ZMsgBinding& binding : table) zMsgSetHandler(binding.name, binding.handler);
}

void zMsgSetHandler(const char* name, ZMsgHandler handler) { setHandler(registry().local, name, handler); }

void zMsgSetRemoteHandler(const char* name, ZMsgHandler handler) { setHandler(registry().remote, name, handler); }

ZHashTable* zMsgQueue(const char* format, ...) {
    // Formatting and parsing happen outside the lock; only the ring step and
    // the serial number are taken under it.
    va_list args;
    va_start(args, format);
    const std::string text = formatV(format, args);
    va_end(args);
    std::vector<ZHashTable*> tables;
    for (const std::string& part : zMsgSplit(text)) {
        auto* msg = new ZHashTable(64);
        msg->putEncoded(part.c_str());
        tables.push_back(msg);
    }
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> g(q.mutex);
        for (ZHashTable* msg : tables) q.push(msg);
    }
    notifyQueued();
    return tables.back();
}

void zMsgQueue(ZHashTable* msg) {
    if (!msg) return;
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> g(q.mutex);
        q.push(msg);
    }
    notifyQueued();
}

void zMsgSetQueuedHook(void (*hook)()) { queuedHook.store(hook, std::memory_order_release); }

ZHashTable* zMsgDequeue() {
    Queue& q = queue();
    ZHashTable* msg;
    {
        std::lock_guard<std::mutex> g(q.mutex);
        msg = q.pop();
    }
    if (msg) msg->putS("__queued__", nullptr);
    return msg;
}

int zMsgQueueDepth() {
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.mutex);
    return static_cast<int>(q.count);
}

bool zMsgQueueHasDue(double now) {
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.mutex);
    for (std::size_t i = 0; i < q.count; ++i) {
        ZHashTable* msg = q.ring[(q.head + i) % q.ring.size()];
        if (msg->getI("__countdown__") >= 1 || msg->getF("__timer__") != 0.0f) continue;
        if (msg->getD("__time__") > now) continue;
        return true;
    }
    return false;
}

double zMsgQueueSecondsUntilDue(double now) {
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.mutex);
    double soonest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < q.count; ++i) {
        ZHashTable* msg = q.ring[(q.head + i) % q.ring.size()];
        // A countdown counts frames: each dispatch is a step.
        if (msg->getI("__countdown__") >= 1) return 0.0;
        const float timer = msg->getF("__timer__");
        const double wait = timer != 0.0f ? static_cast<double>(timer) : msg->getD("__time__") - now;
        soonest = std::min(soonest, std::max(wait, 0.0));
    }
    return soonest;
}

bool zMsgHasHandler(const char* type) {
    if (!type || !*type || !std::strcmp(type, "default")) return false;
    return handlerOf(registry().local, type) != nullptr;
}

std::vector<std::string> zMsgHandlerTypes() {
    std::vector<std::string> types;
    ZHashTable* table = registry().local;
    if (!table) return types;
    for (int i = 0; i < table->size; ++i) {
        const char* key = table->getKey(i);
        if (key && table->getValp(i) && std::strcmp(key, "default") != 0) types.emplace_back(key);
    }
    std::sort(types.begin(), types.end());
    return types;
}

void zMsgDispatch(double now) {
    std::vector<ZHashTable*> deferred;
    while (ZHashTable* msg = zMsgDequeue()) {
        if (now != 0.0) {
            const float timer = msg->getF("__timer__");
            if (timer != 0.0f) {
                msg->putD("__time__", now + timer);
                msg->putS("__timer__", nullptr);
            }
            // As a double: the frame clock counts from boot, and a float
            // would lose the fraction of a second after months of uptime.
            if (msg->getD("__time__") > now) {
                deferred.push_back(msg);
                continue;
            }
        }
        const int countdown = msg->getI("__countdown__");
        if (countdown >= 1) {
            msg->putI("__countdown__", countdown - 1);
            deferred.push_back(msg);
            continue;
        }
        runHandlers(msg);
        ++runCount;
    }
    if (deferred.empty()) return;
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.mutex);
    for (ZHashTable* msg : deferred) q.push(msg);
}

unsigned long zMsgRunCount() { return runCount; }

void zMsgDispatchNow(ZHashTable* msg) {
    if (msg) runHandlers(msg);
}

char* escapeQuotes(const char* text, int escapeBackslash) {
    thread_local std::string buffer;
    buffer.clear();
    if (text) {
        for (const char* p = text; *p; ++p) {
            if (*p == '\'' || *p == '"' || (escapeBackslash && *p == '\\')) buffer.push_back('\\');
            buffer.push_back(*p);
        }
    }
    return buffer.data();
}

std::string zMsgQuoteValue(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('\'');
    for (const char c : text) {
        if (c == '\'' || c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

int zMsgTranslateCharacter(const char* name) {
    if (!name) return 0;
    if (!std::strcmp(name, "escape")) return 27;
    if (!std::strcmp(name, "quote")) return 39;
    if (!std::strcmp(name, "doublequote")) return 34;
    if (!std::strcmp(name, "backspace")) return 8;
    if (!std::strcmp(name, "tab")) return 9;
    return static_cast<signed char>(name[0]);
}

// Splits a text at semicolons outside quotes. A quote opens a run that only
// the same quote closes, so "it\'s; here" in quotes stays one value under
// either escape rule.
std::vector<std::string> zMsgSplit(const std::string& text, ZMsgEscape escape) {
    const auto isQuote = [](char c) { return c == '\'' || c == '"'; };
    std::vector<std::string> parts;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escape == ZMsgEscape::BeforeAQuote && c == '\\' && i + 1 < text.size() && isQuote(text[i + 1])) {
            ++i;
        } else if (quote) {
            if (escape == ZMsgEscape::InsideQuotes && c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == ';') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}
