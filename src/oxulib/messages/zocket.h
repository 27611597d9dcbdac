#pragma once
// Message sockets: peers that carry messages as framed packed tables or
// message texts over TCP (or UDP). The program polls them every frame but
// creates no peer, so the transport stays idle unless a caller opens one.

#include <netinet/in.h>
#include <sys/select.h>

#include "oxulib/table/zhashtable.h"

enum { ZO_CLOSED = 0, ZO_OPEN = 1, ZO_FAILED = 2, ZO_EVER_CONNECTED = 8 };

enum {
    ZO_LISTEN = 1,
    ZO_TCP = 2,
    ZO_UDP = 4,
    ZO_NONBLOCKING = 8,
    ZO_NODELAY = 16,
    ZO_NOPOLL = 32,
};

// An IPv4 address with a port and a protocol, written as "tcp://a.b.c.d:port".
struct ZocketAddress {
    sockaddr_in addr;  // port and address in network byte order
    int kind = 0;      // ZO_TCP, ZO_UDP or 0

    ZocketAddress() { clear(); }
    explicit ZocketAddress(const char* text) { decode(text); }
    void clear();
    void decode(const char* text);
    // "%s://%d.%d.%d.%d:%d"; valid until this thread's next call.
    const char* encode() const;
    // The host name of the address, or empty; valid until this thread's next call.
    const char* reverseLookup() const;
    int port() const { return ntohs(addr.sin_port); }
};

class Zocket {
public:
    ZocketAddress address;
    int kind = 0;
    int fd = -1;
    int acceptedFd = -1;
    int mode = 0;
    int state = ZO_CLOSED;
    int lastError = 0;
    int id = 0;

    Zocket() { init(); }
    // Takes over the listener's last accepted connection.
    explicit Zocket(Zocket& listener);
    virtual ~Zocket();
    Zocket(const Zocket&) = delete;
    Zocket& operator=(const Zocket&) = delete;

    void init();
    // A TCP or UDP listener binds loopback when the address names none.
    int open(const ZocketAddress& address, int mode);
    int open(const char* addressText, int mode);
    int open(const char* addressText, int port, int mode);
    void close();

    int isOpen() const { return (state & 1) && fd >= 0; }
    int isListening() const { return mode & ZO_LISTEN; }
    int isConnected();
    int accept(int blocking);

    // blocking: 1 blocking, 0 non-blocking, -1 the socket's mode. Return the
    // byte count, 0 when the call would block, -1 on failure.
    int read(void* buffer, int size, int blocking = -1);
    int write(const void* bytes, int count, int blocking = -1);
    int writeString(const char* text, int blocking = -1);
    int dgramRead(void* buffer, int size, ZocketAddress* address = nullptr, int blocking = -1);
    int dgramWrite(const void* bytes, int count, ZocketAddress* address = nullptr, int blocking = -1);
    int blockingOverride(int value);
    ZocketAddress getRemoteAddress();
    // The locally bound port (after open), 0 when unknown.
    int localPort() const;

private:
    int recordFailure();
    int transfer(bool sending, void* buffer, int size, int blocking, bool datagram);
};

void zocketFdSet(int fd, fd_set* set);
void zocketFdClr(int fd, fd_set* set);
int zocketFdIsSet(int fd, fd_set* set);
void zocketFdZero(fd_set* set);

// A peer that turns received frames into queued messages and sends
// messages addressed to peers. Frame: int32 kind, int32 payload length,
// payload (kind 2 a packed table, kind 1 a message text).
class ZMsgZocket : public Zocket {
public:
    // Frames above this length close the peer.
    static constexpr int kMaxFrame = 4 << 20;
    // HTTP requests above this length close the peer.
    static constexpr int kMaxRequest = 64 << 10;

    int header[2] = {0, 0};
    char* buffer = nullptr;
    int expected = 0;
    int frameKind = 0;
    int received = 0;
    int requestMode = 0;
    int requestCapacity = 0;
    int requestLength = 0;
    char* sendOnConnect = nullptr;     // null: "type=Connect"; empty: none
    char* sendOnDisconnect = nullptr;  // null: "type=Disconnect"; empty: none

    static ZMsgZocket** list;
    static int listCount;
    static int idCounter;

    ZMsgZocket();
    ZMsgZocket(const char* address, int mode, const char* connectText = nullptr,
               const char* disconnectText = nullptr);
    explicit ZMsgZocket(ZMsgZocket& listener);
    ~ZMsgZocket() override;

    void setSendOnConnect(const char* text);
    void setSendOnDisconnect(const char* text);

    // One receive step; a complete message goes to `out` when given, else
    // into the queue. -1 closed or failed, 0 still connecting, 1 otherwise.
    int read(ZHashTable** out = nullptr, int blocking = 0);
    int write(ZHashTable* msg);

    static void readList();
    static void dispatch(ZHashTable* msg);
    static int wait(int milliseconds, int watchStdin = 0);
    static ZMsgZocket* find(int id);
    static void dropId(int id);
    static int isIdConnected(int id);

private:
    void setup();
    void addToList();
    void removeFromList();
    void resetReceive();
    void deliver(ZHashTable* msg, ZHashTable** out);
    int fail();
    int readHttp(ZHashTable** out);
};
