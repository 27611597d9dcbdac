#pragma once
// Messages: tables whose "type" names a handler. Any thread may queue them;
// the main thread dispatches them once per frame.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "oxulib/table/zhashtable.h"

typedef void (*ZMsgHandler)(ZHashTable* msg);

// A message type and its handler: one line of a registration table.
struct ZMsgBinding {
    const char* name;
    ZMsgHandler handler;
};

// Binds a message type to its handler at static initialisation; the table form
// binds a source's messages in order, as many single registrations would.
struct ZMsgRegister {
    ZMsgRegister(const char* name, ZMsgHandler handler);
    ZMsgRegister(std::initializer_list<ZMsgBinding> table);
};

// The same at run time ("default" names the default handler).
void zMsgSetHandler(const char* name, ZMsgHandler handler);

// Messages from peers (those carrying "fromRemote") reach only handlers
// registered here, never the default handler or the ordinary handlers.
void zMsgSetRemoteHandler(const char* name, ZMsgHandler handler);

// Formats the text, splits it at semicolons outside quotes and queues one
// table per part; returns the last table queued. Any thread.
ZHashTable* zMsgQueue(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Queues a table, which the queue then owns. Any thread.
void zMsgQueue(ZHashTable* msg);
// Where a backslash keeps a quote from opening or closing a value, as the
// reader of the split parts takes it: the queue's reader (putEncoded) lets a
// backslash inside quotes take any next character; zStrHashSplit lets one
// before a quote, inside quotes or not, make that quote part of the text. So
// the text 'a\\';b is two messages to the first and one to the second.
enum class ZMsgEscape { InsideQuotes, BeforeAQuote };
// The messages of a text that holds several, split at semicolons outside single
// and double quotes; the last one is kept even when empty. Inside quotes the
// other kind of quote is an ordinary character. InsideQuotes is the escape of
// zMsgQuoteValue and escapeQuotes.
std::vector<std::string> zMsgSplit(const std::string& text, ZMsgEscape escape = ZMsgEscape::InsideQuotes);
// The oldest message (the caller owns it), or null.
ZHashTable* zMsgDequeue();
int zMsgQueueDepth();
// True when a queued message would run in a dispatch at `now` (no delay in
// frames or seconds still to wait). Main thread.
bool zMsgQueueHasDue(double now);
// True when a handler is registered for the message type (not "default").
bool zMsgHasHandler(const char* type);
// Every message type a handler is registered for (not "default"), sorted.
std::vector<std::string> zMsgHandlerTypes();

// One dispatch pass with the frame clock in seconds (main thread).
void zMsgDispatch(double now);
// Runs one message at once, without the queue.
void zMsgDispatchNow(ZHashTable* msg);

// A copy with a backslash before every quote (and every backslash when
// `escapeBackslash` is set), valid until this thread's next call.
char* escapeQuotes(const char* text, int escapeBackslash = 0);
// Any text (a path, a name the user typed) as one quoted message value:
// "key=" + zMsgQuoteValue(text) reads back as exactly the text, whatever
// quotes, backslashes, semicolons, "=" or blanks it holds.
std::string zMsgQuoteValue(std::string_view text);

// The character code of a key name used in messages.
int zMsgTranslateCharacter(const char* name);
