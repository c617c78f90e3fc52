// The link transport against a hand-written peer: the key, frames arriving
// whole, split or back to back, the byte order, buffer growth, the server
// side, and the ways a connection fails (bad lengths, short frames, a peer
// that goes away).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "kernel/abort.h"
#include "link/exchange.h"
#include "link_peer.h"
#include "support/capture.h"

namespace {

using korva::Exchange;
using korva::Int;
using korva::LinkLost;
using korva::test::Bytes;
using korva::test::cat;
using korva::test::RawPeer;
using korva::test::StderrCapture;
using korva::test::wait_for;
using korva::test::Wire;

// Wire::key(false) stands for a peer of the same byte order as this machine. On a big-endian host
// the native and reversed cases would change places.
static_assert(std::endian::native == std::endian::little, "the tests compose native bytes as little-endian");

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel completes the connection while the peer only listens, so Connect returns
        // before accept() takes it up. Nothing has been sent yet: each test supplies the key
        // itself.
        ASSERT_TRUE(ex.Connect("127.0.0.1", peer.port()));
        peer.accept();
    }
    // Waits until at least n bytes wait on the engine's side.
    void arrive(int n) { ASSERT_TRUE(wait_for([&] { return ex.DataWaiting() >= n; })); }

    RawPeer peer;
    Exchange ex;
};

TEST_F(ExchangeTest, KeyAndFirstFrameInOneSegment) {
    // The 12 bytes of key and the 20 of the frame go out in one send, so the receiver has to split
    // them by size and not by what a single read returns.
    peer.send(cat({Wire::key(false), Wire().i32(7).f64(2.5).str("abc").frame()}));
    ASSERT_TRUE(ex.RecvMsg(true));
    Int i = 0;
    double d = 0.0;
    std::string s;
    ex >> i >> d >> s;
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(s, "abc");
    EXPECT_FALSE(ex.reverse);
    // The position counts from the start of the frame: 4 bytes of length, 4 of integer, 8 of
    // double and 4 for "abc" with its NUL.
    EXPECT_EQ(ex.in.position, 4 + 4 + 8 + 4);
}

TEST_F(ExchangeTest, FrameSplitAcrossReadsIsIncompleteUntilTheLastPiece) {
    EXPECT_FALSE(ex.RecvMsg(false));  // nothing at all yet
    const Bytes all = cat({Wire::key(false), Wire().i32(11).i32(-3).frame()});
    // Pieces end inside the key, inside the length and inside the body.
    const std::size_t cuts[] = {5, 14, 19, all.size()};
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        peer.send(Bytes(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(cut)));
        // Without this wait the receive could run before the piece has arrived, and the last round
        // would then report an unfinished frame.
        arrive(1);
        const bool done = ex.RecvMsg(false);
        EXPECT_EQ(done, cut == all.size()) << "after byte " << cut;
        from = cut;
    }
    Int a = 0, b = 0;
    ex >> a >> b;
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, -3);
}

TEST_F(ExchangeTest, TwoFramesInOneSegmentAreReturnedOneByOne) {
    peer.send(cat({Wire::key(false), Wire().i32(1).frame(), Wire().i32(2).str("x").frame()}));
    ASSERT_TRUE(ex.RecvMsg(true));
    Int v = 0;
    ex >> v;
    EXPECT_EQ(v, 1);
    // The second frame was sent together with the first. Receiving one must neither drop nor merge
    // the bytes of the other, and a third call finds nothing left.
    ASSERT_TRUE(ex.RecvMsg(false));
    std::string s;
    ex >> v >> s;
    EXPECT_EQ(v, 2);
    EXPECT_EQ(s, "x");
    EXPECT_FALSE(ex.RecvMsg(false));
}

TEST_F(ExchangeTest, IncomingBufferGrowsToTheMessageAndSixteenBytes) {
    EXPECT_EQ(ex.in.capacity, 20);
    Wire w;
    for (int k = 0; k < 9; ++k) w.i32(k);  // 36 bytes of fields: a 40-byte frame
    peer.send(cat({Wire::key(false), w.frame()}));
    ASSERT_TRUE(ex.RecvMsg(true));
    // The frame of 40 bytes does not fit the initial 20, so the buffer becomes 40 + 16 = 56.
    EXPECT_EQ(ex.in.capacity, 56);
    Int v = 0;
    for (int k = 0; k < 9; ++k) {
        ex >> v;
        EXPECT_EQ(v, k);
    }
    // A smaller message reuses the buffer.
    peer.send(Wire().i32(5).frame());
    // This frame has only 8 bytes and no key before it, since the key is sent once per connection.
    // The capacity must not shrink to 8 + 16.
    ASSERT_TRUE(ex.RecvMsg(true));
    EXPECT_EQ(ex.in.capacity, 56);
}

// Both byte orders: what the engine reads and the bytes it sends.
class ByteOrderTest : public ExchangeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ByteOrderTest, IntegersDoublesAndLengthsFollowTheKeyStringsDoNot) {
    const bool big = GetParam();
    // The four bytes of 0x01020304 all differ, so a missed swap would show as 0x04030201. The
    // frame length is written in the same order as the fields, while the characters of "xyz" keep
    // theirs.
    peer.send(cat({Wire::key(big), Wire(big).i32(0x01020304).f64(-1.25).str("xyz").i32(-2).frame()}));
    ASSERT_TRUE(ex.RecvMsg(true));
    EXPECT_EQ(ex.reverse != 0, big);
    Int i = 0, j = 0;
    double d = 0.0;
    std::string s;
    ex >> i >> d >> s >> j;
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(d, -1.25);
    EXPECT_EQ(s, "xyz");
    EXPECT_EQ(j, -2);

    // The order learned from the peer's key also governs sending, so the key has to be received
    // before these fields are written. 258 is 0x0102 and leaves as 00 00 01 02 for a big-endian
    // peer.
    ex << Int{258} << 0.5 << "ab" << Int{-1};
    EXPECT_EQ(ex.SendMsg(), 4 + 4 + 8 + 3 + 4);
    EXPECT_EQ(peer.recv_frame(big), Wire(big).i32(258).f64(0.5).str("ab").i32(-1).frame());
    // The next message starts afresh.
    ex << Int{9};
    // If the sent fields stayed in the buffer, this frame would begin with 258 again.
    ex.SendMsg();
    EXPECT_EQ(peer.recv_frame(big), Wire(big).i32(9).frame());
}

INSTANTIATE_TEST_SUITE_P(Orders, ByteOrderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Reversed" : "Native"; });

TEST_F(ExchangeTest, UnknownKeyIsReportedAndTheLinkGoesOn) {
    Wire bad;
    // As long as a real key, 4 + 8 bytes, so the frame behind it still starts where the engine
    // expects it. The integer matches 0x12345678 in neither byte order.
    bad.i32(0x11223344).f64(2.0);
    peer.send(cat({bad.bytes(), Wire().i32(4).frame()}));
    StderrCapture err;
    ASSERT_TRUE(ex.RecvMsg(true));
    const std::string text = err.text();
    EXPECT_NE(text.find("Bad Exchange key: 11223344\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exchange floating-point conversion problem:\n"
                        "Expected 3.141593, received 2.000000:\n"),
              std::string::npos)
        << text;
    Int v = 0;
    ex >> v;
    // With an unknown key the frame is still read, in native order.
    EXPECT_EQ(v, 4);
}

// Frame lengths that cannot be a message end the run before anything is
// allocated or read.
class BadLengthTest : public ExchangeTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(BadLengthTest, IsAProtocolError) {
    // The 8 zero bytes give a receiver that accepted the length something to read on with, so a
    // wrong length is not mistaken for a missing body.
    peer.send(cat({Wire::key(false), Wire().i32(GetParam()).bytes(), Bytes(8, 0)}));
    try {
        // RecvMsg has to throw: FAIL() is reached only if it returns.
        ex.RecvMsg(true);
        FAIL() << "length " << GetParam() << " accepted";
    } catch (const LinkLost& e) {
        EXPECT_NE(e.what.find("message length " + std::to_string(static_cast<Int>(GetParam()))), std::string::npos)
            << e.what;
    }
}

// A length counts its own 4 bytes, so 4 means no field at all and 7 an incomplete one; 8 is
// accepted, as the test of the smallest frame shows. The others are negative or huge, the last
// being 16777217.
INSTANTIATE_TEST_SUITE_P(Lengths, BadLengthTest,
                         ::testing::Values(0, 3, 4, 7, -1, -2147483648LL, 0x7FFFFFFF, 16 * 1024 * 1024 + 1));

TEST_F(ExchangeTest, SmallestFrameHoldsOneField) {
    peer.send(cat({Wire::key(false), Wire().i32(-999).frame()}));
    ASSERT_TRUE(ex.RecvMsg(true));
    Int v = 0;
    ex >> v;
    EXPECT_EQ(v, -999);
}

TEST_F(ExchangeTest, ReadsBeyondTheFrameAreProtocolErrors) {
    // One frame per read that overruns it; a frame with more bytes follows
    // each, so that the bytes beyond the frame exist in the buffer.
    struct Case {
        const char* name;
        Bytes frame;
        void (*read)(Exchange&);
    };
    // Each read asks for more than is left. After the integer in the third case 4 bytes remain,
    // but a double needs 8; "abcd" fills its frame without a NUL, so a search for the end would
    // run into the next frame.
    const Case cases[] = {
        {"second integer", Wire().i32(1).frame(), [](Exchange& e) { Int a, b; e >> a >> b; }},
        {"double in 4 bytes", Wire().i32(1).frame(), [](Exchange& e) { double d; e >> d; }},
        {"double in 4 bytes after an int", Wire().i32(1).i32(2).frame(),
         [](Exchange& e) { Int a; double d; e >> a >> d; }},
        {"string without NUL", Wire().raw("abcd").frame(), [](Exchange& e) { std::string s; e >> s; }},
        {"string after the last field", Wire().str("abc").frame(),
         [](Exchange& e) { std::string s, t; e >> s >> t; }},
    };
    // One key serves all cases, because they share the connection.
    peer.send(Wire::key(false));
    for (const Case& c : cases) {
        peer.send(cat({c.frame, Wire().i32(77).i32(0).raw("tail").frame()}));
        ASSERT_TRUE(ex.RecvMsg(true)) << c.name;
        try {
            c.read(ex);
            ADD_FAILURE() << c.name << ": read accepted";
        } catch (const LinkLost& e) {
            EXPECT_NE(e.what.find("protocol error"), std::string::npos) << c.name << ": " << e.what;
        }
        // A failed read gives up the current message only. The next receive must start at the
        // following frame, whose first field is 77, wherever the read stopped.
        ASSERT_TRUE(ex.RecvMsg(true)) << c.name;  // the link itself is still in step
        Int v = 0;
        ex >> v;
        EXPECT_EQ(v, 77) << c.name;
    }
}

TEST_F(ExchangeTest, PeerClosingDuringABlockingReceiveEndsItQuickly) {
    // The peer sends the key and half a frame, then closes while the engine
    // waits for the rest.
    peer.send(cat({Wire::key(false), Bytes{12, 0, 0, 0, 1, 0}}));
    // The delay gives RecvMsg time to block first, so that the close meets a waiting receive and
    // not one that has yet to start.
    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.close();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        ex.RecvMsg(true);
        ADD_FAILURE() << "receive returned on a closed connection";
    } catch (const LinkLost& e) {
        EXPECT_NE(e.what.find("closed the connection"), std::string::npos) << e.what;
    }
    // Joined on both ways out of the try block, since destroying a joinable std::thread ends the
    // program.
    closer.join();
    // The limit includes the 100 ms before the close.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ExchangeTest, PeerClosedIsNoticedByANonBlockingReceive) {
    peer.send(Wire::key(false));
    // All 12 bytes of the key must be there, so that the next receive consumes it and reports no
    // message, and the later polls meet only the end of the stream.
    arrive(12);
    EXPECT_FALSE(ex.RecvMsg(false));
    peer.close();
    EXPECT_THROW(
        {
            // A few polls at most: the end of the stream shows at once.
            for (int k = 0; k < 1000; ++k) {
                ex.RecvMsg(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        LinkLost);
}

TEST_F(ExchangeTest, SendingToAClosedPeerIsALostLinkNotASignal) {
    peer.close();
    std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the test program
    // One send is not enough: the kernel may accept the first bytes after the close, and the error
    // shows only once the peer's reset has come back. The pauses leave time for that.
    EXPECT_THROW(
        {
            for (int k = 0; k < 1000; ++k) {
                ex << Int{k};
                ex.SendMsg();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        LinkLost);
}

TEST(ExchangeServer, BindListenAcceptSendsTheKeyAndCarriesMessagesBothWays) {
    Exchange server;
    // Port 0 lets the system choose a free one, and Bind returns the choice for the client to use.
    const int port = server.Bind(0);
    ASSERT_GT(port, 0);
    server.Listen();
    Exchange client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    // Accept comes after Connect on the same thread; this works because Listen already lets the
    // kernel complete connections.
    ASSERT_TRUE(server.Accept());
    // The accepting side counts as keyed at once, before any message has come in. The client
    // learns the byte order from the key that precedes the first frame.
    EXPECT_TRUE(server.keyed);

    server << Int{3} << 6.25 << "name";
    server.SendMsg();
    ASSERT_TRUE(client.RecvMsg(true));
    Int i = 0;
    double d = 0.0;
    std::string s;
    client >> i >> d >> s;
    EXPECT_EQ(i, 3);
    EXPECT_EQ(d, 6.25);
    EXPECT_EQ(s, "name");

    client << Int{-999};
    client.SendMsg();
    ASSERT_TRUE(server.RecvMsg(true));
    server >> i;
    EXPECT_EQ(i, -999);
}

TEST(ExchangeServer, KeyBytesAreTheNativeIntegerAndDouble) {
    Exchange server;
    const int port = server.Bind(0);
    ASSERT_GT(port, 0);
    server.Listen();
    // A raw client reads the key as it arrives.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(server.Accept());
    Bytes key(12);
    std::size_t got = 0;
    // TCP may deliver the 12 bytes in parts, so reading goes on until all are there; the assertion
    // ends the loop on an error or a close.
    while (got < key.size()) {
        const ssize_t n = ::recv(fd, key.data() + got, key.size() - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    EXPECT_EQ(key, Wire::key(false));
}

TEST(ExchangeConnect, RefusedConnectionIsReportedAndFails) {
    // A port bound but not listening refuses connections and stays taken.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The port was left at 0 for the system to choose, so it has to be read back; it comes in
    // network order, hence ntohs below.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    Exchange ex;
    StderrCapture err;
    EXPECT_FALSE(ex.Connect("127.0.0.1", ntohs(a.sin_port)));
    // rfind with position 0 tests for a prefix only, because the rest of the text depends on the
    // system's error message.
    EXPECT_EQ(err.text().rfind("Exchange Connect: ", 0), 0u);
    EXPECT_EQ(ex.socket, -1);
    ::close(fd);
}

TEST(ExchangeCount, CountsLiveObjects) {
    // The count is compared with its value on entry and not with 0, so other live objects do not
    // matter.
    const int before = Exchange::iCount;
    {
        Exchange a, b;
        EXPECT_EQ(Exchange::iCount, before + 2);
    }
    EXPECT_EQ(Exchange::iCount, before);
}

}  // namespace
