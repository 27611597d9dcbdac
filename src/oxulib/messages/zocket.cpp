// Message sockets: the socket, its address, and the message peer.
#include "oxulib/messages/zocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <spdlog/spdlog.h>

#include "oxulib/messages/zmsg.h"

// ---------------------------------------------------------------- ZocketAddress

void ZocketAddress::clear() {
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    kind = 0;
}

namespace {

// strtol stops at the first character it can't use, so "80x" leaves end at the x and is refused. A
// number too large for long is clamped by strtol and then fails the range test. port is written
// only on success.
bool parsePort(const std::string& text, int& port) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || v < 0 || v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

// Four dot-separated decimals directly, any other name through the resolver.
bool resolveHost(const std::string& host, in_addr& out) {
    if (host.empty()) return false;
    if (inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // This may block while the resolver works. The hints ask for AF_INET alone, which is what
    // makes the cast to sockaddr_in below valid; the first result is taken.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

void ZocketAddress::decode(const char* text) {
    clear();
    if (!text) return;
    std::string rest(text);
    std::string host;
    std::string portText;
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        const std::string name = rest.substr(0, scheme);
        if (strcasecmp(name.c_str(), "tcp") == 0) kind = ZO_TCP;
        else if (strcasecmp(name.c_str(), "udp") == 0) kind = ZO_UDP;
        rest = rest.substr(scheme + 3);
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos) return;  // a host without a port gives no address
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
    } else {
        const std::size_t colon = rest.rfind(':');
        host = colon == std::string::npos ? rest : rest.substr(0, colon);
        if (colon != std::string::npos) portText = rest.substr(colon + 1);
    }
    int port = 0;
    if (!portText.empty() && !parsePort(portText, port)) return;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    in_addr resolved{};
    // A host that can't be resolved leaves the address zero, but the port set above stays.
    if (resolveHost(host, resolved)) addr.sin_addr = resolved;
}

const char* ZocketAddress::encode() const {
    thread_local char buffer[64];
    const auto* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
    const char* scheme = kind == ZO_TCP ? "tcp" : kind == ZO_UDP ? "udp" : "";
    std::snprintf(buffer, sizeof buffer, "%s://%d.%d.%d.%d:%d", scheme, b[0], b[1], b[2], b[3], port());
    return buffer;
}

const char* ZocketAddress::reverseLookup() const {
    thread_local char buffer[NI_MAXHOST];
    buffer[0] = 0;
    // NI_NAMEREQD makes the lookup fail when there is no name; without it the numeric address
    // would come back as if it were one.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, buffer, sizeof buffer, nullptr, 0,
                    NI_NAMEREQD) != 0)
        buffer[0] = 0;
    return buffer;
}

// ---------------------------------------------------------------- Zocket

void Zocket::init() {
    // Forgets the descriptors without closing them, so an open socket must go through close first,
    // as open does. id is left alone, so a peer keeps its id when it is opened again.
    address.clear();
    fd = -1;
    acceptedFd = -1;
    mode = 0;
    state = ZO_CLOSED;
    lastError = 0;
    kind = 0;
}

// Use this after accept returned a descriptor. Ownership moves here: the listener's acceptedFd is
// reset so that its close can't close this connection. address is the listener's own;
// getRemoteAddress asks for the other end's.
Zocket::Zocket(Zocket& listener) {
    init();
    address = listener.address;
    kind = listener.kind;
    // Without ZO_LISTEN the new socket counts as a data connection, so reads on it receive instead
    // of accepting.
    mode = listener.mode & ~ZO_LISTEN;
    lastError = listener.lastError;
    fd = listener.acceptedFd;
    listener.acceptedFd = -1;
    state = fd >= 0 ? ZO_OPEN : ZO_CLOSED;
}

Zocket::~Zocket() { close(); }

// Call this before anything else can change errno. ZO_OPEN is dropped, so isOpen turns false at
// once, but the descriptor is held until close.
int Zocket::recordFailure() {
    lastError = errno;
    state = (state & ZO_EVER_CONNECTED) | ZO_FAILED;
    return -1;
}

int Zocket::open(const char* addressText, int m) { return open(ZocketAddress(addressText), m); }

int Zocket::open(const char* addressText, int port, int m) {
    ZocketAddress a(addressText);
    a.addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return open(a, m);
}

int Zocket::open(const ZocketAddress& a, int m) {
    // close must come before init, which would overwrite fd and lose the descriptor.
    close();
    init();
    address = a;
    kind = a.kind;
    if (!(m & (ZO_TCP | ZO_UDP))) m |= a.kind;
    mode = m;
    const bool tcp = m & ZO_TCP;
    fd = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (fd < 0) {
        lastError = errno;
        fd = -1;
        return 0;
    }
    // errno is saved first because ::close may change it. The 0 returned here becomes the result
    // of open.
    auto fail = [this]() {
        lastError = errno;
        ::close(fd);
        fd = -1;
        state = ZO_CLOSED;
        return 0;
    };
    const int one = 1;
    if (!tcp && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return fail();
    if ((m & ZO_NODELAY) && setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) return fail();
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail();
    // Set before connect, so that connect returns at once with EINPROGRESS and isConnected can
    // find the outcome later.
    if (m & ZO_NONBLOCKING) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail();
    }
    if (tcp && !(m & ZO_LISTEN)) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), sizeof address.addr) != 0 &&
            errno != EINPROGRESS && errno != EWOULDBLOCK)
            return fail();
        // ZO_OPEN here may still mean connecting; isConnected tells the difference.
        state = ZO_OPEN;
        return 1;
    }
    // The loopback default goes into a copy, so address keeps what the caller asked for. With port
    // 0 the system picks a free port, which localPort reports.
    sockaddr_in local = address.addr;
    // Listen on loopback unless an address was named: nothing outside this
    // machine reaches an idle transport by accident.
    if (local.sin_addr.s_addr == 0) local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return fail();
    if (tcp && ::listen(fd, 4) != 0) return fail();
    state = ZO_OPEN;
    return 1;
}

void Zocket::close() {
    if (fd >= 0) ::close(fd);
    // accept stores 0 here for "nothing waiting", which is not a descriptor to close; hence > 0
    // and not >= 0.
    if (acceptedFd > 0) ::close(acceptedFd);
    fd = -1;
    acceptedFd = -1;
    state &= ZO_EVER_CONNECTED;  // whether a connect message went out outlives the socket
    lastError = 0;
}

// Polls without waiting: a finished connect makes the socket writable, and SO_ERROR then says
// whether it worked. On an error this closes the socket, so a 0 means either not writable yet or
// closed now, and callers check isOpen to tell which.
int Zocket::isConnected() {
    if ((mode & ZO_UDP) || !isOpen()) return 0;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    // FD_SET on a descriptor this high would write outside the set, so such a socket is reported
    // as connected without a test.
    if (fd >= FD_SETSIZE) return 1;
    FD_SET(fd, &writable);
    FD_SET(fd, &failed);
    timeval zero{0, 0};
    const int rc = ::select(fd + 1, nullptr, &writable, &failed, &zero);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (rc < 0 || FD_ISSET(fd, &failed) ||
        (FD_ISSET(fd, &writable) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError != 0)) {
        close();
        return 0;
    }
    if (!FD_ISSET(fd, &writable)) return 0;
    state &= ~4;
    return 1;
}

// Returns the new descriptor, 0 when no connection is waiting, or -1 on failure. The descriptor
// also stays in acceptedFd until the takeover constructor collects it or close releases it.
int Zocket::accept(int blocking) {
    if (!isListening() || fd < 0) return -1;
    const int flags = blocking == 0 ? SOCK_NONBLOCK : 0;
    const int accepted = ::accept4(fd, nullptr, nullptr, flags | SOCK_CLOEXEC);
    if (accepted < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            acceptedFd = 0;
            return 0;
        }
        acceptedFd = -1;
        return recordFailure();
    }
    // The connection keeps the listener's blocking mode.
    const int fl = fcntl(accepted, F_GETFL);
    if (fl >= 0) {
        const int want = (mode & ZO_NONBLOCKING) ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
        fcntl(accepted, F_SETFL, want);
    }
    acceptedFd = accepted;
    return accepted;
}

// The common path of all reads and writes. A blocking call on a non-blocking socket clears
// O_NONBLOCK for its duration; a non-blocking call uses MSG_DONTWAIT and leaves the socket's flags
// alone; -1 changes nothing.
int Zocket::transfer(bool sending, void* buffer, int size, int blocking, bool datagram) {
    if (fd < 0 || size < 0) return -1;
    const int fl = fcntl(fd, F_GETFL);
    const bool nonBlocking = fl >= 0 && (fl & O_NONBLOCK);
    const bool restore = blocking == 1 && nonBlocking;
    if (restore) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // Writing to a connection the peer has closed then fails with EPIPE instead of raising
    // SIGPIPE, which would end the program by default.
    int flags = MSG_NOSIGNAL;
    if (blocking == 0) flags |= MSG_DONTWAIT;
    ssize_t n;
    if (sending) {
        if (datagram || (mode & ZO_UDP))
            n = ::sendto(fd, buffer, static_cast<std::size_t>(size), flags,
                         reinterpret_cast<const sockaddr*>(&address.addr), sizeof address.addr);
        else
            n = ::send(fd, buffer, static_cast<std::size_t>(size), flags);
    } else if (datagram) {
        // The sender's address replaces address, so the next datagram written goes back to whoever
        // sent this one.
        socklen_t len = sizeof address.addr;
        n = ::recvfrom(fd, buffer, static_cast<std::size_t>(size), flags, reinterpret_cast<sockaddr*>(&address.addr),
                       &len);
    } else {
        n = ::recv(fd, buffer, static_cast<std::size_t>(size), flags);
    }
    // Restoring the flags may change errno, which the tests below still need.
    const int savedErrno = errno;
    if (restore) fcntl(fd, F_SETFL, fl);
    errno = savedErrno;
    if (n > 0) return static_cast<int>(n);
    // Zero bytes means end of stream only for a stream read that asked for some. For a send, a
    // datagram or a size of 0 it is an ordinary result.
    if (n == 0) {
        if (sending || datagram || size == 0) return 0;
        state = (state & ZO_EVER_CONNECTED) | ZO_FAILED;  // the peer closed the connection
        return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return recordFailure();
}

int Zocket::read(void* buffer, int size, int blocking) { return transfer(false, buffer, size, blocking, false); }

// Dropping const is sound because transfer only reads from the buffer when sending.
int Zocket::write(const void* bytes, int count, int blocking) {
    return transfer(true, const_cast<void*>(bytes), count, blocking, false);
}

int Zocket::writeString(const char* text, int blocking) {
    return text ? write(text, static_cast<int>(std::strlen(text)), blocking) : 0;
}

int Zocket::dgramRead(void* buffer, int size, ZocketAddress*, int blocking) {
    return transfer(false, buffer, size, blocking, true);
}

int Zocket::dgramWrite(const void* bytes, int count, ZocketAddress*, int blocking) {
    return transfer(true, const_cast<void*>(bytes), count, blocking, true);
}

// Returns the value that undoes the change: 0 on a blocking socket makes it non-blocking and
// returns 1, and passing 1 later restores it. -1 means nothing was changed, and passing -1 back
// changes nothing.
int Zocket::blockingOverride(int value) {
    if (fd < 0) return -1;
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return -1;
    if (value == 0 && !(fl & O_NONBLOCK)) {
        fcntl(fd, F_SETFL, fl | O_NONBLOCK);
        return 1;
    }
    if (value > 0 && (fl & O_NONBLOCK)) {
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        return 0;
    }
    return -1;
}

ZocketAddress Zocket::getRemoteAddress() {
    ZocketAddress a;
    a.kind = kind;
    socklen_t len = sizeof a.addr;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&a.addr), &len) != 0) lastError = errno;
    return a;
}

int Zocket::localPort() const {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohs(local.sin_port);
}

// FD_SET and its relatives don't check the range; a descriptor outside it would touch memory
// beyond the set, so it is ignored.
void zocketFdSet(int fd, fd_set* set) {
    if (fd >= 0 && fd < FD_SETSIZE) FD_SET(fd, set);
}
void zocketFdClr(int fd, fd_set* set) {
    if (fd >= 0 && fd < FD_SETSIZE) FD_CLR(fd, set);
}
int zocketFdIsSet(int fd, fd_set* set) { return fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, set) ? 1 : 0; }
void zocketFdZero(fd_set* set) { FD_ZERO(set); }

// ---------------------------------------------------------------- ZMsgZocket

ZMsgZocket** ZMsgZocket::list = nullptr;
int ZMsgZocket::listCount = 0;
int ZMsgZocket::idCounter = 1;

namespace {

char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

// Sends all bytes, blocking; false on failure.
bool sendAll(Zocket& z, const void* bytes, int count) {
    // One write may take only part of the data: if 4 of 10 bytes go out, the loop continues with 6
    // from p + 4. A result of 0 ends it too, or it could spin forever.
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const int n = z.write(p, count, 1);
        if (n <= 0) return false;
        p += n;
        count -= n;
    }
    return true;
}

// The header goes out as two ints in this machine's byte order, so both ends must agree on it. A
// 100-byte block takes 108 bytes on the wire.
bool sendFrame(Zocket& z, int kind, const char* block, unsigned int size) {
    const int header[2] = {kind, static_cast<int>(size)};
    return sendAll(z, header, sizeof header) && sendAll(z, block, static_cast<int>(size));
}

}  // namespace

void ZMsgZocket::setup() {
    // Ids stay between 1 and 2147483646, so they never meet 0 or the negative values dispatch
    // treats specially, and the sum can't overflow. From the initial 1 the first id is (2 %
    // 2147483646) + 1 = 3, the next 5.
    idCounter = ((idCounter + 1) % 2147483646) + 1;
    id = idCounter;
    resetReceive();
    addToList();
}

// The peer joins the list while closed. It must come from new, since readList deletes peers, and
// must be opened before the next readList, which drops closed ones.
ZMsgZocket::ZMsgZocket() { setup(); }

ZMsgZocket::ZMsgZocket(const char* addressText, int m, const char* connectText, const char* disconnectText) {
    sendOnConnect = copyText(connectText);
    sendOnDisconnect = copyText(disconnectText);
    setup();
    // The result isn't reported; check isOpen. A peer that failed to open is still listed, and the
    // next readList queues its disconnect message and deletes it.
    Zocket::open(addressText, m);
}

// The texts are copied because the listener may be deleted before this connection.
ZMsgZocket::ZMsgZocket(ZMsgZocket& listener) : Zocket(listener) {
    sendOnConnect = copyText(listener.sendOnConnect);
    sendOnDisconnect = copyText(listener.sendOnDisconnect);
    setup();
}

// Queues no disconnect message; readList does that before it deletes. The base destructor closes
// the socket afterwards.
ZMsgZocket::~ZMsgZocket() {
    std::free(buffer);
    std::free(sendOnConnect);
    std::free(sendOnDisconnect);
    removeFromList();
}

void ZMsgZocket::addToList() {
    // The array may move when it grows, and accepting a connection grows it in the middle of
    // readList, so loops go by index and don't keep pointers into it.
    list = static_cast<ZMsgZocket**>(std::realloc(list, sizeof(ZMsgZocket*) * (listCount + 1)));
    list[listCount++] = this;
}

void ZMsgZocket::removeFromList() {
    for (int i = 0; i < listCount; ++i) {
        if (list[i] == this) {
            std::memmove(list + i, list + i + 1, sizeof(ZMsgZocket*) * (listCount - i - 1));
            --listCount;
            break;
        }
    }
    if (listCount == 0) {
        std::free(list);
        list = nullptr;
    }
}

// expected == 0 together with requestMode == 0 means the next bytes are a frame header.
void ZMsgZocket::resetReceive() {
    std::free(buffer);
    buffer = nullptr;
    expected = 0;
    frameKind = 0;
    received = 0;
    requestMode = 0;
    requestCapacity = 0;
    requestLength = 0;
}

void ZMsgZocket::setSendOnConnect(const char* text) {
    std::free(sendOnConnect);
    sendOnConnect = copyText(text);
}

void ZMsgZocket::setSendOnDisconnect(const char* text) {
    std::free(sendOnDisconnect);
    sendOnDisconnect = copyText(text);
}

// The -1 travels up through read to readList, which then announces the disconnect and deletes the
// peer.
int ZMsgZocket::fail() {
    resetReceive();
    Zocket::close();
    return -1;
}

// The id is stamped after the message is built, so it replaces a "fromRemote" the sender put in.
// Ownership goes to the caller through out, or else to the queue.
void ZMsgZocket::deliver(ZHashTable* msg, ZHashTable** out) {
    msg->putI("fromRemote", id);
    if (out) *out = msg;
    else zMsgQueue(msg);
}

// Each call reads at most 1024 bytes and handles at most one request. It returns 1 whether or not
// a request was complete, so callers look at out.
int ZMsgZocket::readHttp(ZHashTable** out) {
    if (requestLength + 1024 + 1 > requestCapacity) {
        // Room for this read, another 1024 bytes and the closing zero: with 8 bytes held the
        // buffer grows from 1024 to 2057, enough for the next full read as well.
        const int capacity = requestLength + 1024 + 1024 + 1;
        buffer = static_cast<char*>(std::realloc(buffer, static_cast<std::size_t>(capacity)));
        requestCapacity = capacity;
    }
    const int n = Zocket::read(buffer + requestLength, 1024, 0);
    if (n < 0) return fail();
    requestLength += n;
    buffer[requestLength] = 0;
    if (requestLength > kMaxRequest) {
        spdlog::warn("ZMsgZocket: request of peer {} too long, closing", id);
        return fail();
    }
    // The request ends at an empty line: a line end after a line end with
    // only carriage returns between.
    int end = -1;
    // For "GET / HTTP/1.1\r\n\r\n" the first line end is at 15, the carriage return at 16 is
    // skipped, and the line end at 17 gives end = 18.
    for (int i = 0; i < requestLength && end < 0; ++i) {
        if (buffer[i] != '\n') continue;
        int j = i + 1;
        while (j < requestLength && buffer[j] == '\r') ++j;
        if (j < requestLength && buffer[j] == '\n') end = j + 1;
    }
    if (end < 0) return 1;
    const std::string request(buffer, static_cast<std::size_t>(end));
    // Bytes after the request are kept for the next call, which scans them even if nothing new
    // arrives. The + 1 moves the closing zero along.
    std::memmove(buffer, buffer + end, static_cast<std::size_t>(requestLength - end) + 1);
    requestLength -= end;

    auto* msg = new ZHashTable(64);
    msg->putS("type", "HTTPRequest");
    std::size_t pos = 0;
    bool first = true;
    while (pos < request.size()) {
        std::size_t eol = request.find('\n', pos);
        if (eol == std::string::npos) eol = request.size();
        std::string line = request.substr(pos, eol - pos);
        pos = eol + 1;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            // In "GET /a HTTP/1.1" the blanks are at 3 and 6, so the url is the 2 characters from
            // 4 and the version starts at 7. A line without blanks becomes the command alone.
            const std::size_t a = line.find(' ');
            msg->putS("command", line.substr(0, a).c_str());
            if (a != std::string::npos) {
                const std::size_t b = line.find(' ', a + 1);
                msg->putS("url", line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1).c_str());
                if (b != std::string::npos) msg->putS("HTTPVersion", line.substr(b + 1).c_str());
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        // Also skips the empty line that ends the request.
        if (colon == std::string::npos || colon == 0) continue;
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        msg->putS(line.substr(0, colon).c_str(), line.substr(v).c_str());
    }
    deliver(msg, out);
    return 1;
}

// One step per call: a listener accepts, a new connection announces itself, and then bytes go to
// the HTTP reader, the frame header or the payload. Partial payloads stay in the members between
// calls.
int ZMsgZocket::read(ZHashTable** out, int blocking) {
    if (!isOpen()) return -1;
    if (isListening()) {
        // The new peer adds itself to the list, which keeps it alive until readList or dropId
        // deletes it. A failed accept clears ZO_OPEN, which readList checks besides the result.
        if (accept(0) > 0) new ZMsgZocket(*this);
        return 1;
    }
    // isConnected closes a socket whose connect failed, so isOpen separates still connecting (0)
    // from failed (-1).
    if (!isConnected()) return isOpen() ? 0 : -1;
    if (!(state & ZO_EVER_CONNECTED) && !(sendOnConnect && !*sendOnConnect)) {
        // Marked first so the message goes out once per connection; close keeps the bit and open
        // clears it.
        state |= ZO_EVER_CONNECTED;
        const char* text = sendOnConnect ? sendOnConnect : "type=Connect";
        if (out) {
            *out = zHashTable("%s fromRemote=%d", text, id);
            return 1;
        }
        zMsgQueue("%s fromRemote=%d", text, id);
    }

    if (requestMode) {
        const int rc = readHttp(out);
        if (rc < 0 || (out && *out)) return rc;
    } else if (expected == 0) {
        const int n = Zocket::read(header, 8, blocking);
        if (n == 0) return isConnected() ? 1 : fail();
        if (n < 8) return fail();  // a failure, or a header that arrived short
        const char* h = reinterpret_cast<const char*>(header);
        // A frame header and a text request are told apart by their first 8 bytes. These are
        // already taken from the socket, so they are copied to the front of the request buffer.
        if (std::memcmp(h, "GET ", 4) == 0) {
            requestMode = 1;
            requestCapacity = 1024;
            buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(requestCapacity)));
            std::memcpy(buffer, h, 8);
            requestLength = 8;
            buffer[8] = 0;
            return 1;
        }
        if (std::memcmp(h, "<policy-", 8) == 0) {
            char tail[15];
            // The 15 bytes are the 14 characters of the rest plus the closing zero, which memcmp
            // checks too.
            if (Zocket::read(tail, 15, 1) != 15 || std::memcmp(tail, "file-request/>", 15) != 0) return fail();
            zMsgQueue("type=FlashPolicyFileRequest fromRemote=%d", id);
            return 1;
        }
        // Tested before the allocation because the peer chooses this number. The limit is 4194304
        // bytes, and a frame of exactly that length passes.
        if (header[1] < 0 || header[1] > kMaxFrame) {
            spdlog::warn("ZMsgZocket: frame length {} from peer {}, closing", header[1], id);
            return fail();
        }
        if (header[1] == 0) return 1;  // an empty frame carries nothing
        expected = header[1];
        frameKind = header[0];
        received = 0;
        // The extra zero byte ends the text of a kind 1 frame, which is read as a C string below.
        buffer = static_cast<char*>(std::calloc(static_cast<std::size_t>(expected) + 1, 1));
    }

    if (expected > 0) {
        // Asks only for what this frame still lacks, so the next frame's header stays in the
        // socket. Of 100 bytes, 60 may come now and 40 in a later call.
        const int n = Zocket::read(buffer + received, expected - received, blocking);
        if (n < 0) return fail();
        received += n;
        if (received == expected) {
            ZHashTable* msg = nullptr;
            if (frameKind == 2) {
                msg = new ZHashTable(64);
                // A block that can't be unpacked is dropped, as is a frame of another kind; the
                // connection stays open.
                if (!zHashTableUnpack(buffer, static_cast<std::size_t>(expected), *msg)) {
                    delete msg;
                    msg = nullptr;
                }
            } else if (frameKind == 1) {
                // The text is passed as an argument, so percent signs in it are not taken as
                // format directives.
                msg = zHashTable("%s", buffer);
            }
            // Frees buffer, so it must follow the building of msg.
            resetReceive();
            if (msg) {
                deliver(msg, out);
                if (out) return 1;
            }
        }
    }
    if (isConnected()) return 1;
    resetReceive();
    return -1;
}

// Changes the caller's table before packing but leaves it with the caller. The send is blocking
// even on a non-blocking socket, so a slow peer holds up the calling thread. Returns 1 when all
// was sent, -1 on failure and 0 for a null message.
int ZMsgZocket::write(ZHashTable* msg) {
    if (!msg) return 0;
    msg->putS("toRemote", nullptr);
    msg->putS("fromRemote", nullptr);
    msg->putS("__serial__", nullptr);
    msg->putS("fromZUI", nullptr);
    unsigned int size = 0;
    char* block = zHashTablePack(*msg, &size);
    const bool ok = sendFrame(*this, 2, block, size);
    std::free(block);
    return ok ? 1 : -1;
}

void ZMsgZocket::readList() {
    for (int i = 0; i < listCount;) {
        ZMsgZocket* peer = list[i];
        // Peers with ZO_NOPOLL are neither read nor deleted here; whoever opened them has to do
        // both.
        if (peer->mode & ZO_NOPOLL) {
            ++i;
            continue;
        }
        const int rc = peer->isOpen() ? peer->read(nullptr, 0) : -1;
        if (rc >= 0 && peer->isOpen()) {
            ++i;
            continue;
        }
        // Queued before the delete because it needs the peer's id, text and state.
        if (!(peer->sendOnDisconnect && !*peer->sendOnDisconnect)) {
            zMsgQueue("%s fromRemote=%d everConnected=%d", peer->sendOnDisconnect ? peer->sendOnDisconnect
                                                                                  : "type=Disconnect",
                      peer->id, (peer->state & ZO_EVER_CONNECTED) ? 1 : 0);
        }
        delete peer;  // leaves the list; the next peer moved into slot i
    }
}

// toRemote picks the receivers: an id means that peer, -1 all of them, and a lower value such as
// -2 all but the peer named by fromRemote. A missing toRemote reads as 0, which is no peer's id,
// so the message is left untouched.
void ZMsgZocket::dispatch(ZHashTable* msg) {
    if (!msg) return;
    const int to = msg->getI("toRemote", 0);
    if (to >= 0 && !find(to)) return;
    const int from = msg->getI("fromRemote", 0);
    msg->putS("toRemote", nullptr);
    msg->putS("__serial__", nullptr);
    msg->putS("fromZUI", nullptr);
    unsigned int size = 0;
    char* block = zHashTablePack(*msg, &size);
    for (int i = 0; i < listCount; ++i) {
        ZMsgZocket* peer = list[i];
        // A listener carries no messages: sending on it would only fail it.
        const bool target = !peer->isListening() && (to >= 0 ? peer->id == to : (to == -1 || peer->id != from));
        // The result is not used: a failed send clears the peer's ZO_OPEN, and the next readList
        // removes it. Deleting it here would shift the list under this loop.
        if (target) sendFrame(*peer, 2, block, size);
    }
    std::free(block);
    msg->putS("__used__", "1");
}

// Sleeps until a polled peer has something to read, without reading it; readList does that.
// Returns select's result: the number of ready descriptors, 0 on timeout, -1 on error. Zero or
// negative milliseconds wait without limit.
int ZMsgZocket::wait(int milliseconds, int watchStdin) {
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    int top = -1;
    for (int i = 0; i < listCount; ++i) {
        ZMsgZocket* peer = list[i];
        // readList never empties a ZO_NOPOLL peer, so watching one would make each wait return at
        // once.
        if (peer->fd < 0 || (peer->mode & ZO_NOPOLL)) continue;
        zocketFdSet(peer->fd, &readable);
        zocketFdSet(peer->fd, &failed);
        if (peer->fd > top) top = peer->fd;
    }
    if (watchStdin) {
        zocketFdSet(0, &readable);
        if (top < 0) top = 0;
    }
    // 1500 milliseconds become 1 second and 500000 microseconds.
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return ::select(top + 1, &readable, nullptr, &failed, milliseconds > 0 ? &limit : nullptr);
}

// The pointer is valid until readList or dropId deletes the peer, so keep the id and look it up
// again.
ZMsgZocket* ZMsgZocket::find(int wanted) {
    for (int i = 0; i < listCount; ++i) {
        if (list[i]->id == wanted) return list[i];
    }
    return nullptr;
}

// An unknown id deletes null, which does nothing. The peer goes without a disconnect message.
void ZMsgZocket::dropId(int wanted) { delete find(wanted); }

// The test may close a failed socket; the peer then stays listed until the next readList.
int ZMsgZocket::isIdConnected(int wanted) {
    ZMsgZocket* peer = find(wanted);
    return peer ? peer->isConnected() : 0;
}
