/*
 * Tests the socket peers over real loopback connections, with plain client sockets on one side and
 * a listening ZMsgZocket on the other. Frames sent by a client are read by ZMsgZocket::readList
 * and come out of the message queue; ZMsgZocket::dispatch sends messages the other way. Everything
 * runs on one thread, so a test has to poll until the data has arrived. The listener and its peers
 * share one static list, which the fixture empties after each test along with the queue.
 */
#include "oxulib/messages/zocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "oxulib/messages/zmsg.h"

namespace {

void drainQueue() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// Deleting an entry takes it off the list and lowers listCount, so index 0 is the next one each
// time. The listener is on the list too and is deleted here.
void dropAllPeers() {
    while (ZMsgZocket::listCount > 0) delete ZMsgZocket::list[0];
}

// Polls the peers until a message arrives (bounded: a few seconds at most).
ZHashTable* pollForMessage() {
    for (int i = 0; i < 400; ++i) {
        ZMsgZocket::readList();
        // One readList may queue several messages. Only the first is returned; the others wait in
        // the queue for the next call.
        if (ZHashTable* m = zMsgDequeue()) return m;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// A plain client socket connected to the loopback port.
int connectClient(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection for a listening socket before the server accepts it, so
    // this returns although the server runs on the same thread and has not polled yet.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // If an expected reply never comes, recv gives up after five seconds and the test fails
    // instead of hanging.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// A frame is two ints in the machine's own byte order, the kind and the payload length, followed
// by the payload. Kind 1 carries text and kind 2 a packed table. MSG_NOSIGNAL turns a write to a
// closed peer into an error instead of a signal that ends the test program.
void sendFrame(int fd, int kind, const void* payload, int length) {
    const int header[2] = {kind, length};
    ASSERT_EQ(::send(fd, header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
    if (length > 0) { ASSERT_EQ(::send(fd, payload, static_cast<std::size_t>(length), MSG_NOSIGNAL), length); }
}

class ZocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        drainQueue();
        // Port 0 lets the system choose a free port, so test runs side by side do not collide;
        // localPort() tells which one it was.
        server = new ZMsgZocket("tcp://127.0.0.1:0", ZO_LISTEN | ZO_TCP | ZO_NONBLOCKING);
        ASSERT_TRUE(server->isOpen());
        port = server->localPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        dropAllPeers();
        drainQueue();
    }

    // Connects a client and consumes the peer's connect message.
    int connectAndGreet(int& peerId) {
        const int fd = connectClient(port);
        EXPECT_GE(fd, 0);
        ZHashTable* hello = pollForMessage();
        EXPECT_NE(hello, nullptr);
        // Without a greeting peerId keeps the caller's value. Callers start it at 0 and check that
        // it is above 0 before going on.
        if (!hello) return fd;
        EXPECT_STREQ(hello->getS("type"), "Connect");
        peerId = hello->getI("fromRemote");
        delete hello;
        return fd;
    }

    // The peer closes: a disconnect message and the peer leaves the list.
    void expectDisconnect(int peerId) {
        ZHashTable* bye = pollForMessage();
        ASSERT_NE(bye, nullptr);
        EXPECT_STREQ(bye->getS("type"), "Disconnect");
        EXPECT_EQ(bye->getI("fromRemote"), peerId);
        EXPECT_EQ(bye->getI("everConnected"), 1);
        delete bye;
        EXPECT_EQ(ZMsgZocket::find(peerId), nullptr);
    }

    // Not deleted through this pointer: dropAllPeers reaches the listener through the list.
    ZMsgZocket* server = nullptr;
    int port = 0;
};

TEST_F(ZocketTest, TextAndPackedFramesBecomeQueuedMessages) {
    int peer = 0;
    const int fd = connectAndGreet(peer);
    ASSERT_GT(peer, 0);

    const char text[] = "type=Hello a=1";
    sendFrame(fd, 1, text, sizeof text - 1);  // without its NUL
    ZHashTable* m = pollForMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type"), "Hello");
    EXPECT_EQ(m->getI("a"), 1);
    EXPECT_EQ(m->getI("fromRemote"), peer);
    delete m;

    ZHashTable t;
    t.putS("type", "Packed");
    t.putI("v", 5);
    t.putI("fromRemote", 999);  // a peer cannot choose who it is
    unsigned int size = 0;
    // The packed block is handed to the caller, who releases it with std::free, not delete.
    char* block = zHashTablePack(t, &size);
    sendFrame(fd, 2, block, static_cast<int>(size));
    std::free(block);
    m = pollForMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type"), "Packed");
    EXPECT_EQ(m->geti("v"), 5);
    EXPECT_EQ(m->getI("fromRemote"), peer);
    delete m;

    // A message addressed to the peer goes out as a packed frame.
    ZHashTable* out = zHashTable("type=Reply toRemote=%d x=7", peer);
    ZMsgZocket::dispatch(out);
    // dispatch marks the message as used once it has been sent but does not delete it; that is
    // left to the caller, at the end of this test.
    EXPECT_EQ(out->getI("__used__"), 1);
    int header[2] = {0, 0};
    // TCP may deliver a frame in pieces, so MSG_WAITALL waits for the full count.
    ASSERT_EQ(::recv(fd, header, sizeof header, MSG_WAITALL), static_cast<ssize_t>(sizeof header));
    EXPECT_EQ(header[0], 2);
    ASSERT_GT(header[1], 16);
    std::vector<char> body(static_cast<std::size_t>(header[1]));
    ASSERT_EQ(::recv(fd, body.data(), body.size(), MSG_WAITALL), header[1]);
    ZHashTable reply;
    // The unpacker returns the number of bytes it has read, which must be the whole payload. The
    // address toRemote is taken out before packing, so the receiver does not see it.
    EXPECT_EQ(zHashTableUnpack(body.data(), body.size(), reply), header[1]);
    EXPECT_STREQ(reply.getS("type"), "Reply");
    EXPECT_EQ(reply.getI("x"), 7);
    EXPECT_EQ(reply.has("toRemote"), 0);
    delete out;

    ::close(fd);
    expectDisconnect(peer);
}

TEST_F(ZocketTest, BadFramesCloseThePeer) {
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::off);
    struct Case {
        const char* name;
        std::vector<int> header;
    };
    // The first case sends 4 of the 8 header bytes, and the peer is closed rather than kept
    // waiting for the rest. The others send a full header whose length is below zero or 104857600
    // bytes, and are refused before any payload is sent.
    const Case cases[] = {
        {"header in two pieces", {2}},
        {"negative length", {2, -5}},
        {"over-long length", {2, 100 << 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int peer = 0;
        const int fd = connectAndGreet(peer);
        ASSERT_GT(peer, 0);
        const auto bytes = static_cast<ssize_t>(c.header.size() * sizeof(int));
        ASSERT_EQ(::send(fd, c.header.data(), static_cast<std::size_t>(bytes), MSG_NOSIGNAL), bytes);
        expectDisconnect(peer);
        ::close(fd);
    }
    // A packed frame whose block is bad is dropped; the peer stays.
    int peer = 0;
    const int fd = connectAndGreet(peer);
    // The text has 18 characters and zeros fill the array up to 24. The header gives the true
    // length, so the reader can step over the block and find the next frame, which is why this
    // peer can stay connected.
    const char junk[24] = "not a packed table";
    sendFrame(fd, 2, junk, sizeof junk);
    const char text[] = "type=After";
    // This text is sent with its final NUL, the earlier one without; both forms must be read.
    sendFrame(fd, 1, text, sizeof text);
    ZHashTable* m = pollForMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type"), "After");
    delete m;
    ::close(fd);
    spdlog::set_level(level);
}

TEST_F(ZocketTest, HttpRequestsAreParsedWithinACap) {
    int peer = 0;
    const int fd = connectAndGreet(peer);
    // The request has no frame header and goes to the same port as the frames. The three blanks
    // before text/plain are dropped from the value.
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: localhost\r\nAccept:   text/plain\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ZHashTable* m = pollForMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type"), "HTTPRequest");
    EXPECT_STREQ(m->getS("command"), "GET");
    EXPECT_STREQ(m->getS("url"), "/index.html");
    EXPECT_STREQ(m->getS("HTTPVersion"), "HTTP/1.1");
    EXPECT_STREQ(m->getS("Host"), "localhost");
    EXPECT_STREQ(m->getS("Accept"), "text/plain");
    delete m;

    // A request that never ends is cut off.
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::off);
    // These 131072 bytes hold no blank line that could end a request, so only the size cap can
    // stop the reading.
    const std::string endless(128 << 10, 'a');
    ::send(fd, endless.data(), endless.size(), MSG_NOSIGNAL);
    expectDisconnect(peer);
    spdlog::set_level(level);
    ::close(fd);
}

TEST(ZocketIdle, WithoutPeersNothingHappens) {
    dropAllPeers();
    ZMsgZocket::readList();
    // An address of 0 names no peer: the message is left as it was, neither marked nor stripped.
    // With -1, further down, it goes to all peers and counts as used even when there are none.
    ZHashTable* msg = zHashTable("type=Local toRemote=0");
    ZMsgZocket::dispatch(msg);
    EXPECT_EQ(msg->has("__used__"), 0);
    EXPECT_EQ(msg->has("toRemote"), 1);
    delete msg;
    msg = zHashTable("type=Broadcast toRemote=-1");
    ZMsgZocket::dispatch(msg);
    EXPECT_EQ(msg->getI("__used__"), 1);
    delete msg;
}

TEST(ZocketIdle, AddressesDecodeAndEncode) {
    ZocketAddress a("tcp://10.0.0.2:5000");
    EXPECT_EQ(a.kind, ZO_TCP);
    EXPECT_EQ(a.port(), 5000);
    EXPECT_EQ(ntohl(a.addr.sin_addr.s_addr), 0x0A000002u);
    EXPECT_STREQ(a.encode(), "tcp://10.0.0.2:5000");

    // Without a port the text is not decoded as an address: both the port and the IP stay 0,
    // though the kind is still recognised.
    ZocketAddress b("udp://10.0.0.2");
    EXPECT_EQ(b.kind, ZO_UDP);
    EXPECT_EQ(b.port(), 0);
    EXPECT_EQ(b.addr.sin_addr.s_addr, 0u);

    // Without a scheme the kind is 0, and encode() then writes nothing before "://".
    ZocketAddress c("127.0.0.1:80");
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.port(), 80);
    EXPECT_STREQ(c.encode(), "://127.0.0.1:80");

    // 99999 is above 65535, the highest TCP port, so the port reads as 0 and not as a number cut
    // to 16 bits.
    ZocketAddress d("tcp://1.2.3.4:99999");  // no such port
    EXPECT_EQ(d.port(), 0);
}

TEST(ZocketIdle, ConnectTextCanBeSilenced) {
    drainQueue();
    // This listener lives on the stack and is on the shared list as well, so dropAllPeers must not
    // run while it exists. The counts below rely on an empty list at the start.
    ZMsgZocket server("tcp://127.0.0.1:0", ZO_LISTEN | ZO_TCP | ZO_NONBLOCKING, "", "");
    const int fd = connectClient(server.localPort());
    ASSERT_GE(fd, 0);
    // No message announces the connection here, so the length of the list is watched instead: 2 is
    // the listener and the accepted client, 1 the listener alone.
    for (int i = 0; i < 50 && ZMsgZocket::listCount < 2; ++i) {
        ZMsgZocket::readList();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ZMsgZocket::listCount, 2);
    ::close(fd);
    for (int i = 0; i < 400 && ZMsgZocket::listCount > 1; ++i) {
        ZMsgZocket::readList();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ZMsgZocket::listCount, 1);
    EXPECT_EQ(zMsgQueueDepth(), 0);  // neither connect nor disconnect message
}

}  // namespace
