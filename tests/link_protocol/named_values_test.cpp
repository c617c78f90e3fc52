// Values that case code hands to the front end by name (codes 11, 12, 13):
// the engine connects to a listening socket of the test, and the test reads
// the frames byte by byte, independently of the engine's link code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "link/frontend.h"
#include "link/protocol.h"
#include "support/locale_support.h"

using namespace korva;

namespace {

// A received frame, read field by field in this machine's byte order.
class Fields {
public:
    // The body starts after the length prefix, so pos_ 0 is the frame's first field. Reads must
    // follow the order of the fields, since each one moves pos_ on.
    explicit Fields(std::vector<unsigned char> body) : body_(std::move(body)) {}
    Int integer() {
        Int v = 0;
        // If the frame is too short, take() leaves v untouched, so the caller gets 0 along with
        // the recorded failure.
        take(&v, sizeof v);
        return v;
    }
    double real() {
        double v = 0.0;
        take(&v, sizeof v);
        return v;
    }
    std::string text() {
        std::string s;
        while (pos_ < body_.size() && body_[pos_] != 0) s += static_cast<char>(body_[pos_++]);
        EXPECT_LT(pos_, body_.size()) << "string without its NUL";
        // Steps over the NUL. When the NUL is missing this puts pos_ one past the end, so done()
        // stays false and a later take() fails too.
        ++pos_;
        return s;
    }
    bool done() const { return pos_ == body_.size(); }

private:
    // ASSERT_LE returns from this function only, which is why it is void and fills a pointer. On
    // failure neither p nor pos_ changes.
    void take(void* p, std::size_t n) {
        ASSERT_LE(pos_ + n, body_.size()) << "frame too short";
        std::memcpy(p, body_.data() + pos_, n);
        pos_ += n;
    }
    std::vector<unsigned char> body_;
    std::size_t pos_ = 0;
};

class NamedValues : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The port was left 0 for bind, so the system picked a free one; it is read back here for
        // the engine to connect to.
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        ASSERT_EQ(::listen(listener_, 1), 0);
        // The listen backlog lets the connection complete before accept() is called, so one thread
        // can play both sides.
        ASSERT_TRUE(frontend::connect("127.0.0.1", ntohs(addr.sin_port)));
        peer_ = ::accept(listener_, nullptr, nullptr);
        ASSERT_GE(peer_, 0);
        nivlov3_.LINKED = kTrue;
    }

    // Also runs when an assertion in SetUp fails, so peer_ may still be -1 here.
    void TearDown() override {
        nivlov3_.LINKED = kFalse;
        frontend::disconnect();
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
        // The locale outlives a test, so the comma locale set by one test must not reach the next.
        test::use_c_locale();
    }

    // Reads n bytes, waiting at most two seconds for each piece.
    std::vector<unsigned char> read_bytes(std::size_t n) {
        std::vector<unsigned char> bytes(n);
        std::size_t got = 0;
        pollfd p{peer_, POLLIN, 0};
        while (got < n && ::poll(&p, 1, 2000) > 0) {
            const ssize_t k = ::recv(peer_, bytes.data() + got, n - got, 0);
            // 0 means the other side closed the connection. As with a timeout, the bytes read so
            // far are returned and the caller sees the short size.
            if (k <= 0) break;
            got += static_cast<std::size_t>(k);
        }
        bytes.resize(got);
        return bytes;
    }

    // Whether nothing arrives within a short wait.
    bool nothing_arrives() {
        pollfd p{peer_, POLLIN, 0};
        // Only a timeout gives 0; a closed connection makes the socket readable, so it does not
        // pass as silence.
        return ::poll(&p, 1, 200) == 0;
    }

    // The next frame: its length, then as many bytes as it announces.
    Fields one_frame() {
        const std::vector<unsigned char> head = read_bytes(4);
        Int length = 0;
        EXPECT_EQ(head.size(), 4u) << "no frame";
        if (head.size() == 4) std::memcpy(&length, head.data(), 4);
        EXPECT_GE(length, 8);
        // The length counts its own four bytes: an announced 26 leaves 22 to read. The failed
        // checks above do not stop the function, so a length of 4 or less must not reach the
        // subtraction, where it would wrap to a huge size.
        std::vector<unsigned char> body = read_bytes(length > 4 ? static_cast<std::size_t>(length) - 4 : 0);
        EXPECT_EQ(body.size() + 4, static_cast<std::size_t>(length));
        return Fields(std::move(body));
    }

    int listener_ = -1;
    int peer_ = -1;
};

TEST_F(NamedValues, RealIntegerAndFormattedValues) {
    const Int id = 41;
    const double value = 3.14159;
    const Int state = 2;
    nivlo_agr__(&id, &value, "BOpen", 5);
    Fields r = one_frame();
    EXPECT_EQ(r.integer(), 11);
    EXPECT_EQ(r.integer(), 41);
    // Exact equality holds because the real travels as its raw bytes, not as text.
    EXPECT_EQ(r.real(), 3.14159);
    EXPECT_EQ(r.text(), "BOpen");
    EXPECT_TRUE(r.done());

    nivlo_agi__(&id, &state, "BOpen1", 6);
    Fields i = one_frame();
    EXPECT_EQ(i.integer(), 12);
    EXPECT_EQ(i.integer(), 41);
    EXPECT_EQ(i.integer(), 2);
    EXPECT_EQ(i.text(), "BOpen1");
    EXPECT_TRUE(i.done());

    nivlo_agrg__(&id, &value, "Vab", 3);
    Fields g = one_frame();
    EXPECT_EQ(g.integer(), 13);
    EXPECT_EQ(g.integer(), 41);
    // Here the value is text and comes before the name. 3.14159 is rounded to 3.142, while 2.5 in
    // the locale test arrives without padding zeros.
    EXPECT_EQ(g.text(), "3.142");
    EXPECT_EQ(g.text(), "Vab");
    EXPECT_TRUE(g.done());
}

TEST_F(NamedValues, NameEndsAtItsLengthOrAnEarlierNul) {
    const Int id = 1;
    const double value = 0.5;
    // A longer literal passed with a shorter length, a blank-padded field,
    // and a name with a NUL inside its length.
    const struct {
        const char* name;
        // Passed apart from the name, because the callee cannot rely on a NUL: 5 cuts "BOpen123"
        // to "BOpen", and 5 also spans all of I, a, NUL, x, x.
        Len len;
        const char* sent;
    } cases[] = {{"BOpen123", 5, "BOpen"}, {"Vab     ", 8, "Vab"}, {"Ia\0xx", 5, "Ia"}};
    for (const auto& c : cases) {
        nivlo_agr__(&id, &value, c.name, c.len);
        Fields f = one_frame();
        // The code, the id and the value are read only to bring the position to the name.
        f.integer();
        f.integer();
        f.real();
        EXPECT_EQ(f.text(), c.sent);
    }
}

TEST_F(NamedValues, FormattedValueFollowsTheUserLocale) {
    if (!test::use_comma_locale()) GTEST_SKIP() << "no German locale here";
    const Int id = 1;
    const double value = 2.5;
    nivlo_agrg__(&id, &value, "x", 1);
    Fields g = one_frame();
    g.integer();
    g.integer();
    EXPECT_EQ(g.text(), "2,5");
}

TEST_F(NamedValues, NothingWithoutTheFrontEnd) {
    // The socket stays connected, so the cleared flag alone has to keep the three calls silent.
    nivlov3_.LINKED = kFalse;
    const Int id = 1;
    const double value = 1.0;
    nivlo_agr__(&id, &value, "BOpen", 5);
    nivlo_agi__(&id, &id, "BOpen", 5);
    nivlo_agrg__(&id, &value, "BOpen", 5);
    // One wait covers all three calls, as a frame from any of them would make the socket readable.
    EXPECT_TRUE(nothing_arrives());
}

}  // namespace
